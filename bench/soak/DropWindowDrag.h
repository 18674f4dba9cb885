#pragma once
// A PC-side drag onto the module's drop window, shared by the soak and the latency benchmark.
#include <windows.h>
#include <objidl.h>

#include <functional>

#include "OleDragThread.h"

namespace Soak {

enum class DropWindowDrag { Ended, NoData, ThreadGone };

// On the drag thread, drags what `makeData` builds there (in that thread's apartment) from
// a source window; here, waits for the drop window to show, steers onto it with `glide`
// and waits for the drag to end, cancelling one that hangs.
DropWindowDrag DragOntoDropWindow(OleDragThread& thread, std::function<IDataObject*()> makeData,
                                  const std::function<void(HWND)>& glide);

} // namespace Soak
