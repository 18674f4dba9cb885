#pragma once
// Reading what a drag source dropped, bounded by the block it handed over.
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The paths of a dropped file list (a locked-and-measured CF_HDROP block), read in one
// bounded pass; nothing when the block is malformed, logged under `function`.
std::optional<std::vector<std::wstring>> ReadDroppedFileList(HGLOBAL memory, const char* function);

// The UTF-8 length of UTF-16 text, counted without converting it (an unpaired surrogate
// counts as the three-byte replacement character).
std::size_t Utf8Length(const wchar_t* text, std::size_t length);
