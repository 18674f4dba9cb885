#pragma once
// What a peer drags: the regular files of a folder, and the nine-token file notification
// a peer sends about them.
#include <cstdint>
#include <string>
#include <vector>

namespace Emu {

struct PeerFile {
    std::wstring path;
    std::wstring name;
    int64_t size = 0;
};

// The regular files of the folder, sorted by name.
std::vector<PeerFile> ListFolder(const std::wstring& folder);

// "=" for an empty token.
std::string Token(const std::string& text);

// The nine tokens of a peer file notification (unused ones still present), newline-ended.
std::string PeerFileBody(int32_t type, int32_t hash, const std::string& nameToken, int64_t countOrSize,
                         const std::string& shadowToken, int32_t blockSize);

} // namespace Emu
