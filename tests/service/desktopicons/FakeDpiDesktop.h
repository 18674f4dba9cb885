#pragma once
// The desktop as an unaware host sees it on monitors at one DPI: while the thread is per-monitor
// aware, the scripted cursor, virtual screen and list-view corner answer in physical pixels;
// otherwise in logical ones (physical * 96 / dpi), as Windows virtualises them. Without a
// screen it only records the awareness calls and finds no list view.
#include "platform/DesktopDpiSeam.h"
#include "support/ScriptedSeam.h"

#include <memory>
#include <optional>

struct PhysicalScreen {
    int dpi;
    POINT cursor;
    RECT virtualScreen; // left, top, right, bottom
    bool listView;      // the desktop list view is found (it covers the virtual screen)
};

class FakeDpiDesktop : public DesktopDpiSeam {
public:
    FakeDpiDesktop(std::shared_ptr<ScriptedSeam> input, std::optional<PhysicalScreen> physical,
                   bool hasAwarenessCall = true)
        : seam(std::move(input)), screen(physical), awarenessCall(hasAwarenessCall)
    {
        Show();
    }

    DPI_AWARENESS_CONTEXT EnterPerMonitorAware() override
    {
        ++entered;
        if (!awarenessCall) {
            return nullptr;
        }
        const DPI_AWARENESS_CONTEXT previous = aware ? DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
                                                     : DPI_AWARENESS_CONTEXT_UNAWARE;
        aware = true;
        Show();
        return previous;
    }
    void RestoreAwareness(DPI_AWARENESS_CONTEXT previous) override
    {
        ++restored;
        aware = previous == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
        Show();
    }
    bool DesktopListViewCorner(POINT& corner) override
    {
        if (!screen || !screen->listView) {
            return false;
        }
        corner = POINT{Seen(screen->virtualScreen.left), Seen(screen->virtualScreen.top)};
        return true;
    }

    bool aware = false;
    int entered = 0;
    int restored = 0;

private:
    int Seen(LONG physical) const { return aware ? physical : MulDiv(physical, 96, screen->dpi); }
    void Show()
    {
        if (!screen) {
            return;
        }
        const RECT& v = screen->virtualScreen;
        seam->SetCursor(Seen(screen->cursor.x), Seen(screen->cursor.y));
        seam->SetVirtualScreen(Seen(v.left), Seen(v.top), Seen(v.right) - Seen(v.left), Seen(v.bottom) - Seen(v.top));
    }

    std::shared_ptr<ScriptedSeam> seam;
    std::optional<PhysicalScreen> screen;
    bool awarenessCall;
};
