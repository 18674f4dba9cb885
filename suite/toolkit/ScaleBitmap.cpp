#include "DuiLib.h"

#include <algorithm>
#include <mutex>

// gdiplus.h expects min and max, which NOMINMAX removes.
namespace Gdiplus {
using std::max;
using std::min;
}
#include <gdiplus.h>

namespace {

// GDI+ is started once and never shut down: GdiplusShutdown may not run from DllMain
// or static destructors, and a running GDI+ costs nothing once started.
bool EnsureGdiplus()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        started = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    });
    return started;
}

} // namespace

namespace Utils {

Gdiplus::Bitmap* ScaleBitmap(Gdiplus::Bitmap* source, int width, int height)
{
    if (source == nullptr || width <= 0 || height <= 0 || !EnsureGdiplus()) {
        return nullptr;
    }
    // GDI+ objects allocate through GdipAlloc, which gives null instead of throwing.
    auto* scaled = new Gdiplus::Bitmap(width, height, PixelFormat32bppARGB);
    if (scaled == nullptr) {
        return nullptr;
    }
    bool drawn = false;
    if (scaled->GetLastStatus() == Gdiplus::Ok) {
        Gdiplus::Graphics graphics(scaled);
        if (graphics.GetLastStatus() == Gdiplus::Ok) {
            graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
            graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
            drawn = graphics.DrawImage(source, 0, 0, width, height) == Gdiplus::Ok;
        }
    }
    if (!drawn) {
        delete scaled;
        return nullptr;
    }
    return scaled;
}

} // namespace Utils
