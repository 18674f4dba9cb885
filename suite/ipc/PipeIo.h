#pragma once
// Overlapped pipe I/O that can be abandoned: every wait also watches abort events,
// and an abandoned operation is cancelled (CancelIoEx) and drained before returning,
// so no OVERLAPPED outlives its call.
#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace PipeIo {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : handle(h) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& o) noexcept : handle(std::exchange(o.handle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept
    {
        if (this != &o) {
            Reset(std::exchange(o.handle, nullptr));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return handle; }
    bool Valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    // Gives up ownership without closing.
    HANDLE Release() { return std::exchange(handle, nullptr); }
    void Reset(HANDLE h = nullptr)
    {
        if (Valid()) {
            CloseHandle(handle);
        }
        handle = h;
    }

private:
    HANDLE handle = nullptr;
};

// Manual-reset, unnamed, initially clear.
UniqueHandle MakeEvent(bool manualReset = true);

enum class IoResult { Ok, Broken, Aborted };

// `ioEvent` is a manual-reset event owned by the caller and used by one I/O at a time.
IoResult ReadExact(HANDLE pipe, HANDLE ioEvent, void* buffer, size_t length,
                   std::initializer_list<HANDLE> aborts);
// One read of whatever is available (at least one byte); `got` receives the count.
IoResult ReadSome(HANDLE pipe, HANDLE ioEvent, void* buffer, size_t capacity,
                  std::initializer_list<HANDLE> aborts, size_t& got);
IoResult WriteAll(HANDLE pipe, HANDLE ioEvent, const void* buffer, size_t length,
                  std::initializer_list<HANDLE> aborts);

// Waits for a pending overlapped operation; cancels and drains it when an abort fires.
IoResult Finish(HANDLE pipe, OVERLAPPED& ov, DWORD& bytes, std::initializer_list<HANDLE> aborts);

} // namespace PipeIo
