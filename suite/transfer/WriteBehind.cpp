/*
 * A fixed pool of kSlots buffers is shared by the caller and one worker thread under one lock and
 * condition. Acquire takes a free slot, and Submit queues a range of it with its PartFile. Run
 * writes queued items in order and returns their slots. The first write error is kept, and later
 * items are dropped unwritten until Drain reports and clears it.
 */
#include "WriteBehind.h"

#include <cstring>

namespace TransferModule {

WriteBehind::WriteBehind(uint32_t blockSize)
{
    // One extra byte for the record's type byte ahead of the block.
    capacity = static_cast<size_t>(blockSize) + 1;
    slots.resize(kSlots);
    for (size_t i = 0; i < kSlots; ++i) {
        slots[i].resize(capacity);
        freeSlots.push_back(i);
    }
    worker = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind()
{
    {
        std::lock_guard<SlimMutex> guard(lock);
        stop = true;
    }
    changed.notify_all();
    worker.join();
}

uint32_t WriteBehind::Acquire(uint8_t** buffer)
{
    std::unique_lock<SlimMutex> guard(lock);
    // A slot taken but not yet submitted is kept, so repeated calls return the same buffer.
    if (acquired == SIZE_MAX) {
        // Wakes when a slot comes back or a write fails; on an error it returns without taking a
        // slot.
        changed.wait(guard, [&] { return !freeSlots.empty() || firstError != 0; });
        if (firstError) return firstError;
        acquired = freeSlots.back();
        freeSlots.pop_back();
    }
    *buffer = slots[acquired].data();
    return firstError;
}

uint32_t WriteBehind::Submit(PartFile& part, const uint8_t* data, uint32_t length)
{
    std::lock_guard<SlimMutex> guard(lock);
    if (acquired == SIZE_MAX) return ERROR_INVALID_PARAMETER;
    const uint8_t* base = slots[acquired].data();
    // The range must lie inside the slot. With capacity 65537, offset 1 and length 65536 pass;
    // length 65537 from offset 1 fails.
    if (data < base || static_cast<size_t>(data - base) + length > capacity) return ERROR_INVALID_PARAMETER;
    queue.push_back({&part, acquired, static_cast<size_t>(data - base), length});
    acquired = SIZE_MAX;
    changed.notify_all();
    return 0;
}

uint32_t WriteBehind::Drain()
{
    std::unique_lock<SlimMutex> guard(lock);
    // busy covers the item the worker has popped but not yet written, which the queue no longer
    // shows.
    changed.wait(guard, [&] { return queue.empty() && !busy; });
    const uint32_t error = firstError;
    firstError = 0;
    return error;
}

void WriteBehind::Run()
{
    std::unique_lock<SlimMutex> guard(lock);
    for (;;) {
        changed.wait(guard, [&] { return stop || !queue.empty(); });
        // Exits only once stop is set and the queue is empty, so items queued before destruction
        // are still handled before the join returns.
        if (queue.empty()) return;
        const Item item = queue.front();
        queue.pop_front();
        busy = true;
        const bool skip = firstError != 0;
        // Unlocked during the disk write so that Acquire and Submit can go on meanwhile.
        guard.unlock();
        const uint32_t error = skip ? 0 : item.part->Write(slots[item.slot].data() + item.offset, item.length);
        guard.lock();
        if (error && !firstError) firstError = error;
        freeSlots.push_back(item.slot);
        busy = false;
        changed.notify_all();
    }
}

} // namespace TransferModule
