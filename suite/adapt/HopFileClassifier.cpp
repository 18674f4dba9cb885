/*
 * Appends the ".qxcache" suffix to a path, giving empty for an empty path or a thrown exception.
 */
#include "HopFileClassifier.h"

namespace HopFileClassifier {

std::wstring MakeCacheFileType(const std::wstring& path)
{
    try {
        return path.empty() ? std::wstring() : path + L".qxcache";
    } catch (...) {
        return {};
    }
}

} // namespace HopFileClassifier
