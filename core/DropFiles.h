#pragma once
// Reads a dropped file list (the DROPFILES block of CF_HDROP) that another program made.
// One bounded pass over exactly `size` bytes: the header, the list offset, every name and
// the list's closing empty name must lie inside the block, or the block is refused whole.
// No Windows headers, so it builds and is fuzzed natively too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DropFiles {

// The fixed header: list offset, drop point (two 32-bit values), non-client flag, wide flag.
inline constexpr std::size_t HeaderBytes = 20;
// Far above any real drag, low enough that one block cannot make us hold millions of names.
inline constexpr std::size_t MaxNames = 65536;
// The longest path Windows can name, in code units (UTF-16 units or ANSI bytes).
inline constexpr std::size_t MaxNameUnits = 32767;

enum class Error {
    None,
    HeaderOutside,      // the block is smaller than the header
    ListOffsetOutside,  // the list starts inside the header or past the block
    NameUnterminated,   // a name runs to the end of the block
    ListUnterminated,   // the closing empty name is missing
    TooManyNames,
    NameTooLong,
};

struct List {
    Error error = Error::None;
    bool wide = false;
    // UTF-16 names of a wide list.
    std::vector<std::u16string> wideNames;
    // Names of an ANSI list, in the dropping program's code page, as bytes.
    std::vector<std::string> ansiNames;

    bool Ok() const { return error == Error::None; }
    std::size_t Count() const { return wide ? wideNames.size() : ansiNames.size(); }
};

List Parse(const unsigned char* block, std::size_t size);

// A short English name of the error, for the log.
const char* Describe(Error error);

} // namespace DropFiles
