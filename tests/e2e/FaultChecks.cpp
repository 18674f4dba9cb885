/*
 * Finds the engine's hidden temporaries in a folder and checks a name against a list, so fault
 * tests can compare leftovers.
 */
#include "FaultChecks.h"

#include <algorithm>

namespace E2e {

std::vector<std::wstring> PartFilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> parts;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\.qxft-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return parts;
    }
    do {
        const std::wstring name = found.cFileName;
        // The search matched only the prefix; this keeps names ending in .part that are longer
        // than the suffix alone.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, L".part") == 0) {
            parts.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return parts;
}

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace E2e
