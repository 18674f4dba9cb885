#pragma once
// Internal: owners and the wait shared by the socket and pipe transports.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

namespace TransferModule::Detail {

class EventOwner {
public:
    EventOwner() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~EventOwner()
    {
        if (event) CloseHandle(event);
    }
    EventOwner(const EventOwner&) = delete;
    EventOwner& operator=(const EventOwner&) = delete;
    HANDLE Get() const { return event; }

private:
    HANDLE event;
};

// Waits for an overlapped call started on handle. On timeout or cancel the call is
// cancelled and its completion awaited, so neither the OVERLAPPED nor the buffer is
// touched after this returns. Returns 0 (and *transferred), ErrCancelled, ErrTimeout (also
// once wake, if not null, is signalled) or the system error of the call.
uint32_t FinishOverlapped(HANDLE handle, OVERLAPPED& ov, HANDLE cancel, uint32_t timeoutMs, DWORD* transferred,
                          HANDLE wake = nullptr);

// True once the transfer's cancel event is set; checked before each call, because a call
// that completes at once never waits on the event.
bool Cancelled(HANDLE cancel);

// Maps the errors that mean "the other side went away" to ErrDisconnected.
uint32_t MapIoError(uint32_t error);

} // namespace TransferModule::Detail
