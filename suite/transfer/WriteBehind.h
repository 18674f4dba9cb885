#pragma once
// Writes received blocks to their file on a thread of its own, so that the disk write of
// one block overlaps the receiving and decrypting of the next. Holds at most a few blocks
// (kSlots x block size); Write waits when they are all in flight.
#include "FileIo.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace TransferModule {

class WriteBehind {
public:
    static constexpr size_t kSlots = 3;

    explicit WriteBehind(uint32_t blockSize);
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Queues a copy of data to be appended to part. Returns the first error of an earlier write.
    uint32_t Write(PartFile& part, const void* data, uint32_t length);
    // Waits until everything queued has been written (or dropped after an error); returns
    // the first error and clears it. Must be called before part is committed or discarded.
    uint32_t Drain();

private:
    struct Item {
        PartFile* part;
        size_t slot;
        uint32_t length;
    };
    void Run();

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> slots;
    std::vector<size_t> freeSlots;
    std::deque<Item> queue;
    bool busy = false;
    bool stop = false;
    uint32_t firstError = 0;
    std::thread worker;
};

} // namespace TransferModule
