// The transfer headers need winsock2 ahead of windows.h.
#include <winsock2.h>

#include "MirrorDrag.h"

#include "DataObject.h"
#include "DragSource.h"
#include "PeerDrag.h"
#include "PeerFiles.h"
#include "platform/StringConv.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

namespace Emu {

namespace {

// Where the mirror window says the owner's files are: nowhere on this PC, so a module that
// opened them would find nothing to send.
constexpr wchar_t kOwnerFolder[] = L"C:\\mirror-of-peer\\";
// Sent as the info field of the drag-from-mirror message and expected back unchanged as the last
// field of the list end.
constexpr char kMirrorInfo[] = "mirror-drag-info";

// Lives only for one PlayDragFromMirror call and holds references to its arguments; each failed
// check prints a line and adds to failures instead of stopping the program.
class DragFromMirror {
public:
    DragFromMirror(const Options& options, MirrorSuite& mirror, PeerLink& target, PeerLink& owner)
        : options(options), mirror(mirror), target(target), owner(owner)
    {
    }

    // Lists the send folder, posts the drag-from-mirror message, starts key-mouse, drags, checks
    // the names and list end, relays session-ready, moves the files, then ends key-mouse. A failed
    // drag returns before POST_END, and a failed check skips only the move. Files of 100 and 250
    // bytes give the body "350 2 mirror-drag-info".
    int Play()
    {
        const char* to = target.Pad() ? "tablet" : "phone";
        std::printf("emulator: --- a drag from the mirror window (the %s's files) to the %s\n",
                    owner.Pad() ? "tablet" : "phone", to);
        files = ListFolder(options.sendDir);
        if (files.empty()) {
            Fail("no file to drag in the send folder");
            return failures;
        }
        for (const PeerFile& file : files) {
            total += file.size;
        }
        mirror.Post(target.ModuleTarget(), Msg::MSG_NOTIFY_DRAG_FROM_MIRROR,
                    std::to_string(total) + " " + std::to_string(files.size()) + " " + kMirrorInfo + "\n",
                    "drag from the mirror window");
        KeyMouse("START 0");
        if (!DragOntoDropWindow()) {
            return failures;
        }
        if (CheckAnnouncement() && CheckTransferOpened()) {
            MoveAndComplete();
        }
        KeyMouse("POST_END 0");
        // The pointer is back and the button up: the instance ends what is left of the drag.
        target.WaitFor(target.Id(Msg::MSG_DRAG_RELEASE_RESULT_PAD, Msg::MSG_DRAG_RELEASE_RESULT_PHONE), 2000);
        return failures;
    }

private:
    void Fail(const std::string& what)
    {
        std::printf("emulator: FAILED: %s\n", what.c_str());
        ++failures;
    }

    // Each command is acknowledged by a message with the same id; a missing ack counts as a
    // failure, but the caller goes on.
    void KeyMouse(const char* command)
    {
        target.Post(Msg::MSG_KEYMOUSE_CALLBACK, command, "key-mouse command");
        if (!target.WaitFor(Msg::MSG_KEYMOUSE_CALLBACK, options.timeoutMs)) {
            Fail("no key-mouse command ack");
        }
    }

    // The mirror window's OLE drag of the owner's names onto the target's drop window, on
    // a thread of its own; the target peer answers the announcement with a release with
    // check, and the instance lets go of the button through its host.
    bool DragOntoDropWindow()
    {
        std::vector<std::wstring> paths;
        for (const PeerFile& file : files) {
            paths.push_back(kOwnerFolder + file.name);
        }
        IDataObject* data = Fixture::CreateFileDataObject(paths);
        if (data == nullptr) {
            Fail("no data object");
            return false;
        }
        std::atomic<bool> running{false};
        std::atomic<bool> done{false};
        const POINT origin = mirror.Window().Center();
        std::thread drag([&] {
            Fixture::RunDrag(data, origin, &running);
            done = true;
        });
        const ULONGLONG end = GetTickCount64() + options.timeoutMs;
        HWND window = nullptr;
        // Polls every 20 ms until the drag thread has ended, or it runs and the target's drop
        // window is shown, or the timeout passes; window is assigned only once running is true.
        while (!done && (!running || (window = ShownDropWindow(target.Pad())) == nullptr) && GetTickCount64() < end) {
            Sleep(20);
        }
        // The drag must still be in progress for the cursor glide and the drop to count.
        bool ok = window != nullptr && !done;
        if (ok) {
            // Moves the cursor to the window's centre in 12 steps, 25 ms apart; the instance is
            // expected to answer with the list start.
            Fixture::GlideCursor(Fixture::CenterOf(window), 12, [] { Sleep(25); });
            ok = Announced();
        } else {
            Fail("the mirror window's drag did not start or the drop window is not shown");
        }
        if (ok) {
            Payload::ReleaseBody release;
            // Status 1 is the release with check, which the instance answers by releasing the
            // button through its host.
            release.status = 1;
            target.Post(Msg::MSG_DRAG_RELEASED, Payload::BuildReleaseBody(release), "drag released (with check)");
            if (!target.WaitFor(Msg::MSG_REMOTE_MOUSE_EVENT, options.timeoutMs)) {
                Fail("the instance did not release the button through its host");
                ok = false;
            } else {
                std::printf("emulator: the instance released the button through its host\n");
            }
        }
        if (!ok) {
            // On any earlier failure the button is let go here so the drag loop on the other
            // thread can finish.
            Fixture::ReleaseLeftIfHeld();
        }
        // Waits up to 5 s past the drag deadline; a drag thread still running then is detached and
        // counted as a failure.
        while (!done && GetTickCount64() < end + 5000) {
            Sleep(20);
        }
        if (done) {
            drag.join();
        } else {
            drag.detach();
            Fail("the mirror window's drag did not end");
        }
        data->Release();
        return ok;
    }

    bool WaitFileNotify(int32_t type, std::string& body)
    {
        Received message;
        if (!target.WaitFor(target.Id(Msg::MSG_FILE_NOTIFY_PAD, Msg::MSG_FILE_NOTIFY_PHONE), options.timeoutMs, &message)) {
            Fail("file notification of type " + std::to_string(type) + " missing");
            return false;
        }
        std::istringstream in(message.body);
        // Starts at -1 so a body with no leading number fails the type check.
        int32_t got = -1;
        in >> got;
        if (got != type) {
            Fail("file notification \"" + Printable(message.body) + "\" where type " + std::to_string(type) +
                 " was due");
            return false;
        }
        body = message.body;
        return true;
    }

    bool Announced()
    {
        std::string start;
        return WaitFileNotify(Payload::NotifyListStart, start);
    }

    // The names of every file, unopened (they exist nowhere here), then the list end of a
    // drag sent for the mirror window: its size, count and info, flags 0 1.
    bool CheckAnnouncement()
    {
        std::string names;
        std::string listEnd;
        if (!WaitFileNotify(Payload::NotifyNames, names) || !WaitFileNotify(Payload::NotifyListEnd, listEnd)) {
            return false;
        }
        std::istringstream namesIn(names);
        int32_t type = 0;
        std::string token;
        // The names body is the type followed by one Base64 token, whose decoded list must equal
        // the folder's names in the same order.
        namesIn >> type >> token;
        std::vector<std::wstring> expected;
        for (const PeerFile& file : files) {
            expected.push_back(file.name);
        }
        if (Payload::SplitNames(Payload::Base64Decode(token)) != expected) {
            Fail("the names sent are not the mirror window's names");
        }
        std::istringstream endIn(listEnd);
        int64_t size = 0;
        int32_t port = 0;
        std::string placeholder;
        int32_t count = 0;
        int32_t local = -1;
        int32_t relayed = -1;
        std::string info;
        // Port and placeholder are read only to reach the later fields. Files of 100 and 250 bytes
        // require size 350, count 2, local 0, relayed 1 and the info word.
        endIn >> type >> size >> port >> placeholder >> count >> local >> relayed >> info;
        if (size != total || count != static_cast<int32_t>(files.size()) || local != 0 || relayed != 1 ||
            info != kMirrorInfo) {
            Fail("list end \"" + Printable(listEnd) + "\" is not that of a drag sent for the mirror window");
            return false;
        }
        std::printf("emulator: the names and the list end of the mirror window's drag arrived\n");
        return true;
    }

    // Session ready: the instance hands the release to the mirror side unchanged.
    bool CheckTransferOpened()
    {
        const std::string ready = "3 mirror-session peer-id 0 0 262144 =\n";
        target.Post(Msg::MSG_DRAG_RELEASED, ready, "drag released (session ready)");
        Received relayed;
        // The mirror link must see the relay come from the target's module, with a body identical
        // to the one posted.
        if (!mirror.WaitFor(Msg::MSG_NOTIFY_DRAG_RELEASE, target.ModuleTarget(), options.timeoutMs, &relayed)) {
            Fail("the session-ready release did not reach the mirror side");
            return false;
        }
        if (relayed.body != ready) {
            Fail("the mirror side got \"" + Printable(relayed.body) + "\"");
            return false;
        }
        return true;
    }

    void MoveAndComplete()
    {
        std::vector<std::wstring> arrived;
        const uint32_t error =
            mirror.MoveFiles(files, options.receiveDir, target.Pad() ? "tablet" : "phone", options.timeoutMs, arrived);
        // A failed move is recorded, but the complete and end messages are posted either way.
        if (error != 0 || arrived.size() != files.size()) {
            Fail("the suite could not move the files");
        }
        // A body must come with it: the instance ignores a message of this family without one.
        target.Post(Msg::MSG_DRAG_TRANSFER_COMPLETE, "0\n", "drag transfer complete");
        mirror.Post(target.ModuleTarget(), Msg::MSG_NOTIFY_DRAG_END_MIRROR, std::string(), "drag from the mirror ended");
    }

    // References to the caller's objects, valid only while PlayDragFromMirror runs.
    const Options& options;
    MirrorSuite& mirror;
    PeerLink& target;
    PeerLink& owner;
    std::vector<PeerFile> files;
    // Sum of the listed file sizes, sent in the drag message and compared with the list end's
    // size.
    int64_t total = 0;
    int failures = 0;
};

} // namespace

int PlayDragFromMirror(const Options& options, MirrorSuite& mirror, PeerLink& target, PeerLink& owner)
{
    return DragFromMirror(options, mirror, target, owner).Play();
}

} // namespace Emu
