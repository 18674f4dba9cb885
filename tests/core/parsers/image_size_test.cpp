// The declared picture size of a thumbnail, read from its header only.
#include "core/ImageSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Writes the low `bytes` bytes of v, least significant first, and drops any higher bytes: Le(54,
// 4) gives 54, 0, 0, 0, and Le(0x12345, 2) gives 0x45, 0x23.
std::string Le(uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
// Writes the same bytes most significant first, so Be(13, 4) gives 0, 0, 0, 13.
std::string Be(uint32_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Builds the 8-byte signature, a chunk length of 13 and the type IHDR, then big-endian width and
// height and five zero bytes, 29 bytes in all; width and height therefore sit at bytes 16 to 23.
std::string Png(uint32_t w, uint32_t h)
{
    return std::string("\x89PNG\r\n\x1A\n", 8) + Be(13, 4) + "IHDR" + Be(w, 4) + Be(h, 4) + std::string(5, '\0');
}
// Builds a 14-byte file header and then the info-header size; a size of 12 selects 16-bit fields,
// and any other size writes 32-bit signed values cast to unsigned. A height of -20 is therefore
// written as its two's-complement bit pattern.
std::string Bmp(int32_t w, int32_t h, uint32_t infoSize = 40)
{
    std::string s = "BM" + Le(0, 4) + Le(0, 4) + Le(54, 4) + Le(infoSize, 4);
    if (infoSize == 12) return s + Le(static_cast<uint32_t>(w), 2) + Le(static_cast<uint32_t>(h), 2) + Le(1, 2) + Le(24, 2);
    return s + Le(static_cast<uint32_t>(w), 4) + Le(static_cast<uint32_t>(h), 4) + std::string(28, '\0');
}
// Places width and then height as 16-bit little-endian values straight after the six-byte
// signature.
std::string Gif(uint32_t w, uint32_t h) { return "GIF89a" + Le(w, 2) + Le(h, 2) + std::string(3, '\0'); }
// The APP0 length of 16 counts its own two bytes plus the 14 that follow, and the frame length of
// 17 is 2 + 1 + 2 + 2 + 10. Height comes before width, and both are big-endian.
std::string Jpeg(uint32_t w, uint32_t h)
{
    // SOI, an APP0 segment, fill bytes, then the baseline frame header.
    return std::string("\xFF\xD8\xFF\xE0", 4) + Be(16, 2) + std::string("JFIF\0", 5) + std::string(9, '\0') +
           std::string("\xFF\xFF\xFF\xC0", 4) + Be(17, 2) + "\x08" + Be(h, 2) + Be(w, 2) + std::string(10, '\0');
}

TEST(ImageSizeReader, ReadsTheDeclaredSizeOfEachKnownFormat)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool known;
        uint32_t width, height;
    };
    // In the cut cases, 20 bytes of a PNG hold everything up to the width, but not the height. 24
    // bytes of the JPEG end right after the frame marker, before its length. Every case marked
    // unknown must report 0 by 0. A top-down BMP must report a positive height.
    const Case cases[] = {
        {"png", Png(640, 480), true, 640, 480},
        {"png huge", Png(100000, 3), true, 100000, 3},
        {"bmp", Bmp(24, 24), true, 24, 24},
        {"bmp top-down", Bmp(30, -20), true, 30, 20},
        {"bmp core header", Bmp(7, 9, 12), true, 7, 9},
        {"bmp negative width", Bmp(-5, 5), false, 0, 0},
        {"bmp unknown header size", Bmp(5, 5, 20), false, 0, 0},
        {"gif", Gif(300, 200), true, 300, 200},
        {"jpeg", Jpeg(1024, 768), true, 1024, 768},
        {"png cut before the size", Png(1, 1).substr(0, 20), false, 0, 0},
        {"jpeg cut before the frame", Jpeg(1, 1).substr(0, 24), false, 0, 0},
        {"jpeg scan before any frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), false, 0, 0},
        {"jpeg segment length past the end", std::string("\xFF\xD8\xFF\xE0\xFF\xFF", 6), false, 0, 0},
        {"tiff", std::string("II*\0\x08\0\0\0", 8), false, 0, 0},
        {"metafile", std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0'), false, 0, 0},
        {"nothing", std::string(), false, 0, 0},
    };
    // SCOPED_TRACE tags each failure with the case label, because all cases share the same three
    // EXPECT lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageSize::Size s =
            ImageSize::Read(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(s.known, c.known);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
    }
}

} // namespace
