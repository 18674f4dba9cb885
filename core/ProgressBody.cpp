/*
 * Checks and writes the bodies the progress program reads. Tokens cuts a body into views split at
 * single spaces after dropping one line end, and refuses any empty token. ParseNumber then
 * requires each token to be a whole decimal number. The two parsers add their own token counts and
 * range checks on top. FormatProgressBody writes exactly the form ParseProgressBody accepts.
 */
#include "core/ProgressBody.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace DragProgress {

namespace {

// The tokens of a body, or nothing when its shape is wrong: one optional "\n" (or "\r\n")
// at the end, single spaces between tokens, no empty token.
std::optional<std::vector<std::string_view>> Tokens(const char* body, size_t length)
{
    if (body == nullptr || length == 0) {
        return std::nullopt;
    }
    std::string_view text(body, length);
    // Only one trailing "\n" is dropped, with one "\r" before it; a second "\n" stays inside the
    // last token, which then fails as a number.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
    }
    std::vector<std::string_view> tokens;
    size_t at = 0;
    // The <= lets a trailing space or an empty remainder give end == at and refuse the body: "1 2
    // " yields "1" and "2", then at == size, find finds nothing, end == at, nullopt; "\n" alone
    // strips to empty and is refused the same way.
    while (at <= text.size()) {
        const size_t space = text.find(' ', at);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        if (end == at) {
            return std::nullopt;
        }
        tokens.push_back(text.substr(at, end - at));
        if (space == std::string_view::npos) {
            break;
        }
        at = space + 1;
    }
    return tokens;
}

template <typename T>
bool ParseNumber(std::string_view token, T& value)
{
    // from_chars refuses a sign on unsigned types and a leading '+' everywhere.
    const char* first = token.data();
    const char* last = first + token.size();
    // ptr == last rejects trailing text such as "12x", and an out-of-range value sets ec, so
    // neither is half-accepted.
    const auto [ptr, ec] = std::from_chars(first, last, value, 10);
    return ec == std::errc() && ptr == last;
}

} // namespace

std::optional<ProgressReport> ParseProgressBody(const char* body, size_t length)
{
    const auto tokens = Tokens(body, length);
    if (!tokens || tokens->size() != 3) {
        return std::nullopt;
    }
    ProgressReport report;
    if (!ParseNumber((*tokens)[0], report.total) || !ParseNumber((*tokens)[1], report.sent) ||
        !ParseNumber((*tokens)[2], report.type)) {
        return std::nullopt;
    }
    // A zero total is refused along with sent > total, so total can safely divide sent.
    if (report.total == 0 || report.sent > report.total) {
        return std::nullopt;
    }
    return report;
}

std::optional<int64_t> ParseIsPadBody(const char* body, size_t length)
{
    const auto tokens = Tokens(body, length);
    if (!tokens || tokens->size() != 1) {
        return std::nullopt;
    }
    int64_t value = 0;
    if (!ParseNumber((*tokens)[0], value)) {
        return std::nullopt;
    }
    return value;
}

std::string FormatProgressBody(uint64_t total, uint64_t sent, int32_t type)
{
    return std::to_string(total) + " " + std::to_string(sent) + " " + std::to_string(type) + "\n";
}

} // namespace DragProgress
