/*
 * Builds a 24 by 24 pixel, 24-bit BMP in memory: a 14-byte file header, a 40-byte info header,
 * then bottom-up rows of blue, green, red bytes. Each row is 72 bytes, so the pixels take 1728
 * bytes and the image 1782. A two-pixel dark border surrounds a lighter fill.
 */
#include "Shadow.h"

#include <cstdint>
#include <string>

namespace Emu {

namespace {

// Lowest byte first: 54 with 4 bytes gives 0x36, 0, 0, 0.
void PutLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

} // namespace

std::string ShadowImage()
{
    // 24-bit bottom-up BMP: every row is 3 * side bytes, already a multiple of four.
    constexpr uint32_t side = 24;
    constexpr uint32_t rowBytes = side * 3;
    constexpr uint32_t pixelBytes = rowBytes * side;
    std::string image;
    image += "BM";
    // File size: 54 header bytes plus 1728 pixel bytes, 1782 in all.
    PutLe(image, 54 + pixelBytes, 4);
    PutLe(image, 0, 4);
    // Pixel data starts right after the two headers, at byte 54.
    PutLe(image, 54, 4);
    PutLe(image, 40, 4); // BITMAPINFOHEADER
    PutLe(image, side, 4);
    // A positive height marks the rows as stored bottom-up.
    PutLe(image, side, 4);
    PutLe(image, 1, 2);
    PutLe(image, 24, 2);
    PutLe(image, 0, 4); // BI_RGB
    PutLe(image, pixelBytes, 4);
    // Horizontal, then vertical resolution, in pixels per metre.
    PutLe(image, 2835, 4);
    PutLe(image, 2835, 4);
    PutLe(image, 0, 4);
    PutLe(image, 0, 4);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            // Border when x or y is 0, 1, 22 or 23.
            const bool frame = x < 2 || y < 2 || x >= side - 2 || y >= side - 2;
            image += static_cast<char>(frame ? 0x40 : 0xE0); // blue
            image += static_cast<char>(frame ? 0x40 : 0xA0); // green
            image += static_cast<char>(frame ? 0x40 : 0x30); // red
        }
    }
    return image;
}

} // namespace Emu
