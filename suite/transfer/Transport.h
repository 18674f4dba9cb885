#pragma once
// Byte-stream transports the transfer protocol runs over: TCP on one local address, and
// the local named pipe that stands in for the distributed bus. All I/O is overlapped and
// waits on the I/O, a cancel event and a time limit together, so a cancel from another
// thread ends a blocked call at once; the blocked thread itself closes its handles.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TransferModule {

// A manual-reset event that, once set, makes every wait of a transfer return ErrCancelled.
class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void Set();
    bool IsSet() const;
    HANDLE Handle() const { return event; }

private:
    HANDLE event;
};

class Stream {
public:
    virtual ~Stream() = default;
    // Reads 1..length bytes into buffer; *got is 0 at the end of the stream. Returns 0 or an error.
    virtual uint32_t ReadSome(void* buffer, uint32_t length, uint32_t* got, uint32_t timeoutMs) = 0;
    // True if reads come from bytes already fetched in memory, so that a small read costs no
    // system call and a reader need not gather small reads in a buffer of its own.
    virtual bool ReadsAhead() const { return false; }
    virtual uint32_t WriteAll(const void* buffer, uint32_t length, uint32_t timeoutMs) = 0;
    // Room for length bytes after everything queued so far, to be filled in place (a record is
    // sealed straight into the writer's buffer, saving a copy); null on failure, with *error.
    // Valid until CommitWrite, which queues the first used bytes of it. Queued bytes go out
    // at the latest on FlushWrites. The default gathers them in a buffer and writes it whole;
    // a WriteAll on such a stream must then come after a FlushWrites to keep the order.
    virtual uint8_t* ReserveWrite(uint32_t length, uint32_t timeoutMs, uint32_t* error);
    virtual uint32_t CommitWrite(uint32_t used);
    virtual uint32_t FlushWrites(uint32_t timeoutMs);
    // Ends our sending direction and waits (bounded) until the other side has closed too, so
    // that our last bytes are read before the connection goes away.
    virtual void CloseGracefully(uint32_t timeoutMs) = 0;
    // Ends the connection at once, dropping whatever is queued: a socket is reset (linger 0),
    // a pipe disconnected, so that a call the other side has pending fails at once rather
    // than waiting for bytes that will never be read. For a cancelled or failed transfer.
    virtual void CloseNow() = 0;
    // While on, a write that would wait, or any write once bytes or the end of the stream
    // have come in, returns ErrPeerSpoke or ErrDisconnected at once (only a stream that reads
    // ahead can tell; see PumpedStream). A sender turns it on: whatever a receiver says
    // before the end is an Abort, and a receiver that stopped reading never frees the write.
    virtual void WatchIncoming(bool /*on*/) {}
    // The event whose setting ends every wait of this stream. A handshake runs under an event
    // of its own, so that one connection can be dropped without cancelling the transfer; the
    // winner is then bound to the transfer's. Call only while no other thread uses the stream.
    virtual void SetCancel(HANDLE cancel) = 0;

private:
    std::vector<uint8_t> gathered;  // the default ReserveWrite's bytes not yet written
    size_t gatheredUsed = 0;
    uint32_t gatheredTimeoutMs = 30000;
};

class Listener {
public:
    virtual ~Listener() = default;
    // Waits for the next connection. Returns 0 and a stream, ErrNoPeer on timeout or once
    // wake (an event, may be null) is signalled, ErrCancelled.
    // Each call tries to accept before it waits, so a lost accept signal costs one call.
    virtual uint32_t Accept(uint32_t timeoutMs, HANDLE wake, std::unique_ptr<Stream>* stream) = 0;
    // The port for a socket listener, 0 for a pipe.
    virtual uint16_t Port() const = 0;
};

// Runs the stream's reading and writing on two threads of its own (see PumpedStream.cpp).
// cancel ends the caller's waits; the inner stream's own cancel is replaced.
std::unique_ptr<Stream> MakePumped(std::unique_ptr<Stream> inner, HANDLE cancel);

// Process-wide WinSock start-up; call before any socket function (idempotent).
bool EnsureWinsock();

// Binds address:port exactly (never all addresses). Returns 0 or the system error.
uint32_t ListenSocket(const std::wstring& address, uint16_t port, const CancelSignal& cancel,
                      std::unique_ptr<Listener>* listener);
uint32_t ConnectSocket(const std::wstring& address, uint16_t port, const CancelSignal& cancel,
                       uint32_t timeoutMs, std::unique_ptr<Stream>* stream);

// The pipe name for a package and session name: \\.\pipe\qxft.<package>.<session>,
// with every character outside [A-Za-z0-9._-] replaced by '_'.
std::wstring LinkBusPipeName(const std::wstring& packageName, const std::wstring& sessionName);
// Creates the pipe's first instance (fails if anyone owns the name), private to this user.
uint32_t ListenPipe(const std::wstring& pipeName, const CancelSignal& cancel, std::unique_ptr<Listener>* listener);
uint32_t ConnectPipe(const std::wstring& pipeName, const CancelSignal& cancel, uint32_t timeoutMs,
                     std::unique_ptr<Stream>* stream);

} // namespace TransferModule
