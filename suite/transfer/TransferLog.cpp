/*
 * Builds one log line from the tag, the message and the calling function, then hands it to the
 * process logger's singleton when built with TRANSFER_HAVE_LOGGER, otherwise to the debugger
 * output.
 */
#include "TransferLog.h"

#include <windows.h>

#include <sstream>

#if defined(TRANSFER_HAVE_LOGGER)
#include "QxLogger.h"
#endif

namespace TransferModule {

void TransferLog(int level, const wchar_t* tag, const std::wstring& message, const wchar_t* function)
{
    std::wstringstream line;
    line << L"[Screnix][" << tag << L"]" << message << L"(" << function << L")";
#if defined(TRANSFER_HAVE_LOGGER)
    QxLogger::GetInstance()->Log(level, line);
#else
    (void)level;
    OutputDebugStringW(line.str().c_str());
#endif
}

} // namespace TransferModule
