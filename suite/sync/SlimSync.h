#pragma once
// A lock and a condition for hand-offs between threads (the IPC channel's, the transfer
// engine's). This toolchain's std::mutex and std::condition_variable wait on kernel
// semaphores and events, a server round trip each under Wine; Win32's SRW locks and
// condition variables wait in user space (futexes under Wine), and both the channel and the
// engine hand over work at every message or record.
// They are used as the std types are (the lower-case names let std::lock_guard and
// std::unique_lock hold a SlimMutex). Neither is recursive or movable.
#include <windows.h>

#include <chrono>
#include <mutex>

class SlimMutex {
public:
    SlimMutex() = default;
    SlimMutex(const SlimMutex&) = delete;
    SlimMutex& operator=(const SlimMutex&) = delete;

    void lock() { AcquireSRWLockExclusive(&srw); }
    bool try_lock() { return TryAcquireSRWLockExclusive(&srw) != FALSE; }
    void unlock() { ReleaseSRWLockExclusive(&srw); }
    SRWLOCK* Native() { return &srw; }

private:
    SRWLOCK srw = SRWLOCK_INIT;
};

class SlimCondition {
public:
    SlimCondition() = default;
    SlimCondition(const SlimCondition&) = delete;
    SlimCondition& operator=(const SlimCondition&) = delete;

    void notify_one() { WakeConditionVariable(&cv); }
    void notify_all() { WakeAllConditionVariable(&cv); }

    template <typename Pred>
    void wait(std::unique_lock<SlimMutex>& l, Pred pred)
    {
        while (!pred()) {
            SleepConditionVariableSRW(&cv, l.mutex()->Native(), INFINITE, 0);
        }
    }

    // Returns pred() as it stands when the wait ends.
    template <typename Clock, typename Duration, typename Pred>
    bool wait_until(std::unique_lock<SlimMutex>& l, const std::chrono::time_point<Clock, Duration>& deadline,
                    Pred pred)
    {
        while (!pred()) {
            const auto now = Clock::now();
            if (now >= deadline) {
                return false;
            }
            // Rounded up, so a wait never ends just short of its deadline and spins.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            const DWORD ms = left >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
            SleepConditionVariableSRW(&cv, l.mutex()->Native(), ms, 0);
        }
        return true;
    }

    template <typename Rep, typename Period, typename Pred>
    bool wait_for(std::unique_lock<SlimMutex>& l, const std::chrono::duration<Rep, Period>& limit, Pred pred)
    {
        return wait_until(l, std::chrono::steady_clock::now() + limit, pred);
    }

private:
    CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
};
