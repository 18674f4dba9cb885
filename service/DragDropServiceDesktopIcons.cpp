// Desktop icon placement after files from the peer were dropped onto the desktop: the drop
// point, the names of the files as they arrive, the shell notifications, and the worker that
// moves exactly those icons to the drop point through the desktop's folder view.
#include "service/DragDropService.h"

#include "HopFileClassifier.h"
#include "core/SafeName.h"
#include "platform/DesktopDpiSeam.h"
#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "platform/ModuleThreads.h"
#include "platform/StringConv.h"
#include "shell/DesktopFolderView.h"
#include "shell/DesktopIconPlacement.h"

#include <shlobj.h>

#include <cwctype>
#include <future>

namespace {

constexpr const char* kTag = "DragDropService";
// The engine's event thread must not wait for the shell to process each notification; the
// icon placement looks again until the names are listed.
constexpr LONG kNotifyFlags = SHCNF_PATHW | SHCNF_FLUSHNOWAIT;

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
    // Explorer's list view counts physical pixels; read the cursor and the view's corner in
    // them, whatever awareness the host runs in.
    POINT cursor{};
    POINT corner{};
    {
        const std::shared_ptr<DesktopDpiSeam> dpi = DesktopDpiSeam::Get();
        const ScopedPerMonitorAwareness aware(dpi);
        if (!aware.Active()) {
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::RecordIconDropPoint",
                             "DRAGDROP - per-monitor awareness unavailable, point in host pixels");
        }
        if (!InputSeam::Get()->CursorPos(cursor)) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::RecordIconDropPoint",
                             "DRAGDROP - GetCursorPos failed!");
        }
        if (!dpi->DesktopListViewCorner(corner)) {
            // Without the list view, the desktop view counts from the virtual desktop's corner.
            POINT origin{};
            QueryRealPointOnScreen(origin);
            if (origin.x < 0 || origin.y < 0) {
                corner = origin;
            }
        }
    }
    cursor.x -= corner.x;
    cursor.y -= corner.y;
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

bool DragDropService::SetIconPos(const std::vector<std::wstring>& names, int32_t x, int32_t y, DWORD settleMs)
{
    using Microsoft::WRL::ComPtr;
    ComPtr<IFolderView> view;
    if (!GetDesktopFolderView(view)) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::SetIconPos",
                         "DRAGDROP - SetIconPos FindDesktopFolderView fail...");
        return false;
    }
    try {
        const DesktopIcons::Outcome outcome = DesktopIcons::PlaceNamedItems(view.Get(), names, POINT{x, y}, settleMs);
        return outcome == DesktopIcons::Outcome::Placed || outcome == DesktopIcons::Outcome::AutoArranged;
    } catch (const std::bad_alloc&) {
        return false;
    }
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
