/*
 * Lets only one program run per key. ClaimOrHandOver opens or creates a session-local named mutex
 * once, then loops: it tries to take the mutex, and if that fails it sends the arguments by
 * WM_COPYDATA to the owner's message-only control window. It stops when it owns the mutex, when
 * the owner answers TRUE, or when the deadline passes. InstanceKey gives both the mutex name and
 * the window title, so the two always match. The destructor releases the mutex only if this claim
 * took it.
 */
#include "SingleInstance.h"

#include "ProgressApp.h"
#include "ProgressLog.h"

#include <algorithm>
#include <sstream>

namespace DragProgress {

namespace {

constexpr DWORD kRetryMs = 100;
constexpr UINT kHandOverTimeoutMs = 3000;

// Fails when no owner window exists yet, when the send times out or the owner hangs, or when the
// owner answers anything other than TRUE.
bool HandOver(const std::wstring& key, const ProgressArgs& args)
{
    HWND owner = FindWindowExW(HWND_MESSAGE, nullptr, kControlClass, key.c_str());
    if (owner == nullptr) {
        return false;
    }
    // A tablet start in fail mode sends "1 " followed by kModeFail. cbData counts the terminating
    // null as well.
    const std::wstring words = std::wstring(args.isPad ? L"1 " : L"0 ") + (args.failMode ? kModeFail : kModeProgress);
    COPYDATASTRUCT data{};
    data.dwData = kHandOverTag;
    data.cbData = static_cast<DWORD>((words.size() + 1) * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(words.c_str());
    DWORD_PTR answer = FALSE;
    const LRESULT sent = SendMessageTimeoutW(owner, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                             SMTO_ABORTIFHUNG, kHandOverTimeoutMs, &answer);
    return sent != 0 && answer == TRUE;
}

} // namespace

std::wstring InstanceKey(const std::wstring& pipeName)
{
    std::wstring pipe = pipeName;
    if (!pipe.empty()) {
        CharLowerBuffW(pipe.data(), static_cast<DWORD>(pipe.size()));
    }
    // Kernel object names take no backslash past the namespace.
    for (wchar_t& c : pipe) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return L"DragFileProgress:" + pipe;
}

InstanceClaim::~InstanceClaim()
{
    if (mutex != nullptr) {
        if (owned) {
            ReleaseMutex(mutex);
        }
        CloseHandle(mutex);
    }
}

InstanceClaim::Outcome InstanceClaim::ClaimOrHandOver(const std::wstring& key, const ProgressArgs& args, DWORD limitMs)
{
    // The handle is made once and reused on later calls. With no initial owner, CreateMutexW also
    // opens a mutex that another start already created.
    if (mutex == nullptr) {
        mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + key).c_str());
        if (mutex == nullptr) {
            std::wostringstream text;
            text << L"create the program's mutex failed, err = " << GetLastError();
            ProgressLog::Write(ProgressLog::Error, "InstanceClaim::ClaimOrHandOver", text.str());
            return Outcome::Failed;
        }
    }
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    // The first wait uses a pause of 0, so it only polls. Later passes block for up to kRetryMs.
    DWORD pause = 0;
    for (;;) {
        // An owner that ended without letting go leaves the mutex abandoned: ours now.
        const DWORD wait = WaitForSingleObject(mutex, pause);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
            owned = true;
            return Outcome::Owner;
        }
        if (HandOver(key, args)) {
            ProgressLog::Write(ProgressLog::Info, "InstanceClaim::ClaimOrHandOver",
                               L"handed over to the running program");
            return Outcome::HandedOver;
        }
        const ULONGLONG now = GetTickCount64();
        // The deadline is checked only after a handover attempt. Even with limitMs 0, the mutex
        // and the owner are each tried once, and a hung owner can push the total past limitMs by
        // up to kHandOverTimeoutMs.
        if (now >= deadline) {
            ProgressLog::Write(ProgressLog::Error, "InstanceClaim::ClaimOrHandOver",
                               L"the running program neither took the handover nor ended");
            return Outcome::Failed;
        }
        // The owner is still coming up or already going: wait a little for it to let go.
        pause = static_cast<DWORD>(std::min<ULONGLONG>(kRetryMs, deadline - now));
    }
}

} // namespace DragProgress
