#pragma once
// The drag notification bodies (core/PayloadBodies.h) in the module's own terms: UTF-16
// as wchar_t, and the service's Base64 wrapper, which logs what it refuses.
//
// Pure functions of their arguments (the Base64 decoder logs its failures); safe to call
// from any thread.
#include "core/PayloadBodies.h"

#include <string>
#include <vector>

namespace Payload {

// The service's wrapper of the suite decoder: empty input or a failed allocation
// logs an error and gives an empty string.
std::string Base64Decode(const std::string& text);

// Base64 of the UTF-8 form of `text`, and back.
std::string EncodeText(const std::wstring& text);
std::wstring DecodeText(const std::string& token);

// Last component of a path split at every '\' ("C:\a\b.txt" -> "b.txt"; "C:\a\" -> "").
std::wstring LeafName(const std::wstring& path);

// UTF-8 names joined by "|" (no leading or trailing separator).
std::string JoinNames(const std::vector<std::wstring>& leafNames);
// Splits UTF-8 joined names at every "|". Empty parts are dropped: they name no file.
std::vector<std::wstring> SplitNames(const std::string& joinedUtf8);

} // namespace Payload
