#include "DuiLib.h"

namespace DuiLib {

CResourceManager* CResourceManager::GetInstance()
{
    static CResourceManager instance;
    return &instance;
}

int CResourceManager::Scale(int n) const
{
    return MulDiv(n, GetDpi(), 96);
}

void CResourceManager::SetDpi(int value)
{
    dpi.store(value > 0 ? value : 0);
}

int CResourceManager::GetDpi() const
{
    const int forced = dpi.load();
    if (forced > 0) {
        return forced;
    }
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        return 96;
    }
    const int value = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return value > 0 ? value : 96;
}

} // namespace DuiLib
