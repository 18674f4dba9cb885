#include "UITaskQueue.h"
#include "ToolkitModule.h"

#include <deque>
#include <mutex>

namespace DuiLib::detail {

namespace {

constexpr wchar_t kClassName[] = L"DuiLibUIMainQueueWindow";
constexpr UINT kWakeMessage = WM_APP + 0x2A1;

struct ThreadHandle {
    HANDLE handle = nullptr;
    ~ThreadHandle() { if (handle != nullptr) CloseHandle(handle); }
};

} // namespace

struct UITaskQueue::Core {
    std::mutex lock;
    std::deque<std::function<void()>> tasks;
    bool wakePending = false;
    bool closed = false;
    // The message-only window took its reference to this core (UI thread only).
    bool referenceStored = false;
    HWND window = nullptr;
    DWORD threadId = 0;
    ThreadHandle thread;

    // Takes every queued task out so it is destroyed by the caller, outside the lock.
    std::deque<std::function<void()>> CloseLocked()
    {
        closed = true;
        window = nullptr;
        return std::move(tasks);
    }

    bool ThreadEnded() const
    {
        return thread.handle != nullptr && WaitForSingleObject(thread.handle, 0) == WAIT_OBJECT_0;
    }

    void RunQueued()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            wakePending = false;
        }
        // One task at a time: a task that runs a nested message loop lets the following
        // ones start from there, still in order.
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (tasks.empty()) {
                    return;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            try {
                task();
            } catch (...) {
                // A task's exception must not unwind through the window procedure.
                OutputDebugStringW(L"UIMainQueue: a task threw; ignored\n");
            }
        }
    }
};

LRESULT CALLBACK UITaskQueue::WndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* reference = static_cast<std::shared_ptr<UITaskQueue::Core>*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reference));
        (*reference)->referenceStored = true;
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    auto* owner = reinterpret_cast<std::shared_ptr<UITaskQueue::Core>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (owner == nullptr) {
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    if (msg == kWakeMessage) {
        // Holds its own reference, so the queue object may go away while a task runs.
        std::shared_ptr<UITaskQueue::Core> core = *owner;
        core->RunQueued();
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> guard((*owner)->lock);
            dropped = (*owner)->CloseLocked();
        }
        delete owner;
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

UITaskQueue::UITaskQueue() : core(std::make_shared<Core>())
{
    core->threadId = GetCurrentThreadId();
    core->thread.handle = OpenThread(SYNCHRONIZE, FALSE, core->threadId);

    HINSTANCE module = ToolkitModule();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &UITaskQueue::WndProc;
    wc.hInstance = module;
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        core->closed = true;
        return;
    }
    // The window keeps the core alive through a reference of its own, released on WM_NCDESTROY.
    auto* windowRef = new std::shared_ptr<Core>(core);
    HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, windowRef);
    if (window == nullptr) {
        // A window that saw WM_NCCREATE also sees WM_NCDESTROY, which frees the reference;
        // otherwise it is still ours.
        if (!core->referenceStored) {
            delete windowRef;
        }
        std::lock_guard<std::mutex> guard(core->lock);
        core->closed = true;
        return;
    }
    std::lock_guard<std::mutex> guard(core->lock);
    core->window = window;
}

UITaskQueue::~UITaskQueue()
{
    HWND window = nullptr;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(core->lock);
        window = core->window;
        dropped = core->CloseLocked();
    }
    if (window != nullptr && core->threadId == GetCurrentThreadId()) {
        DestroyWindow(window);
    }
}

bool UITaskQueue::Post(std::function<void()> task)
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(core->lock);
        if (core->closed || core->ThreadEnded()) {
            dropped = core->CloseLocked();
        } else {
            core->tasks.push_back(std::move(task));
            if (core->wakePending) {
                return true;
            }
            if (PostMessageW(core->window, kWakeMessage, 0, 0)) {
                core->wakePending = true;
                return true;
            }
            // The window is gone with its thread.
            dropped = core->CloseLocked();
        }
    }
    // `task` (if not queued) and `dropped` are destroyed here, outside the lock.
    return false;
}

DWORD UITaskQueue::ThreadId() const
{
    return core->threadId;
}

bool UITaskQueue::IsValid() const
{
    std::lock_guard<std::mutex> guard(core->lock);
    return !core->closed;
}

} // namespace DuiLib::detail
