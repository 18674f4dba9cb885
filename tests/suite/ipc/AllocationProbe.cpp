/*
 * Replaces the global operator new and delete so tests can watch and fail allocations. While
 * armed, every allocation by a thread other than the arming one raises the recorded maximum. Such
 * an allocation throws bad_alloc when its size equals the armed size. Delete simply frees.
 */
#include "AllocationProbe.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<DWORD> armingThread{0};
std::atomic<size_t> failSize{0};
std::atomic<size_t> largest{0};
std::atomic<size_t> failed{0};

void* Allocate(size_t size)
{
    // The arming thread is exempt, so the test's own allocations are neither counted nor failed.
    if (armed.load(std::memory_order_acquire) && GetCurrentThreadId() != armingThread.load()) {
        size_t seen = largest.load();
        // A lock-free maximum: compare_exchange_weak reloads seen on failure, and the loop ends
        // once a size at least this large is stored.
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
        if (size != 0 && size == failSize.load()) {
            ++failed;
            throw std::bad_alloc();
        }
    }
    // A zero-byte request still gets a distinct block, since malloc(0) may return null.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

namespace AllocationProbe {

void Arm(size_t size)
{
    armingThread = GetCurrentThreadId();
    failSize = size;
    largest = 0;
    failed = 0;
    armed.store(true, std::memory_order_release);
}

void Disarm()
{
    armed.store(false, std::memory_order_release);
    failSize = 0;
}

size_t Largest()
{
    return largest.load();
}

size_t Failed()
{
    return failed.load();
}

} // namespace AllocationProbe

void* operator new(size_t size)
{
    return Allocate(size);
}

void* operator new[](size_t size)
{
    return Allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
