/*
 * Turns each incoming frame header into at most one outgoing frame, using three tables: routes
 * from module number to connection, the numbers each connection registered, and pending requests
 * keyed by the hub's own sequence number. Register fills the first two. Forward reads routes and
 * adds pending entries. Answer consumes one pending entry. Disconnect prunes all three tables for
 * a connection that ends.
 */
#include "core/HubRouter.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace IpcWire {
namespace {

// Magic, version, flag, reserved and bodyLength keep their defaults, so a reply built here
// declares no body of its own.
Header ReplyHeader(uint32_t seq, uint8_t status, uint32_t source, uint32_t msgId)
{
    Header r;
    r.kind = KindReply;
    r.seq = seq;
    r.status = status;
    r.source = source;
    r.msgId = msgId;
    return r;
}

} // namespace

HubRouter::Decision HubRouter::OnFrame(ConnectionId from, const Header& h, uint64_t nowMs)
{
    // Any kind outside the four known ones gives an empty Decision, and its sendTo of 0 sends
    // nothing.
    switch (h.kind) {
    case KindRegister: return Register(from, h);
    case KindPost:
    case KindRequest: return Forward(from, h, nowMs);
    case KindReply: return Answer(from, h);
    default: return {};
    }
}

uint32_t HubRouter::SourceOf(ConnectionId id) const
{
    const auto it = modules.find(id);
    // The first registered number lands in the high 16 bits, so module 0x0049 gives source
    // 0x00490000; a connection with no registration gives 0.
    return it == modules.end() || it->second.empty() ? 0 : static_cast<uint32_t>(it->second.front()) << 16;
}

HubRouter::ConnectionId HubRouter::RouteOf(uint16_t module) const
{
    const auto it = routes.find(module);
    // 0 stands for no route, since connection ids are never 0.
    return it == routes.end() ? 0 : it->second;
}

HubRouter::Decision HubRouter::Register(ConnectionId from, const Header& h)
{
    const uint16_t module = static_cast<uint16_t>(h.target >> 16);
    // The list never holds a number twice, so its front stays the first number this connection
    // registered.
    std::vector<uint16_t>& own = modules[from];
    if (std::find(own.begin(), own.end(), module) == own.end()) {
        own.push_back(module);
    }
    ConnectionId& route = routes[module];
    // A later registration always wins the route; registering again from the same connection
    // counts as Registered, not Replaced.
    const bool taken = route != 0 && route != from;
    route = from;
    Decision d;
    d.note = taken ? Note::Replaced : Note::Registered;
    d.module = module;
    d.sendTo = from;
    d.header = ReplyHeader(h.seq, StatusOk, 0, 0);
    return d;
}

HubRouter::Decision HubRouter::Forward(ConnectionId from, const Header& h, uint64_t nowMs)
{
    Decision d;
    const ConnectionId target = RouteOf(static_cast<uint16_t>(h.target >> 16));
    if (target == 0) {
        if (h.kind == KindPost) {
            d.note = Note::PostDropped;
        } else {
            d.note = Note::NoTarget;
            d.sendTo = from;
            d.header = ReplyHeader(h.seq, StatusNoTarget, 0, h.msgId);
        }
        return d;
    }
    Header out = h;
    // The source comes from the hub's own table, so the sender cannot choose what the target sees.
    out.source = SourceOf(from);
    out.status = StatusOk;
    out.reserved = 0;
    if (h.kind == KindRequest) {
        out.seq = nextSeq;
        // A target that never answers must not grow the table: old entries go now and then.
        if ((out.seq & 1023) == 0) {
            for (auto it = pending.begin(); it != pending.end();) {
                it = nowMs - it->second.created > kPendingLifetimeMs ? pending.erase(it) : std::next(it);
            }
        }
        // Keyed by the hub's number, so Answer can hand the reply back under the requester's own
        // seq.
        pending[out.seq] = Pending{from, h.seq, target, nowMs};
        // Sequence 0 is skipped on wrap: after 0xFFFFFFFF the next request gets 1.
        nextSeq = nextSeq + 1 == 0 ? 1 : nextSeq + 1;
    } else {
        out.seq = 0;
    }
    d.sendTo = target;
    d.header = out;
    d.withBody = true;
    return d;
}

HubRouter::Decision HubRouter::Answer(ConnectionId from, const Header& h)
{
    Decision d;
    const auto it = pending.find(h.seq);
    // Only the connection that was asked may answer.
    if (it == pending.end() || it->second.target != from) {
        d.note = Note::ReplyDropped;
        return d;
    }
    // Copied before the erase, which invalidates the iterator.
    const Pending p = it->second;
    pending.erase(it);
    // A target that could not take the request says so with status 2.
    const uint8_t status = h.status == StatusOk ? StatusOk : StatusTargetGone;
    d.sendTo = p.requester;
    d.header = ReplyHeader(p.requesterSeq, status, SourceOf(from), h.msgId);
    d.withBody = true;
    return d;
}

std::vector<HubRouter::Orphan> HubRouter::Disconnect(ConnectionId id)
{
    std::vector<Orphan> orphans;
    for (auto it = routes.begin(); it != routes.end();) {
        it = it->second == id ? routes.erase(it) : std::next(it);
    }
    for (auto it = pending.begin(); it != pending.end();) {
        // Requests asked of the ending connection become orphans, except one it asked of itself,
        // whose requester is gone too.
        if (it->second.target == id) {
            if (it->second.requester != id) {
                try {
                    orphans.push_back(Orphan{it->second.requester, it->second.requesterSeq});
                } catch (const std::bad_alloc&) {
                }
            }
            it = pending.erase(it);
        } else if (it->second.requester == id) {
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
    modules.erase(id);
    return orphans;
}

void HubRouter::Clear()
{
    // nextSeq is kept, so sequence numbers carry on after a Clear.
    routes.clear();
    modules.clear();
    pending.clear();
}

} // namespace IpcWire
