#include "PeerWait.h"

#include "Overlapped.h"
#include "TransferErrors.h"
#include "TransferLog.h"
#include "WireFormat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <sstream>
#include <thread>

namespace TransferModule {
namespace {

using Clock = std::chrono::steady_clock;

// How long the accepting thread sleeps at most before it tries accept once more (under Wine
// the accept signal is now and then lost). A handshake that ends wakes it at once.
constexpr uint32_t kSliceMs = 50;

uint32_t RemainingMs(Clock::time_point deadline)
{
    const auto now = Clock::now();
    if (now >= deadline) return 0;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
}

std::wstring Hex(uint32_t value)
{
    std::wstringstream s;
    s << L"0x" << std::hex << value;
    return s.str();
}

// One connection being authenticated. The channel waits on abort, not on the transfer's
// cancel, so that the connection alone can be stopped.
struct Attempt {
    CancelSignal abort;
    std::unique_ptr<SecureChannel> channel;
    std::thread thread;
    std::atomic<bool> finished{false};
    uint32_t result = 0;
    HANDLE ended = nullptr;  // set once finished, for the accepting thread

    ~Attempt()
    {
        abort.Set();
        if (thread.joinable()) thread.join();
    }
};

} // namespace

std::unique_ptr<SecureChannel> AwaitPeer(Listener& listener, const SessionSecrets& secrets, uint8_t direction,
                                         const CancelSignal& cancel, const PeerWaitLimits& limits, uint32_t* error)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.totalMs);
    // Declared before the attempts, whose threads set it, so that it outlives them.
    Detail::EventOwner handshakeEnded;
    std::list<std::unique_ptr<Attempt>> attempts;
    bool someoneFailedTheProof = false;
    for (;;) {
        if (cancel.IsSet()) {
            *error = ErrCancelled;
            return nullptr;
        }
        // Reset before looking, so that a handshake ending from here on wakes the wait below.
        ResetEvent(handshakeEnded.Get());
        // Collect the handshakes that ended; the first good one wins.
        for (auto it = attempts.begin(); it != attempts.end();) {
            Attempt& a = **it;
            if (!a.finished) {
                ++it;
                continue;
            }
            a.thread.join();
            if (a.result == 0) {
                a.channel->SetCancel(cancel.Handle());
                if (a.channel->Send(Wire::Ready, &direction, 1) == 0 && a.channel->Flush() == 0) {
                    std::unique_ptr<SecureChannel> winner = std::move(a.channel);
                    // The others are closed as the list goes (each one's abort is set, then joined).
                    attempts.clear();
                    *error = 0;
                    return winner;
                }
                if (!cancel.IsSet()) TransferLog(LogError, L"TransferService", L"peer left before Ready", L"AwaitPeer");
            } else if (a.result != ErrCancelled) {
                // Not our peer (or not yet): drop that connection and keep waiting.
                TransferLog(LogError, L"TransferService", L"connection refused in handshake, error " + Hex(a.result),
                            L"AwaitPeer");
                if (a.result == ErrAuthFailed) someoneFailedTheProof = true;
            }
            it = attempts.erase(it);
        }
        const uint32_t remaining = RemainingMs(deadline);
        if (remaining == 0) {
            *error = someoneFailedTheProof ? static_cast<uint32_t>(ErrAuthFailed) : static_cast<uint32_t>(ErrNoPeer);
            return nullptr;
        }
        const uint32_t slice = std::min(remaining, kSliceMs);
        if (attempts.size() >= limits.maxHandshakes) {
            // Full: the next connection waits in the listener's backlog.
            HANDLE waits[2] = {cancel.Handle(), handshakeEnded.Get()};
            WaitForMultipleObjects(2, waits, FALSE, slice);
            continue;
        }
        std::unique_ptr<Stream> stream;
        const uint32_t acceptError = listener.Accept(slice, handshakeEnded.Get(), &stream);
        if (acceptError == ErrNoPeer) continue;
        if (acceptError) {
            *error = acceptError;
            return nullptr;
        }
        auto attempt = std::make_unique<Attempt>();
        // Once in, the peer is called silent after as long as the wait for it lasts.
        attempt->channel =
            std::make_unique<SecureChannel>(MakePumped(std::move(stream), attempt->abort.Handle()), limits.totalMs);
        // One deadline per handshake, and none past the transfer's own.
        const uint32_t handshakeMs = std::min(limits.handshakeMs, RemainingMs(deadline) + 1);
        Attempt* raw = attempt.get();
        raw->ended = handshakeEnded.Get();
        raw->thread = std::thread([raw, &secrets, handshakeMs, firstMs = limits.firstMessageMs] {
            raw->result = raw->channel->Handshake(ChannelRole::Engine, secrets, handshakeMs, firstMs);
            raw->finished = true;
            SetEvent(raw->ended);
        });
        attempts.push_back(std::move(attempt));
    }
}

} // namespace TransferModule
