#pragma once
// Error codes the engine and the peer report, and the tuning hooks tests and benchmarks use.
// Codes below 0x20000000 are Win32/WinSock system errors passed through unchanged
// (for example ERROR_DISK_FULL, ERROR_FILE_NOT_FOUND, WSAEADDRINUSE); the protocol's own
// failures carry the customer bit (0x20000000).
#include <cstdint>
#include <string>

namespace TransferModule {

enum TransferError : uint32_t {
    TransferOk = 0,
    ErrNoPeer = 0x20000001,          // no peer authenticated in time
    ErrAuthFailed = 0x20000002,      // challenge/response failed (either side)
    ErrBadRecord = 0x20000003,       // a record did not authenticate
    ErrProtocol = 0x20000004,        // framing or record order broken
    ErrUnsafeName = 0x20000005,      // the peer offered a name that is not a safe leaf name
    ErrSizeMismatch = 0x20000006,    // declared sizes or counts do not add up
    ErrPeerAborted = 0x20000007,     // the peer stopped the transfer (its reason is logged)
    ErrDisconnected = 0x20000008,    // the connection ended early
    ErrTimeout = 0x20000009,         // the peer went silent
    ErrCancelled = 0x2000000A,       // cancelled locally (never reported as an event)
    ErrBadCommand = 0x2000000B,      // open without files/folder, bad arguments
    ErrNoSessionKey = 0x2000000C,    // no session key to authenticate with
    ErrRoleMismatch = 0x2000000D,    // both sides want to send, or both to receive
    ErrSourceChanged = 0x2000000E,   // a file being sent changed size or ended early
    ErrPeerSpoke = 0x2000000F,       // internal: a sender's write stopped because the receiver sent a record
};

// Tuning for tests and benchmarks; production code never calls these.
// Zero restores the default. Applies to transfers opened afterwards.
struct TransferTuning {
    static void SetPeerWaitMs(uint32_t ms);       // default 30000
    static void SetHandshakeMs(uint32_t ms);      // default 10000
    static void SetListenPort(uint16_t port);     // default: the port argument (checked either way)
    static void UseAnyPort(bool any);             // let the system pick a free port (parallel tests)
    // The journal of temporaries being written (default under %LOCALAPPDATA%); empty: default.
    static void SetPartJournalFolder(const std::wstring& folder);
    static std::wstring PartJournalFolder();
    static uint32_t PeerWaitMs();
    static uint32_t HandshakeMs();
    static uint16_t ListenPort(uint16_t requested);
};

} // namespace TransferModule
