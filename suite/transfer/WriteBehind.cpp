#include "WriteBehind.h"

#include <cstring>

namespace TransferModule {

WriteBehind::WriteBehind(uint32_t blockSize)
{
    slots.resize(kSlots);
    for (size_t i = 0; i < kSlots; ++i) {
        slots[i].resize(blockSize);
        freeSlots.push_back(i);
    }
    worker = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    changed.notify_all();
    worker.join();
}

uint32_t WriteBehind::Write(PartFile& part, const void* data, uint32_t length)
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return !freeSlots.empty() || firstError != 0; });
    if (firstError) return firstError;
    const size_t slot = freeSlots.back();
    freeSlots.pop_back();
    guard.unlock();
    memcpy(slots[slot].data(), data, length);
    guard.lock();
    queue.push_back({&part, slot, length});
    changed.notify_all();
    return 0;
}

uint32_t WriteBehind::Drain()
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return queue.empty() && !busy; });
    const uint32_t error = firstError;
    firstError = 0;
    return error;
}

void WriteBehind::Run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [&] { return stop || !queue.empty(); });
        if (queue.empty()) return;
        const Item item = queue.front();
        queue.pop_front();
        busy = true;
        const bool skip = firstError != 0;
        guard.unlock();
        const uint32_t error = skip ? 0 : item.part->Write(slots[item.slot].data(), item.length);
        guard.lock();
        if (error && !firstError) firstError = error;
        freeSlots.push_back(item.slot);
        busy = false;
        changed.notify_all();
    }
}

} // namespace TransferModule
