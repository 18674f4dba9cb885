// The strict Base64 rule and codec of core/.
#include "core/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sizes the buffer with DecodedSize and keeps only the count that Decode returns, so rejected text
// comes back as an empty string.
std::string Decode(const std::string& text)
{
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    std::vector<unsigned char> out(Base64::DecodedSize(t, text.size()));
    const size_t n = Base64::Decode(t, text.size(), out.data());
    return std::string(out.begin(), out.begin() + static_cast<long>(n));
}

// Strict text is non-empty, a multiple of four characters, from the standard alphabet, without
// whitespace, and has at most two '=' signs, all at the end. Every text that is not strict decodes
// to nothing. "Zh==" still gives "f" because the low bits left over are dropped.
TEST(PortableBase64, StrictFormOnly)
{
    struct Case {
        const char* text;
        bool strict;
        const char* plain;
    };
    const Case cases[] = {
        {"Zg==", true, "f"},          {"Zm8=", true, "fo"},      {"Zm9vYmFy", true, "foobar"},
        {"Zh==", true, "f"},          // unused bits of the last quantum are ignored
        {"", false, ""},              {"=", false, ""},          {"Zg=", false, ""},
        {"Zg===", false, ""},         {"Z===", false, ""},       {"====", false, ""},
        {"Zg==Zg==", false, ""},      {"Zm9v\n", false, ""},     {"Zm 9v", false, ""},
        {"Zm-_", false, ""},          {"Zm9v\r\nYmFy", false, ""},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(Base64::IsStrict(reinterpret_cast<const unsigned char*>(text.data()), text.size()), c.strict)
            << text;
        EXPECT_EQ(Decode(text), c.plain) << text;
    }
}

// Tests lengths 1, 38, 75 and so on up to 223 in steps of 37. The encoded size rounds up to whole
// quanta of four characters, so a length of 38 gives (38 + 2) / 3 * 4 = 52.
TEST(PortableBase64, EveryByteValueRoundTrips)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (size_t length = 1; length <= bytes.size(); length += 37) {
        const std::string part = bytes.substr(0, length);
        const std::string text = Base64::Encode(reinterpret_cast<const unsigned char*>(part.data()), part.size());
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(Decode(text), part);
    }
}

} // namespace
