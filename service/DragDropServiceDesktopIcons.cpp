// Desktop icon placement after files from the peer were dropped onto the desktop: the drop
// point, the names of the files as they arrive, the shell notifications, and the worker that
// moves exactly those icons to the drop point through the desktop's folder view.
#include "service/DragDropService.h"

#include "HopFileClassifier.h"
#include "core/SafeName.h"
#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "platform/ModuleThreads.h"
#include "platform/StringConv.h"
#include "shell/DesktopFolderView.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>
#include <future>

namespace {

constexpr const char* kTag = "DragDropService";
constexpr LONG kNotifyFlags = SHCNF_PATHW | SHCNF_FLUSH; // 0x1005

// The arrived path's leaf name, or empty when the path could name something other than one
// file in its folder (a relative step anywhere, or an unsafe leaf).
std::wstring ArrivedLeafName(const std::wstring& path)
{
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of(L"\\/", start);
        const std::wstring piece = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (piece == L"." || piece == L"..") {
            return {};
        }
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    const size_t slash = path.find_last_of(L'\\');
    std::wstring leaf = slash == std::wstring::npos ? path : path.substr(slash + 1);
    return BasicDragCore::IsSafeLeafName(leaf) ? leaf : std::wstring();
}

// Frees an item id list from the shell's allocator.
struct PidlDeleter {
    void operator()(ITEMIDLIST* pidl) const { CoTaskMemFree(pidl); }
};
using UniquePidl = std::unique_ptr<ITEMIDLIST, PidlDeleter>;

} // namespace

void DragDropService::QueryRealPointOnScreen(POINT& point)
{
    const std::shared_ptr<InputSeam> seam = InputSeam::Get();
    if (seam->Metric(SM_CXVIRTUALSCREEN) <= 0 || seam->Metric(SM_CYVIRTUALSCREEN) <= 0) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::QueryRealPointOnScreen",
                         "DRAGDROP - QueryRealPointOnScreen virtual screen invalid");
        return;
    }
    point.x = seam->Metric(SM_XVIRTUALSCREEN);
    point.y = seam->Metric(SM_YVIRTUALSCREEN);
}

void DragDropService::RecordIconDropPoint()
{
    if (!setIconPosAfterDrop) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(dataLock);
        droppedFileNames.clear();
    }
    POINT cursor{};
    if (!InputSeam::Get()->CursorPos(cursor)) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::RecordIconDropPoint",
                         "DRAGDROP - GetCursorPos failed!");
    }
    // The desktop view counts from the virtual desktop's corner, not the primary display's.
    POINT origin{};
    QueryRealPointOnScreen(origin);
    if (origin.x < 0 || origin.y < 0) {
        cursor.x -= origin.x;
        cursor.y -= origin.y;
    }
    dropPointX = cursor.x;
    dropPointY = cursor.y;
}

void DragDropService::OnFileArrived(const std::string& path, uint32_t fileFlag)
{
    if (!setIconPosAfterDrop) {
        return;
    }
    const std::wstring wpath = StringConv::Utf8ToWide(path);
    if (wpath.empty()) {
        return;
    }
    const std::wstring leaf = ArrivedLeafName(wpath);
    if (leaf.empty()) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnFileArrived",
                         "DRAGDROP - OnFileArrived unsafe file name, ignored!");
        return;
    }
    try {
        std::lock_guard<std::mutex> guard(dataLock);
        droppedFileNames.push_back(leaf);
    } catch (const std::bad_alloc&) {
        return;
    }
    SHChangeNotify(SHCNE_CREATE, kNotifyFlags, wpath.c_str(), nullptr);
    SHChangeNotify(SHCNE_UPDATEITEM, kNotifyFlags, wpath.c_str(), nullptr);
    if (fileFlag == 0) {
        // The file was received under its cache-typed name; that name is gone now.
        const std::wstring cacheName = HopFileClassifier::MakeCacheFileType(wpath);
        if (!cacheName.empty()) {
            SHChangeNotify(SHCNE_DELETE, kNotifyFlags, cacheName.c_str(), nullptr);
        }
    }
}

bool DragDropService::SetIconPos(const std::vector<std::wstring>& names, int32_t x, int32_t y)
{
    using Microsoft::WRL::ComPtr;
    ComPtr<IFolderView> view;
    if (!GetDesktopFolderView(view)) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::SetIconPos",
                         "DRAGDROP - SetIconPos FindDesktopFolderView fail...");
        return false;
    }
    ComPtr<IEnumIDList> items;
    ComPtr<IShellFolder> folder;
    if (FAILED(view->Items(SVGIO_ALLVIEW, IID_PPV_ARGS(&items))) || !items ||
        FAILED(view->GetFolder(IID_PPV_ARGS(&folder))) || !folder) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::SetIconPos",
                         "DRAGDROP - SetIconPos desktop items unavailable");
        return false;
    }
    std::vector<UniquePidl> matchedItems;
    std::vector<PCUITEMID_CHILD> selection;
    std::vector<POINT> points;
    try {
        for (;;) {
            PITEMID_CHILD raw = nullptr;
            ULONG fetched = 0;
            if (items->Next(1, &raw, &fetched) != S_OK || fetched != 1) {
                CoTaskMemFree(raw);
                break;
            }
            UniquePidl item(raw);
            STRRET strret{};
            if (FAILED(folder->GetDisplayNameOf(item.get(), SHGDN_FORPARSING | SHGDN_INFOLDER, &strret))) {
                continue;
            }
            PWSTR text = nullptr;
            if (FAILED(StrRetToStrW(&strret, item.get(), &text)) || text == nullptr) {
                continue;
            }
            const std::wstring itemName(text);
            CoTaskMemFree(text);
            bool matched = false;
            for (const std::wstring& name : names) {
                if (name == itemName) {
                    // A name that arrived twice selects its item twice, at the same point.
                    selection.push_back(item.get());
                    points.push_back(POINT{x, y});
                    matched = true;
                }
            }
            if (matched) {
                matchedItems.push_back(std::move(item));
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (selection.empty()) {
        return false;
    }
    const HRESULT placed = view->SelectAndPositionItems(static_cast<UINT>(selection.size()), selection.data(),
                                                        points.data(), SVSI_POSITIONITEM);
    if (FAILED(placed)) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::SetIconPos",
                         "DRAGDROP - SelectAndPositionItems failed, hr ", static_cast<long>(placed));
    }
    return true;
}

void DragDropService::SetIconPosEx()
{
    const ScopedComInit com;
    std::vector<std::wstring> names;
    bool copied = true;
    try {
        std::lock_guard<std::mutex> guard(dataLock);
        names = droppedFileNames;
    } catch (const std::bad_alloc&) {
        copied = false;
    }
    if (!copied || !SetIconPos(names, dropPointX, dropPointY)) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::SetIconPosEx", "DRAGDROP - SetIconPos failed!");
    }
}

void DragDropService::StartIconPlacement()
{
    // The worker keeps the service alive for its short run, so a teardown meanwhile cannot
    // free the fields it reads.
    std::shared_ptr<DragDropService> self = weak_from_this().lock();
    if (!self) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::StartIconPlacement",
                         "DRAGDROP - StartIconPlacement service is gone, return!");
        return;
    }
    try {
        std::promise<void> begun;
        std::future<void> started = begun.get_future();
        ModuleThreads::Start([self, begun = std::move(begun)]() mutable {
            begun.set_value();
            self->SetIconPosEx();
        });
        started.wait();
    } catch (const std::exception&) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::StartIconPlacement",
                         "DRAGDROP - StartIconPlacement thread failed, return!");
    }
}
