/*
 * Lists the regular files of a folder as PeerFile entries sorted by name, and builds the one-line
 * file notification a peer posts. Token puts a placeholder in place of any empty field, so
 * PeerFileBody always produces nine space-separated tokens.
 */
#include "PeerFiles.h"

#include "messages/Payload.h"

#include <windows.h>

#include <algorithm>

namespace Emu {

std::vector<PeerFile> ListFolder(const std::wstring& folder)
{
    std::vector<PeerFile> files;
    WIN32_FIND_DATAW found{};
    // A folder that is missing or unreadable makes FindFirstFileW fail, and the function then
    // returns an empty list.
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return files;
    }
    do {
        // Directories, including "." and "..", are skipped; every other entry is kept.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            PeerFile file;
            file.name = found.cFileName;
            file.path = folder + L"\\" + file.name;
            // The two 32-bit halves are joined into one 64-bit size, so files of 4 GiB and more
            // keep their real size.
            file.size = (static_cast<int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            files.push_back(file);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Sorting makes the order, and so files.front(), the same on every run, whatever order the
    // search returned.
    std::sort(files.begin(), files.end(), [](const PeerFile& a, const PeerFile& b) { return a.name < b.name; });
    return files;
}

std::string Token(const std::string& text)
{
    return text.empty() ? std::string(Payload::placeholderToken) : text;
}

std::string PeerFileBody(int32_t type, int32_t hash, const std::string& nameToken, int64_t countOrSize,
                         const std::string& shadowToken, int32_t blockSize)
{
    // The fields are type, hash, 0, name, count or size, shadow, block size, 0 and "=". For
    // example, PeerFileBody(5, 4242, "", 0, "", 0) gives "5 4242 0 P 0 P 0 0 =\n", where P is the
    // placeholder token.
    return std::to_string(type) + " " + std::to_string(hash) + " 0 " + Token(nameToken) + " " +
           std::to_string(countOrSize) + " " + Token(shadowToken) + " " + std::to_string(blockSize) + " 0 =\n";
}

} // namespace Emu
