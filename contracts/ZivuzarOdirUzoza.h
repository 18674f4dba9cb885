#pragma once
// Base64 (the portable strict codec of core/) and small environment helpers of the suite.
#include <string>

namespace ZivuzarOdirUzoza {
// Standard Base64, no line breaks. Empty input gives an empty string.
std::string Base64Encode(const unsigned char* data, unsigned int length);
// Decodes `length` characters of `text` into `out`, which must hold at least `length`
// bytes. Returns the number of bytes written; 0 for empty or malformed input.
int Base64Decode(const unsigned char* text, int length, unsigned char* out);
// Folder of the running program, with a trailing backslash.
std::wstring GetCurrentDir();
// True when sharing is restricted on this PC (product setting "ShareLimited").
bool QxShareIsLimited();
}
