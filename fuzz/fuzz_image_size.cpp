// Declared image sizes from pictures that came from outside. The reader must stay inside the
// buffer (AddressSanitizer sees one byte past it: the input is copied to an exact-size block),
// and a size it reports must be one the header really declares.
#include "core/ImageSize.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

uint32_t Be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> exact(data, data + size);
    const ImageSize::Size s = ImageSize::Read(exact.empty() ? nullptr : exact.data(), exact.size());
    if (!s.known) {
        Require(s.width == 0 && s.height == 0);
        return 0;
    }
    // Formats with a fixed place for the size: the answer is read from there.
    if (size >= 24 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        Require(s.width == Be32(data + 16) && s.height == Be32(data + 20));
    } else if (size >= 10 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
        Require(s.width == Le16(data + 6) && s.height == Le16(data + 8));
    } else if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        // BMP: a width and a height that fit a signed 32-bit value, or a 16-bit core header.
        Require(s.width <= 0x7FFFFFFFu && s.height <= 0x80000000u - 1);
    } else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        Require(s.width <= 0xFFFF && s.height <= 0xFFFF);
    } else {
        Require(false); // a size for something that is none of the known formats
    }
    return 0;
}
