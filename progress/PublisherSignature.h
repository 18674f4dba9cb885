#pragma once
// Integrity check of a program before it is run: a valid Authenticode signature whose
// signer's display name is exactly the expected publisher.
#include "platform/Scoped.h"

#include <windows.h>

#include <string>

namespace FileDragDlgMgr {

// Opens `path` for reading while denying others write and delete access, so the file
// cannot be changed or replaced while the handle is held (check, then start).
UniqueHandle OpenPinned(const std::wstring& path);

// True only if the open file `file` (at `path`) carries a valid signature and the first
// signer's simple display name equals `publisher`, case included.
bool VerifyDigitalSignature(HANDLE file, const std::wstring& path, const std::wstring& publisher);

// Opens `path` pinned and checks it as above.
bool VerifyDigitalSignature(const std::wstring& path, const std::wstring& publisher);

} // namespace FileDragDlgMgr
