/*
 * Tests that the UI main queue, a singleton tied to the thread that created it, runs dispatched
 * tasks later on that thread's message loop. It must keep each producer's order and must not run a
 * task inside dispatch. The UITaskQueue tests build queues on short-lived threads. They show that
 * a post made after the owning thread has ended returns false and frees what the task captured,
 * and that a post to a live thread runs on that thread. Results are seen by pumping messages with
 * PumpUntil, because tasks run only while the owning thread processes its messages.
 */
#include "ToolkitTestSupport.h"
#include "suite/toolkit/UITaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

using toolkit_test::PumpUntil;

namespace {

// One executed task: the producer that queued it, its place in that producer's sequence, and the
// thread that ran it. The checks below rebuild each producer's order from these.
struct Record {
    int producer;
    int sequence;
    DWORD thread;
};

TEST(UIMainQueue, RunsEveryTaskFromSeveralThreadsInOrderOnTheUiThread)
{
    DuiLib::UIMainQueue& queue = DuiLib::UIMainQueue::getInstance();
    // The singleton must have been created on this test thread, otherwise pumping here could not
    // run the tasks.
    ASSERT_EQ(queue.GetThreadId(), GetCurrentThreadId());

    constexpr int kProducers = 4;
    constexpr int kTasksEach = 500;
    std::vector<Record> ran; // touched only by the tasks, on this thread
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, &ran, p] {
            for (int i = 0; i < kTasksEach; ++i) {
                // Each task captures ran by reference, which stays valid because PumpUntil below
                // waits for all tasks before the test returns.
                queue.dispatch([&ran, p, i] { ran.push_back({p, i, GetCurrentThreadId()}); });
            }
        });
    }
    // Joining first means every dispatch has returned before pumping starts, so all 2000 tasks
    // wait in the queue until this thread pumps.
    for (std::thread& t : producers) t.join();
    // 4 producers × 500 tasks = 2000 records. PumpUntil returns false if they do not all run
    // within its time limit.
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == kProducers * kTasksEach; }))
        << "ran " << ran.size();

    std::map<int, int> next;
    for (const Record& r : ran) {
        EXPECT_EQ(r.thread, GetCurrentThreadId());
        // Producers may interleave freely; only each producer's own sequence must run 0, 1, 2, …
        // next holds the sequence expected next per producer, and operator[] starts it at 0.
        EXPECT_EQ(r.sequence, next[r.producer]) << "producer " << r.producer;
        next[r.producer] = r.sequence + 1;
    }
    // Ending at 500 for every producer shows that none of its tasks was skipped.
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kTasksEach);
}

TEST(UIMainQueue, DispatchReturnsBeforeTheTaskRuns)
{
    DuiLib::UIMainQueue& queue = DuiLib::UIMainQueue::getInstance();
    bool ran = false;
    queue.dispatch([&ran] { ran = true; });
    EXPECT_FALSE(ran); // not run inline, even from the UI thread
    EXPECT_TRUE(PumpUntil([&] { return ran; }));
}

TEST(UIMainQueue, DispatchFromAnotherThreadDoesNotWaitForTheUiThread)
{
    DuiLib::UIMainQueue& queue = DuiLib::UIMainQueue::getInstance();
    std::atomic<bool> dispatched{false};
    // A plain bool is enough because only this thread writes it, while pumping after the join.
    bool ran = false;
    // This thread does not pump while the producer dispatches: a dispatch that waited for
    // the UI thread would never finish.
    std::thread producer([&] {
        queue.dispatch([&ran] { ran = true; });
        dispatched = true;
    });
    producer.join();
    EXPECT_TRUE(dispatched);
    // The dispatch has finished, since the producer was joined, yet the task has not run because
    // this thread has not pumped.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(PumpUntil([&] { return ran; }));
}

TEST(UIMainQueue, TasksQueuedFromATaskRunAfterIt)
{
    DuiLib::UIMainQueue& queue = DuiLib::UIMainQueue::getInstance();
    std::vector<int> order;
    queue.dispatch([&] {
        order.push_back(1);
        queue.dispatch([&] { order.push_back(3); });
        order.push_back(2);
    });
    // This is queued before the outer task runs, so it comes ahead of the task queued from inside
    // that task.
    queue.dispatch([&] { order.push_back(21); });
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 4; }));
    // Trace: the first task pushes 1, queues 3 and pushes 2. Task 21 was already waiting, so it
    // runs next, then 3. A nested dispatch goes to the back of the queue and is not run inside its
    // parent.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 21, 3}));
}

TEST(UITaskQueue, TasksPostedAfterTheOwningThreadEndedAreDroppedAndReleased)
{
    std::unique_ptr<DuiLib::detail::UITaskQueue> queue;
    // The queue is created on a thread that ends at once, so it is bound to a thread that no
    // longer exists.
    std::thread owner([&] { queue = std::make_unique<DuiLib::detail::UITaskQueue>(); });
    owner.join();
    ASSERT_TRUE(queue);

    auto token = std::make_shared<int>(7);
    bool ran = false;
    // The owning thread has ended: both posts are dropped.
    EXPECT_FALSE(queue->Post([token, &ran] { ran = true; }));
    EXPECT_FALSE(queue->Post([token, &ran] { ran = true; }));
    // Both lambdas capture token by copy, so a count of 1 means neither rejected task is kept
    // anywhere.
    EXPECT_EQ(token.use_count(), 1) << "a dropped task is still held";
    EXPECT_FALSE(queue->IsValid());
    // Pumping this thread shows the tasks did not reach it either.
    toolkit_test::PumpPending();
    EXPECT_FALSE(ran);
    queue.reset(); // destroying it from another thread is safe
}

TEST(UITaskQueue, TasksLeftWhenTheThreadEndsAreReleasedByTheNextPost)
{
    std::unique_ptr<DuiLib::detail::UITaskQueue> queue;
    std::atomic<bool> created{false};
    std::atomic<bool> release{false};
    std::thread owner([&] {
        queue = std::make_unique<DuiLib::detail::UITaskQueue>();
        // created is set only after queue is assigned, and the main thread spins on it before
        // touching queue.
        created = true;
        while (!release) Sleep(1); // never pumps
    });
    while (!created) Sleep(1);
    auto token = std::make_shared<int>(1);
    EXPECT_TRUE(queue->Post([token] {}));
    // The accepted task is still held by the queue, so token has two owners.
    EXPECT_EQ(token.use_count(), 2);
    release = true;
    owner.join();
    // Once the thread has ended, Post returns false and the task left pending is released,
    // bringing the count back to 1.
    EXPECT_FALSE(queue->Post([] {}));
    EXPECT_EQ(token.use_count(), 1);
}

TEST(UITaskQueue, RunsOnItsOwnThreadsMessageLoop)
{
    std::atomic<DWORD> ranOn{0};
    std::atomic<bool> stop{false};
    std::unique_ptr<DuiLib::detail::UITaskQueue> queue;
    std::atomic<bool> created{false};
    DWORD ownerId = 0;
    std::thread owner([&] {
        queue = std::make_unique<DuiLib::detail::UITaskQueue>();
        ownerId = GetCurrentThreadId();
        created = true;
        // The owner thread pumps its own messages until stop is set, for at most 10 seconds.
        PumpUntil([&] { return stop.load(); }, std::chrono::seconds(10));
        queue.reset(); // on its own thread: the window goes at once
    });
    while (!created) Sleep(1);
    EXPECT_TRUE(queue->Post([&] { ranOn = GetCurrentThreadId(); }));
    // Waits up to about 5 seconds (500 × 10 ms) for the task to run on the owner thread.
    for (int i = 0; i < 500 && ranOn == 0; ++i) Sleep(10);
    EXPECT_EQ(ranOn.load(), ownerId);
    stop = true;
    owner.join();
}

} // namespace
