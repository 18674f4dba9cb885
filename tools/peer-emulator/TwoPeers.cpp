// The transfer headers need winsock2 ahead of windows.h.
#include <winsock2.h>

#include "TwoPeers.h"

#include "Channel.h"
#include "Checksum.h"
#include "MirrorDrag.h"
#include "MirrorSuite.h"
#include "PeerDrag.h"
#include "PeerFiles.h"
#include "PeerLink.h"
#include "Transit.h"
#include "platform/StringConv.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

namespace Emu {

namespace {

// The block size written into the list end; HandOverList requires the suite's copy to carry the
// same value.
constexpr int32_t kPeerBlockSize = 262144;

// Gives the word that names a link's side in the printed lines.
const char* KindName(const PeerLink& link)
{
    return link.Pad() ? "tablet" : "phone";
}

// Plays one drag from a source peer that is dropped on the suite's mirror window, then either a
// success or a failure relay. PlayTwoPeers builds a new object for each drop, so its file list and
// total never carry over.
class MirrorDrop {
public:
    MirrorDrop(const Options& options, MirrorSuite& mirror, PeerLink& source, PeerLink& destination)
        : options(options), mirror(mirror), source(source), destination(destination)
    {
    }

    // The outcome selects Succeed or FailRelay. The hash and folders come from the parameters
    // rather than options, so the and-back drop can use hash+1 and a separate folder.
    int Play(int32_t hash, const std::wstring& sendDir, const std::wstring& destinationDir, const std::string& outcome)
    {
        std::printf("emulator: --- mirror drop from the %s to the %s, the suite answers %s\n", KindName(source),
                    KindName(destination), outcome.c_str());
        // The same empty-folder rule as a transit: with nothing to drag, the run ends here with
        // one failure.
        files = ListFolder(sendDir);
        if (files.empty()) {
            Fail("no file to drag in the send folder");
            return failures;
        }
        // The SHA-256 of each sent file goes into the log so it can be compared with the files
        // that arrive.
        for (const PeerFile& file : files) {
            total += file.size;
            std::printf("emulator: %s file \"%s\" %lld bytes sha256 %s\n", KindName(source),
                        StringConv::WideToUtf8(file.name).c_str(), static_cast<long long>(file.size),
                        Sha256OfFile(file.path).c_str());
        }
        // Clears the window's record of drops and leaves, so the checks see only this drop even
        // when the same mirror suite serves a second one.
        mirror.Window().ResetRecord();
        // Stops at the first step that fails, and returns before any outcome is played.
        if (!StartDrag(hash) || !DropOnMirror() || !HandOverList(hash)) {
            return failures;
        }
        // Any outcome other than "success" goes to FailRelay, which handles an unknown name
        // itself.
        if (outcome == "success") {
            Succeed(destinationDir);
        } else {
            FailRelay(outcome, destinationDir);
        }
        // Releases a button still held down before waiting for the source instance's drag loop to
        // return.
        if (ButtonHeld()) {
            mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        }
        // The mirror window has its drop (or saw the drag leave) while the source instance
        // is still inside its drag loop; a teardown now would find a drag under way and
        // report it failed. Give the loop time to return.
        Sleep(1500);
        return failures;
    }

private:
    void Fail(const std::string& what)
    {
        std::printf("emulator: FAILED: %s\n", what.c_str());
        ++failures;
    }

    // The drag comes onto the PC; the source instance presses the button on its window and
    // starts the OLE drag with the list start.
    bool StartDrag(int32_t hash)
    {
        // The first file name is filled but not needed here; only the failure text is used.
        std::string first;
        std::string failure;
        if (!StartPeerDragOntoPc(source, hash, files, &first, &failure)) {
            Fail(failure);
            return false;
        }
        return true;
    }

    // The user's hand: onto the mirror window, and let go. The instance asks for the files
    // and says that the drop is on the mirror window (0 1 in place of 1 0).
    bool DropOnMirror()
    {
        Sleep(1500);
        std::printf("emulator: the user drags onto the mirror window and lets go\n");
        const POINT center = mirror.Window().Center();
        // The glide ends with the button released over the centre, which makes it a drop.
        Fixture::GlideAndRelease(center);
        Received message;
        if (!source.WaitFor(source.Id(Msg::MSG_DRAG_RELEASE_RESULT_PAD, Msg::MSG_DRAG_RELEASE_RESULT_PHONE),
                            options.timeoutMs, &message)) {
            Fail("no release result");
            return false;
        }
        // Only status and the two relay numbers are checked; the other fields (shown as = in the
        // message) may hold anything.
        const Payload::ReleaseBody release = Payload::ParseReleaseBody(message.body);
        if (release.status != 1 || release.relayInt1 != 0 || release.relayInt2 != 1) {
            Fail("release result \"" + Printable(message.body) + "\" where \"1 = = 0 1 0 =\" (files asked for, drop on "
                 "the mirror window) was due");
            return false;
        }
        std::printf("emulator: the %s instance asks for the files of a drop on the mirror window\n", KindName(source));
        return true;
    }

    // With hostileNames, six crafted names come before the real file names. The suite is then told
    // of, for example, eight names for two files, while the byte total counts only the real files.
    std::string NamesToken() const
    {
        std::vector<std::wstring> names;
        if (options.hostileNames) {
            names = {L"\\\\127.0.0.1\\share\\remote.txt", L"C:\\Windows\\win.ini", L"CON", L"notes.txt:hidden",
                     L"..\\up.txt",  L"sub/inner.txt"};
        }
        for (const PeerFile& file : files) {
            names.push_back(file.name);
        }
        return Payload::Base64Encode(Payload::JoinNames(names));
    }

    // The source peer answers with its list end; the instance hands it to the suite.
    bool HandOverList(int32_t hash)
    {
        // The token is computed once so the same string is sent and later compared.
        const std::string names = NamesToken();
        source.Post(Msg::MSG_DRAG_FILE, PeerFileBody(Payload::NotifyListEnd, hash, names, total, "", kPeerBlockSize),
                    "drag file: list end (type 2)");
        Received handed;
        // Waits for the source instance to pass the list end to the suite, addressed by the
        // source's module target.
        if (!mirror.WaitFor(Msg::MSG_NOTIFY_DRAG_TRANSFER, source.ModuleTarget(), options.timeoutMs, &handed)) {
            Fail("the suite got no list end (MSG_NOTIFY_DRAG_TRANSFER) from the source instance");
            return false;
        }
        // The suite's body must repeat the token, the byte total and the block size exactly as
        // they were sent.
        std::istringstream in(handed.body);
        std::string token;
        int64_t size = 0;
        int32_t blockSize = 0;
        in >> token >> size >> blockSize;
        if (token != names || size != total || blockSize != kPeerBlockSize) {
            Fail("the list end reached the suite changed: \"" + Printable(handed.body) + "\"");
            return false;
        }
        // The printed count comes from decoding the token, so it includes any hostile names.
        std::printf("emulator: mirror: the suite has the list end: %zu name(s), %lld bytes\n",
                    Payload::SplitNames(Payload::Base64Decode(token)).size(), static_cast<long long>(size));
        return true;
    }

    void Succeed(const std::wstring& destinationDir)
    {
        std::vector<std::wstring> arrived;
        const uint32_t error = mirror.MoveFiles(files, destinationDir, KindName(destination), options.timeoutMs, arrived);
        // A nonzero error or a different file count means the suite did not place every file at
        // the destination.
        if (error != 0 || arrived.size() != files.size()) {
            Fail("the suite could not move the files");
            return;
        }
        // The delay holds back only the success answer, to give a slow suite a longer wait.
        if (options.mirrorDelayMs > 0) {
            std::printf("emulator: mirror: the suite takes %lu ms more before it answers\n",
                        static_cast<unsigned long>(options.mirrorDelayMs));
            Sleep(options.mirrorDelayMs);
        }
        // Only after the suite reports success is the mirror window expected to get a drop.
        mirror.Post(source.ModuleTarget(), Msg::MSG_NOTIFY_DROP_MIRROR_WND_SUCCESS, "1\n", "drop on the mirror window succeeded");
        if (!mirror.Window().WaitDropped(options.timeoutMs)) {
            Fail("the mirror window got no drop");
            return;
        }
        const Fixture::DropRecord record = mirror.Window().Record();
        std::printf("emulator: mirror: the drop handed %zu name(s):", record.paths.size());
        for (const std::wstring& path : record.paths) {
            std::printf(" \"%s\"", StringConv::WideToUtf8(path).c_str());
        }
        std::printf("\n");
        // The expected list holds only the peer's own file names, so a hostile name handed on to
        // the window fails this check.
        std::vector<std::wstring> expected;
        for (const PeerFile& file : files) {
            expected.push_back(file.name);
        }
        // Vector equality also compares order and count, so the window must get exactly the files
        // in listing order.
        if (record.paths != expected) {
            Fail("the mirror window was handed other names than the peer's files");
        }
    }

    // A failure instead of the success, from the suite (the instance tells the source
    // peer) or from the source peer (the instance tells the suite): either way the drop
    // ends without handing anything to the mirror window.
    void FailRelay(const std::string& outcome, const std::wstring& destinationDir)
    {
        // The delay applies to failure answers too, so both paths take the same extra time.
        if (options.mirrorDelayMs > 0) {
            Sleep(options.mirrorDelayMs);
        }
        struct Case {
            const char* outcome;
            bool fromSuite;
            int32_t sent;
            const char* body;
            int32_t padAnswer;
            int32_t phoneAnswer;
        };
        // fromSuite rows are posted by the mirror suite and answered to the source peer with the
        // tablet or phone id. The other rows are posted by the source peer and answered to the
        // suite with one id for both kinds.
        static const Case cases[] = {
            {"cancel", true, Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, "0\n", Msg::MSG_CANCEL_TRANSFER_PAD,
             Msg::MSG_CANCEL_TRANSFER_PHONE},
            {"no-space", true, Msg::MSG_NOTIFY_DRAG_NO_SPACE, nullptr, Msg::MSG_NO_SPACE_PAD, Msg::MSG_NO_SPACE_PHONE},
            {"exception", true, Msg::MSG_NOTIFY_DRAG_EXCEPTION, "", Msg::MSG_EXCEPTION_PAD, Msg::MSG_EXCEPTION_PHONE},
            {"peer-cancel", false, Msg::MSG_DRAG_CANCEL_TRANSFER, "0", Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER,
             Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER},
            {"peer-exception", false, Msg::MSG_DRAG_EXCEPTION, "", Msg::MSG_NOTIFY_DRAG_EXCEPTION,
             Msg::MSG_NOTIFY_DRAG_EXCEPTION},
        };
        // The loop does not return after a match, and an unknown outcome sends nothing; the checks
        // after the loop still decide the run.
        for (const Case& c : cases) {
            if (outcome != c.outcome) {
                continue;
            }
            // With no fixed body, the suite sends the byte total and a newline; for 3000 bytes
            // that is "3000\n".
            const std::string body = c.body != nullptr ? c.body : std::to_string(total) + "\n";
            const int32_t answer = source.Id(c.padAnswer, c.phoneAnswer);
            Received message;
            bool heard = false;
            // Posting and waiting swap sides: suite to source peer, or source peer to suite.
            if (c.fromSuite) {
                mirror.Post(source.ModuleTarget(), c.sent, body, "the relay failed");
                heard = source.WaitFor(answer, options.timeoutMs, &message);
            } else {
                source.Post(c.sent, body, "the peer ends the transfer");
                heard = mirror.WaitFor(answer, source.ModuleTarget(), options.timeoutMs, &message);
            }
            if (!heard) {
                Fail(std::string("the ") + (c.fromSuite ? "source peer" : "suite") + " did not hear of the " + outcome);
            } else {
                std::printf("emulator: the %s heard of the %s: \"%s\"\n", c.fromSuite ? "source peer" : "suite",
                            outcome.c_str(), Printable(message.body).c_str());
            }
        }
        // The drop ends: the mirror window sees the drag leave, and no drop.
        const ULONGLONG end = GetTickCount64() + options.timeoutMs;
        // Polls every 50 ms until the drag leaves, a drop arrives or the deadline passes.
        while (mirror.Window().Record().leaves == 0 && !mirror.Window().Record().dropped && GetTickCount64() < end) {
            Sleep(50);
        }
        // A drop outranks a leave: if both were seen, the run still counts the drop as a failure.
        const Fixture::DropRecord record = mirror.Window().Record();
        if (record.dropped) {
            Fail("the mirror window got a drop although the transfer failed");
        } else if (record.leaves == 0) {
            Fail("the drop on the mirror window did not end");
        } else {
            std::printf("emulator: mirror: the drag left the window without a drop, as due\n");
        }
        // A failed relay must leave the destination folder empty.
        if (!ListFolder(destinationDir).empty()) {
            Fail("files at the destination peer although the relay failed");
        }
    }

    const Options& options;
    MirrorSuite& mirror;
    PeerLink& source;
    PeerLink& destination;
    // Filled from the send folder on each Play.
    std::vector<PeerFile> files;
    // The byte total of the real files only.
    int64_t total = 0;
    int failures = 0;
};

// The teardown for one instance: basic exit, a wait of up to 10 s for its ack, then process exit.
// A missing ack is printed but not counted, and process exit is posted either way.
void EndHost(PeerLink& link)
{
    link.Post(Msg::MSG_BASIC_EXIT, std::string(), "basic exit (teardown)");
    if (!link.WaitFor(Msg::MSG_BASIC_EXIT, 10000)) {
        std::printf("emulator: FAILED: no basic-exit ack from the %s instance\n", KindName(link));
    }
    // Process exit gets no wait, since the instance may already be gone.
    link.Post(Msg::MSG_PROCESS_EXIT, std::string(), "process exit");
}

} // namespace

// Returns 1 when the hub or mirror window is not reached or a meeting fails; otherwise it returns
// the failures of the scenarios and checks.
int PlayTwoPeers(const Options& options)
{
    // Both links share one core over the same pipe, so their messages arrive on one connection.
    auto core = TwoPeerCore(options.pipe);
    PeerLink tablet(true, core);
    PeerLink phone(false, core);
    MirrorSuite mirror(options.pipe);
    if (!core->WaitConnected(options.timeoutMs) || !mirror.Start(options.timeoutMs)) {
        std::printf("emulator: FAILED: no connection to the hub or no mirror window\n");
        return 1;
    }
    std::printf("emulator: connected as both hosts, both peers and the suite's mirror window\n");
    TransferModule::SessionSecrets tabletSecrets;
    TransferModule::SessionSecrets phoneSecrets;
    // A transit relays the source's file info to the other instance only over the bus.
    const bool transit = options.scenario == "transit";
    // Only the first peer meets with the network flag, and only in a transit; with pad set, the
    // tablet gets 1 and the phone gets 0.
    const int tabletNetwork = transit && options.pad ? 1 : 0;
    const int phoneNetwork = transit && !options.pad ? 1 : 0;
    if (!MeetController(tablet, options.timeoutMs, tabletSecrets, options.hostRunning, tabletNetwork) ||
        !MeetController(phone, options.timeoutMs, phoneSecrets, options.hostRunning, phoneNetwork)) {
        return 1;
    }
    // The peer named by pad is the source of the first drag, and the other peer is the target or
    // destination.
    PeerLink* first = options.pad ? &tablet : &phone;
    PeerLink* other = options.pad ? &phone : &tablet;
    int failures = 0;
    if (transit) {
        failures = PlayTransit(options, *first, *other);
        // After a transit or mirror drop the roles swap, so an and-back drop goes the other way. A
        // mirror-drag keeps them.
        std::swap(first, other);
    } else if (options.scenario == "mirror-drag") {
        // The drag goes to the peer named first; the mirror window shows the other one. The
        // next drop then starts where this drag ended.
        failures = PlayDragFromMirror(options, mirror, *first, *other);
    } else {
        failures = MirrorDrop(options, mirror, *first, *other)
                       .Play(options.hash, options.sendDir, options.receiveDir, options.mirrorOutcome);
        std::swap(first, other);
    }
    // The and-back drop is always a success run with hash+1, received into a folder of its own.
    if (options.andBack) {
        // The user's hand comes back for the next drag.
        Sleep(1000);
        // The back folder is kept separate so the first drop's files do not count against this
        // drop.
        const std::wstring back = options.receiveDir + L"\\back";
        CreateDirectoryW(back.c_str(), nullptr);
        // If the folder already exists, CreateDirectoryW fails and the existing folder is used.
        failures += MirrorDrop(options, mirror, *first, *other).Play(options.hash + 1, options.sendDir, back, "success");
    }
    // Both instances are torn down whatever the failures so far, so neither is left running.
    EndHost(tablet);
    EndHost(phone);
    // Each link must have received no messages of the other kind; any that did adds one failure.
    for (PeerLink* link : {&tablet, &phone}) {
        if (link->WrongFamilyCount() != 0) {
            std::printf("emulator: FAILED: the %s peer got messages of the other kind\n", KindName(*link));
            ++failures;
        }
    }
    return failures;
}

} // namespace Emu
