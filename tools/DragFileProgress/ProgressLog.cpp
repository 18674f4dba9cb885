#include "ProgressLog.h"

#include "QxLogger.h"

#include <sstream>

namespace ProgressLog {

void UseOwnFile()
{
    QxLogger* logger = QxLogger::GetInstance();
    const std::wstring current = logger->GetLogFile();
    const size_t slash = current.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return;
    }
    // The module and this program run at once; one file each keeps their rotations apart.
    logger->SetLogFile(current.substr(0, slash + 1) + L"DragFileProgress.log");
}

void Write(Level level, const char* function, const std::wstring& message)
{
    std::wstringstream line;
    line << L"[Screnix][DragFileProgress]" << message << L'(';
    for (const char* p = function; p != nullptr && *p != '\0'; ++p) {
        line << static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
    line << L')';
    QxLogger::GetInstance()->Log(level, line);
}

} // namespace ProgressLog
