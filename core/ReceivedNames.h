#pragma once
// Where a received file goes inside its folder: first a hidden temporary under a name of
// our own pattern, then, once complete, the sender's safe leaf name, or the first free
// numbered form of it ("name (2).ext", ...), never replacing an existing file.
#include <cstdint>
#include <string>
#include <string_view>

namespace TransferModule::Wire {

// How many final names a receiver tries before it gives up.
constexpr unsigned kMaxNameAttempts = 10000;

// "name.ext" -> "name (n).ext" (n >= 2), kept within 255 units. A leading dot
// (".profile") starts no extension.
std::u16string NumberedName(std::u16string_view name, unsigned n);

// The n-th final name to try for leaf (n from 1): leaf itself, then its numbered forms.
std::u16string FinalNameCandidate(std::u16string_view leaf, unsigned n);

// The temporary's leaf name for id (16 lowercase hex digits): ".qxft-<id>.part".
std::u16string PartFileName(std::u16string_view id);

// True for a temporary's leaf name: ".qxft-" 16 lowercase hex digits ".part".
bool IsPartFileName(std::u16string_view leaf);

} // namespace TransferModule::Wire
