// The lock and condition the channel's threads hand work over with: a waiter wakes for
// the state it waits on, and a wait with a deadline ends false, never before it.
#include "SlimSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SlimCondition, AWaitWithADeadlineEndsWithTheStateItFound)
{
    struct Case {
        const char* name;
        bool readyBefore;   // the state is already there when the wait starts
        bool readyLater;    // another thread makes it and wakes the waiter
        bool expected;
    };
    const Case cases[] = {
        {"already there", true, false, true},
        {"made while waiting", false, true, true},
        {"never made", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlimMutex m;
        SlimCondition cv;
        bool ready = c.readyBefore;
        std::thread maker;
        if (c.readyLater) {
            maker = std::thread([&] {
                std::this_thread::sleep_for(50ms);
                {
                    std::lock_guard<SlimMutex> g(m);
                    ready = true;
                }
                cv.notify_all();
            });
        }
        const auto limit = 300ms;
        const auto t0 = Clock::now();
        std::unique_lock<SlimMutex> l(m);
        const bool got = cv.wait_for(l, c.readyLater ? 30s : limit, [&] { return ready; });
        const auto waited = Clock::now() - t0;
        l.unlock();
        if (maker.joinable()) {
            maker.join();
        }
        EXPECT_EQ(got, c.expected);
        if (!c.expected) {
            EXPECT_GE(waited, limit); // a limit is never cut short
        }
    }
}

TEST(SlimCondition, EveryWaiterWakesForANotifyAll)
{
    SlimMutex m;
    SlimCondition cv;
    bool open = false;
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            std::unique_lock<SlimMutex> l(m);
            cv.wait(l, [&] { return open; });
            ++through;
        });
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(through, 0);
    {
        std::lock_guard<SlimMutex> g(m);
        open = true;
    }
    cv.notify_all();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(through, 4);
}

} // namespace
