/*
 * Process-wide overrides for the transfer's peer wait, handshake time, listen port and
 * part-journal folder. Setters store into atomics, or the folder string under a mutex. Getters
 * treat 0 as unset and fall back to a built-in default.
 */
#include "TransferErrors.h"

#include <atomic>
#include <mutex>

namespace TransferModule {
namespace {

std::atomic<uint32_t> g_peerWaitMs{0};
std::atomic<uint32_t> g_handshakeMs{0};
std::atomic<uint16_t> g_listenPort{0};
std::atomic<bool> g_anyPort{false};
std::mutex g_journalLock;
std::wstring g_journalFolder;

} // namespace

void TransferTuning::SetPeerWaitMs(uint32_t ms) { g_peerWaitMs = ms; }
void TransferTuning::SetHandshakeMs(uint32_t ms) { g_handshakeMs = ms; }
void TransferTuning::SetListenPort(uint16_t port) { g_listenPort = port; }
void TransferTuning::UseAnyPort(bool any) { g_anyPort = any; }

void TransferTuning::SetPartJournalFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> guard(g_journalLock);
    g_journalFolder = folder;
}

std::wstring TransferTuning::PartJournalFolder()
{
    std::lock_guard<std::mutex> guard(g_journalLock);
    return g_journalFolder;
}

uint32_t TransferTuning::PeerWaitMs()
{
    const uint32_t ms = g_peerWaitMs;
    // 0 means unset, so the wait is 30 s unless SetPeerWaitMs gave another value; setting 0
    // restores the default.
    return ms ? ms : 30000;
}

uint32_t TransferTuning::HandshakeMs()
{
    const uint32_t ms = g_handshakeMs;
    return ms ? ms : 10000;
}

uint16_t TransferTuning::ListenPort(uint16_t requested)
{
    // UseAnyPort wins over both the override and the requested port. For example, requested 5000
    // with no override gives 5000; an override of 6000 gives 6000.
    if (g_anyPort) return 0;
    const uint16_t port = g_listenPort;
    return port ? port : requested;
}

} // namespace TransferModule
