// Dropped file lists another program made. Both layouts are driven from every input (the
// wide flag is forced each way), and every name handed back is checked against the block.
#include "core/DropFiles.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

// The name's units must be the units at some position after the list offset, followed by a
// terminator inside the block; names follow each other without overlap.
template <typename Name>
void CheckNames(const std::vector<unsigned char>& block, const std::vector<Name>& names, std::size_t unitBytes)
{
    std::size_t at = block[0] | (block[1] << 8) | (block[2] << 16) | (static_cast<std::size_t>(block[3]) << 24);
    Require(at >= DropFiles::HeaderBytes);
    Require(names.size() <= DropFiles::MaxNames);
    auto unit = [&](std::size_t pos) -> unsigned {
        return unitBytes == 2 ? (block[pos] | (block[pos + 1] << 8)) : block[pos];
    };
    for (const Name& name : names) {
        Require(!name.empty());
        Require(name.size() <= DropFiles::MaxNameUnits);
        for (std::size_t i = 0; i < name.size(); ++i) {
            Require(name[i] != 0);
            Require(at + unitBytes <= block.size());
            Require(unit(at) == static_cast<unsigned>(static_cast<std::make_unsigned_t<typename Name::value_type>>(name[i])));
            at += unitBytes;
        }
        Require(at + unitBytes <= block.size() && unit(at) == 0);
        at += unitBytes;
    }
    // The closing empty name.
    Require(at + unitBytes <= block.size() && unit(at) == 0);
}

void Check(std::vector<unsigned char>& block, bool wide)
{
    if (block.size() >= DropFiles::HeaderBytes) {
        std::memset(block.data() + 16, 0, 4);
        block[16] = wide ? 1 : 0;
    }
    // An exact-size copy, so that a read one past the block is caught by AddressSanitizer.
    std::vector<unsigned char> exact(block);
    const unsigned char* data = exact.empty() ? reinterpret_cast<const unsigned char*>("") : exact.data();
    const DropFiles::List list = DropFiles::Parse(data, exact.size());
    Require(DropFiles::Describe(list.error) != nullptr);
    if (!list.Ok()) {
        Require(list.wideNames.empty() && list.ansiNames.empty());
        return;
    }
    Require(list.wide == wide);
    if (wide) {
        Require(list.ansiNames.empty());
        CheckNames(block, list.wideNames, 2);
    } else {
        Require(list.wideNames.empty());
        CheckNames(block, list.ansiNames, 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input as it came (its own wide flag), then forced each way.
    {
        std::vector<unsigned char> exact(data, data + size);
        const DropFiles::List list = DropFiles::Parse(exact.empty() ? nullptr : exact.data(), exact.size());
        Require(list.Ok() || list.Count() == 0);
    }
    std::vector<unsigned char> block(data, data + size);
    Check(block, true);
    Check(block, false);
    return 0;
}
