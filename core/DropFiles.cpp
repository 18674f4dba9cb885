/*
 * Parses a drop-file block. The list offset is a little-endian value in the first four bytes and
 * the wide flag is at byte 16. From that offset it walks zero-terminated names in one- or two-byte
 * units until an empty name closes the list. Walk enforces MaxNames and MaxNameUnits and requires
 * every terminator to lie inside the block. On any error both name lists are cleared, so a List
 * holds all its names or none. Describe turns an Error into log text.
 */
#include "core/DropFiles.h"

namespace DropFiles {

namespace {

uint32_t ReadLe32(const unsigned char* p)
{
    // Assembled byte by byte, so the result is little-endian whatever the host's byte order.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Walks names of `unitBytes`-byte code units from `offset`; `unit(at)` reads one unit.
template <typename Unit, typename Read, typename Names>
Error Walk(const unsigned char* block, std::size_t size, std::size_t offset, std::size_t unitBytes, Read read,
           Names& names)
{
    // Whole units only: a trailing odd byte can never hold a terminator.
    const std::size_t units = (size - offset) / unitBytes;
    std::size_t at = 0;
    while (true) {
        // Running out of units where a name would start means the closing empty name is missing.
        if (at >= units) {
            return Error::ListUnterminated;
        }
        if (read(block + offset + at * unitBytes) == 0) {
            return Error::None; // the closing empty name
        }
        // Checked before a name is read, so exactly MaxNames names followed by the empty name are
        // accepted.
        if (names.size() == MaxNames) {
            return Error::TooManyNames;
        }
        const std::size_t start = at;
        while (at < units && read(block + offset + at * unitBytes) != 0) {
            ++at;
            // A name of exactly MaxNameUnits units passes; one more unit fails.
            if (at - start > MaxNameUnits) {
                return Error::NameTooLong;
            }
        }
        if (at >= units) {
            return Error::NameUnterminated;
        }
        typename Names::value_type name;
        name.reserve(at - start);
        for (std::size_t i = start; i < at; ++i) {
            name.push_back(static_cast<Unit>(read(block + offset + i * unitBytes)));
        }
        names.push_back(std::move(name));
        // The next name starts one unit after this terminator.
        ++at; // past the name's terminator
    }
}

} // namespace

List Parse(const unsigned char* block, std::size_t size)
{
    List list;
    if (block == nullptr || size < HeaderBytes) {
        list.error = Error::HeaderOutside;
        return list;
    }
    const std::size_t offset = ReadLe32(block);
    list.wide = ReadLe32(block + 16) != 0;
    // Requiring offset < size guarantees at least one byte after the offset. In wide mode a single
    // remaining byte still gives zero units and so ListUnterminated.
    if (offset < HeaderBytes || offset >= size) {
        list.error = Error::ListOffsetOutside;
        return list;
    }
    if (list.wide) {
        list.error = Walk<char16_t>(
            block, size, offset, 2,
            [](const unsigned char* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); },
            list.wideNames);
    } else {
        list.error = Walk<char>(
            block, size, offset, 1, [](const unsigned char* p) { return static_cast<uint32_t>(p[0]); },
            list.ansiNames);
    }
    // Names collected before an error are dropped, so callers never see a partial list.
    if (!list.Ok()) {
        list.wideNames.clear();
        list.ansiNames.clear();
    }
    return list;
}

const char* Describe(Error error)
{
    switch (error) {
    case Error::None:
        return "none";
    case Error::HeaderOutside:
        return "header outside the block";
    case Error::ListOffsetOutside:
        return "list offset outside the block";
    case Error::NameUnterminated:
        return "name not terminated inside the block";
    case Error::ListUnterminated:
        return "list not terminated inside the block";
    case Error::TooManyNames:
        return "too many names";
    case Error::NameTooLong:
        return "name too long";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

} // namespace DropFiles
