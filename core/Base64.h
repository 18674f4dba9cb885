#pragma once
// Standard Base64 (RFC 4648, section 4) in its published form only: whole quanta of the
// standard alphabet, at most two '=' and only at the end, no line breaks or whitespace.
// Decoding is strict about that form, so what a token means never depends on how lenient
// one platform's decoder is; the unused low bits of a padded quantum are ignored.
#include <cstddef>
#include <string>

namespace Base64 {

bool IsStrict(const unsigned char* text, std::size_t length);

// Bytes `Decode` writes for a strict text of `length` characters.
std::size_t DecodedSize(const unsigned char* text, std::size_t length);

// Decodes a strict text into `out`, which holds at least DecodedSize bytes (never more
// than `length`); gives the count written, 0 for a text that is not strict or empty.
std::size_t Decode(const unsigned char* text, std::size_t length, unsigned char* out);

// Empty for empty input or when memory runs out.
std::string Encode(const unsigned char* data, std::size_t length);

} // namespace Base64
