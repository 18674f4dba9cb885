// The registry of the module's short workers: JoinAll returns only when every worker has
// ended, also those started meanwhile, and finished workers do not pile up.
#include "platform/ModuleThreads.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>

namespace {

TEST(ModuleThreads, JoinAllReturnsOnlyAfterARunningWorkerHasEnded)
{
    std::atomic<bool> finished{false};
    std::atomic<bool> running{false};
    ModuleThreads::Start([&] {
        running = true;
        Sleep(300);
        finished = true;
    });
    while (!running) {
        Sleep(1);
    }
    EXPECT_EQ(ModuleThreads::JoinAll(), 1u);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ModuleThreads::Unjoined(), 0u);
}

TEST(ModuleThreads, AWorkerStartedByAWorkerDuringJoinAllIsJoinedToo)
{
    std::atomic<bool> secondFinished{false};
    ModuleThreads::Start([&] {
        Sleep(100);
        ModuleThreads::Start([&] {
            Sleep(200);
            secondFinished = true;
        });
    });
    EXPECT_EQ(ModuleThreads::JoinAll(), 2u);
    EXPECT_TRUE(secondFinished);
    EXPECT_EQ(ModuleThreads::Unjoined(), 0u);
}

TEST(ModuleThreads, FinishedWorkersAreJoinedByTheNextStart)
{
    for (int i = 0; i < 40; ++i) {
        std::promise<void> ran;
        std::future<void> done = ran.get_future();
        // Move-only work, as the icon placement's.
        ModuleThreads::Start([ran = std::move(ran)]() mutable { ran.set_value(); });
        done.wait();
    }
    // Each Start joins those already done: at most the last few are left.
    EXPECT_LE(ModuleThreads::Unjoined(), 2u);
    ModuleThreads::JoinAll();
    EXPECT_EQ(ModuleThreads::Unjoined(), 0u);
}

TEST(ModuleThreads, JoinAllFromAWorkerSkipsItselfInsteadOfHanging)
{
    std::atomic<bool> otherFinished{false};
    std::atomic<bool> release{false};
    ModuleThreads::Start([&] {
        while (!release) {
            Sleep(1);
        }
        otherFinished = true;
    });
    std::atomic<size_t> joinedInside{99};
    ModuleThreads::Start([&] {
        release = true;
        joinedInside = ModuleThreads::JoinAll();
    });
    ModuleThreads::JoinAll();
    EXPECT_TRUE(otherFinished);
    EXPECT_LE(joinedInside.load(), 1u);
    EXPECT_EQ(ModuleThreads::Unjoined(), 0u);
}

// Work on the system's pool counts as the module's too: JoinAll waits for it to return.
TEST(ModuleThreads, JoinAllWaitsForPoolWorkToReturn)
{
    static std::atomic<int> finished{0};
    finished = 0;
    auto slow = [](void* context) {
        Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(context)));
        ++finished;
    };
    ASSERT_TRUE(ModuleThreads::SubmitToPool(slow, reinterpret_cast<void*>(uintptr_t{300})));
    ASSERT_TRUE(ModuleThreads::SubmitToPool(slow, reinterpret_cast<void*>(uintptr_t{100})));
    EXPECT_EQ(ModuleThreads::JoinAll(), 2u);
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(ModuleThreads::Unjoined(), 0u);
}

} // namespace
