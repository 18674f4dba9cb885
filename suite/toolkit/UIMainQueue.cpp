#include "DuiLib.h"
#include "UITaskQueue.h"

namespace DuiLib {

struct UIMainQueue::State {
    detail::UITaskQueue queue;
};

UIMainQueue::UIMainQueue() : state(new State) {}

UIMainQueue& UIMainQueue::getInstance()
{
    // Made on the first caller's thread and never destroyed: threads may still dispatch
    // while the process exits, and the state is a few bytes.
    static UIMainQueue* instance = new UIMainQueue;
    return *instance;
}

void UIMainQueue::dispatch(std::function<void()> task)
{
    if (task) {
        state->queue.Post(std::move(task));
    }
}

DWORD UIMainQueue::GetThreadId() const
{
    return state->queue.ThreadId();
}

} // namespace DuiLib
