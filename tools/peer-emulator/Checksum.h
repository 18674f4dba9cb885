#pragma once
// SHA-256 of a file (streamed) or of bytes in memory, as lower-case hex; empty on failure.
#include <cstdint>
#include <string>

namespace Emu {

std::string Sha256OfFile(const std::wstring& path, int64_t* size = nullptr);
std::string Sha256OfBytes(const std::string& bytes);

} // namespace Emu
