#pragma once
// Cache-file naming of the suite: while a file is still arriving, a receiver may keep it
// under a cache-typed name beside its final one.
#include <string>

namespace HopFileClassifier {
// The cache-typed form of `path` (the same folder and name with the cache suffix
// ".qxcache"); empty for an empty path.
std::wstring MakeCacheFileType(const std::wstring& path);
}
