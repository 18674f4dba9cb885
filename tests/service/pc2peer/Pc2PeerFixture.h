#pragma once
// The service fixture plus what the PC-to-peer flow needs to be watched: synchronous sends,
// the mouse button the module lets go of, the dialogs and progress entry points it reaches,
// and small real files and folders.
#include "service/state/ServiceFixture.h"

#include "platform/InputSeam.h"
#include "support/ScriptedSeam.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The cursor in the corner over no window, the primary button on the left and up, a roomy disk.
inline void ScriptQuietDesk(ScriptedSeam& seam)
{
    seam.SetCursor(0, 0);
    seam.SetMetric(SM_SWAPBUTTON, 0);
    seam.SetWindowAt([](POINT) -> HWND { return nullptr; });
    seam.SetDiskFree(1ull << 40);
}

// What reached the dialog openers and the progress entry points, in order:
// "folder <0|1>", "result <kind>", "fail <isPad>", "nospace <isPad>", "nospace dialog <size> <direction>", "start <isPad>", "send <total> <done> <type>",
// "receive <total> <done> <type>", "ended <isPad>".
struct Notices {
    static std::vector<std::string>& Entries()
    {
        static std::vector<std::string> entries;
        return entries;
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Entries().push_back(entry);
    }
    static std::vector<std::string> Snapshot()
    {
        std::lock_guard<std::mutex> guard(Lock());
        return Entries();
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> guard(Lock());
        Entries().clear();
    }
    static void Folder(bool second) { Add(std::string("folder ") + (second ? "1" : "0")); }
    static void Result(uint32_t kind) { Add("result " + std::to_string(kind)); }
    static void Fail(uint32_t isPad) { Add("fail " + std::to_string(isPad)); }
    static void NoSpace(uint32_t isPad) { Add("nospace " + std::to_string(isPad)); }
    static void NoSpaceDialog(uint64_t size, uint32_t direction)
    {
        Add("nospace dialog " + std::to_string(size) + " " + std::to_string(direction));
    }
    static void Start(uint32_t isPad) { Add("start " + std::to_string(isPad)); }
    static void Ended(uint32_t isPad) { Add("ended " + std::to_string(isPad)); }
    static void Send(uint64_t total, uint64_t done, int32_t type)
    {
        Add("send " + std::to_string(total) + " " + std::to_string(done) + " " + std::to_string(type));
    }
    static void Receive(uint64_t total, uint64_t done, int32_t type)
    {
        Add("receive " + std::to_string(total) + " " + std::to_string(done) + " " + std::to_string(type));
    }
};

class Pc2PeerFixture : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        seam = std::make_shared<ScriptedSeam>();
        ScriptQuietDesk(*seam);
        InputSeam::Install(seam);
        Notices::Clear();
    }

    void TearDown() override
    {
        ServiceFixture::TearDown();
        InputSeam::Install(nullptr);
        for (auto it = madePaths.rbegin(); it != madePaths.rend(); ++it) {
            if (!DeleteFileW(it->c_str())) {
                RemoveDirectoryW(it->c_str());
            }
        }
    }

    // A service whose sends, dialogs and progress entry points are recorded.
    std::shared_ptr<DragDropService> Start(uint32_t isPad, uint32_t networkType = 0)
    {
        std::shared_ptr<DragDropService> service = Init(isPad, networkType);
        if (!service) {
            return service;
        }
        service->SetSendIpcCb([this](int32_t target, int32_t msgId, const std::string& body, std::string&, bool) {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> guard(postLock);
                sends.push_back({target, msgId, body, false});
                hook = afterSend;
            }
            if (hook) {
                hook();
            }
            return true;
        });
        service->resultNotices.folderDialog = &Notices::Folder;
        service->resultNotices.resultDialog = &Notices::Result;
        service->resultNotices.transferFailed = &Notices::Fail;
        service->resultNotices.transferNoSpace = &Notices::NoSpace;
        service->progressCallbacks.noSpaceDialog = &Notices::NoSpaceDialog;
        service->progressCallbacks.transferStart = &Notices::Start;
        service->progressCallbacks.sendProgress = &Notices::Send;
        service->progressCallbacks.receiveProgress = &Notices::Receive;
        service->progressCallbacks.dragEnded = &Notices::Ended;
        service->mouseShared = true;
        return service;
    }

    std::vector<Posted> Sends()
    {
        std::lock_guard<std::mutex> guard(postLock);
        return sends;
    }

    // A fresh folder under the temporary folder, removed after the test.
    std::wstring MakeFolder(const std::wstring& name)
    {
        wchar_t base[MAX_PATH]{};
        GetTempPathW(MAX_PATH, base);
        std::wstring path = std::wstring(base) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64());
        CreateDirectoryW(path.c_str(), nullptr);
        madePaths.push_back(path);
        return path;
    }

    std::wstring MakeFile(const std::wstring& folder, const std::wstring& name, size_t bytes)
    {
        const std::wstring path = folder + L"\\" + name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const std::string data(bytes, 'x');
            DWORD written = 0;
            WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
            CloseHandle(file);
        }
        madePaths.push_back(path);
        return path;
    }

    std::wstring MakeSubfolder(const std::wstring& folder, const std::wstring& name)
    {
        const std::wstring path = folder + L"\\" + name;
        CreateDirectoryW(path.c_str(), nullptr);
        madePaths.push_back(path);
        return path;
    }

    static void SetPaths(DragDropService& service, std::vector<std::wstring> paths)
    {
        std::lock_guard<std::mutex> guard(service.dataLock);
        service.dragInFilePath = std::move(paths);
    }

    static std::vector<std::wstring> Paths(DragDropService& service)
    {
        std::lock_guard<std::mutex> guard(service.dataLock);
        return service.dragInFilePath;
    }

    std::shared_ptr<ScriptedSeam> seam;
    std::vector<Posted> sends;
    // Runs after each recorded send (outside the recording lock).
    std::function<void()> afterSend;
    std::vector<std::wstring> madePaths;
};
