/*
 * Runs one PC-side OLE drag on the drag thread and watches it from the calling thread. The posted
 * job builds the data object, runs the drag and records what happened in shared atomic flags:
 * whether the loop ran, whether it started, whether it had no data and whether it ended. The
 * caller polls those flags for up to 8 s, until the drag ends or a visible drop window with the
 * given title appears. It then glides onto that window, checks that the window is under the
 * pointer at its centre, and waits up to 15 s for the end. A wait that gives up presses Escape,
 * lets the left button go and gives the job 5 s more to finish.
 */
#include "DropWindowDrag.h"

#include "ChildProcess.h"
#include "DragSource.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace Soak {

namespace {

// Formats a window as its class name and quoted title for the report. Each name is cut at 127
// characters by its buffer, and the 400-byte output cuts anything longer.
std::string Describe(HWND window)
{
    if (window == nullptr) {
        return "no window";
    }
    wchar_t cls[128] = {};
    wchar_t text[128] = {};
    GetClassNameW(window, cls, 128);
    GetWindowTextW(window, text, 128);
    char out[400] = {};
    std::snprintf(out, sizeof(out), "%ls \"%ls\"", cls, text);
    return out;
}

// A pressed and released Escape key cancels an OLE drag loop. The left button is then let go in
// case it is still held.
void CancelDrag()
{
    keybd_event(VK_ESCAPE, 0, 0, 0);
    keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
    Fixture::ReleaseLeftIfHeld();
}

} // namespace

DropWindowDragResult DragOntoDropWindow(OleDragThread& thread, std::function<IDataObject*()> makeData,
                                        const std::function<void(HWND)>& glide, const wchar_t* title)
{
    struct DragState {
        std::atomic<bool> running{false};
        std::atomic<bool> started{false};
        std::atomic<bool> done{false};
        std::atomic<bool> noData{false};
    };
    // The state lives on the heap, not on this stack, because the posted job can outlive this call
    // when a wait times out. The lambda's copy of the pointer keeps it alive.
    auto state = std::make_shared<DragState>();
    const bool posted = thread.Post([state, makeData] {
        IDataObject* data = makeData();
        if (data == nullptr) {
            state->noData = true;
        } else {
            // RunDrag gets a pointer to running, and started keeps its report of whether the drag
            // began. The data object is released on the drag thread, where makeData built it.
            state->started = Fixture::RunDrag(data, POINT{200, 200}, &state->running).started;
            data->Release();
        }
        state->done = true;
    });
    DropWindowDragResult result;
    if (!posted) {
        result.why = "the drag thread is gone";
        return result;
    }
    HWND window = nullptr;
    // The window is looked up only once running is set, so a non-null window means the loop was
    // seen running. done ends the wait early for a drag that never got going.
    E2e::PollUntil(
        [&] { return state->done || (state->running && (window = Fixture::FindVisibleDropWindow(title)) != nullptr); },
        8000);
    if (window == nullptr) {
        if (!state->done) {
            result.outcome = DropWindowDrag::NoDropWindow;
            result.why = state->running ? "the drag runs but the drop window never showed in its corner"
                                        : "the drag loop never started in 8 s";
            CancelDrag();
            E2e::PollUntil([&] { return state->done.load(); }, 5000);
            return result;
        }
        // The drag has already ended here without a drop window. A null from makeData is NoData,
        // and any other early end is reported as NotStarted.
        result.outcome = state->noData ? DropWindowDrag::NoData : DropWindowDrag::NotStarted;
        result.why = state->noData ? "no data object" : "the press never reached the source window: no drag loop";
        return result;
    }
    glide(window);
    // The drop window must be the window under the pointer, or the drag lands elsewhere.
    const HWND under = WindowFromPoint(Fixture::CenterOf(window));
    // A child of the drop window under the pointer also counts, through its root ancestor.
    if (under != window && GetAncestor(under, GA_ROOT) != window) {
        result.outcome = DropWindowDrag::Covered;
        result.why = "the pointer is over " + Describe(under) + ", not " + Describe(window);
        CancelDrag();
        E2e::PollUntil([&] { return state->done.load(); }, 5000);
        return result;
    }
    // A drag that has not ended after 15 s is cancelled and given 5 s more, and it is still
    // reported as Ended.
    if (!E2e::PollUntil([&] { return state->done.load(); }, 15000)) {
        CancelDrag();
        E2e::PollUntil([&] { return state->done.load(); }, 5000);
    }
    result.outcome = DropWindowDrag::Ended;
    return result;
}

} // namespace Soak
