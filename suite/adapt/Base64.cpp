#include "ZivuzarOdirUzoza.h"

#include "core/Base64.h"

// The portable codec: the module reads the published form only, by the same rule the
// native fuzz build runs, whatever the platform's decoder would also accept.
namespace ZivuzarOdirUzoza {

std::string Base64Encode(const unsigned char* data, unsigned int length)
{
    return Base64::Encode(data, length);
}

int Base64Decode(const unsigned char* text, int length, unsigned char* out)
{
    if (text == nullptr || out == nullptr || length <= 0) {
        return 0;
    }
    // The caller's buffer holds `length` bytes; a strict text decodes to at most 3/4 of that.
    return static_cast<int>(Base64::Decode(text, static_cast<size_t>(length), out));
}

} // namespace ZivuzarOdirUzoza
