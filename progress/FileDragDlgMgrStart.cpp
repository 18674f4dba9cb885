// Bringing up the progress program: a running one is told about the new transfer; a new
// one is started only after its publisher signature has been checked. The file that was
// checked is the file that is started, and it is held open against change in between.
#include "progress/FileDragDlgMgr.h"

#include "progress/FileDragDlgMgrState.h"
#include "progress/PublisherSignature.h"

#include "ZivuzarOdirUzoza.h"
#include "platform/Log.h"
#include "platform/UserProcess.h"
#include "service/MessageIds.h"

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

void StartProgram(const std::wstring& folder, const std::wstring& executable, const std::wstring& commandLine)
{
    constexpr const char* function = "FileDragDlgMgr::StartDragProgress";
    ModuleLog::Write(ModuleLog::Info, kTag, function, "rootPath:", folder);
    ModuleLog::Write(ModuleLog::Info, kTag, function, "rootPath:", executable, " cmdstr:", commandLine);
    ModuleLog::Write(ModuleLog::Info, kTag, function, "DRAGDROP - start DragFileProgress.exe");
    ArmReadyEvent(KindOfCommandLine(commandLine));
    if (!QXPROCESS::CreateUserProcess(executable.c_str(), commandLine.c_str())) {
        const DWORD error = ::GetLastError();
        ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - start DragFileProgress.exe fail, err = ", error);
    }
}

} // namespace Detail

using namespace Detail;

void SetProgramFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> guard(folderLock);
    chosenFolder = folder;
}

void StartDragProgress(const std::wstring& commandLine)
{
    std::wstring folder = ChosenProgramFolder();
    if (folder.empty()) {
        folder = ZivuzarOdirUzoza::GetCurrentDir();
    }
    StartProgram(folder, JoinPath(folder, kProgramFile), commandLine);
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

    std::wstring folder = ChosenProgramFolder();
    if (folder.empty()) {
        folder = HostProgramFolder();
    }
    const std::wstring executable = JoinPath(folder, kProgramFile);
    if (executable.size() >= MAX_PATH) {
        ModuleLog::Write(ModuleLog::Error, kTag, function,
                         "DRAGDROP - VerifyDigitalSignature, make path buffer failed, pathLength>= MAX_PATH");
        return;
    }

    // Held open (no writer, no delete) from the check until the start has opened the image.
    const UniqueHandle pinned = OpenPinned(executable);
    bool trusted = false;
    for (const wchar_t* publisher : kPublishers) {
        if (VerifyDigitalSignature(pinned.Get(), executable, publisher)) {
            trusted = true;
            break;
        }
    }
    if (!trusted) {
        ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - VerifyDigitalSignature failed");
        return;
    }
    StartProgram(folder, executable,
                 std::wstring(kProgramFile) + L" " + std::to_wstring(isPad) + L" DragFilePrecent");
}

} // namespace FileDragDlgMgr
