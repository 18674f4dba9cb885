#pragma once
// Small checks the fault tests share: the engine's hidden temporaries in a folder.
#include "ChildProcess.h"

#include <windows.h>

#include <string>
#include <vector>

namespace E2e {

// Leaf names in `folder` that look like the engine's temporaries (".qxft-*.part").
std::vector<std::wstring> PartFilesIn(const std::wstring& folder);

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name);

} // namespace E2e
