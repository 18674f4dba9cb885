#pragma once
// The message hub on the suite's named pipe: clients register module numbers and the
// hub routes each post or request to the client registered for `target >> 16`, and
// each reply back to the request's sender. The hub sets every frame's source itself.
//
// Threads: one accept thread, and a reader and a writer thread per connection. The reader
// that routes a frame writes it to the target itself when nothing waits ahead of it there;
// otherwise, and when that write does not complete at once, the target's writer finishes
// it, so a slow client never stalls another. A connection whose memory runs out
// (a body, a queued frame) is closed; the hub and the others go on. Start and Stop are called from
// one thread; the event sink is called from the hub's threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IpcHub {
public:
    enum class Event {
        Connected,    // a client opened the pipe
        Disconnected, // a connection ended
        Registered,   // a module number was registered
        PostDropped,  // a post had no target
        NoTarget,     // a request had no target: answered with status 1
        TargetGone,   // the target of a pending request went away: answered with status 2
        BadFrame,     // a malformed frame closed its connection
        ReplyDropped, // a reply matched no pending request
        Refused,      // a client past the connection limit was closed unserved
    };
    // Connections served at once; a client past it is closed at once.
    static constexpr size_t kMaxConnections = 64;
    using EventSink = std::function<void(Event, const std::wstring& detail)>;

    explicit IpcHub(std::wstring pipeName, EventSink sink = nullptr);
    ~IpcHub();
    IpcHub(const IpcHub&) = delete;
    IpcHub& operator=(const IpcHub&) = delete;

    // Creates the pipe's first instance; false when the name is already owned or the
    // pipe cannot be created.
    bool Start();
    // Closes every connection and joins every thread; Start may be called again.
    void Stop();
    const std::wstring& PipeName() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};
