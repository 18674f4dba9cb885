/*
 * Replaces the global operator new and delete. Between Start and Stop, every request size is
 * raised into g_largest; allocation itself goes through malloc and free.
 */
#include "LargestAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};
} // namespace

void* operator new(std::size_t size)
{
    if (g_watching.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads seen, and the loop ends once the stored value
        // is at least size, so the value only ever grows.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace LargestAllocation {

void Start()
{
    g_largest = 0;
    g_watching = true;
}

void Stop()
{
    g_watching = false;
}

size_t Largest()
{
    return g_largest.load();
}

} // namespace LargestAllocation
