/*
 * The process-wide CResourceManager reports DPI. A value forced with SetDpi wins; otherwise a
 * window's own DPI comes from GetDpiForWindow when user32 exports it, then from the device
 * context's LOGPIXELSX, then 96.
 */
#include "DuiLib.h"

namespace DuiLib {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Windows 10 1607 and later; user32 stays loaded for the process's life.
GetDpiForWindowFn DpiForWindow()
{
    // The lookup runs once; initialising this function-local static is thread-safe.
    static const GetDpiForWindowFn function = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 != nullptr ? reinterpret_cast<GetDpiForWindowFn>(
                                       reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                                 : nullptr;
    }();
    return function;
}

int DcDpi(HWND wnd)
{
    HDC dc = GetDC(wnd);
    if (dc == nullptr) {
        return 96;
    }
    const int value = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(wnd, dc);
    // A zero from GetDeviceCaps is treated as 96.
    return value > 0 ? value : 96;
}

} // namespace

CResourceManager* CResourceManager::GetInstance()
{
    static CResourceManager instance;
    return &instance;
}

int CResourceManager::Scale(int n) const
{
    // Converts 96-DPI pixels to the current DPI: 10 at 144 DPI gives 15.
    return MulDiv(n, GetDpi(), 96);
}

void CResourceManager::SetDpi(int value)
{
    // Zero or a negative value clears the forced DPI.
    dpi.store(value > 0 ? value : 0);
}

int CResourceManager::GetDpi() const
{
    const int forced = dpi.load();
    if (forced > 0) {
        return forced;
    }
    // GetDC(nullptr) reads the screen's DC.
    return DcDpi(nullptr);
}

int CResourceManager::GetDpiOf(HWND wnd) const
{
    const int forced = dpi.load();
    if (forced > 0) {
        return forced;
    }
    if (wnd != nullptr) {
        if (const GetDpiForWindowFn dpiForWindow = DpiForWindow()) {
            const UINT value = dpiForWindow(wnd);
            if (value > 0) {
                return static_cast<int>(value);
            }
        }
    }
    return DcDpi(wnd);
}

} // namespace DuiLib
