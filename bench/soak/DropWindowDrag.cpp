#include "DropWindowDrag.h"

#include "ChildProcess.h"
#include "DragSource.h"

#include <atomic>
#include <memory>

namespace Soak {

DropWindowDrag DragOntoDropWindow(OleDragThread& thread, std::function<IDataObject*()> makeData,
                                  const std::function<void(HWND)>& glide)
{
    struct DragState {
        std::atomic<bool> running{false};
        std::atomic<bool> done{false};
        std::atomic<bool> noData{false};
    };
    auto state = std::make_shared<DragState>();
    const bool posted = thread.Post([state, makeData] {
        IDataObject* data = makeData();
        if (data == nullptr) {
            state->noData = true;
        } else {
            Fixture::RunDrag(data, POINT{200, 200}, &state->running);
            data->Release();
        }
        state->done = true;
    });
    if (!posted) {
        return DropWindowDrag::ThreadGone;
    }
    HWND window = nullptr;
    if (E2e::PollUntil([&] { return state->done || (state->running && (window = Fixture::FindVisibleDropWindow()) != nullptr); },
                       8000) &&
        window != nullptr) {
        glide(window);
    }
    if (!E2e::PollUntil([&] { return state->done.load(); }, 15000)) {
        keybd_event(VK_ESCAPE, 0, 0, 0);
        keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
        Fixture::ReleaseLeftIfHeld();
        E2e::PollUntil([&] { return state->done.load(); }, 5000);
    }
    return state->noData ? DropWindowDrag::NoData : DropWindowDrag::Ended;
}

} // namespace Soak
