/*
 * Tries each header reader on the same bytes in turn and returns the first size one reports,
 * checking PNG, then BMP, GIF and JPEG. Each reader checks its own signature, bounds every read by
 * the given length, and returns an unknown Size on any mismatch.
 */
#include "core/ImageSize.h"

#include <cstring>

namespace ImageSize {

namespace {

// PNG and JPEG store their sizes big-endian; BMP and GIF store them little-endian.
uint32_t Le16(const unsigned char* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t Be16(const unsigned char* p) { return (static_cast<uint32_t>(p[0]) << 8) | static_cast<uint32_t>(p[1]); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }
uint32_t Be32(const unsigned char* p) { return (Be16(p) << 16) | Be16(p + 2); }

Size Known(uint32_t width, uint32_t height)
{
    Size s;
    s.known = true;
    s.width = width;
    s.height = height;
    return s;
}

Size Png(const unsigned char* d, std::size_t n)
{
    // 24 bytes reach the end of the height field, which starts at offset 20 after the signature
    // and the IHDR length and type.
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The first chunk must be IHDR: length, type, width, height.
    if (n < 24 || std::memcmp(d, signature, 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0) {
        return Size();
    }
    return Known(Be32(d + 16), Be32(d + 20));
}

Size Bmp(const unsigned char* d, std::size_t n)
{
    if (n < 26 || d[0] != 'B' || d[1] != 'M') {
        return Size();
    }
    // The info header size decides the layout: 12 means 16-bit fields, while 40 or more means
    // 32-bit signed ones.
    const uint32_t infoSize = Le32(d + 14);
    if (infoSize == 12) {
        return Known(Le16(d + 18), Le16(d + 20)); // the old core header
    }
    if (infoSize < 40) {
        return Size();
    }
    const int32_t width = static_cast<int32_t>(Le32(d + 18));
    // INT32_MIN is refused below because negating it would overflow.
    const int32_t height = static_cast<int32_t>(Le32(d + 22));
    // A negative height means top-down rows; a negative width is no image at all.
    if (width < 0 || height == INT32_MIN) {
        return Size();
    }
    return Known(static_cast<uint32_t>(width), static_cast<uint32_t>(height < 0 ? -height : height));
}

Size Gif(const unsigned char* d, std::size_t n)
{
    if (n < 10 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0)) {
        return Size();
    }
    return Known(Le16(d + 6), Le16(d + 8));
}

bool IsFrameMarker(unsigned char m)
{
    // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

Size Jpeg(const unsigned char* d, std::size_t n)
{
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) {
        return Size();
    }
    std::size_t at = 2;
    // Four bytes are needed to read a marker and its 16-bit length; a buffer that ends first gives
    // unknown.
    while (at + 4 <= n) {
        if (d[at] != 0xFF) {
            return Size();
        }
        const unsigned char marker = d[at + 1];
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2; // markers without a length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return Size(); // end of image or scan data before any frame header
        }
        // The length counts its own two bytes but not the marker's, so the next segment starts at
        // at + 2 + length: a segment at 2 with length 16 moves on to 20.
        const std::size_t length = Be16(d + at + 2);
        // The length always counts its own two bytes, so a smaller value cannot belong to a real
        // segment.
        if (length < 2) {
            return Size();
        }
        // Height at offset 5 and width at offset 7 end at at + 9, so nine bytes must be present.
        if (IsFrameMarker(marker)) {
            // length, precision, height, width
            if (at + 9 > n || length < 7) {
                return Size();
            }
            return Known(Be16(d + at + 7), Be16(d + at + 5));
        }
        at += 2 + length;
    }
    return Size();
}

} // namespace

Size Read(const unsigned char* data, std::size_t size)
{
    if (data == nullptr) {
        return Size();
    }
    using Reader = Size (*)(const unsigned char*, std::size_t);
    static const Reader readers[] = {Png, Bmp, Gif, Jpeg};
    // The first reader that knows the data decides the result; a buffer no reader accepts stays
    // unknown.
    for (Reader reader : readers) {
        const Size s = reader(data, size);
        if (s.known) {
            return s;
        }
    }
    return Size();
}

} // namespace ImageSize
