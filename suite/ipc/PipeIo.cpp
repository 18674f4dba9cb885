/*
 * Issues ReadFile and WriteFile on an overlapped pipe through Once, which returns at once on
 * synchronous completion and otherwise waits in Finish on the caller's I/O event and any abort
 * events. An aborted operation is cancelled and waited out before return, so the stack OVERLAPPED
 * is never written after its frame ends. ReadExact and WriteAll loop over chunks of at most 1 MiB
 * until the whole length is moved.
 */
#include "PipeIo.h"

namespace PipeIo {

UniqueHandle MakeEvent(bool manualReset)
{
    return UniqueHandle(CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr));
}

IoResult Finish(HANDLE pipe, OVERLAPPED& ov, DWORD& bytes, std::initializer_list<HANDLE> aborts)
{
    HANDLE waits[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    // The I/O event sits at index 0, so when it and an abort are both signalled
    // WaitForMultipleObjects reports the completion.
    waits[count++] = ov.hEvent;
    for (HANDLE h : aborts) {
        // Null aborts are skipped, and with one slot taken by the I/O event at most 63 aborts are
        // watched.
        if (h != nullptr && count < MAXIMUM_WAIT_OBJECTS) {
            waits[count++] = h;
        }
    }
    DWORD w = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &ov);
        // Waiting here (bWait TRUE) holds the call until the cancelled operation has finished with
        // ov and bytes.
        GetOverlappedResult(pipe, &ov, &bytes, TRUE);
        return IoResult::Aborted;
    }
    if (!GetOverlappedResult(pipe, &ov, &bytes, FALSE)) {
        return IoResult::Broken;
    }
    return IoResult::Ok;
}

namespace {

constexpr DWORD kMaxChunk = 1u << 20;

// One overlapped read or write; an operation that completes at once skips the wait.
template <typename Op>
IoResult Once(HANDLE pipe, HANDLE ioEvent, std::initializer_list<HANDLE> aborts, DWORD& bytes, Op op)
{
    OVERLAPPED ov{};
    ov.hEvent = ioEvent; // ReadFile and WriteFile reset it themselves
    bytes = 0;
    IoResult r = IoResult::Ok;
    if (op(ov)) {
        if (!GetOverlappedResult(pipe, &ov, &bytes, FALSE)) {
            return IoResult::Broken;
        }
    } else if (GetLastError() != ERROR_IO_PENDING) {
        return IoResult::Broken;
    } else {
        r = Finish(pipe, ov, bytes, aborts);
    }
    // Success with zero bytes is end of stream; treating it as Broken also guarantees the callers'
    // loops advance by at least one byte.
    if (r == IoResult::Ok && bytes == 0) {
        return IoResult::Broken; // end of stream
    }
    return r;
}

} // namespace

IoResult ReadSome(HANDLE pipe, HANDLE ioEvent, void* buffer, size_t capacity, std::initializer_list<HANDLE> aborts,
                  size_t& got)
{
    // Capped to 1 MiB so the count fits a DWORD; a capacity of 3,000,000 reads at most 1,048,576
    // bytes per call.
    DWORD n = capacity > kMaxChunk ? kMaxChunk : static_cast<DWORD>(capacity);
    DWORD bytes = 0;
    IoResult r = Once(pipe, ioEvent, aborts, bytes,
                      [&](OVERLAPPED& ov) { return ReadFile(pipe, buffer, n, nullptr, &ov) != FALSE; });
    got = bytes;
    return r;
}

IoResult ReadExact(HANDLE pipe, HANDLE ioEvent, void* buffer, size_t length, std::initializer_list<HANDLE> aborts)
{
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        size_t got = 0;
        IoResult r = ReadSome(pipe, ioEvent, p + done, length - done, aborts, got);
        if (r != IoResult::Ok) {
            return r;
        }
        done += got;
    }
    return IoResult::Ok;
}

IoResult WriteAll(HANDLE pipe, HANDLE ioEvent, const void* buffer, size_t length,
                  std::initializer_list<HANDLE> aborts)
{
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < length) {
        size_t left = length - done;
        DWORD n = left > kMaxChunk ? kMaxChunk : static_cast<DWORD>(left);
        DWORD bytes = 0;
        IoResult r = Once(pipe, ioEvent, aborts, bytes,
                          [&](OVERLAPPED& ov) { return WriteFile(pipe, p + done, n, nullptr, &ov) != FALSE; });
        if (r != IoResult::Ok) {
            return r;
        }
        done += bytes;
    }
    return IoResult::Ok;
}

} // namespace PipeIo
