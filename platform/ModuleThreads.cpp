#include "platform/ModuleThreads.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace ModuleThreads {
namespace {

struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

std::mutex workersLock;
std::vector<Worker> workers;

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

std::size_t JoinAll()
{
    std::size_t joined = 0;
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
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
        if (batch.empty()) {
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
    return workers.size();
}

} // namespace ModuleThreads
