// The global memory blocks a drag out carries: plain text bytes and a DROPFILES file list.
#include "shell/QxExScreenDataObject.h"

#include "shell/DataObjectWrapper.h"

#include "platform/Log.h"

#include <shlobj.h>

#include <cstring>
#include <cwchar>

namespace {
constexpr const char* kTag = "Dragdrop";
// The zero-fill supplies the list's closing NUL.
constexpr UINT kFileListFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE; // 0x2042
} // namespace

bool QxExScreenDataObject::CopyTextToHGlobal(HGLOBAL* out, const void* source, size_t byteCount)
{
    if (out == nullptr || (source == nullptr && byteCount != 0)) {
        return false;
    }
    // The guard frees the block on every early return; only the final Release hands it to out.
    UniqueHGlobal memory(GlobalAlloc(GMEM_FIXED, byteCount));
    if (!memory) {
        return false;
    }
    // GMEM_FIXED: the handle is the address.
    const errno_t error = memcpy_s(memory.Get(), byteCount, source, byteCount);
    if (error != 0) {
        ModuleLog::Write(ModuleLog::Info, kTag, "QxExScreenDataObject::CopyTextToHGlobal",
                         "memcpy_s failed in CopyTextToHGlobal, err=", static_cast<int>(error));
        return false;
    }
    *out = memory.Release();
    return true;
}

bool QxExScreenDataObject::CopyFileNameToHGlobal(HGLOBAL* out, const std::vector<std::wstring>& paths)
{
    if (out == nullptr) {
        return false;
    }
    *out = nullptr;
    // Each path with its NUL, and one more NUL closing the list.
    size_t total = 1;
    // Paths L"C:\\a" (4 units) and L"b" (1 unit) give total = 1 + 5 + 2 = 8, so the block is
    // sizeof(DROPFILES) plus 16 bytes.
    for (const std::wstring& path : paths) {
        total += path.size() + 1;
    }
    UniqueHGlobal memory(GlobalAlloc(kFileListFlags, sizeof(DROPFILES) + total * sizeof(wchar_t)));
    if (!memory) {
        return false;
    }
    {
        GlobalLockGuard lock(memory.Get());
        // When the lock fails, the guard frees the block and out stays null.
        if (lock.Get() == nullptr) {
            return false;
        }
        auto* header = static_cast<DROPFILES*>(lock.Get());
        // pFiles is the byte offset of the list from the start of the block, directly after the
        // header.
        header->pFiles = sizeof(DROPFILES);
        header->pt.x = 0;
        header->pt.y = 0;
        header->fNC = FALSE;
        // Paths are UTF-16.
        header->fWide = TRUE;
        wchar_t* next = reinterpret_cast<wchar_t*>(static_cast<BYTE*>(lock.Get()) + sizeof(DROPFILES));
        size_t free = total;
        for (const std::wstring& path : paths) {
            // The copy is bounded by free. In the example above, free goes from 8 to 3 to 1, and
            // the last unit left is the closing NUL.
            const errno_t error = wmemcpy_s(next, free, path.c_str(), path.size() + 1);
            if (error != 0) {
                ModuleLog::Write(ModuleLog::Error, kTag, "QxExScreenDataObject::CopyFileNameToHGlobal",
                                 "memcpy_s failed in CopyFileNameToHGlobal, err=", static_cast<int>(error));
                return false;
            }
            next += path.size() + 1;
            free -= path.size() + 1;
        }
        // The closing NUL is the zeroed memory's.
    }
    *out = memory.Release();
    return true;
}
