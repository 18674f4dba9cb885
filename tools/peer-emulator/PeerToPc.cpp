// The transfer headers need winsock2 ahead of windows.h.
#include <winsock2.h>

#include "PeerToPc.h"

#include "Checksum.h"
#include "PeerFiles.h"
#include "Shadow.h"
#include "TransferPeer.h"
#include "platform/StringConv.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace Emu {

namespace {

// The same value goes into the list end's last field and into peer.SendFiles, so the block size
// the peer announces is the one it sends with.
constexpr int32_t kPeerBlockSize = 262144;
// Larger than any disk: the PC must refuse it.
constexpr int64_t kHugeTotal = int64_t{1} << 60;

// Formats as "0x" plus eight uppercase hex digits, for example 5 gives "0x00000005". That is ten
// characters plus the terminator, which fits the 16-byte buffer.
std::string Hex(uint32_t value)
{
    char text[16] = {};
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Appends to bytes rather than replacing them. False means only that the file could not be opened.
// Reading stops when ReadFile returns zero bytes or fails, and the handle is closed either way.
bool ReadWholeFile(const std::wstring& path, std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    return true;
}

// Plays one drag from the peer onto the PC and counts every failed check in failures. It keeps
// references to the options, link and secrets, so those must outlive the object. Its hash and
// total are the state that the announce, list start and list end messages share.
class PeerDrag {
public:
    PeerDrag(const Options& options, PeerLink& link, const TransferModule::SessionSecrets& secrets)
        : options(options), link(link), secrets(secrets), textKind(options.scenario == "p2p-text")
    {
    }

    // Order: prepare the files or text, optionally play a foreign drag first, then announce and
    // start the real drag. Next it checks the release result, and only when that result is 1
    // answers with the list end and the transfer. For example, a text drag without an override
    // expects 0, checks that no second result follows, and stops there.
    int Play()
    {
        if (!Prepare()) {
            return failures;
        }
        if (options.foreignFirst && !ForeignDrag()) {
            return failures;
        }
        // Reset because ForeignDrag left hash one below the real drag's value.
        hash = options.hash;
        if (!Announce() || !StartDrag()) {
            return failures;
        }
        // An explicit expectRelease wins. Otherwise a text drag expects 0 and a file drag expects
        // 1. A value of -1 means that no release result may come at all.
        const int expected = options.expectRelease != Options::kReleaseUnset ? options.expectRelease : textKind ? 0 : 1;
        if (!AwaitRelease(expected) || expected != 1) {
            return failures;
        }
        AnswerRelease();
        return failures;
    }

private:
    void Fail(const std::string& what)
    {
        std::printf("emulator: FAILED: %s\n", what.c_str());
        ++failures;
    }

    // A drag whose list end names another drag: its drop ends without files.
    bool ForeignDrag()
    {
        // One below the real drag's hash, so the two drags the PC sees carry different hashes.
        hash = options.hash - 1;
        std::printf("emulator: first a drag that the PC must give up\n");
        if (!Announce() || !StartDrag() || !AwaitRelease(1)) {
            return false;
        }
        // The list end names options.hash + 99, which is neither this drag nor the next, so the PC
        // must end this drop without starting a transfer.
        PostListEnd(hash + 100, total, false);
        ExpectNothingStarted();
        // The user's hand comes back for the next drag.
        Sleep(1000);
        // Any failure so far, including one from ExpectNothingStarted, stops Play before the real
        // drag.
        return failures == 0;
    }

    // Every wait for the PC's release result in this class goes through this id.
    int32_t ReleaseId() const { return link.Id(Msg::MSG_DRAG_RELEASE_RESULT_PAD, Msg::MSG_DRAG_RELEASE_RESULT_PHONE); }

    // For text, reads the whole file and fails only if it cannot be opened. For files, lists the
    // send folder, fails when it is empty, and adds every size into total for the list end.
    bool Prepare()
    {
        if (textKind) {
            if (!ReadWholeFile(options.textFile, text)) {
                Fail("cannot read the text file");
                return false;
            }
            std::printf("emulator: text to drag: %zu UTF-8 bytes, sha256 %s\n", text.size(), Sha256OfBytes(text).c_str());
            return true;
        }
        files = ListFolder(options.sendDir);
        if (files.empty()) {
            Fail("no file to drag in the send folder");
            return false;
        }
        for (const PeerFile& file : files) {
            total += file.size;
            std::printf("emulator: peer file \"%s\" %lld bytes sha256 %s\n", StringConv::WideToUtf8(file.name).c_str(),
                        static_cast<long long>(file.size), Sha256OfFile(file.path).c_str());
        }
        return true;
    }

    // A drag of the peer comes onto the PC: the PC presses the button on its drop window.
    bool Announce()
    {
        // The drag-coming notice carries only the hash; names, count, shadow and block size are
        // empty or zero.
        link.Post(Msg::MSG_DRAG_FILE, PeerFileBody(Payload::NotifyDragComing, hash, "", 0, "", 0),
                  "drag file: a drag comes onto the PC (type 5)");
        // Polls the physical left button every 20 ms for up to 5 seconds. The high bit of
        // GetAsyncKeyState is set while the button is down.
        const ULONGLONG end = GetTickCount64() + 5000;
        while ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) {
            if (GetTickCount64() >= end) {
                Fail("the PC did not press the button on its drop window");
                return false;
            }
            Sleep(20);
        }
        std::printf("emulator: the PC holds the button on its drop window\n");
        // The press must reach the drop window before the drag starts on it.
        Sleep(400);
        return true;
    }

    bool StartDrag()
    {
        // The same base64 BMP shadow goes with both the text and the file start.
        const std::string shadow = Payload::Base64Encode(ShadowImage());
        if (textKind) {
            // Body fields in order: hash, "0", the token of the base64 text, the shadow, then "1
            // =" and a newline.
            const std::string body = std::to_string(hash) + " 0 " + Token(Payload::Base64Encode(text)) + " " +
                                     shadow + " 1 =\n";
            return link.Post(Msg::MSG_DRAG_TEXT, body, "drag text with its shadow");
        }
        // The list start names only the first file (base64 of its UTF-8 name) and the file count.
        // The full name list travels later in the list end.
        const std::string first = Payload::Base64Encode(StringConv::WideToUtf8(files.front().name));
        return link.Post(Msg::MSG_DRAG_FILE,
                         PeerFileBody(Payload::NotifyListStart, hash, first,
                                      static_cast<int64_t>(files.size()), shadow, 0),
                         "drag file: list start with its shadow (type 0)");
    }

    // False on timeout. Otherwise status is the parsed status of the release result's body.
    bool WaitRelease(DWORD timeoutMs, int32_t& status)
    {
        Received message;
        if (!link.WaitFor(ReleaseId(), timeoutMs, &message)) {
            return false;
        }
        status = Payload::ParseReleaseBody(message.body).status;
        return true;
    }

    // With -1, any release result within quietMs is a failure. Otherwise one must arrive within
    // timeoutMs and equal expected. When 0 is expected, the drag has ended, so a further result
    // within quietMs is also a failure.
    bool AwaitRelease(int expected)
    {
        int32_t status = -1;
        if (expected == -1) {
            if (WaitRelease(options.quietMs, status)) {
                Fail("release result " + std::to_string(status) + " where none was due");
                return false;
            }
            std::printf("emulator: no release result, as due\n");
            return true;
        }
        if (!WaitRelease(options.timeoutMs, status)) {
            Fail("no release result");
            return false;
        }
        std::printf("emulator: the user released on the PC, result %d\n", status);
        if (status != expected) {
            Fail("release result " + std::to_string(status) + " where " + std::to_string(expected) + " was due");
            return false;
        }
        // Checked only for 0, because with 1 the next release result (the server's port) is still
        // due.
        if (expected == 0 && WaitRelease(options.quietMs, status)) {
            Fail("a second release result " + std::to_string(status) + " after the drag ended");
            return false;
        }
        return true;
    }

    // With hostile set, four crafted names come before the real ones: a parent-directory step, a
    // forward-slash subfolder, a device name and a drive-prefixed name. The whole list is joined
    // and then base64-encoded.
    std::string NamesToken(bool hostile) const
    {
        std::vector<std::wstring> names;
        if (hostile) {
            names = {L"..\\escaped.txt", L"sub/inner.txt", L"CON.txt", L"C:stream.txt"};
        }
        for (const PeerFile& file : files) {
            names.push_back(file.name);
        }
        return Payload::Base64Encode(Payload::JoinNames(names));
    }

    // `listHash` is not always the drag's own: some scenarios send a wrong one on purpose.
    void PostListEnd(int32_t listHash, int64_t announced, bool hostileNames)
    {
        // List end fields: the hash, the base64 name list, the announced byte total, an empty
        // shadow and the block size.
        link.Post(Msg::MSG_DRAG_FILE,
                  PeerFileBody(Payload::NotifyListEnd, listHash, NamesToken(hostileNames), announced, "", kPeerBlockSize),
                  "drag file: list end (type 2)");
    }

    // After the list end: nothing may start (no server value, no second release result).
    void ExpectNothingStarted()
    {
        // Waits only quietMs: a release result here would mean the PC went on to start a transfer
        // it should have refused.
        int32_t status = -1;
        if (WaitRelease(options.quietMs, status)) {
            Fail("release result " + std::to_string(status) + " after a list end the PC had to refuse");
        } else {
            std::printf("emulator: nothing started, as due\n");
        }
    }

    // The pad and phone ids are both passed, and link.Id picks the one the wait uses. A timeout
    // counts as a failure.
    bool ExpectMessage(int32_t padId, int32_t phoneId, const char* what, DWORD timeoutMs)
    {
        if (!link.WaitFor(link.Id(padId, phoneId), timeoutMs)) {
            Fail(std::string("missing ") + what);
            return false;
        }
        std::printf("emulator: got %s\n", what);
        return true;
    }

    // Each named scenario sends its own variant of the list end, or none, and checks the PC's
    // answer. The default path sends the real list end and expects a second release result
    // carrying the PC's transfer port. It then connects and sends the files, cancelling midway
    // only for p2p-cancel.
    void AnswerRelease()
    {
        const std::string& scenario = options.scenario;
        // No list end is sent at all; the PC must give up on its own and send its cancel within
        // timeoutMs.
        if (scenario == "p2p-silent") {
            std::printf("emulator: the peer goes silent\n");
            ExpectMessage(Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE, "the PC's cancel",
                          options.timeoutMs);
            return;
        }
        if (scenario == "p2p-foreign-hash") {
            // A hash one above this drag's, so the list end names another drag.
            PostListEnd(hash + 1, total, false);
            ExpectNothingStarted();
            return;
        }
        if (scenario == "p2p-no-space") {
            // 2^60 bytes announced: the PC must answer with release result 0 and then start
            // nothing.
            PostListEnd(hash, kHugeTotal, false);
            int32_t status = -1;
            if (!WaitRelease(options.timeoutMs, status) || status != 0) {
                Fail("the PC did not refuse a total no disk holds");
                return;
            }
            std::printf("emulator: the PC refused the total, release result 0\n");
            ExpectNothingStarted();
            return;
        }
        if (scenario == "p2p-server-fails") {
            // Whoever holds the PC's transfer port (the caller) keeps its server from opening.
            PostListEnd(hash, total, false);
            ExpectMessage(Msg::MSG_EXCEPTION_PAD, Msg::MSG_EXCEPTION_PHONE, "the PC's exception", options.timeoutMs);
            ExpectNothingStarted();
            return;
        }
        if (scenario == "p2p-hostile-names") {
            PostListEnd(hash, total, true);
            ExpectMessage(Msg::MSG_EXCEPTION_PAD, Msg::MSG_EXCEPTION_PHONE, "the PC's exception", options.timeoutMs);
            ExpectNothingStarted();
            return;
        }
        PostListEnd(hash, total, false);
        int32_t port = -1;
        // Port values 0 and 1 fail as well, so a release status in that field is never taken for a
        // port.
        if (!WaitRelease(options.timeoutMs, port) || port <= 1 || port > 65535) {
            Fail("no transfer server announced (release result " + std::to_string(port) + ")");
            return;
        }
        std::printf("emulator: the PC's engine listens on port %d\n", port);
        // An optional delay between learning the port and connecting.
        if (options.sendDelayMs > 0) {
            std::printf("emulator: waiting %lu ms before sending\n", static_cast<unsigned long>(options.sendDelayMs));
            Sleep(options.sendDelayMs);
        }
        SendFiles(static_cast<uint16_t>(port), scenario == "p2p-cancel");
    }

    // Connects to the PC's engine with the session secrets and sends every file in files. In the
    // cancel variant, the progress handler posts the peer's cancel once a tenth of the bytes are
    // out. The watcher thread stops the send when the PC's cancel arrives. In the paced variant,
    // each progress step sleeps sendPaceMs.
    void SendFiles(uint16_t port, bool cancelMidway)
    {
        TransferModule::TransferPeer peer;
        std::printf("emulator: connecting to 127.0.0.1:%u\n", static_cast<unsigned>(port));
        uint32_t error = peer.ConnectSocket(L"127.0.0.1", port, secrets, options.timeoutMs);
        if (error != 0) {
            Fail("connect failed, error " + Hex(error));
            return;
        }
        // Captured by reference, so the cancel is posted at most once across progress calls.
        bool cancelSent = false;
        if (cancelMidway) {
            peer.SetProgressHandler([&](int64_t all, int64_t done) {
                // Integer test for "a tenth sent": with all = 1,000,000, it fires at the first
                // call where done reaches 100,000.
                if (!cancelSent && done * 10 >= all) {
                    cancelSent = true;
                    std::printf("emulator: %lld of %lld bytes sent, the user cancels on the peer\n",
                                static_cast<long long>(done), static_cast<long long>(all));
                    link.Post(Msg::MSG_DRAG_CANCEL_TRANSFER, "0\n", "drag cancel transfer");
                }
                if (cancelSent) {
                    // A slow link: the cancel lands while data is still moving.
                    Sleep(30);
                }
            });
        } else if (options.sendPaceMs > 0) {
            // Captures this, so options.sendPaceMs is read at every progress step.
            peer.SetProgressHandler([this](int64_t, int64_t) { Sleep(options.sendPaceMs); });
        }
        // As a real peer does, stop sending once the PC confirms the cancel.
        std::atomic<bool> sendDone{false};
        std::atomic<bool> pcCancelled{false};
        std::thread watcher;
        // Only the cancel and paced runs start a watcher; otherwise watcher stays empty and the
        // joinable check below skips the join.
        if (cancelMidway || options.sendPaceMs > 0) {
            watcher = std::thread([&] {
                const int32_t id = link.Id(Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE);
                // Waits in 100 ms slices, so the thread ends soon after sendDone is set.
                while (!sendDone) {
                    if (link.WaitFor(id, 100)) {
                        pcCancelled = true;
                        std::printf("emulator: got the PC's cancel; the peer stops sending\n");
                        peer.Cancel();
                        return;
                    }
                }
            });
        }
        std::vector<std::wstring> paths;
        for (const PeerFile& file : files) {
            paths.push_back(file.path);
        }
        std::printf("emulator: authenticated; sending %zu file(s), %lld bytes\n", paths.size(),
                    static_cast<long long>(total));
        error = peer.SendFiles(paths, kPeerBlockSize);
        // Must be set before the join; otherwise the watcher keeps waiting until a cancel arrives.
        sendDone = true;
        if (watcher.joinable()) {
            watcher.join();
        }
        // Closed only after the join, since the watcher may still call peer.Cancel.
        peer.Close();
        if (cancelMidway) {
            // A cancelled send must end with a nonzero library error; success counts as a failure.
            if (error == 0) {
                Fail("the transfer completed although it was cancelled");
            } else {
                std::printf("emulator: the transfer stopped, error %s\n", Hex(error).c_str());
            }
            // The watcher may already have seen the PC's cancel; the cancel is waited for here
            // only when it did not.
            if (!pcCancelled) {
                ExpectMessage(Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE, "the PC's cancel",
                              options.timeoutMs);
            }
            return;
        }
        if (error != 0) {
            Fail("sending failed, error " + Hex(error));
            return;
        }
        std::printf("emulator: sent %zu file(s), %lld bytes\n", paths.size(), static_cast<long long>(total));
    }

    // The reference members bind the caller's objects, which must live for the whole Play.
    const Options& options;
    PeerLink& link;
    const TransferModule::SessionSecrets& secrets;
    const bool textKind;
    std::string text;
    std::vector<PeerFile> files;
    // Stays 0 for a text drag; for files it is the sum of the listed sizes.
    int64_t total = 0;
    // The hash of the drag in progress: options.hash - 1 during the foreign drag, options.hash
    // after it.
    int32_t hash = 0;
    int failures = 0;
};

} // namespace

// Returns the number of failed checks; 0 means every step went as due.
int PlayPeerToPc(const Options& options, PeerLink& link, const TransferModule::SessionSecrets& secrets)
{
    PeerDrag drag(options, link, secrets);
    return drag.Play();
}

} // namespace Emu
