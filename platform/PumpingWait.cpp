#include "platform/PumpingWait.h"

#include "platform/Scoped.h"

#include <objbase.h>

namespace {

bool InSingleThreadedApartment()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    if (FAILED(CoGetApartmentType(&type, &qualifier))) {
        return false;
    }
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

// COM's modal loop: COM calls, sent messages and the few messages COM itself needs.
DWORD ComWait(HANDLE handle, DWORD timeoutMs)
{
    DWORD index = 0;
    const HRESULT hr = CoWaitForMultipleHandles(COWAIT_DEFAULT, timeoutMs, 1, &handle, &index);
    if (hr == S_OK) {
        return WAIT_OBJECT_0 + index;
    }
    return hr == RPC_S_CALLPENDING ? WAIT_TIMEOUT : WAIT_FAILED;
}

// Sent messages only: PeekMessage delivers them before it looks at the posted ones, and with
// PM_QS_SENDMESSAGE it looks at nothing else.
DWORD SentMessageWait(HANDLE handle, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    const DWORD count = handle != nullptr ? 1 : 0;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD remaining = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        const DWORD result = MsgWaitForMultipleObjectsEx(count, count != 0 ? &handle : nullptr, remaining,
                                                         QS_SENDMESSAGE, 0);
        if (result == WAIT_OBJECT_0 + count) {
            MSG msg{};
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            if (remaining == 0) {
                return WAIT_TIMEOUT;
            }
            continue;
        }
        if (count != 0 && result == WAIT_OBJECT_0) {
            return WAIT_OBJECT_0;
        }
        return result == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_FAILED;
    }
}

} // namespace

namespace PumpingWait {

DWORD WaitFor(HANDLE handle, DWORD timeoutMs)
{
    if (handle == nullptr) {
        return WAIT_FAILED;
    }
    return InSingleThreadedApartment() ? ComWait(handle, timeoutMs) : SentMessageWait(handle, timeoutMs);
}

void Sleep(DWORD milliseconds)
{
    if (!InSingleThreadedApartment()) {
        SentMessageWait(nullptr, milliseconds);
        return;
    }
    // COM's loop needs something to wait on; an event nobody sets.
    UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!never) {
        SentMessageWait(nullptr, milliseconds);
        return;
    }
    ComWait(never.Get(), milliseconds);
}

} // namespace PumpingWait
