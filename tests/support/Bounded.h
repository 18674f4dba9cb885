#pragma once
// Runs a call that may block on another thread's messages on its own thread and says
// whether it finished within a bound; the thread is joined in any case, so the caller must
// keep answering what the call waits for until this goes out of scope.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class Bounded {
public:
    explicit Bounded(std::function<void()> work)
        : thread([this, work = std::move(work)] {
              work();
              done = true;
          })
    {
    }
    ~Bounded() { thread.join(); }
    Bounded(const Bounded&) = delete;
    Bounded& operator=(const Bounded&) = delete;

    bool FinishedWithin(int boundMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done;
    }

private:
    std::atomic<bool> done{false};
    std::thread thread;
};
