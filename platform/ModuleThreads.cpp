#include "platform/ModuleThreads.h"

#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace ModuleThreads {
namespace {

struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

// Owns its pool work object; closed only once its callback has returned.
struct PoolWork {
    void (*callback)(void*) = nullptr;
    void* context = nullptr;
    PTP_WORK work = nullptr;
    std::atomic<bool> done{false};

    PoolWork() = default;
    PoolWork(const PoolWork&) = delete;
    PoolWork& operator=(const PoolWork&) = delete;
    ~PoolWork()
    {
        if (work != nullptr) {
            WaitForThreadpoolWorkCallbacks(work, FALSE);
            CloseThreadpoolWork(work);
        }
    }
};

// At process exit (or an unload without Stop) what was never joined is let go: the loader
// lock forbids a join there, and the process is ending its threads anyway.
struct Workers : std::vector<Worker> {
    ~Workers()
    {
        for (Worker& worker : *this) {
            if (worker.thread.joinable()) {
                worker.thread.detach();
            }
        }
    }
};
struct PoolWorks : std::vector<std::unique_ptr<PoolWork>> {
    ~PoolWorks()
    {
        for (std::unique_ptr<PoolWork>& item : *this) {
            item.release(); // never waited for under the loader lock
        }
    }
};

std::mutex workersLock;
Workers workers;
PoolWorks poolWorks;

void CALLBACK RunPoolWork(PTP_CALLBACK_INSTANCE, void* context, PTP_WORK)
{
    PoolWork* item = static_cast<PoolWork*>(context);
    item->callback(item->context);
    item->done = true;
}

// Under workersLock. A finished callback is at most returning into the pool, which each
// one's destructor waits for.
void CloseFinishedPoolWorks()
{
    for (auto it = poolWorks.begin(); it != poolWorks.end();) {
        if ((*it)->done) {
            it = poolWorks.erase(it);
        } else {
            ++it;
        }
    }
}

// Waits until each callback has returned into the pool, then frees it.
std::size_t WaitPoolWorks()
{
    std::vector<std::unique_ptr<PoolWork>> batch;
    {
        std::lock_guard<std::mutex> guard(workersLock);
        batch.swap(static_cast<std::vector<std::unique_ptr<PoolWork>>&>(poolWorks));
    }
    const std::size_t count = batch.size();
    batch.clear(); // each waits for its callback
    return count;
}

// Under workersLock. A finished worker is at most returning from its thread function.
void JoinFinished()
{
    for (auto it = workers.begin(); it != workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

void StartFunction(std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> guard(workersLock);
    JoinFinished();
    workers.reserve(workers.size() + 1);
    std::thread thread([work = std::move(work), done] {
        // Marked done however the work ends, so a later Start can join it.
        struct MarkDone {
            std::atomic<bool>& flag;
            ~MarkDone() { flag = true; }
        } mark{*done};
        work();
    });
    workers.push_back(Worker{std::move(thread), std::move(done)});
}

bool SubmitToPool(void (*callback)(void* context), void* context)
{
    std::unique_ptr<PoolWork> item(new (std::nothrow) PoolWork);
    if (!item) {
        return false;
    }
    item->callback = callback;
    item->context = context;
    item->work = CreateThreadpoolWork(&RunPoolWork, item.get(), nullptr);
    if (item->work == nullptr) {
        return false;
    }
    const PTP_WORK work = item->work;
    try {
        std::lock_guard<std::mutex> guard(workersLock);
        CloseFinishedPoolWorks();
        poolWorks.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return false;
    }
    SubmitThreadpoolWork(work);
    return true;
}

std::size_t JoinAll()
{
    std::size_t joined = 0;
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
        // Either kind may start the other on its way out: until neither is left.
        const std::size_t pooled = WaitPoolWorks();
        std::vector<Worker> batch;
        {
            std::lock_guard<std::mutex> guard(workersLock);
            for (auto it = workers.begin(); it != workers.end();) {
                if (it->thread.get_id() == self) {
                    ++it;
                } else {
                    batch.push_back(std::move(*it));
                    it = workers.erase(it);
                }
            }
        }
        joined += pooled;
        if (batch.empty() && pooled == 0) {
            return joined;
        }
        // Joined outside the lock: a worker may start another one on its way out.
        for (Worker& worker : batch) {
            worker.thread.join();
            ++joined;
        }
    }
}

std::size_t Unjoined()
{
    std::lock_guard<std::mutex> guard(workersLock);
    return workers.size() + poolWorks.size();
}

} // namespace ModuleThreads
