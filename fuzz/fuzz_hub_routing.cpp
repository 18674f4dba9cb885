// The hub's routing over several fake connections: the input is a script of connects,
// disconnects and frames (registers, posts, requests, replies). A plain model written from
// the routing rules in core/HubRouter.h runs beside the router; every decision must be the
// model's: a frame reaches only the connection registered for its module, with the sender's
// own source; a reply reaches only the requester whose request the replier was asked;
// nothing ever goes to a connection that has ended; the tables hold only what is live.
#include "core/HubRouter.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace {

using Router = IpcWire::HubRouter;
using Id = Router::ConnectionId;

void Require(bool ok)
{
    if (!ok) std::abort();
}

// A request the hub forwarded, keyed in Model::pending by the hub's sequence number. requesterSeq
// is the number the requester used, which a reply must carry back to it.
struct Pending {
    Id requester;
    uint32_t requesterSeq;
    Id target;
    uint64_t created;
};

// routes keeps the last registrant of each module. modules lists each connection's modules in
// registration order; the first of them gives the source. nextSeq mirrors the router's next
// request number.
struct Model {
    std::set<Id> live;
    std::map<Id, std::vector<uint16_t>> modules;
    std::map<uint16_t, Id> routes;
    std::map<uint32_t, Pending> pending;
    uint32_t nextSeq;
};

// Reads past the end yield zero, so an operation cut short by the input still completes with
// zeros.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Four bytes, little-endian.
    uint32_t Word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// The source is the connection's first registered module in the high 16 bits, low bits zero; for
// example, 0x00E6 gives 0x00E60000. A connection with no registration gets 0.
uint32_t SourceOf(const Model& m, Id id)
{
    auto it = m.modules.find(id);
    return it == m.modules.end() || it->second.empty() ? 0 : static_cast<uint32_t>(it->second.front()) << 16;
}

// A small set of module numbers, so that registrations collide often.
uint16_t ModuleFrom(uint8_t b)
{
    // The eight entries are indexed by the low three bits of the byte.
    static const uint16_t modules[] = {0x0049, 0x0069, 0x00E6, 0x0059, 0x0051, 0x0070, 0x00E7, 0xFFFF};
    return modules[b & 7];
}

void CheckTables(const Router& router, const Model& m)
{
    Require(router.PendingCount() == m.pending.size());
    Require(router.RouteCount() == m.routes.size());
    for (const auto& [module, id] : m.routes) {
        Require(router.RouteOf(module) == id && m.live.count(id) == 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Script script(data, size);
    // Start anywhere, so the wrap of the hub's sequence numbers is reached too.
    const uint32_t firstSeq = script.Byte() & 1 ? 0xFFFFFFF0u : 1u + script.Byte() * 8u;
    Router router(firstSeq);
    Model m;
    m.nextSeq = firstSeq;
    uint64_t now = 0;
    Id nextId = 1;
    std::vector<Id> ids; // every id ever connected, live or not
    while (script.More()) {
        const uint8_t op = script.Byte();
        // The high nibble sets the milliseconds added; for example, op 0xF2 adds 15 × 37000 =
        // 555000.
        now += (op >> 4) * 37000; // time passes: pending entries grow old
        // Picks are made among every id ever connected, so ended ones come up and are skipped
        // below.
        auto pick = [&](uint8_t b) -> Id { return ids.empty() ? 0 : ids[b % ids.size()]; };
        switch (op & 7) {
        case 0: // connect
            // At most eight connections are live at once.
            if (m.live.size() < 8) {
                m.live.insert(nextId);
                ids.push_back(nextId++);
            }
            break;
        case 1: { // disconnect
            const Id id = pick(script.Byte());
            if (id == 0 || m.live.count(id) == 0) break;
            // Only requests aimed at the leaving connection by some other requester become
            // orphans. Every entry with the leaving connection on either side is dropped.
            std::multiset<std::pair<Id, uint32_t>> expected;
            for (auto it = m.pending.begin(); it != m.pending.end();) {
                if (it->second.target == id && it->second.requester != id) {
                    expected.insert({it->second.requester, it->second.requesterSeq});
                }
                it = (it->second.target == id || it->second.requester == id) ? m.pending.erase(it) : std::next(it);
            }
            // Routes owned by the leaving connection disappear with it.
            for (auto it = m.routes.begin(); it != m.routes.end();) {
                it = it->second == id ? m.routes.erase(it) : std::next(it);
            }
            m.modules.erase(id);
            m.live.erase(id);
            std::multiset<std::pair<Id, uint32_t>> got;
            for (const Router::Orphan& o : router.Disconnect(id)) {
                Require(m.live.count(o.requester) == 1);
                got.insert({o.requester, o.seq});
            }
            Require(got == expected);
            break;
        }
        default: { // a frame from a live connection
            const Id from = pick(script.Byte());
            if (from == 0 || m.live.count(from) == 0) break;
            IpcWire::Header h;
            const uint8_t kind = script.Byte();
            // The kind is 1 to 4.
            h.kind = static_cast<uint16_t>(1 + kind % 4);
            // The module goes in the high 16 bits and one input byte in the low 8.
            h.target = static_cast<uint32_t>(ModuleFrom(script.Byte())) << 16 | script.Byte();
            h.msgId = script.Word();
            h.flag = script.Byte() & 1;
            h.status = script.Byte() % 3;
            h.reserved = script.Byte();
            // With the kind byte's top bit set and requests pending, the reply carries a real
            // pending key.
            if (h.kind == IpcWire::KindReply && !m.pending.empty() && (kind & 0x80)) {
                // Mostly a sequence number the hub really handed out.
                auto it = m.pending.begin();
                std::advance(it, script.Byte() % m.pending.size());
                h.seq = it->first;
            } else {
                h.seq = script.Word();
            }
            const uint16_t module = static_cast<uint16_t>(h.target >> 16);
            const Router::Decision d = router.OnFrame(from, h, now);
            Require(d.sendTo == 0 || m.live.count(d.sendTo) == 1);
            switch (h.kind) {
            case IpcWire::KindRegister: {
                auto& own = m.modules[from];
                if (std::find(own.begin(), own.end(), module) == own.end()) own.push_back(module);
                // Whether the module was taken must be computed before the route is overwritten.
                const bool taken = m.routes.count(module) && m.routes[module] != from;
                m.routes[module] = from;
                Require(d.note == (taken ? Router::Note::Replaced : Router::Note::Registered));
                // A registration is acknowledged to the registrant itself, header only, echoing
                // its seq.
                Require(d.module == module && d.sendTo == from && !d.withBody);
                Require(d.header.kind == IpcWire::KindReply && d.header.seq == h.seq &&
                        d.header.status == IpcWire::StatusOk);
                break;
            }
            case IpcWire::KindPost:
            case IpcWire::KindRequest: {
                auto route = m.routes.find(module);
                if (route == m.routes.end()) {
                    if (h.kind == IpcWire::KindPost) {
                        Require(d.note == Router::Note::PostDropped && d.sendTo == 0);
                    } else {
                        // A request to an unrouted module bounces to its sender as a header-only
                        // NoTarget reply.
                        Require(d.note == Router::Note::NoTarget && d.sendTo == from && !d.withBody);
                        Require(d.header.kind == IpcWire::KindReply && d.header.seq == h.seq &&
                                d.header.status == IpcWire::StatusNoTarget && d.header.msgId == h.msgId);
                    }
                    break;
                }
                Require(d.note == Router::Note::None && d.sendTo == route->second && d.withBody);
                const IpcWire::Header& out = d.header;
                Require(out.kind == h.kind && out.target == h.target && out.msgId == h.msgId && out.flag == h.flag);
                Require(out.source == SourceOf(m, from) && out.status == IpcWire::StatusOk && out.reserved == 0);
                if (h.kind == IpcWire::KindPost) {
                    Require(out.seq == 0);
                    break;
                }
                // A request takes the hub's next number, never 0.
                Require(out.seq == m.nextSeq && out.seq != 0);
                // At every multiple of 1024 (1024, 2048, ...), entries older than
                // kPendingLifetimeMs are swept before the new one is stored.
                if ((out.seq & 1023) == 0) {
                    for (auto it = m.pending.begin(); it != m.pending.end();) {
                        it = now - it->second.created > Router::kPendingLifetimeMs ? m.pending.erase(it)
                                                                                    : std::next(it);
                    }
                }
                m.pending[out.seq] = Pending{from, h.seq, route->second, now};
                // After 0xFFFFFFFF comes 1, skipping 0.
                m.nextSeq = m.nextSeq + 1 == 0 ? 1 : m.nextSeq + 1;
                break;
            }
            case IpcWire::KindReply: {
                auto it = m.pending.find(h.seq);
                // A reply from anyone but the asked connection is dropped, and the entry stays
                // pending.
                if (it == m.pending.end() || it->second.target != from) {
                    Require(d.note == Router::Note::ReplyDropped && d.sendTo == 0);
                    break;
                }
                Require(d.note == Router::Note::None && d.sendTo == it->second.requester && d.withBody);
                Require(d.header.kind == IpcWire::KindReply && d.header.seq == it->second.requesterSeq);
                Require(d.header.source == SourceOf(m, from) && d.header.msgId == h.msgId);
                // Any status other than OK from the replier reaches the requester as
                // StatusTargetGone.
                Require(d.header.status ==
                        (h.status == IpcWire::StatusOk ? IpcWire::StatusOk : IpcWire::StatusTargetGone));
                m.pending.erase(it);
                break;
            }
            }
        }
        }
        // Router and model tables are compared after every operation.
        CheckTables(router, m);
    }
    // Everyone leaves: nothing may stay behind.
    for (Id id : ids) {
        // Every live connection leaves, which must empty both tables.
        if (m.live.count(id)) router.Disconnect(id);
    }
    Require(router.PendingCount() == 0 && router.RouteCount() == 0);
    return 0;
}
