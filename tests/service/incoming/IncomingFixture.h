#pragma once
// The key-mouse fixture with free disk space the test chooses, a way to take the drop
// window's drag-out messages off its queue, and small body builders for the peer's side.
#include "service/keymouse/KeyMouseFixture.h"
#include "support/LogCapture.h"

#include "platform/StringConv.h"
#include "messages/Payload.h"

#include <atomic>
#include <optional>

class DiskSeam : public ScriptedSeam {
public:
    void SetFree(bool known, uint64_t bytes)
    {
        freeKnown = known;
        freeBytes = bytes;
    }
    bool DiskFreeSpace(const std::wstring& path, uint64_t& available) override
    {
        {
            std::lock_guard<std::mutex> guard(pathLock);
            askedPath = path;
        }
        available = freeBytes;
        return freeKnown;
    }
    std::wstring AskedPath()
    {
        std::lock_guard<std::mutex> guard(pathLock);
        return askedPath;
    }

private:
    std::atomic<bool> freeKnown{true};
    std::atomic<uint64_t> freeBytes{0};
    std::mutex pathLock;
    std::wstring askedPath;
};

// Result dialogs asked for by the service; a plain function pointer records into it.
inline std::vector<uint32_t>& DialogsShown()
{
    static std::vector<uint32_t> shown;
    return shown;
}
inline void RecordDialog(uint32_t kind) { DialogsShown().push_back(kind); }

inline std::atomic<int>& FailuresShown()
{
    static std::atomic<int> shown{0};
    return shown;
}
inline void RecordFailure(uint32_t) { ++FailuresShown(); }

struct NoSpaceCall {
    uint64_t size;
    uint32_t direction;
};
inline std::vector<NoSpaceCall>& NoSpaceCalls()
{
    static std::vector<NoSpaceCall> calls;
    return calls;
}
inline void RecordNoSpace(uint64_t size, uint32_t direction) { NoSpaceCalls().push_back({size, direction}); }

inline std::wstring LogLine(const std::wstring& message, const wchar_t* function)
{
    return L"[Screnix][DragDropService]" + message + L"(DragDropService::" + function + L")";
}

inline std::string B64(const std::string& bytes) { return Payload::Base64Encode(bytes); }
inline std::string B64Names(const std::wstring& joined) { return Payload::Base64Encode(StringConv::WideToUtf8(joined)); }

// "<hash> <sequence> <text> <shadow> <value> <info>"
inline std::string TextBody(int32_t hash, int32_t sequence, const std::wstring& text, const std::string& shadow,
                            int32_t value = 1, const std::string& info = "=")
{
    return std::to_string(hash) + " " + std::to_string(sequence) + " " + B64(StringConv::WideToUtf8(text)) + " " +
           B64(shadow) + " " + std::to_string(value) + " " + info;
}

// The nine tokens of a peer file notification.
inline std::string FileBody(int32_t type, int32_t hash, int32_t sequence, const std::string& nameToken,
                            int64_t countOrSize, const std::string& shadowToken, int32_t blockSize = 0,
                            int32_t relayFlag = 0, const std::string& relayInfo = "=")
{
    return std::to_string(type) + " " + std::to_string(hash) + " " + std::to_string(sequence) + " " + nameToken + " " +
           std::to_string(countOrSize) + " " + shadowToken + " " + std::to_string(blockSize) + " " +
           std::to_string(relayFlag) + " " + relayInfo + "\n";
}

class IncomingFixture : public KeyMouseFixture {
protected:
    void SetUp() override
    {
        KeyMouseFixture::SetUp();
        disk = std::make_shared<DiskSeam>();
        disk->SetMetric(SM_SWAPBUTTON, 0);
        seam = disk;
        InputSeam::Install(disk);
        DialogsShown().clear();
        NoSpaceCalls().clear();
        FailuresShown() = 0;
        DragDropService::SetPeerSilenceLimitMs(0);
        DragDropService::SetPeerRateFloor(0);
    }

    void TearDown() override
    {
        DragDropService::SetPeerSilenceLimitMs(0);
        DragDropService::SetPeerRateFloor(0);
        // Texts still queued are the window's and go with it.
        KeyMouseFixture::TearDown();
    }

    // The service with recording notices and no progress program.
    std::shared_ptr<DragDropService> Begin(uint32_t isPad, uint32_t networkType = 0)
    {
        std::shared_ptr<DragDropService> service = Start(isPad);
        if (service) {
            service->networkType = networkType;
            service->resultNotices.resultDialog = &RecordDialog;
            service->resultNotices.folderDialog = nullptr;
            service->resultNotices.transferFailed = &RecordFailure;
            service->progressCallbacks = ProgressCallbacks{};
            service->progressCallbacks.noSpaceDialog = &RecordNoSpace;
        }
        return service;
    }

    // Removes one drag-out message of `kind` from the drop window's queue.
    std::optional<LPARAM> TakeDragOut(UINT kind)
    {
        MSG msg{};
        if (PeekMessageW(&msg, window.GetHWND(), kind, kind, PM_REMOVE)) {
            return msg.lParam;
        }
        return std::nullopt;
    }

    // The text of the next text drag out, taken out of the window's queue by the token its
    // message carries.
    std::wstring TakeDragOutText()
    {
        std::optional<LPARAM> lp = TakeDragOut(WM_DRAG_OUT_TEXT);
        if (!lp) {
            return L"<none>";
        }
        std::optional<DragOutQueue::Entry> entry = window.dragOuts.Take(true, *lp);
        if (!entry) {
            return L"<not queued>";
        }
        return entry->text ? std::wstring(entry->text.get()) : L"<null>";
    }

    std::vector<std::string> EngineCommands()
    {
        std::vector<std::string> commands;
        for (const std::string& entry : engineLog->Snapshot()) {
            if (entry.rfind("cmd ", 0) == 0) {
                commands.push_back(entry);
            }
        }
        return commands;
    }

    std::shared_ptr<DiskSeam> disk;
};
