// The transfer headers need winsock2 ahead of windows.h.
#include <winsock2.h>

#include "Scenarios.h"

#include "Channel.h"
#include "Checksum.h"
#include "PeerToPc.h"
#include "Receive.h"
#include "Stamps.h"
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

// Everything after the last backslash or slash: L"C:\\in\\a.txt" gives L"a.txt". A path without
// either separator comes back whole.
std::wstring LeafOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Plays one scenario against the module and counts its failed checks. It owns the session secrets
// that MeetController fills, which the transfer steps then use.
class Run {
public:
    Run(const Options& options, PeerLink& link) : options(options), link(link) {}

    // Meeting the controller comes first, since it fills secrets. If it fails, the count is raised
    // by one without any further step. After the scenario, Finish runs, and a message of the other
    // peer family counts as one more failure.
    int Play()
    {
        if (!MeetController(link, options.timeoutMs, secrets, options.hostRunning)) {
            return failures + 1;
        }
        if (options.scenario == "handshake") {
            link.Post(Msg::MSG_START_SHARE, "1\n", "start share");
            // The ack is awaited on the same id as the request.
            Expect(Msg::MSG_START_SHARE, "start-share ack");
        } else if (IsPeerToPc(options.scenario)) {
            // The peer-to-PC drag keeps its own count, which is added here.
            failures += PlayPeerToPc(options, link, secrets);
        } else if (options.scenario == "files") {
            PointerLeaves();
            FileDrag();
            PointerReturns();
        } else {
            PointerLeaves();
            TextDrag();
            PointerReturns();
        }
        Finish();
        if (link.WrongFamilyCount() != 0) {
            Fail("messages of the other kind of peer arrived");
        }
        return failures;
    }

private:
    void Fail(const std::string& what)
    {
        std::printf("emulator: FAILED: %s\n", what.c_str());
        ++failures;
    }

    // A timeout counts as a failure. out, when given, receives the message.
    bool Expect(int32_t msgId, const char* what, Received* out = nullptr)
    {
        if (!link.WaitFor(msgId, options.timeoutMs, out)) {
            Fail(std::string("missing ") + what);
            return false;
        }
        std::printf("emulator: got %s\n", what);
        return true;
    }

    // Each key-mouse command is acknowledged on the same id before the next is sent.
    void KeyMouse(const char* command)
    {
        link.Post(Msg::MSG_KEYMOUSE_CALLBACK, command, "key-mouse command");
        Expect(Msg::MSG_KEYMOUSE_CALLBACK, "key-mouse command ack");
    }

    void PointerLeaves()
    {
        KeyMouse("START 0");
        std::printf("emulator: pointer is on the peer, waiting for a drag\n");
    }

    // As a host does: the buttons' report, then the end, which also leaves the module ready
    // for the next drag when this one stopped half way.
    void PointerReturns()
    {
        KeyMouse("POST_END 0");
        KeyMouse("END 0");
    }

    void Release(int status)
    {
        Payload::ReleaseBody release;
        release.status = status;
        const std::string body = Payload::BuildReleaseBody(release);
        // The time is taken before Post, so the "release" stamp does not include the posting time;
        // StampAt prints it only when stamps are enabled.
        const int64_t sent = NowMicros();
        link.Post(Msg::MSG_DRAG_RELEASED, body, "drag released");
        StampAt("release", sent);
    }

    // Waits for a file notification of this type; other types in between are failures, and
    // so is the PC's exception (its transfer could not start), which ends the wait at once.
    bool WaitFileNotify(int32_t type, DWORD timeoutMs, std::string& body)
    {
        Received message;
        const int32_t id = link.Id(Msg::MSG_FILE_NOTIFY_PAD, Msg::MSG_FILE_NOTIFY_PHONE);
        const int32_t exception = link.Id(Msg::MSG_EXCEPTION_PAD, Msg::MSG_EXCEPTION_PHONE);
        // Waits for whichever of the two ids comes first, so an exception ends the wait without
        // running out the timeout.
        if (!link.WaitFor(std::vector<int32_t>{id, exception}, timeoutMs, &message)) {
            return false;
        }
        if (message.msgId == exception) {
            Fail("the PC reported an exception where file notification type " + std::to_string(type) + " was due");
            return false;
        }
        // The body's first integer is the notification type. A body starting "2 " gives type 2,
        // which must equal the type asked for.
        std::istringstream in(message.body);
        int32_t got = -1;
        in >> got;
        if (got != type) {
            Fail("file notification of type " + std::to_string(got) + " where " + std::to_string(type) + " was due");
            return false;
        }
        body = message.body;
        return true;
    }

    // Reads the list start (type, base64 first name, path count) and releases with the configured
    // status. Files are received only when that status is 1 and files are not ruled out. In every
    // other case, a names notification within quietMs is a failure.
    void FileDrag()
    {
        std::string start;
        if (!WaitFileNotify(Payload::NotifyListStart, options.timeoutMs, start)) {
            Fail("no file drag announced");
            return;
        }
        std::istringstream startIn(start);
        int32_t type = 0;
        std::string firstName;
        int32_t count = 0;
        startIn >> type >> firstName >> count;
        std::printf("emulator: drag of %d path(s) announced, first \"%s\"\n", count,
                    Payload::Base64Decode(firstName).c_str());

        std::printf("emulator: user releases on the peer with status %d\n", options.releaseStatus);
        Release(options.releaseStatus);
        // An expectFiles of 0 means the drag must end without names even if the release status is
        // 1.
        if (options.releaseStatus != 1 || options.expectFiles == 0) {
            std::string unexpected;
            if (WaitFileNotify(Payload::NotifyNames, options.quietMs, unexpected)) {
                Fail("names sent where none were due");
            } else {
                std::printf("emulator: no names sent, as due\n");
            }
            return;
        }
        ReceiveAnnouncedFiles();
    }

    // Gathers the names from one or more names notifications, then reads the list end for the byte
    // total and port. After receiving the files, it checks the error, the file count against the
    // names, any expected count, and the byte total.
    void ReceiveAnnouncedFiles()
    {
        std::vector<std::wstring> names;
        for (;;) {
            std::string chunk;
            if (!WaitFileNotify(Payload::NotifyNames, options.timeoutMs, chunk)) {
                Fail("names missing");
                return;
            }
            std::istringstream in(chunk);
            int32_t type = 0;
            std::string token;
            in >> type >> token;
            for (const std::wstring& name : Payload::SplitNames(Payload::Base64Decode(token))) {
                names.push_back(name);
            }
            // A chunk whose body ends with a newline is the last of the names; otherwise another
            // names notification follows.
            if (!chunk.empty() && chunk.back() == '\n') {
                break;
            }
        }
        std::printf("emulator: %zu name(s) announced:", names.size());
        for (const std::wstring& name : names) {
            std::printf(" \"%s\"", StringConv::WideToUtf8(name).c_str());
        }
        std::printf("\n");

        std::string endBody;
        if (!WaitFileNotify(Payload::NotifyListEnd, options.timeoutMs, endBody)) {
            Fail("list end missing");
            return;
        }
        std::istringstream endIn(endBody);
        int32_t type = 0;
        int64_t total = 0;
        int32_t port = 0;
        // List end fields: type, byte total, port. A missing field stays at its initial 0 and
        // fails the port check below.
        endIn >> type >> total >> port;
        std::printf("emulator: list end: %lld bytes, port %d\n", static_cast<long long>(total), port);
        if (port <= 0 || port > 65535) {
            Fail("list end without a port");
            return;
        }
        if (options.receiveDir.empty()) {
            Fail("no --receive-dir to receive into");
            return;
        }
        std::vector<ArrivedFile> arrived;
        const uint32_t error =
            ReceiveFiles(options.receiveDir, static_cast<uint16_t>(port), secrets, options.timeoutMs,
                         options.receiveDelayMs,
                         link, arrived);
        int64_t received = 0;
        for (const ArrivedFile& file : arrived) {
            std::printf("emulator: received \"%s\" %lld bytes sha256 %s\n", StringConv::WideToUtf8(LeafOf(file.path)).c_str(),
                        static_cast<long long>(file.size), file.sha256.c_str());
            received += file.size;
        }
        if (error != 0) {
            Fail("transfer ended with an error");
        }
        // Each of these checks runs on its own, so one run can count several failures.
        if (arrived.size() != names.size()) {
            Fail("received " + std::to_string(arrived.size()) + " file(s) of " + std::to_string(names.size()) +
                 " announced");
        }
        if (options.expectFiles >= 0 && static_cast<int>(arrived.size()) != options.expectFiles) {
            Fail("expected " + std::to_string(options.expectFiles) + " file(s)");
        }
        if (received != total) {
            Fail("received " + std::to_string(received) + " bytes of " + std::to_string(total) + " announced");
        }
        if (error == 0) {
            // Posted whenever the library reported no error, even if a count or byte check above
            // failed.
            link.Post(Msg::MSG_DRAG_TRANSFER_COMPLETE, std::string(), "drag transfer complete");
        }
    }

    // Waits timeoutMs when a text is due and only quietMs when none is. The body's first token is
    // the base64 text. It is written to text.txt in the receive folder when one is given, and the
    // drag ends with a release of status 0.
    void TextDrag()
    {
        Received message;
        const int32_t id = link.Id(Msg::MSG_TEXT_NOTIFY_PAD, Msg::MSG_TEXT_NOTIFY_PHONE);
        // A text that arrives while none is due still counts as one failure, and then it is
        // processed like any other.
        if (!link.WaitFor(id, options.expectText ? options.timeoutMs : options.quietMs, &message)) {
            if (options.expectText) {
                Fail("no text drag announced");
            } else {
                std::printf("emulator: no text announced, as due\n");
            }
            return;
        }
        if (!options.expectText) {
            Fail("text announced where none was due");
        }
        std::istringstream in(message.body);
        std::string token;
        in >> token;
        const std::string text = Payload::Base64Decode(token);
        std::printf("emulator: text of %zu UTF-8 bytes, sha256 %s\n", text.size(), Sha256OfBytes(text).c_str());
        if (!options.receiveDir.empty()) {
            const std::wstring path = options.receiveDir + L"\\text.txt";
            // CREATE_ALWAYS replaces a text.txt left by an earlier run.
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            // WriteFile is called only with a valid handle; ok also needs every byte written.
            const bool ok = file != INVALID_HANDLE_VALUE &&
                            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                            written == text.size();
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
            }
            if (!ok) {
                Fail("could not write text.txt");
            }
        }
        // A text needs no transfer: the peer takes it and releases without a check.
        Release(0);
    }

    void Finish()
    {
        // The handshake always ends the host; the other scenarios only when asked.
        if (options.processExit && IsPeerToPc(options.scenario)) {
            // The application on the PC opens the dropped files from the module's cache,
            // which the basic exit empties: give it a moment.
            Sleep(options.quietMs);
        }
        if (options.processExit || options.scenario == "handshake") {
            // The basic exit's ack is awaited; the process exit that follows is posted without
            // waiting for any answer.
            link.Post(Msg::MSG_BASIC_EXIT, std::string(), "basic exit (teardown)");
            Expect(Msg::MSG_BASIC_EXIT, "basic-exit ack");
            link.Post(Msg::MSG_PROCESS_EXIT, std::string(), "process exit");
        }
    }

    const Options& options;
    PeerLink& link;
    // Filled by MeetController in Play and read by every later transfer step.
    TransferModule::SessionSecrets secrets;
    int failures = 0;
};

} // namespace

// Returns the failure count of the single scenario that options selects.
int RunScenario(const Options& options, PeerLink& link)
{
    Run run(options, link);
    return run.Play();
}

} // namespace Emu
