#pragma once
// Error codes the engine and the peer report (core/TransferWire.h), and the tuning hooks
// tests and benchmarks use.
#include "core/TransferWire.h"

#include <cstdint>
#include <string>

namespace TransferModule {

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
