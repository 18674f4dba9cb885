#pragma once
// The hub's routing decisions, apart from its pipes and threads: which connection a frame
// goes to, with which header, and what the hub notes about it. Portable, so a fuzz target
// can drive it with frames from several fake connections.
//
// - A register frame gives its connection the module number `target >> 16` (a later
//   registration of the same number by another connection replaces it); the sender gets an
//   empty reply.
// - A post or request goes to the connection registered for `target >> 16`, with the
//   source set to the sender's first registered number (in the high 16 bits, 0 when it has
//   none), never the sender's own. A post to nobody is dropped; a request to nobody is
//   answered at once with status 1.
// - A request carries the hub's own sequence number to its target; only that target may
//   answer it, and the answer goes back to the requester under the requester's number.
// - A connection that ends leaves no route; every request it was asked and had not
//   answered is answered with status 2.
// Not thread-safe: the hub calls it under its lock.
#include "core/IpcFrame.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace IpcWire {

class HubRouter {
public:
    using ConnectionId = uint64_t;
    // A pending request older than this is forgotten when the table is next swept: its
    // requester has long given up.
    static constexpr uint64_t kPendingLifetimeMs = 10 * 60 * 1000;

    enum class Note {
        None,         // delivered as asked
        Registered,   // `module` registered by the sender
        Replaced,     // `module` registered by the sender, taking it from another connection
        PostDropped,  // a post had no target
        NoTarget,     // a request had no target: answered with status 1
        ReplyDropped, // a reply matched no request asked of the sender
    };

    // What to do with one frame: at most one frame goes out. `sendTo` 0 sends nothing.
    struct Decision {
        Note note = Note::None;
        uint16_t module = 0;
        ConnectionId sendTo = 0;
        Header header;
        bool withBody = false; // the frame's body goes with it
    };

    // A request whose target ended: `requester` is answered under `seq` with status 2.
    struct Orphan {
        ConnectionId requester = 0;
        uint32_t seq = 0;
    };

    // `firstSeq` (not 0) lets a test start near the wrap of the hub's sequence numbers.
    explicit HubRouter(uint32_t firstSeq = 1) : nextSeq(firstSeq == 0 ? 1 : firstSeq) {}

    // `from` is a connection id, never 0. `nowMs` is a monotonic clock in milliseconds.
    // May throw std::bad_alloc; the tables stay consistent.
    Decision OnFrame(ConnectionId from, const Header& h, uint64_t nowMs);
    // Forgets the connection. Needs no memory, except for the orphans it reports (an
    // orphan that cannot be reported is left to its requester's time limit).
    std::vector<Orphan> Disconnect(ConnectionId id);
    void Clear();

    // For the fuzz target and tests.
    ConnectionId RouteOf(uint16_t module) const;
    size_t PendingCount() const { return pending.size(); }
    size_t RouteCount() const { return routes.size(); }

private:
    struct Pending {
        ConnectionId requester = 0;
        uint32_t requesterSeq = 0;
        ConnectionId target = 0;
        uint64_t created = 0;
    };

    Decision Register(ConnectionId from, const Header& h);
    Decision Forward(ConnectionId from, const Header& h, uint64_t nowMs);
    Decision Answer(ConnectionId from, const Header& h);
    uint32_t SourceOf(ConnectionId id) const;

    std::unordered_map<uint16_t, ConnectionId> routes;
    std::unordered_map<ConnectionId, std::vector<uint16_t>> modules; // the first is the source
    std::unordered_map<uint32_t, Pending> pending;
    uint32_t nextSeq = 1;
};

} // namespace IpcWire
