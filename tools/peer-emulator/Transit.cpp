// The transfer headers need winsock2 ahead of windows.h.
#include <winsock2.h>

#include "Transit.h"

#include "DragSource.h"
#include "PeerDrag.h"
#include "PeerFiles.h"
#include "platform/StringConv.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace Emu {

namespace {

// The block size the source peer writes into its list end; ListEndReachesTarget requires the
// target peer to receive this same number unchanged.
constexpr int32_t kBusBlockSize = 262144;
// What the target peer answers: remote name and id, two relay numbers, the block size.
constexpr char kTargetRelease[] = "rn-target ri-target 4 5 262144 t";

// Gives the word used for a link in every printed line and failure message, so a log tells which
// peer a step concerns.
const char* KindName(const PeerLink& link)
{
    return link.Pad() ? "tablet" : "phone";
}

// Plays one transit run as a chain of steps in which each step records its own failure and returns
// false. Play stops the chain at the first broken step but still runs the cleanup after it:
// releasing the button, handing the pointer back and waiting for the drag loop.
class Transit {
public:
    Transit(const Options& options, PeerLink& source, PeerLink& target)
        : options(options), source(source), target(target)
    {
    }

    // Returns the number of failures. The file list, the byte total and the names are gathered
    // before any step because StartDrag, CarryOntoTarget and ListEndReachesTarget all check
    // against them.
    int Play()
    {
        std::printf("emulator: --- a drag from the %s transits over the PC to the %s, which answers %s\n",
                    KindName(source), KindName(target), options.mirrorOutcome.c_str());
        // With no file there is nothing to announce or count, so the run ends here with one
        // failure.
        files = ListFolder(options.sendDir);
        if (files.empty()) {
            Fail("no file to drag in the send folder");
            return failures;
        }
        for (const PeerFile& file : files) {
            total += file.size;
            names.push_back(file.name);
        }
        // The && chain stops at the first step that fails, so a later step never runs against a
        // state an earlier step did not reach.
        const bool carried = StartDrag() && CarryOntoTarget() && ReleaseOnTarget();
        // If a step failed while the left button was still down, this lets it go so the next
        // scenario does not start with the button held.
        if (ButtonHeld()) {
            mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        }
        // End runs only when both relays arrived as due. It returns nothing and records its own
        // failures.
        if (carried && ListEndReachesTarget() && SessionReadyReachesSource()) {
            End();
        }
        // pointerOnTarget is set only after the START command was acknowledged, so the pointer is
        // handed back only if it was handed over.
        if (pointerOnTarget) {
            // The pointer comes back from the target peer for whatever the user does next.
            target.Post(Msg::MSG_KEYMOUSE_CALLBACK, "POST_END 0", "key-mouse command");
            if (!target.WaitFor(Msg::MSG_KEYMOUSE_CALLBACK, options.timeoutMs)) {
                Fail("no key-mouse command ack");
            }
            // With the button up, the instance ends what is left of the drag on its side.
            target.WaitFor(ReleaseResultId(target), 2000);
        }
        // The source instance's drag loop returns once the button is up.
        Sleep(1500);
        // Every failure counted by Fail during the run is returned here; zero means the transit
        // went as asked.
        return failures;
    }

private:
    // Prints and counts, but never stops the run; the callers decide whether to go on.
    void Fail(const std::string& what)
    {
        std::printf("emulator: FAILED: %s\n", what.c_str());
        ++failures;
    }

    int32_t FileNotifyId(const PeerLink& link) const
    {
        return link.Id(Msg::MSG_FILE_NOTIFY_PAD, Msg::MSG_FILE_NOTIFY_PHONE);
    }

    int32_t ReleaseResultId(const PeerLink& link) const
    {
        return link.Id(Msg::MSG_DRAG_RELEASE_RESULT_PAD, Msg::MSG_DRAG_RELEASE_RESULT_PHONE);
    }

    // The source peer's drag comes onto the PC and its instance starts the OLE drag out; over
    // the bus it also hands the drag's file info to the other instance.
    bool StartDrag()
    {
        std::string failure;
        // Besides starting the drag, the call fills firstName, which CarryOntoTarget needs for the
        // announcement it expects, and on failure fills the message passed to Fail.
        if (!StartPeerDragOntoPc(source, options.hash, files, &firstName, &failure)) {
            Fail(failure);
            return false;
        }
        return true;
    }

    // The pointer crosses to the target peer: the target instance's drop window shows, the
    // drag passes over it, and the target peer is told of the source's files.
    bool CarryOntoTarget()
    {
        // The key-mouse command moves the pointer over to the target; its ack must arrive before
        // the drop window is looked for.
        target.Post(Msg::MSG_KEYMOUSE_CALLBACK, "START 0", "key-mouse command");
        if (!target.WaitFor(Msg::MSG_KEYMOUSE_CALLBACK, options.timeoutMs)) {
            Fail("no key-mouse command ack");
            return false;
        }
        pointerOnTarget = true;
        HWND window = nullptr;
        // Polls every 20 ms until the window shows or the deadline passes; with a timeout of 5000
        // ms that is at most about 250 looks.
        const ULONGLONG end = GetTickCount64() + options.timeoutMs;
        while ((window = ShownDropWindow(target.Pad())) == nullptr && GetTickCount64() < end) {
            Sleep(20);
        }
        if (window == nullptr) {
            Fail(std::string("the ") + KindName(target) + " instance's drop window is not shown");
            return false;
        }
        std::printf("emulator: the user carries the drag over the %s instance's drop window\n", KindName(target));
        // Twelve glide steps 25 ms apart carry the cursor to the window centre in about 300 ms.
        Fixture::GlideCursor(Fixture::CenterOf(window), 12, [] { Sleep(25); });
        Received announced;
        if (!target.WaitFor(FileNotifyId(target), options.timeoutMs, &announced)) {
            Fail(std::string("the ") + KindName(target) + " peer was not told of the drag");
            return false;
        }
        // For files a.txt and b.txt with firstName "a.txt", due is "0 a.txt 2". The rfind(due, 0)
        // test below is a prefix match, so any fields after the count are not checked.
        const std::string due = "0 " + firstName + " " + std::to_string(files.size());
        if (announced.body.rfind(due, 0) != 0) {
            Fail("the " + std::string(KindName(target)) + " peer was told \"" + Printable(announced.body) +
                 "\" where \"" + due + "\" was due");
            return false;
        }
        std::printf("emulator: the %s peer was told of the %s's drag: \"%s\"\n", KindName(target), KindName(source),
                    Printable(announced.body).c_str());
        return true;
    }

    // The user lets go on the target peer; the release reaches the source peer through both
    // instances, and the source instance's drag out ends without a word of its own.
    bool ReleaseOnTarget()
    {
        // The leading 1 and the target's own release fields make up the release as the target peer
        // sends it.
        target.Post(Msg::MSG_DRAG_RELEASED, std::string("1 ") + kTargetRelease, "drag released (with check)");
        Received relayed;
        if (!source.WaitFor(ReleaseResultId(source), options.timeoutMs, &relayed)) {
            Fail(std::string("the ") + KindName(source) + " peer did not hear of the release");
            return false;
        }
        // The source peer must receive the target's fields with the second relay number changed
        // from the posted 5 to 1. Only this prefix is compared.
        const std::string due = "1 rn-target ri-target 4 1 262144 t";
        if (relayed.body.rfind(due, 0) != 0) {
            Fail("the release reached the source peer as \"" + Printable(relayed.body) + "\" where \"" + due +
                 "\" was due");
            return false;
        }
        std::printf("emulator: the %s peer heard of the release: \"%s\"\n", KindName(source),
                    Printable(relayed.body).c_str());
        // Letting the button go once the release was heard ends the source instance's OLE drag
        // loop.
        if (ButtonHeld()) {
            mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        }
        Received extra;
        // A second release result within 1.5 s would mean the source instance reported its own
        // drag out as well. Silence is the pass, so this check adds 1.5 s to every successful run.
        if (source.WaitFor(ReleaseResultId(source), 1500, &extra)) {
            Fail("the source instance reported its drag out as well: \"" + Printable(extra.body) + "\"");
            return false;
        }
        return true;
    }

    bool ListEndReachesTarget()
    {
        // The names are joined and Base64-encoded once; the same token is sent in the list end and
        // then compared with what the target receives.
        const std::string token = Payload::Base64Encode(Payload::JoinNames(names));
        source.Post(Msg::MSG_DRAG_FILE, PeerFileBody(Payload::NotifyListEnd, options.hash, token, total, "", kBusBlockSize),
                    "drag file: list end (type 2)");
        Received end;
        if (!target.WaitFor(FileNotifyId(target), options.timeoutMs, &end)) {
            Fail(std::string("the ") + KindName(target) + " peer got no list end");
            return false;
        }
        // The fields start at -1 or 0, so a body that ends early leaves a value that fails the
        // check below. zero and relayFlag are read only to step past them.
        std::istringstream in(end.body);
        int32_t type = -1;
        int64_t size = -1;
        int32_t zero = -1;
        std::string gotNames;
        int32_t blockSize = 0;
        int32_t relayFlag = -1;
        int32_t transit = -1;
        in >> type >> size >> zero >> gotNames >> blockSize >> relayFlag >> transit;
        // Every checked field must arrive as sent, and the last field must be 1. For two files of
        // 1000 and 2000 bytes, size must be 3000.
        if (type != 2 || size != total || gotNames != token || blockSize != kBusBlockSize || transit != 1) {
            Fail("the list end reached the target peer as \"" + Printable(end.body) + "\"");
            return false;
        }
        std::printf("emulator: the %s peer has the list end: %zu name(s), %lld bytes, relayed\n", KindName(target),
                    names.size(), static_cast<long long>(total));
        return true;
    }

    bool SessionReadyReachesSource()
    {
        // Unlike the release, the session-ready body must reach the source peer unchanged, with
        // the same leading 3 and target fields.
        target.Post(Msg::MSG_DRAG_RELEASED, std::string("3 ") + kTargetRelease, "session ready");
        Received ready;
        if (!source.WaitFor(ReleaseResultId(source), options.timeoutMs, &ready) ||
            ready.body.rfind(std::string("3 ") + kTargetRelease, 0) != 0) {
            Fail(std::string("the ") + KindName(source) + " peer did not get the session ready: \"" +
                 Printable(ready.body) + "\"");
            return false;
        }
        std::printf("emulator: the %s peer got the session ready and sends over the bus\n", KindName(source));
        return true;
    }

    // The peers end the transfer between themselves and each tells its instance; or the
    // target peer ends it and the source peer hears of it through both instances.
    void End()
    {
        // On success each peer tells its own instance directly and nothing is awaited, so this
        // outcome can add no failure.
        if (options.mirrorOutcome == "success") {
            target.Post(Msg::MSG_DRAG_TRANSFER_COMPLETE, "0\n", "transfer complete");
            source.Post(Msg::MSG_DRAG_TRANSFER_COMPLETE, "0\n", "transfer complete");
            return;
        }
        // Each row gives an outcome name, what the target peer posts, its body (nullptr meaning
        // the byte total as text), and the tablet and phone ids that the source peer must hear.
        struct Case {
            const char* outcome;
            int32_t sent;
            const char* body;
            int32_t padAnswer;
            int32_t phoneAnswer;
        };
        static const Case cases[] = {
            {"peer-cancel", Msg::MSG_DRAG_CANCEL_TRANSFER, "0", Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE},
            {"peer-exception", Msg::MSG_DRAG_EXCEPTION, "", Msg::MSG_EXCEPTION_PAD, Msg::MSG_EXCEPTION_PHONE},
            {"no-space", Msg::MSG_DRAG_NO_SPACE, nullptr, Msg::MSG_NO_SPACE_PAD, Msg::MSG_NO_SPACE_PHONE},
        };
        for (const Case& c : cases) {
            if (options.mirrorOutcome != c.outcome) {
                continue;
            }
            // For no-space with a total of 3000 bytes, the body is "3000".
            const std::string body = c.body != nullptr ? c.body : std::to_string(total);
            target.Post(c.sent, body, "the target peer ends the transfer");
            Received heard;
            if (!source.WaitFor(source.Id(c.padAnswer, c.phoneAnswer), options.timeoutMs, &heard)) {
                Fail(std::string("the ") + KindName(source) + " peer did not hear of the " + c.outcome);
            } else {
                std::printf("emulator: the %s peer heard of the %s: \"%s\"\n", KindName(source), c.outcome,
                            Printable(heard.body).c_str());
            }
            return;
        }
        // Any outcome that is neither "success" nor a table row counts as one failure, and nothing
        // is sent.
        Fail("no transit outcome " + options.mirrorOutcome);
    }

    const Options& options;
    PeerLink& source;
    PeerLink& target;
    // Filled by Play from the send folder; its count and first name shape the expected
    // announcement.
    std::vector<PeerFile> files;
    std::vector<std::wstring> names;
    // Set by StartDrag and needed by CarryOntoTarget.
    std::string firstName;
    // The sum of the file sizes, checked in the list end and used as the no-space body.
    int64_t total = 0;
    int failures = 0;
    // Tells Play whether the pointer must be handed back at the end.
    bool pointerOnTarget = false;
};

} // namespace

// Builds a fresh Transit for a single run, so its state never carries over between calls.
int PlayTransit(const Options& options, PeerLink& source, PeerLink& target)
{
    return Transit(options, source, target).Play();
}

} // namespace Emu
