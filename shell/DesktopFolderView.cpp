/*
 * Finds the desktop's IFolderView through the shell's window collection: it creates ShellWindows,
 * finds the desktop window's dispatch, asks it for the top-level browser, takes that browser's
 * active shell view and queries it for IFolderView. GetDesktopFolderView uses an installed finder
 * when one is set and the shell lookup otherwise. The finder is copied under finderLock and called
 * outside it.
 */
#include "shell/DesktopFolderView.h"

#include "platform/Log.h"

#include <exdisp.h>
#include <shlguid.h>

#include <mutex>

namespace {

constexpr const char* kTag = "DragDropService";
constexpr const char* kFunction = "DragDropService::FindDesktopFolderView";

// Guards installedFinder only. Neither the lookup nor a finder runs under it.
std::mutex finderLock;
DesktopFolderViewFinder installedFinder;

// Frees a VARIANT when it goes out of scope.
class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&value); }
    ~ScopedVariant() { VariantClear(&value); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    VARIANT* Get() { return &value; }

private:
    VARIANT value;
};

} // namespace

bool FindDesktopFolderView(Microsoft::WRL::ComPtr<IFolderView>& view)
{
    using Microsoft::WRL::ComPtr;
    // Cleared first, so every early false return leaves the caller's view empty.
    view.Reset();
    ComPtr<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&windows)))) {
        ModuleLog::Write(ModuleLog::Info, kTag, kFunction, "DRAGDROP - FindDesktopFolderView CoCreateInstance fail...");
        return false;
    }
    ScopedVariant location;
    location.Get()->vt = VT_I4;
    location.Get()->lVal = 0; // CSIDL_DESKTOP
    ScopedVariant root;
    long window = 0;
    ComPtr<IDispatch> dispatch;
    const HRESULT found =
        windows->FindWindowSW(location.Get(), root.Get(), SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &dispatch);
    // FindWindowSW answers S_FALSE when no window matches, so anything but S_OK is treated as a
    // failure, not only FAILED codes.
    if (found != S_OK || !dispatch) {
        ModuleLog::Write(ModuleLog::Info, kTag, kFunction, "DRAGDROP - FindDesktopFolderView FindWindowSW fail...");
        return false;
    }
    ComPtr<IServiceProvider> provider;
    ComPtr<IShellBrowser> browser;
    if (FAILED(dispatch.As(&provider)) ||
        FAILED(provider->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(&browser))) || !browser) {
        ModuleLog::Write(ModuleLog::Info, kTag, kFunction, "DRAGDROP - FindDesktopFolderView QueryService fail...");
        return false;
    }
    ComPtr<IShellView> shellView;
    if (FAILED(browser->QueryActiveShellView(&shellView)) || !shellView) {
        ModuleLog::Write(ModuleLog::Info, kTag, kFunction,
                         "DRAGDROP - FindDesktopFolderView QueryActiveShellView fail...");
        return false;
    }
    return SUCCEEDED(shellView.As(&view)) && view;
}

bool GetDesktopFolderView(Microsoft::WRL::ComPtr<IFolderView>& view)
{
    DesktopFolderViewFinder finder;
    {
        std::lock_guard<std::mutex> guard(finderLock);
        // Copied rather than called under the lock: a finder that installs another finder would
        // otherwise relock the non-recursive mutex.
        finder = installedFinder;
    }
    if (finder) {
        // Reset before the call, so a finder that returns true without setting the view still
        // yields false through the `&& view` check.
        view.Reset();
        return finder(view) && view;
    }
    return FindDesktopFolderView(view);
}

void InstallDesktopFolderViewFinder(DesktopFolderViewFinder finder)
{
    DesktopFolderViewFinder previous;
    {
        std::lock_guard<std::mutex> guard(finderLock);
        // The old finder is moved out so that its destructor, and whatever it captured, runs after
        // the lock is released.
        previous = std::move(installedFinder);
        installedFinder = std::move(finder);
    }
    // `previous` goes away outside the lock.
}
