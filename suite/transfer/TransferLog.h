#pragma once
// Log lines of the transfer engine: "[Screnix][<tag>]<message>(<function>)".
// Never pass keys, vectors or file contents here.
#include <string>

namespace TransferModule {

enum LogLevel { LogInfo = 3, LogError = 4 };

void TransferLog(int level, const wchar_t* tag, const std::wstring& message, const wchar_t* function);

} // namespace TransferModule
