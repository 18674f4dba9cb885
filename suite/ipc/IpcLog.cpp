/*
 * Formats IPC log lines and sends them to the linked logger when SUITE_IPC_HAVE_LOGGER is defined,
 * otherwise to the debugger output.
 */
#include "IpcLog.h"

#include <windows.h>

#include <cwchar>

#ifdef SUITE_IPC_HAVE_LOGGER
#include "QxLogger.h"
#endif

namespace IpcLog {

void Write(int level, const wchar_t* tag, std::wstring_view message, const wchar_t* function) noexcept
{
    // Swallowing every exception, bad_alloc included, keeps the noexcept promise.
    try {
        std::wstring line = L"[Screnix][";
        line += tag;
        line += L"]";
        line += message;
        line += L"(";
        line += function;
        line += L")";
#ifdef SUITE_IPC_HAVE_LOGGER
        QxLogger::GetInstance()->Log(level, line);
#else
        (void)level;
        line += L"\n";
        OutputDebugStringW(line.c_str());
#endif
    } catch (...) {
    }
}

std::wstring Hex(unsigned long value)
{
    wchar_t buf[16];
    // Always eight uppercase zero-padded digits after 0x: 5 gives 0x00000005.
    swprintf(buf, 16, L"0x%08lX", value);
    return buf;
}

} // namespace IpcLog
