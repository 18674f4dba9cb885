// TCP transport: one listening socket bound to one local address, overlapped streams.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Overlapped.h"
#include "TransferErrors.h"
#include "Transport.h"

#include <chrono>
#include <mutex>

namespace TransferModule {
namespace {

using Detail::EventOwner;

// Sole owner of one socket handle, with INVALID_SOCKET meaning empty: it closes the socket on
// destruction or Reset, while Release hands the handle on without closing it, which is how a
// stream or listener takes over a socket built here.
class SocketOwner {
public:
    explicit SocketOwner(SOCKET s = INVALID_SOCKET) : sock(s) {}
    ~SocketOwner() { Reset(); }
    SocketOwner(const SocketOwner&) = delete;
    SocketOwner& operator=(const SocketOwner&) = delete;
    SOCKET Get() const { return sock; }
    SOCKET Release()
    {
        SOCKET s = sock;
        sock = INVALID_SOCKET;
        return s;
    }
    // The old socket is closed before the new one is stored, so resetting to the same handle would
    // close it; resetting an empty owner does nothing.
    void Reset(SOCKET s = INVALID_SOCKET)
    {
        if (sock != INVALID_SOCKET) closesocket(sock);
        sock = s;
    }

private:
    SOCKET sock;
};

// Gives the milliseconds left until deadline, or 0 once it has passed, so callers can treat 0 as
// "time is up"; a deadline 250 ms ahead yields 250.
uint32_t RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return 0;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
}

// Accepts only numeric literals, trying IPv4 first and then IPv6; host names are not resolved and
// return false. Zeroing first leaves the IPv6 flow info and scope id at 0, and length receives the
// structure size that bind and connect need.
bool ParseAddress(const std::wstring& address, uint16_t port, sockaddr_storage* out, int* length)
{
    ZeroMemory(out, sizeof(*out));
    auto* v4 = reinterpret_cast<sockaddr_in*>(out);
    if (InetPtonW(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        *length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
    if (InetPtonW(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        *length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

// Anything not AF_INET is read as IPv6, which holds here because ParseAddress only ever produces
// those two families.
bool IsWildcard(const sockaddr_storage& addr)
{
    if (addr.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr.s_addr == htonl(INADDR_ANY);
    }
    const auto& a6 = reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr;
    static const in6_addr any = IN6ADDR_ANY_INIT;
    return memcmp(&a6, &any, sizeof(any)) == 0;
}

// Undoes WSAEventSelect (inherited from the listener, or used to connect) and tunes the stream.
void MakeBlockingStream(SOCKET s)
{
    // WSAEventSelect leaves a socket non-blocking, and ioctlsocket cannot switch it back while an
    // event selection is active, so the selection is cleared with a null event and a zero mask
    // first.
    WSAEventSelect(s, nullptr, 0);
    u_long nonBlocking = 0;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    // Nagle is turned off so small records go out without waiting for more data; both socket
    // buffers are asked for 1 << 20 = 1048576 bytes. Return values are ignored, and a refused
    // option leaves the system default.
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
    int bufferSize = 1 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferSize), sizeof(bufferSize));
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bufferSize), sizeof(bufferSize));
}

// One connected socket driven by overlapped I/O: reads and writes each have their own event, and
// every operation waits for completion through FinishOverlapped against the cancel handle and its
// own timeout.
class SocketStream : public Stream {
public:
    SocketStream(SOCKET s, HANDLE cancel) : sock(s), cancel(cancel) {}

    // An immediate completion returns at once with got set; a result of 0 with got 0 means the
    // other side ended its sending, which CloseGracefully relies on to stop draining.
    uint32_t ReadSome(void* buffer, uint32_t length, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = 0;
        if (Detail::Cancelled(cancel)) return ErrCancelled;
        WSABUF buf;
        buf.len = length;
        buf.buf = static_cast<char*>(buffer);
        OVERLAPPED ov{};
        ov.hEvent = readEvent.Get();
        // The event is reset before each operation so a signal left over from an earlier
        // completion is not taken as this one's.
        ResetEvent(ov.hEvent);
        DWORD received = 0;
        DWORD flags = 0;
        if (WSARecv(sock.Get(), &buf, 1, &received, &flags, reinterpret_cast<LPWSAOVERLAPPED>(&ov), nullptr) == 0) {
            *got = received;
            return 0;
        }
        const int error = WSAGetLastError();
        if (error != WSA_IO_PENDING) {
            return Detail::MapIoError(static_cast<uint32_t>(error));
        }
        DWORD transferred = 0;
        const uint32_t result = Detail::FinishOverlapped(reinterpret_cast<HANDLE>(sock.Get()), ov, cancel, timeoutMs,
                                                         &transferred);
        *got = transferred;
        return result;
    }

    // Sends until every byte is out: cancellation is checked before each send, and timeoutMs
    // bounds each send, not the whole buffer. A completion that moved 0 bytes is reported as
    // ErrDisconnected, so the loop cannot spin without progress.
    uint32_t WriteAll(const void* buffer, uint32_t length, uint32_t timeoutMs) override
    {
        const char* at = static_cast<const char*>(buffer);
        while (length > 0) {
            if (Detail::Cancelled(cancel)) return ErrCancelled;
            WSABUF buf;
            buf.len = length;
            buf.buf = const_cast<char*>(at);
            OVERLAPPED ov{};
            ov.hEvent = writeEvent.Get();
            ResetEvent(ov.hEvent);
            DWORD sent = 0;
            uint32_t result = 0;
            if (WSASend(sock.Get(), &buf, 1, &sent, 0, reinterpret_cast<LPWSAOVERLAPPED>(&ov), nullptr) != 0) {
                const int error = WSAGetLastError();
                if (error != WSA_IO_PENDING) {
                    return Detail::MapIoError(static_cast<uint32_t>(error));
                }
                result = Detail::FinishOverlapped(reinterpret_cast<HANDLE>(sock.Get()), ov, cancel, timeoutMs, &sent);
            }
            if (result != 0) return result;
            if (sent == 0) return ErrDisconnected;
            at += sent;
            length -= sent;
        }
        return 0;
    }

    void SetCancel(HANDLE event) override { cancel = event; }

    // Sends a FIN, then reads and discards whatever still arrives until the other side closes, a
    // read fails or the deadline passes, and only then closes the socket.
    void CloseGracefully(uint32_t timeoutMs) override
    {
        shutdown(sock.Get(), SD_SEND);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char sink[4096];
        for (;;) {
            uint32_t got = 0;
            const uint32_t remaining = RemainingMs(deadline);
            // Each read may wait only for the time left: with timeoutMs 2000 and 1500 ms already
            // spent, a read waits at most 500 ms.
            if (remaining == 0 || ReadSome(sink, sizeof(sink), &got, remaining) != 0 || got == 0) break;
        }
        sock.Reset();
    }

    void CloseNow() override
    {
        // A second CloseNow, or one after CloseGracefully has already closed the socket, does
        // nothing.
        if (sock.Get() == INVALID_SOCKET) return;
        // A reset, not a FIN: a peer blocked writing to us fails at once instead of waiting
        // on a window that will never open.
        linger hard{1, 0};
        // A linger of {on, 0 seconds} makes the closesocket inside Reset abort the connection
        // rather than close it in order.
        setsockopt(sock.Get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof(hard));
        sock.Reset();
    }

private:
    SocketOwner sock;
    HANDLE cancel;
    EventOwner readEvent;
    EventOwner writeEvent;
};

// Init must run before Accept: it registers FD_ACCEPT on acceptEvent, which also makes the
// listening socket non-blocking, so accept returns WSAEWOULDBLOCK instead of blocking.
class SocketListener : public Listener {
public:
    SocketListener(SOCKET s, uint16_t port, HANDLE cancel) : sock(s), port(port), cancel(cancel) {}

    uint32_t Init()
    {
        // A null event handle is reported through GetLastError.
        if (!acceptEvent.Get()) return GetLastError();
        if (WSAEventSelect(sock.Get(), acceptEvent.Get(), FD_ACCEPT) != 0) return WSAGetLastError();
        return 0;
    }

    // Loops until a connection is accepted: when none is pending, it waits on the accept event,
    // the cancel handle and the optional wake handle for the time left. Cancel gives ErrCancelled;
    // a timeout or the wake gives ErrNoPeer.
    uint32_t Accept(uint32_t timeoutMs, HANDLE wake, std::unique_ptr<Stream>* stream) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Resetting before accept means an FD_ACCEPT signalled after this point, between
            // accept and the wait, keeps the event set, so no connection is missed.
            ResetEvent(acceptEvent.Get());
            SOCKET c = accept(sock.Get(), nullptr, nullptr);
            if (c != INVALID_SOCKET) {
                // An accepted socket is inheritable whatever the listener's flags (so under
                // Wine): a program started meanwhile with inherited handles would hold the
                // connection open after we close it, and a peer blocked writing would hang.
                SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
                MakeBlockingStream(c);
                *stream = std::make_unique<SocketStream>(c, cancel);
                return 0;
            }
            const int error = WSAGetLastError();
            // WSAECONNRESET means a client gave up before it was accepted, so the loop simply
            // waits for the next one.
            if (error != WSAEWOULDBLOCK && error != WSAECONNRESET) return static_cast<uint32_t>(error);
            HANDLE waits[3] = {acceptEvent.Get(), cancel, wake};
            // Without a wake handle only the first two handles are waited on. Once the deadline
            // has passed the wait is 0 ms and returns WAIT_TIMEOUT at once, giving ErrNoPeer.
            const DWORD r = WaitForMultipleObjects(wake ? 3 : 2, waits, FALSE, RemainingMs(deadline));
            if (r == WAIT_OBJECT_0 + 1) return ErrCancelled;
            if (r == WAIT_TIMEOUT || r == WAIT_OBJECT_0 + 2) return ErrNoPeer;
            // Anything else, such as WAIT_FAILED, is returned as the system error.
            if (r != WAIT_OBJECT_0) return GetLastError();
        }
    }

    uint16_t Port() const override { return port; }

private:
    SocketOwner sock;
    uint16_t port;
    HANDLE cancel;
    EventOwner acceptEvent;
};

} // namespace

// WSAStartup runs once per process through the initialisation of a function-local static, which
// C++ makes thread-safe; later calls return the cached outcome.
bool EnsureWinsock()
{
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// A port of 0 lets the system choose one, and getsockname then reports the port actually bound; if
// getsockname fails, the requested port is reported.
uint32_t ListenSocket(const std::wstring& address, uint16_t port, const CancelSignal& cancel,
                      std::unique_ptr<Listener>* listener)
{
    if (!EnsureWinsock()) return WSASYSNOTREADY;
    sockaddr_storage addr;
    int addrLength = 0;
    if (!ParseAddress(address, port, &addr, &addrLength)) return WSAEADDRNOTAVAIL;
    // Never all addresses: the wildcard is refused like any address that is not ours.
    if (IsWildcard(addr)) return WSAEADDRNOTAVAIL;
    // The socket is overlapped so the streams accepted from it can use overlapped I/O, and it is
    // created non-inheritable so child processes do not get the listener.
    SocketOwner s(WSASocketW(addr.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (s.Get() == INVALID_SOCKET) return WSAGetLastError();
    // No other socket may bind the same address and port while we listen.
    BOOL exclusive = TRUE;
    setsockopt(s.Get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
    if (bind(s.Get(), reinterpret_cast<sockaddr*>(&addr), addrLength) != 0) return WSAGetLastError();
    // The backlog allows 8 pending connections.
    if (listen(s.Get(), 8) != 0) return WSAGetLastError();
    sockaddr_storage bound;
    int boundLength = sizeof(bound);
    uint16_t actualPort = port;
    if (getsockname(s.Get(), reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0) {
        actualPort = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                                      : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    // Ownership of the socket passes to the listener here, so if Init fails the listener's
    // destructor closes it.
    auto result = std::make_unique<SocketListener>(s.Release(), actualPort, cancel.Handle());
    if (const uint32_t error = result->Init()) return error;
    *listener = std::move(result);
    return 0;
}

// Connects without blocking, using a fresh socket and event selection for each attempt. A refused
// connection is retried every 50 ms until the deadline, and any other error is returned at once:
// with a 1000 ms limit and an engine that starts listening at 300 ms, about six attempts are made.
uint32_t ConnectSocket(const std::wstring& address, uint16_t port, const CancelSignal& cancel, uint32_t timeoutMs,
                       std::unique_ptr<Stream>* stream)
{
    if (!EnsureWinsock()) return WSASYSNOTREADY;
    sockaddr_storage addr;
    int addrLength = 0;
    if (!ParseAddress(address, port, &addr, &addrLength)) return WSAEADDRNOTAVAIL;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    EventOwner connectEvent;
    for (;;) {
        SocketOwner s(WSASocketW(addr.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
        if (s.Get() == INVALID_SOCKET) return WSAGetLastError();
        // The same event is reused across attempts, so it is reset before the new socket is
        // selected on it; otherwise a signal left from an earlier attempt could end this wait
        // early.
        ResetEvent(connectEvent.Get());
        if (WSAEventSelect(s.Get(), connectEvent.Get(), FD_CONNECT) != 0) return WSAGetLastError();
        int error = 0;
        if (connect(s.Get(), reinterpret_cast<sockaddr*>(&addr), addrLength) != 0) {
            error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                HANDLE waits[2] = {connectEvent.Get(), cancel.Handle()};
                const DWORD r = WaitForMultipleObjects(2, waits, FALSE, RemainingMs(deadline));
                if (r == WAIT_OBJECT_0 + 1) return ErrCancelled;
                if (r != WAIT_OBJECT_0) return ErrTimeout;
                WSANETWORKEVENTS events;
                if (WSAEnumNetworkEvents(s.Get(), connectEvent.Get(), &events) != 0) return WSAGetLastError();
                // The connect outcome comes from the recorded network events; when no FD_CONNECT
                // was recorded it is treated as a refusal and goes down the retry path.
                error = (events.lNetworkEvents & FD_CONNECT) ? events.iErrorCode[FD_CONNECT_BIT] : WSAECONNREFUSED;
            }
        }
        if (error == 0) {
            // The connected socket is taken out of event-select mode before it becomes a stream.
            MakeBlockingStream(s.Get());
            *stream = std::make_unique<SocketStream>(s.Release(), cancel.Handle());
            return 0;
        }
        // The engine may not listen yet; try again until the time is up.
        if (error != WSAECONNREFUSED || RemainingMs(deadline) == 0) return static_cast<uint32_t>(error);
        // The 50 ms pause doubles as a cancel check; the failed socket is closed by its owner at
        // the end of the iteration.
        if (WaitForSingleObject(cancel.Handle(), 50) == WAIT_OBJECT_0) return ErrCancelled;
    }
}

} // namespace TransferModule
