/*
 * Helpers behind the IPC tests. UniquePipeName gives each hub its own pipe; HubTest starts an
 * IpcHub on it in SetUp, records hub events through HubEvents, and Connect attaches
 * IPCMessageClient instances to the same pipe. Inbox handlers copy each delivered item and wake
 * WaitCount, and Post and Send wrap a std::string body into an item. RawClient opens the pipe with
 * overlapped I/O and exchanges frames laid out by RawFrame, a 32-byte little-endian header
 * followed by the body, so tests can send bytes the regular client would not.
 */
#include "ipc_test_support.h"

#include <atomic>

namespace ipctest {

std::wstring UniquePipeName()
{
    // The counter separates calls made in the same millisecond of the same process; being atomic,
    // it keeps two threads from taking the same value.
    static std::atomic<int> counter{0};
    return L"\\\\.\\pipe\\ipc-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
}

IPCMessageClient::Handler Inbox::Handler(std::function<void(TagIPCMessageItem&)> then)
{
    // The lambda captures this, so the Inbox must outlive every client that holds the handler.
    return [this, then](TagIPCMessageItem& item) {
        Delivery d;
        d.msgId = item.msgId;
        d.target = item.target;
        d.source = item.source;
        d.isRequest = item.isRequest;
        d.flag = item.flag;
        d.nullBody = item.body == nullptr;
        d.bodyLength = item.bodyLength;
        // A null body or a non-positive length leaves d.body empty, while nullBody and bodyLength
        // still record exactly what arrived.
        if (item.body != nullptr && item.bodyLength > 0) {
            d.body.assign(item.body, static_cast<size_t>(item.bodyLength));
        }
        // then runs before the item is recorded, so once WaitCount sees the delivery, any reply
        // that then set is already in place.
        if (then) {
            then(item);
        }
        std::lock_guard<std::mutex> g(lock);
        items.push_back(std::move(d));
        changed.notify_all();
    };
}

bool Inbox::WaitCount(size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> l(lock);
    // The predicate is checked under the lock before any waiting, so deliveries that arrived
    // earlier count; false means fewer than n arrived within limit.
    return changed.wait_for(l, limit, [&] { return items.size() >= n; });
}

std::vector<Delivery> Inbox::Items()
{
    std::lock_guard<std::mutex> g(lock);
    // Returns a copy, so callers can inspect it while the delivery thread keeps appending.
    return items;
}

size_t Inbox::Count()
{
    std::lock_guard<std::mutex> g(lock);
    return items.size();
}

IpcHub::EventSink HubEvents::Sink()
{
    return [this](IpcHub::Event e, const std::wstring&) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
        changed.notify_all();
    };
}

size_t HubEvents::Count(IpcHub::Event e)
{
    std::lock_guard<std::mutex> g(lock);
    size_t n = 0;
    for (auto x : events) {
        n += x == e ? 1 : 0;
    }
    return n;
}

bool HubEvents::WaitFor(IpcHub::Event e, size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> l(lock);
    // Events are counted afresh on each wake, so every matching event since the sink was made
    // counts, not only new ones.
    return changed.wait_for(l, limit, [&] {
        size_t c = 0;
        for (auto x : events) {
            c += x == e ? 1 : 0;
        }
        return c >= n;
    });
}

namespace {
// The item borrows body's buffer rather than copying it, so body must stay alive until the post or
// send returns; source and isRequest are not set here.
TagIPCMessageItem MakeItem(int32_t target, int32_t msgId, const std::string& body, bool flag)
{
    TagIPCMessageItem item;
    item.target = target;
    item.msgId = msgId;
    item.bodyLength = static_cast<int32_t>(body.size());
    item.body = body.data();
    item.flag = flag;
    return item;
}
} // namespace

bool Post(IPCMessageClient& c, int32_t target, int32_t msgId, const std::string& body, bool flag)
{
    return c.PostIPCMessage(MakeItem(target, msgId, body, flag));
}

bool Send(IPCMessageClient& c, int32_t target, int32_t msgId, const std::string& body, std::string& reply,
          uint32_t timeoutMs)
{
    TagIPCMessageItem item = MakeItem(target, msgId, body, false);
    TagIPCMessageItemRecv recv;
    // msgId is passed a second time after the item; the reply is copied out whether or not the
    // call succeeded.
    bool ok = c.SendIPCMessage(item, msgId, recv, timeoutMs);
    reply = recv.reply;
    return ok;
}

std::string RawFrame::Bytes() const
{
    std::string out;
    // Appends the low n bytes of v, least significant byte first.
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    put(magic, 4);
    put(version, 2);
    put(kind, 2);
    put(source, 4);
    put(target, 4);
    put(msgId, 4);
    put(seq, 4);
    put(flag, 1);
    put(status, 1);
    put(reserved, 2);
    // bodyLength is written as set rather than taken from body, so a test can send a header that
    // disagrees with its body.
    put(bodyLength, 4);
    return out + body;
}

RawClient::RawClient(const std::wstring& pipe)
{
    // Retries for about four seconds (200 tries, 20 ms apart) while no pipe instance can be
    // opened; if every try fails, handle stays invalid and Connected() reports false.
    for (int i = 0; i < 200 && handle == INVALID_HANDLE_VALUE; ++i) {
        handle = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            Sleep(20);
        }
    }
    // One manual-reset event serves every write and read, each resetting it before starting its
    // operation.
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

RawClient::~RawClient()
{
    Close();
    if (event) {
        CloseHandle(event);
    }
}

void RawClient::Close()
{
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
}

bool RawClient::Write(const std::string& bytes)
{
    OVERLAPPED ov{};
    ov.hEvent = event;
    ResetEvent(event);
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    DWORD n = 0;
    // After cancelling, the blocking GetOverlappedResult waits for the operation to finish, so the
    // stack OVERLAPPED is no longer in use when the function returns.
    if (WaitForSingleObject(event, 10000) != WAIT_OBJECT_0) {
        CancelIoEx(handle, &ov);
        GetOverlappedResult(handle, &ov, &n, TRUE);
        return false;
    }
    return GetOverlappedResult(handle, &ov, &n, FALSE) && n == bytes.size();
}

ReadResult RawClient::Read(std::string& out, size_t n, std::chrono::milliseconds limit)
{
    out.assign(n, '\0');
    size_t got = 0;
    // One deadline spans all partial reads: each wait gets only the time left, and zero once it
    // has passed.
    auto deadline = Clock::now() + limit;
    while (got < n) {
        OVERLAPPED ov{};
        ov.hEvent = event;
        ResetEvent(event);
        if (!ReadFile(handle, out.data() + got, static_cast<DWORD>(n - got), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            return ReadResult::Closed;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        DWORD bytes = 0;
        if (WaitForSingleObject(event, left > 0 ? static_cast<DWORD>(left) : 0) != WAIT_OBJECT_0) {
            CancelIoEx(handle, &ov);
            GetOverlappedResult(handle, &ov, &bytes, TRUE);
            return ReadResult::TimedOut;
        }
        // A read that completes with zero bytes is treated as the pipe closing.
        if (!GetOverlappedResult(handle, &ov, &bytes, FALSE) || bytes == 0) {
            return ReadResult::Closed;
        }
        got += bytes;
    }
    return ReadResult::Ok;
}

ReadResult RawClient::ReadFrame(RawFrame& f, std::chrono::milliseconds limit)
{
    std::string h;
    // 32 is the header size written by RawFrame::Bytes: 4+2+2+4+4+4+4+1+1+2+4.
    ReadResult r = Read(h, 32, limit);
    if (r != ReadResult::Ok) {
        return r;
    }
    auto get = [&](int at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v |= static_cast<uint32_t>(static_cast<unsigned char>(h[at + i])) << (8 * i);
        }
        return v;
    };
    f.magic = get(0, 4);
    f.version = static_cast<uint16_t>(get(4, 2));
    f.kind = static_cast<uint16_t>(get(6, 2));
    f.source = get(8, 4);
    f.target = get(12, 4);
    f.msgId = get(16, 4);
    f.seq = get(20, 4);
    f.flag = static_cast<uint8_t>(get(24, 1));
    f.status = static_cast<uint8_t>(get(25, 1));
    f.reserved = static_cast<uint16_t>(get(26, 2));
    f.bodyLength = get(28, 4);
    f.body.clear();
    if (f.bodyLength == 0) {
        return ReadResult::Ok;
    }
    // The body read gets the full limit again, so a whole frame can take up to twice limit.
    return Read(f.body, f.bodyLength, limit);
}

bool RawClient::Register(uint16_t module)
{
    RawFrame f;
    f.kind = 1;
    // The module goes in the high 16 bits of target, e.g. module 0x0069 gives 0x00690000.
    f.target = static_cast<uint32_t>(module) << 16;
    f.seq = 77;
    if (!Write(f.Bytes())) {
        return false;
    }
    RawFrame ack;
    // Accepts only an acknowledgement of kind 4 that echoes seq 77 with status 0; any other first
    // frame fails registration.
    return ReadFrame(ack, 10s) == ReadResult::Ok && ack.kind == 4 && ack.seq == 77 && ack.status == 0;
}

void HubTest::SetUp()
{
    // The hub reports events into the fixture's HubEvents, which is declared before hub and so
    // outlives it.
    hub = std::make_unique<IpcHub>(pipe, events.Sink());
    ASSERT_TRUE(hub->Start());
}

void HubTest::TearDown()
{
    hub.reset();
}

std::unique_ptr<IPCMessageClient> HubTest::Connect(int32_t module)
{
    auto c = std::make_unique<IPCMessageClient>(module, false, false, pipe);
    // EXPECT rather than ASSERT: the client is returned even if it did not connect within 10 s,
    // and the failure is recorded.
    EXPECT_TRUE(c->WaitConnected(10000));
    return c;
}

} // namespace ipctest
