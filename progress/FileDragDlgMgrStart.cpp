// Bringing up the progress program: a running one is told about the new transfer; a new
// one, in any mode, is started only through StartChecked, which checks the publisher's
// signature on the open file and starts that file while it is held open against change.
#include "progress/FileDragDlgMgr.h"

#include "progress/FileDragDlgMgrState.h"
#include "progress/PublisherSignature.h"

#include "platform/Log.h"
#include "platform/UserProcess.h"
#include "messages/MessageIds.h"

#include <windows.h>

#include <mutex>
#include <string>

namespace FileDragDlgMgr {
namespace Detail {
namespace {

constexpr const wchar_t* kPublishers[] = {L"Ondrel Device Co., Ltd.", L"Ondrel Technologies Co., Ltd."};

std::mutex folderLock;
std::wstring chosenFolder;

// Folder of the host program's file, without a trailing separator; empty if unknown.
std::wstring HostProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return {};
    }
    path.resize(slash);
    return path;
}

bool SignedByPublisher(HANDLE file, const std::wstring& path)
{
    for (const wchar_t* publisher : kPublishers) {
        if (VerifyDigitalSignature(file, path, publisher)) {
            return true;
        }
    }
    return false;
}

// Logs, arms a new ready event and starts `executable` with `commandLine`; whether a start
// was made.
bool StartProgram(const std::wstring& folder, const std::wstring& executable, const std::wstring& commandLine)
{
    constexpr const char* function = "FileDragDlgMgr::StartDragProgress";
    ModuleLog::Write(ModuleLog::Info, kTag, function, "rootPath:", folder);
    ModuleLog::Write(ModuleLog::Info, kTag, function, "rootPath:", executable, " cmdstr:", commandLine);
    ModuleLog::Write(ModuleLog::Info, kTag, function, "DRAGDROP - start DragFileProgress.exe");
    ArmReadyEvent(KindOfCommandLine(commandLine));
    if (!QXPROCESS::CreateUserProcess(executable.c_str(), commandLine.c_str())) {
        const DWORD error = ::GetLastError();
        ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - start DragFileProgress.exe fail, err = ", error);
        return false;
    }
    return true;
}

} // namespace

std::wstring ChosenProgramFolder()
{
    std::lock_guard<std::mutex> guard(folderLock);
    return chosenFolder;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& leaf)
{
    std::wstring joined = folder;
    while (!joined.empty() && (joined.back() == L'\\' || joined.back() == L'/')) {
        joined.pop_back();
    }
    size_t first = 0;
    while (first < leaf.size() && (leaf[first] == L'\\' || leaf[first] == L'/')) {
        ++first;
    }
    joined += L'\\';
    for (size_t i = first; i < leaf.size(); ++i) {
        joined += leaf[i] == L'/' ? L'\\' : leaf[i];
    }
    return joined;
}

std::wstring CommandLine(uint32_t isPad, const wchar_t* mode)
{
    return std::wstring(kProgramFile) + L" " + std::to_wstring(isPad) + L" " + mode;
}

bool StartChecked(const char* function, const std::wstring& commandLine)
{
    std::wstring folder = ChosenProgramFolder();
    if (folder.empty()) {
        folder = HostProgramFolder();
    }
    const std::wstring executable = JoinPath(folder, kProgramFile);
    if (executable.size() >= MAX_PATH) {
        ModuleLog::Write(ModuleLog::Error, kTag, function,
                         "DRAGDROP - VerifyDigitalSignature, make path buffer failed, pathLength>= MAX_PATH");
        return false;
    }
    // Held open (no writer, no delete) from the check until the start has opened the image.
    const UniqueHandle pinned = OpenPinned(executable);
    if (!SignedByPublisher(pinned.Get(), executable)) {
        ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - VerifyDigitalSignature failed");
        return false;
    }
    return StartProgram(folder, executable, commandLine);
}

} // namespace Detail

using namespace Detail;

void SetProgramFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> guard(folderLock);
    chosenFolder = folder;
}

bool StartDragProgress(const std::wstring& commandLine)
{
    return StartChecked("FileDragDlgMgr::StartDragProgress", commandLine);
}

void DragFileStart(uint32_t isPad)
{
    constexpr const char* function = "FileDragDlgMgr::DragFileStart";
    const wchar_t* title = isPad != 0 ? L"DragProgressPad" : L"DragProgressPhone";
    if (::FindWindowW(L"FileDragDlgProgress", title) != nullptr) {
        ModuleLog::Write(ModuleLog::Info, kTag, function, "DRAGDROP - dragDlgWnd exist");
        PostToProgress(Msg::MSG_PROGRESS_START, PadBody(isPad), false);
        return;
    }
    StartChecked(function, CommandLine(isPad, L"DragFilePrecent"));
}

} // namespace FileDragDlgMgr
