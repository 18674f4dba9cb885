/*
 * Implements the cancel event, the default gathered-write path of Stream, and the shared wait that
 * finishes one overlapped operation. ReserveWrite and CommitWrite append into one growing buffer,
 * which FlushWrites hands to WriteAll in a single call. FinishOverlapped waits on the I/O, the
 * cancel event and an optional wake event. On anything but completion, it cancels the I/O and
 * waits for it before returning.
 */
#include "Transport.h"

#include "Overlapped.h"
#include "TransferErrors.h"

#include <winsock2.h>

namespace TransferModule {

// Manual reset and initially clear: once set, it stays set, so every later IsSet and wait sees the
// cancel.
CancelSignal::CancelSignal() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CancelSignal::~CancelSignal()
{
    if (event) CloseHandle(event);
}

void CancelSignal::Set()
{
    SetEvent(event);
}

bool CancelSignal::IsSet() const
{
    // A zero timeout only polls the event and never blocks.
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

uint8_t* Stream::ReserveWrite(uint32_t length, uint32_t timeoutMs, uint32_t* error)
{
    *error = 0;
    gatheredTimeoutMs = timeoutMs;
    // The buffer only grows, so later reserves reuse the memory; a resize moves it, which is why
    // the pointer is valid only until the next reserve.
    if (gathered.size() < gatheredUsed + length) gathered.resize(gatheredUsed + length);
    return gathered.data() + gatheredUsed;
}

uint32_t Stream::CommitWrite(uint32_t used)
{
    gatheredUsed += used;
    // A sender that never waits for an answer must not gather its whole transfer.
    constexpr size_t kWriteAt = 256 * 1024;
    // For example, three 100 KB records: the third commit reaches 300 KB, which is at least 256
    // KB, and writes all three at once.
    return gatheredUsed >= kWriteAt ? FlushWrites(gatheredTimeoutMs) : 0;
}

uint32_t Stream::FlushWrites(uint32_t timeoutMs)
{
    if (gatheredUsed == 0) return 0;
    const uint32_t result = WriteAll(gathered.data(), static_cast<uint32_t>(gatheredUsed), timeoutMs);
    // Reset even when the write failed, so those bytes are dropped rather than sent again.
    gatheredUsed = 0;
    return result;
}

namespace Detail {

bool Cancelled(HANDLE cancel)
{
    return WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0;
}

uint32_t FinishOverlapped(HANDLE handle, OVERLAPPED& ov, HANDLE cancel, uint32_t timeoutMs, DWORD* transferred,
                          HANDLE wake)
{
    HANDLE waits[3] = {ov.hEvent, cancel, wake};
    const DWORD r = WaitForMultipleObjects(wake ? 3 : 2, waits, FALSE, timeoutMs);
    if (r == WAIT_OBJECT_0) {
        if (GetOverlappedResult(handle, &ov, transferred, FALSE)) {
            return 0;
        }
        return MapIoError(GetLastError());
    }
    // The kernel may still own ov and the buffer, so the blocking GetOverlappedResult waits until
    // the cancelled operation has really ended.
    CancelIoEx(handle, &ov);
    DWORD ignored = 0;
    GetOverlappedResult(handle, &ov, &ignored, TRUE);
    if (r == WAIT_OBJECT_0 + 1) {
        return ErrCancelled;
    }
    // A signalled wake event is reported the same as a timeout.
    return r == WAIT_TIMEOUT || r == WAIT_OBJECT_0 + 2 ? static_cast<uint32_t>(ErrTimeout)
                                                      : static_cast<uint32_t>(GetLastError());
}

uint32_t MapIoError(uint32_t error)
{
    switch (error) {
    // Socket and pipe codes for a lost connection, including an aborted operation, all become
    // ErrDisconnected; any other code passes through.
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
    case WSAENOTCONN:
    case ERROR_NETNAME_DELETED:
    case ERROR_CONNECTION_ABORTED:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NO_DATA:
    case ERROR_OPERATION_ABORTED:
        return ErrDisconnected;
    default:
        return error;
    }
}

} // namespace Detail
} // namespace TransferModule
