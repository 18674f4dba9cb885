#pragma once
// A PC-side drag onto the module's drop window, shared by the soak and the latency benchmark.
#include <windows.h>
#include <objidl.h>

#include <functional>
#include <string>

#include "OleDragThread.h"

namespace Soak {

enum class DropWindowDrag { Ended, NoData, ThreadGone, NotStarted, NoDropWindow, Covered };

struct DropWindowDragResult {
    DropWindowDrag outcome = DropWindowDrag::ThreadGone;
    // For every outcome but Ended: what went wrong, for the run's report.
    std::string why;
};

// On the drag thread, drags what `makeData` builds there (in that thread's apartment) from
// a source window; here, waits for the drop window titled `title` to show, steers onto it
// with `glide` and waits for the drag to end, cancelling one that hangs. A drag that cannot
// work (its loop never started, no drop window, another window over it) is cancelled at once
// and reported with the reason.
DropWindowDragResult DragOntoDropWindow(OleDragThread& thread, std::function<IDataObject*()> makeData,
                                        const std::function<void(HWND)>& glide, const wchar_t* title);

} // namespace Soak
