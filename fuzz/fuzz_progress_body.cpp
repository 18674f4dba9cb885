// The progress program's bodies as any sender may post them. Accepted progress satisfies
// the rule (non-zero total, sent within it); what the module writes parses back to the same
// values whenever the rule allows them.
#include "core/ProgressBody.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

template <typename T>
T Take(const uint8_t* data, size_t size, size_t at)
{
    T value{};
    if (at < size) memcpy(&value, data + at, size - at < sizeof(T) ? size - at : sizeof(T));
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the body's size, so a read past it is caught.
    std::unique_ptr<char[]> body(new char[size ? size : 1]);
    if (size) memcpy(body.get(), data, size);
    const auto report = DragProgress::ParseProgressBody(size ? body.get() : nullptr, size);
    if (report) {
        Require(report->total != 0 && report->sent <= report->total);
        // What is accepted is exactly the canonical form, give or take the line end.
        const std::string canonical = DragProgress::FormatProgressBody(report->total, report->sent, report->type);
        std::string text(data, data + size);
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.replace(text.size() - 2, 2, "\n");
        if (text.empty() || text.back() != '\n') text.push_back('\n');
        // Leading zeros and "-0" are numbers too; only compare when none is there.
        if (text.find("-0") == std::string::npos && text.find(" 0") == std::string::npos && text[0] != '0') {
            Require(text == canonical);
        }
    }
    const auto isPad = DragProgress::ParseIsPadBody(size ? body.get() : nullptr, size);
    (void)isPad;

    const auto total = Take<uint64_t>(data, size, 0);
    const auto sent = Take<uint64_t>(data, size, 8);
    const auto type = Take<int32_t>(data, size, 16);
    const std::string written = DragProgress::FormatProgressBody(total, sent, type);
    const auto back = DragProgress::ParseProgressBody(written.data(), written.size());
    const bool allowed = total != 0 && sent <= total;
    Require(back.has_value() == allowed);
    Require(!back || (back->total == total && back->sent == sent && back->type == type));
    return 0;
}
