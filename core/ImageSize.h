#pragma once
// Reads the pixel size an image file declares in its header, without decoding it, so that
// a picture from outside can be refused before a decoder allocates for it. Knows PNG, BMP,
// GIF and JPEG; anything else is unknown. No Windows headers.
#include <cstddef>
#include <cstdint>

namespace ImageSize {

struct Size {
    bool known = false;
    uint32_t width = 0;
    uint32_t height = 0;
};

Size Read(const unsigned char* data, std::size_t size);

} // namespace ImageSize
