// Announcing a PC drag to the peer: the text or the first file as soon as the drag enters
// the drop window, and the names of the sendable files once the peer has taken the drop.
#include "service/DragDropService.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include "QuorlSoftShelf.h"
#include "ZivuzarOdirUzoza.h"
#include "platform/Log.h"
#include "platform/StringConv.h"

namespace {

constexpr const char* kTag = "DragDropService";

// A managed edition or the sharing limit switches file and text sharing off on this PC.
bool SharingSwitchedOff()
{
    QuorlSoftShelf::GetInstance();
    if (QuorlSoftShelf::IsITVersion()) {
        return true;
    }
    return ZivuzarOdirUzoza::QxShareIsLimited();
}

// With sharing switched off nothing reaches the peer: the drop's end is reported and the
// mouse let go. True when the caller must stop.
bool RefusedBySharing(DragDropService& service, const char* function, const char* message)
{
    if (!SharingSwitchedOff()) {
        return false;
    }
    ModuleLog::Write(ModuleLog::Info, kTag, function, message);
    service.shareRestrictedDrag = true;
    service.ReleaseLogicalMouse();
    return true;
}

} // namespace

// Refuses under sharing limits first, then measures the text in UTF-8 bytes against the payload
// limit. It copies the text info under the lock and builds the Base64 body, then posts it only
// while the mouse is shared. The state changes to PcTextDragNotified only when the message is
// actually posted.
void DragDropService::SendTextNotify(const std::wstring& text)
{
    if (RefusedBySharing(*this, "DragDropService::SendTextNotify", "DRAGDROP - SendTextNotify computer is IT Version.")) {
        return;
    }
    const std::string utf8 = StringConv::WideToUtf8(text);
    // The limit applies to the UTF-8 byte count, so text of non-ASCII characters reaches it with
    // fewer characters than ASCII text would.
    if (!Payload::IsTextWithinLimit(utf8.size())) {
        RefuseTextTooLong(utf8.size());
        return;
    }
    std::string info;
    uint32_t infoCount = 0;
    {
        // The info and its count are copied together under the lock, so the body is built from a
        // consistent pair without holding the lock.
        std::lock_guard<std::mutex> guard(dataLock);
        info = textInfo;
        infoCount = textInfoCount;
    }
    const std::string body = Payload::BuildTextNotify(Payload::Base64Encode(utf8), static_cast<int32_t>(infoCount),
                                                      info, IsOtherDragWindowOpen());
    // This is checked after the body is built. An unshared mouse leaves dragState and everything
    // else untouched.
    if (!mouseShared) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::SendTextNotify",
                         "DRAGDROP - SendTextNotify mouse is not shared, return!");
        return;
    }
    dragState = PcTextDragNotified;
    // The text notify is posted without waiting for a reply, unlike the file notify, which is sent
    // with a reply buffer.
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_TEXT_NOTIFY_PAD, Msg::MSG_TEXT_NOTIFY_PHONE), body, false);
}

// Repeats the sharing check so an oversized text under sharing limits is reported as a sharing
// refusal instead. Otherwise it logs the byte count, lets the mouse go and calls the result dialog
// with 0 when one is set.
void DragDropService::RefuseTextTooLong(std::size_t utf8Bytes)
{
    if (RefusedBySharing(*this, "DragDropService::SendTextNotify", "DRAGDROP - SendTextNotify computer is IT Version.")) {
        return;
    }
    ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::SendTextNotify",
                     "DRAGDROP - the text length is too long : ", static_cast<unsigned long long>(utf8Bytes));
    ReleaseLogicalMouse();
    if (resultNotices.resultDialog) {
        resultNotices.resultDialog(0);
    }
}

// Returns false when no relayed file info is held. Clearing dragInFilePath sends
// SendFileNotifyStart down its file-info branch. True means the notify was attempted, even if
// sharing or an unshared mouse then stopped it.
bool DragDropService::AnnounceRelayedDrag()
{
    {
        std::lock_guard<std::mutex> guard(dataLock);
        if (fileInfo.empty() || fileInfoCount == 0) {
            return false;
        }
        dragInFilePath.clear();
    }
    SendFileNotifyStart();
    return true;
}

// Resets the per-drag name lists and counters, then announces only the first leaf name and the
// path count. The names themselves follow in SendFileNotifyMid.
void DragDropService::SendFileNotifyStart()
{
    if (RefusedBySharing(*this, "DragDropService::SendFileNotifyStart", "DRAGDROP - SendFileNotifyStart computer is IT Version.")) {
        return;
    }
    bool hasPaths = false;
    std::wstring firstPath;
    size_t pathCount = 0;
    std::string info;
    uint32_t infoCount = 0;
    {
        std::lock_guard<std::mutex> guard(dataLock);
        // With neither paths nor info, the previous drag's lists and counters are left as they
        // were.
        if (dragInFilePath.empty() && fileInfo.empty()) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::SendFileNotifyStart",
                             "DRAGDROP - SendFileNotifyStart dragInFilePath size is 0, return!");
            return;
        }
        // A new drag starts here.
        sendFileNames.clear();
        noSupportDirFiles.clear();
        unsupportedTypeFiles.clear();
        inaccessibleFiles.clear();
        hasPaths = !dragInFilePath.empty();
        if (hasPaths) {
            firstPath = dragInFilePath.front();
            pathCount = dragInFilePath.size();
        }
        info = fileInfo;
        infoCount = fileInfoCount;
    }
    // These resets happen outside the lock, after the lists are cleared. Every later return in
    // this method comes after them.
    sendTotalSize = 0;
    receiveTotalSize = 0;
    sendListChecked = false;
    asyncMode = false;
    containsUnsupportedFile = false;
    transferCanceled = false;

    std::string body;
    if (hasPaths) {
        // An empty first path stops here, after the reset, so the peer hears nothing of this drag.
        if (firstPath.empty()) {
            return;
        }
        body = Payload::BuildFileListStart(Payload::EncodeText(Payload::LeafName(firstPath)),
                                           static_cast<int32_t>(pathCount));
    } else {
        // Only a file info relayed by the other instance: announce its drag.
        body = Payload::BuildFileListStart(info, static_cast<int32_t>(infoCount));
        // This is set even when the mouse turns out not to be shared just below.
        pcDragNotified = true;
    }
    if (!mouseShared) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::SendFileNotifyStart",
                         "DRAGDROP - SendFileNotifyStart mouse is not shared, return!");
        return;
    }
    dragState = PcFileDragNotified;
    std::string reply;
    // The reply is received but not read.
    SendIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_FILE_NOTIFY_PAD, Msg::MSG_FILE_NOTIFY_PHONE), body, reply);
}

// Fills sendFileNames through ParseDragInPureFileName, then hands each name to the chunker, which
// sends every bounded body as it fills.
void DragDropService::SendFileNotifyMid()
{
    ParseDragInPureFileName();
    std::vector<std::wstring> names;
    {
        std::lock_guard<std::mutex> guard(dataLock);
        names = sendFileNames;
    }
    if (names.empty()) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::SendFileNotifyMid",
                         "DRAGDROP - SendFileNotifyMid with no valid files, return!");
        return;
    }
    const int32_t msgId = ById(Msg::MSG_FILE_NOTIFY_PAD, Msg::MSG_FILE_NOTIFY_PHONE);
    // Many names leave in several bounded messages rather than one unbounded one.
    Payload::NameChunker chunker([this, msgId](const std::string& body) {
        std::string reply;
        SendIpcMessage(Msg::TARGET_DRAG, msgId, body, reply);
    });
    for (const std::wstring& name : names) {
        // A cancel returns without Finish, so names added but not yet sent stay unsent.
        if (transferCanceled) {
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::SendFileNotifyMid",
                             "DRAGDROP - SendFileNotifyMid canceled");
            return;
        }
        chunker.Add(StringConv::WideToUtf8(name));
    }
    chunker.Finish();
}

// Only a drag from the mirror window takes leaf names as they are. Any other drag is measured and
// filtered by ParseFileTotalSize.
void DragDropService::ParseDragInPureFileName()
{
    if (!startFromMirrorWnd) {
        ParseFileTotalSize();
        return;
    }
    // The other mirror window's drag: its paths do not exist here, so nothing is opened.
    std::vector<std::wstring> paths;
    {
        std::lock_guard<std::mutex> guard(dataLock);
        paths = dragInFilePath;
    }
    std::vector<std::wstring> leaves;
    for (const std::wstring& path : paths) {
        if (transferCanceled) {
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::ParseDragInPureFileName",
                             "DRAGDROP - SendFileNotifyMid canceled");
            // The names gathered before the cancel are still appended below.
            break;
        }
        if (path.empty()) {
            continue;
        }
        leaves.push_back(Payload::LeafName(path));
    }
    std::lock_guard<std::mutex> guard(dataLock);
    // Appends rather than replaces; SendFileNotifyStart has already cleared the list for this
    // drag.
    sendFileNames.insert(sendFileNames.end(), leaves.begin(), leaves.end());
}

// Keeps only measurable, supported files in dragInFilePath and adds their sizes to sendTotalSize.
// For example, [a.txt of 10 bytes, a folder, an unsupported file, ""] keeps [a.txt's path, ""],
// adds 10 bytes and sends a.txt. The folder's leaf goes to noSupportDirFiles.
void DragDropService::ParseFileTotalSize()
{
    std::vector<std::wstring> paths;
    {
        std::lock_guard<std::mutex> guard(dataLock);
        paths = dragInFilePath;
    }
    // The walk works on a copy; the list is written back once, without the refused paths.
    std::vector<std::wstring> kept;
    std::vector<std::wstring> accepted;
    std::vector<std::wstring> directories;
    std::vector<std::wstring> inaccessible;
    uint64_t total = 0;
    // Declared outside the loop so that a cancel leaves the point where the walk stopped.
    size_t index = 0;
    for (; index < paths.size(); ++index) {
        if (transferCanceled) {
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::ParseFileTotalSize",
                             "DRAGDROP - SendFileNotifyMid canceled");
            break;
        }
        const std::wstring& path = paths[index];
        if (path.empty()) {
            // Empty paths stay in the list but are neither measured nor named.
            kept.push_back(path);
            continue;
        }
        const std::wstring leaf = Payload::LeafName(path);
        if (IsDirector(path)) {
            directories.push_back(leaf);
            continue;
        }
        if (!IsSupportFileType(leaf)) {
            // An unsupported file only raises the flag. Its path is dropped and its name goes to
            // no list here.
            containsUnsupportedFile = true;
            continue;
        }
        // Attributes only: files that another program holds open for reading still measure.
        UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      0, nullptr));
        if (!file) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ParseFileTotalSize",
                             "DRAGDROP - Can not open file to get size:GetLastError: ", GetLastError());
            inaccessible.push_back(leaf);
            continue;
        }
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file.Get(), &size)) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ParseFileTotalSize",
                             "DRAGDROP - Get file size failed");
            inaccessible.push_back(leaf);
            continue;
        }
        total += static_cast<uint64_t>(size.QuadPart);
        accepted.push_back(leaf);
        kept.push_back(path);
    }
    // A cancelled walk leaves the paths it did not reach in place.
    kept.insert(kept.end(), paths.begin() + static_cast<std::ptrdiff_t>(index), paths.end());
    // Accumulated rather than assigned; SendFileNotifyStart reset it to 0 for this drag.
    sendTotalSize += total;
    std::lock_guard<std::mutex> guard(dataLock);
    dragInFilePath = std::move(kept);
    sendFileNames.insert(sendFileNames.end(), accepted.begin(), accepted.end());
    noSupportDirFiles.insert(noSupportDirFiles.end(), directories.begin(), directories.end());
    inaccessibleFiles.insert(inaccessibleFiles.end(), inaccessible.begin(), inaccessible.end());
}
