#include "platform/InputRoute.h"

#include "platform/Scoped.h"

#include <cstdio>
#include <vector>

InputRoute RouteInput(IntegrityLevel own, IntegrityLevel target)
{
    if (!own.known || !target.known || target.rid > own.rid) {
        return InputRoute::Host;
    }
    return InputRoute::Local;
}

IntegrityLevel TokenIntegrity(HANDLE token)
{
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0 || size > 4096) {
        return IntegrityLevel::Unknown();
    }
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
        return IntegrityLevel::Unknown();
    }
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    PSID sid = label->Label.Sid;
    if (sid == nullptr || !IsValidSid(sid)) {
        return IntegrityLevel::Unknown();
    }
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0) {
        return IntegrityLevel::Unknown();
    }
    return IntegrityLevel::Of(*GetSidSubAuthority(sid, count - 1u));
}

IntegrityLevel WindowProcessIntegrity(HWND window)
{
    DWORD pid = 0;
    if (window == nullptr || GetWindowThreadProcessId(window, &pid) == 0 || pid == 0) {
        return IntegrityLevel::Unknown();
    }
    // Limited query access is granted across integrity levels; anything less is unknown.
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        return IntegrityLevel::Unknown();
    }
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process.Get(), TOKEN_QUERY, &raw)) {
        return IntegrityLevel::Unknown();
    }
    const UniqueHandle token(raw);
    return TokenIntegrity(token.Get());
}

HWND InputTargetWindow()
{
    const HWND foreground = GetForegroundWindow();
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    const DWORD thread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    if (thread != 0 && GetGUIThreadInfo(thread, &info)) {
        if (info.hwndCapture != nullptr) {
            return info.hwndCapture;
        }
        if (info.hwndActive != nullptr) {
            return info.hwndActive;
        }
    }
    if (foreground != nullptr) {
        return foreground;
    }
    // Nothing is active (the desktop, or between two activations): a click goes to the
    // window under the pointer.
    POINT cursor{};
    return GetCursorPos(&cursor) ? WindowFromPoint(cursor) : nullptr;
}

std::string IntegrityName(IntegrityLevel level)
{
    if (!level.known) {
        return "unknown";
    }
    switch (level.rid) {
    case SECURITY_MANDATORY_UNTRUSTED_RID:
        return "Untrusted";
    case SECURITY_MANDATORY_LOW_RID:
        return "Low";
    case SECURITY_MANDATORY_MEDIUM_RID:
        return "Medium";
    case SECURITY_MANDATORY_HIGH_RID:
        return "High";
    case SECURITY_MANDATORY_SYSTEM_RID:
        return "System";
    default:
        break;
    }
    char text[16] = {};
    std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(level.rid));
    return text;
}
