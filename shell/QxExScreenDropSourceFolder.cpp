// The drop folder under the cursor (the desktop or an Explorer folder view) and the check
// that a file can be created in it.
#include "shell/QxExScreenDropSource.h"

#include "platform/EntryBarrier.h"
#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "platform/Scoped.h"
#include "shell/DragSession.h"

#include <exdisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

constexpr const char* kTag = "Dragdrop";

// One Explorer window of the shell's collection.
struct ExplorerRecord {
    HWND tabWindow = nullptr; // its "ShellTabWindowClass" child showing the folder, or null
    HWND topWindow = nullptr;
    std::wstring path;        // empty when the folder has no file-system path
};

// Callback for EnumChildWindows. It appends each window whose class is "ShellTabWindowClass" to
// the std::vector<HWND> passed as `context`, and returns TRUE to keep the walk going.
BOOL CALLBACK CollectTabWindow(HWND window, LPARAM context)
{
    // Out of memory ends the enumeration; it must not unwind through the system's loop.
    return EntryBarrier::Answer<BOOL>(kTag, "CollectTabWindow", FALSE, [&] {
        wchar_t name[64] = {};
        if (GetClassNameW(window, name, 64) > 0 && lstrcmpW(name, L"ShellTabWindowClass") == 0) {
            reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
        }
        return TRUE;
    });
}

// Reads one entry of the shell window collection: the frame window, the top-level shell browser
// reached through its service provider, and the folder of its active view. Returns false when any
// interface is missing, so other windows are skipped. A folder with no file-system path still
// returns true, with `record.path` left empty.
bool ReadRecord(IDispatch* item, ExplorerRecord& record)
{
    ComPtr<IWebBrowserApp> app;
    ComPtr<IServiceProvider> provider;
    ComPtr<IShellBrowser> browser;
    SHANDLE_PTR top = 0;
    if (item == nullptr || FAILED(item->QueryInterface(IID_PPV_ARGS(&app))) || FAILED(app->get_HWND(&top)) ||
        FAILED(app.As(&provider)) ||
        FAILED(provider->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(&browser))) || !browser) {
        return false;
    }
    record.topWindow = reinterpret_cast<HWND>(top);
    HWND browserWindow = nullptr;
    // The browser's own window picks out which of the frame's tabs this entry belongs to; when no
    // tab matches, tabWindow stays null.
    browser->GetWindow(&browserWindow);
    std::vector<HWND> tabs;
    // EnumChildWindows visits all descendants, not only direct children, so nested tab windows are
    // found too.
    EnumChildWindows(record.topWindow, CollectTabWindow, reinterpret_cast<LPARAM>(&tabs));
    for (HWND tab : tabs) {
        if (tab == browserWindow) {
            record.tabWindow = tab;
        }
    }
    ComPtr<IShellView> view;
    ComPtr<IFolderView> folderView;
    ComPtr<IPersistFolder2> folder;
    if (FAILED(browser->QueryActiveShellView(&view)) || !view || FAILED(view.As(&folderView)) ||
        FAILED(folderView->GetFolder(IID_PPV_ARGS(&folder))) || !folder) {
        return false;
    }
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (FAILED(folder->GetCurFolder(&pidl)) || pidl == nullptr) {
        return false;
    }
    // When the folder has no file-system path the call fails, and the record keeps an empty path.
    std::vector<wchar_t> buffer(kDropPathCapacity, L'\0');
    if (SHGetPathFromIDListEx(pidl, buffer.data(), static_cast<DWORD>(kDropPathCapacity), GPFIDL_DEFAULT)) {
        record.path = buffer.data();
    }
    // GetCurFolder allocates the PIDL with the COM task allocator; it is freed here once its path
    // has been read.
    CoTaskMemFree(pidl);
    return true;
}

// One record for each shell window ReadRecord can read; the list is empty when the collection
// cannot be created or counted.
std::vector<ExplorerRecord> ListExplorerWindows()
{
    std::vector<ExplorerRecord> records;
    ComPtr<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&windows))) || !windows) {
        return records;
    }
    long count = 0;
    if (FAILED(windows->get_Count(&count))) {
        return records;
    }
    for (long i = 0; i < count; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IDispatch> item;
        if (FAILED(windows->Item(index, &item)) || !item) {
            // A failed Item call ends the walk, keeping the records gathered so far.
            break;
        }
        ExplorerRecord record;
        if (ReadRecord(item.Get(), record)) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

std::wstring ClassOf(HWND window)
{
    // A null window gives an empty class name, so a GetParent chain that reaches the top matches
    // none of the expected classes.
    return window != nullptr ? InputSeam::Get()->ClassNameOf(window) : std::wstring();
}

} // namespace

// Decides by window class. A parent of class SHELLDLL_DefView marks a shell folder view. If its
// own parent is WorkerW or Progman, the target is the desktop; otherwise the window under the
// cursor is matched against the open Explorer windows.
bool IsExplorer(wchar_t* path, bool& canDrop, bool& canCreate)
{
    std::shared_ptr<InputSeam> seam = InputSeam::Get();
    POINT cursor{};
    seam->CursorPos(cursor);
    HWND under = seam->WindowAt(cursor);
    HWND parent = under != nullptr ? GetParent(under) : nullptr;
    if (path == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "IsExplorer", "DRAGDROP - path is nullptr, return");
        return false;
    }
    // Outside a shell view the caller's buffer is probed as it is; an empty buffer returns false
    // and leaves both flags untouched.
    if (ClassOf(parent) != L"SHELLDLL_DefView") {
        return IsAbleToCreatFile(path, canCreate);
    }
    const std::wstring outer = ClassOf(GetParent(parent));
    if (outer == L"WorkerW" || outer == L"Progman") {
        // On failure the buffer is emptied, so the probe below returns false without touching
        // canCreate.
        if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOP, FALSE)) {
            path[0] = L'\0';
        }
        if (std::shared_ptr<DragSession> service = DragSession::Current()) {
            // Only a desktop drop sets this flag on the current session.
            service->setIconPosAfterDrop = true;
        }
        return IsAbleToCreatFile(path, canCreate);
    }

    const std::vector<ExplorerRecord> records = ListExplorerWindows();
    HWND window = under;
    // Walks up at most 12 ancestors from the window under the cursor, comparing each with every
    // record; the first match with a path decides.
    for (int depth = 0; window != nullptr && depth < 12; ++depth, window = GetParent(window)) {
        for (const ExplorerRecord& record : records) {
            // Explorer windows without tabs show their view straight in the frame.
            const HWND shown = record.tabWindow != nullptr ? record.tabWindow : record.topWindow;
            if (shown != window) {
                continue;
            }
            // A matching window whose folder has no file-system path cannot take files. The walk
            // continues, and if nothing else matches, the final probe runs on the caller's buffer.
            if (record.path.empty()) {
                canDrop = false;
                continue;
            }
            // Copies into the caller's buffer of kDropPathCapacity characters; any error from
            // wcsncpy_s refuses the drop.
            if (wcsncpy_s(path, kDropPathCapacity, record.path.c_str(), kDropPathCapacity - 1) != 0) {
                canDrop = false;
                return false;
            }
            return IsAbleToCreatFile(path, canCreate);
        }
    }
    // No record matched, so the caller's buffer is probed as given.
    return IsAbleToCreatFile(path, canCreate);
}

// Tests whether the folder is writable by creating a hidden, temporary file that is deleted on
// close; nothing is written to it.
bool IsAbleToCreatFile(const wchar_t* path, bool& canCreate)
{
    // A null or empty path returns false but leaves canCreate as it was.
    if (path == nullptr || wcsnlen(path, kDropPathCapacity) == 0) {
        return false;
    }
    std::wstring probe = path;
    probe += L"\\qxmirror_a68g2qzz155zhfbb2y7mzo72w2ku2hf7wo599coa1pw3izlkpyck9tuimukizp6c_nil";
    wchar_t canonical[MAX_PATH] = {};
    if (probe.size() > MAX_PATH || !PathCanonicalizeW(canonical, probe.c_str())) {
        ModuleLog::Write(ModuleLog::Info, kTag, "IsAbleToCreatFile", "DRAGDROP - FilePath too long more than MAX_PATH");
    }
    // Created only if absent and deleted when closed. A file already bearing the probe's
    // name belongs to someone: leave it and probe under another name.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The first attempt uses the plain probe name; later ones append the process id and the
        // attempt number, so process 4321 on attempt 2 uses probe + "_4321_2".
        const std::wstring name = attempt == 0 ? probe : probe + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                                             std::to_wstring(attempt);
        // CREATE_NEW fails instead of opening an existing file, and share mode 0 keeps others out
        // while the handle lives. UniqueFileHandle closes it at scope end, which deletes it.
        const UniqueFileHandle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                                                    FILE_FLAG_DELETE_ON_CLOSE,
                                                nullptr));
        if (file) {
            return true;
        }
        // Only a name already taken earns another attempt; any other error, such as denied access,
        // ends the probing.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    ModuleLog::Write(ModuleLog::Info, kTag, "IsAbleToCreatFile", "DRAGDROP - FilePath unable to create file");
    // Reached after a hard error or after all four names were taken.
    canCreate = false;
    return false;
}
