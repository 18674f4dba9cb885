// The strict Base64 rule against a plain reference written from its definition (RFC 4648
// section 4: whole quanta of the standard alphabet, '=' only as the last one or two
// characters), and the codec against itself: what decodes re-encodes to the same text when
// the padded quantum's unused bits are zero, and every encoding decodes to its bytes.
#include "core/Base64.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

bool ReferenceStrict(const std::string& t)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (t.empty() || t.size() % 4 != 0) return false;
    size_t end = t.size();
    if (t[end - 1] == '=') --end;
    if (t[end - 1] == '=') --end;
    for (size_t i = 0; i < end; ++i) {
        if (alphabet.find(t[i]) == std::string::npos) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const bool strict = Base64::IsStrict(bytes, size);
    Require(strict == ReferenceStrict(text));

    // Into a buffer of exactly the promised size: a write past it is caught.
    const size_t promised = Base64::DecodedSize(bytes, size);
    Require(promised <= size);
    Require(strict ? promised > 0 : promised == 0);
    std::vector<unsigned char> out(promised);
    const size_t n = Base64::Decode(bytes, size, out.empty() ? nullptr : out.data());
    Require(n == promised);
    if (strict) {
        const std::string again = Base64::Encode(out.data(), n);
        // Equal unless the last quantum carried bits the padding leaves unused.
        if (again != text) {
            Require(again.size() == text.size() && text.back() == '=');
            Require(again.compare(0, size - 4, text, 0, size - 4) == 0);
        }
    }

    // Any bytes encode to a strict text that decodes back to them.
    const std::string encoded = Base64::Encode(bytes, size);
    Require(size == 0 ? encoded.empty() : encoded.size() == (size + 2) / 3 * 4);
    if (size != 0) {
        const auto* e = reinterpret_cast<const unsigned char*>(encoded.data());
        Require(Base64::IsStrict(e, encoded.size()));
        std::vector<unsigned char> back(Base64::DecodedSize(e, encoded.size()));
        Require(back.size() == size);
        Require(Base64::Decode(e, encoded.size(), back.data()) == size);
        Require(std::memcmp(back.data(), bytes, size) == 0);
    }
    return 0;
}
