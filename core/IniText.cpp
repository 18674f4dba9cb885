/*
 * Splits the text into lines, skips blank and comment lines, and files each key=value under the
 * current lowercased section. A repeated key keeps its first value. Get lowercases its arguments
 * the same way before looking up.
 */
#include "core/IniText.h"

namespace QxAdapt {

namespace {

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\v\f");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\v\f");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

IniText IniText::Parse(const std::string& input)
{
    // With no NUL, find gives npos and the whole input is kept.
    IniText ini;
    // Text after a NUL is not text.
    std::string text = input.substr(0, input.find('\0'));
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    // Lines before any header, or after a broken one, belong to no section.
    std::optional<std::string> section = std::string();
    size_t start = 0;
    // Using <= runs one more pass after a final newline: "a=1\n" yields the line "a=1", then an
    // empty line that is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            // "[]" counts as broken and leaves later keys in no section; "[ ]" names the empty
            // section, the same one used by lines before any header.
            if (line.back() == ']' && line.size() > 2) {
                section = Lower(Trim(line.substr(1, line.size() - 2)));
            } else {
                // Reset, not emptied, so keys under a broken header are dropped rather than filed
                // in the unnamed section.
                section.reset();
            }
            continue;
        }
        const size_t equals = line.find('=');
        if (!section || equals == std::string::npos || equals == 0) {
            continue;
        }
        const std::string key = Lower(Trim(line.substr(0, equals)));
        if (key.empty()) {
            continue;
        }
        // The first definition wins, as with the system's profile functions.
        ini.sections[*section].emplace(key, Trim(line.substr(equals + 1)));
    }
    return ini;
}

std::optional<std::string> IniText::Get(const std::string& section, const std::string& key) const
{
    // Both names are lowercased as Parse stored them, so asking for "Main" and "KEY" finds key=
    // under [main].
    const auto found = sections.find(Lower(section));
    if (found == sections.end()) {
        return std::nullopt;
    }
    const auto value = found->second.find(Lower(key));
    if (value == found->second.end()) {
        return std::nullopt;
    }
    return value->second;
}

} // namespace QxAdapt
