#pragma once
// Writes received blocks to their file on a thread of its own, so that the disk write of
// one block overlaps the receiving and decrypting of the next; a record is opened straight
// into one of its buffers. Holds at most a few blocks
// (kSlots x block size); Write waits when they are all in flight.
#include "FileIo.h"
#include "SlimSync.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace TransferModule {

class WriteBehind {
public:
    static constexpr size_t kSlots = 3;

    // Each buffer holds a block and the record's type byte before it.
    explicit WriteBehind(uint32_t blockSize);
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A free buffer of Capacity() bytes to fill in place (waits while all are in flight); the
    // same one until Submit queues part of it. Returns the first error of an earlier write.
    uint32_t Acquire(uint8_t** buffer);
    size_t Capacity() const { return capacity; }
    // Queues length bytes of the acquired buffer, from data on, to be appended to part.
    uint32_t Submit(PartFile& part, const uint8_t* data, uint32_t length);
    // Waits until everything queued has been written (or dropped after an error); returns
    // the first error and clears it. Must be called before part is committed or discarded.
    uint32_t Drain();

private:
    struct Item {
        PartFile* part;
        size_t slot;
        size_t offset;
        uint32_t length;
    };
    void Run();

    SlimMutex lock;
    SlimCondition changed;
    std::vector<std::vector<uint8_t>> slots;
    std::vector<size_t> freeSlots;
    size_t capacity = 0;
    size_t acquired = SIZE_MAX;  // the slot the caller fills, if any
    std::deque<Item> queue;
    bool busy = false;
    bool stop = false;
    uint32_t firstError = 0;
    std::thread worker;
};

} // namespace TransferModule
