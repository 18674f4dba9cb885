#include "platform/Log.h"

namespace ModuleLog {

void Emit(int level, std::wostringstream& line)
{
    std::wstringstream stream;
    stream << line.str();
    QxLogger::GetInstance()->Log(level, stream);
}

} // namespace ModuleLog
