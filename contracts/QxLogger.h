#pragma once
// The suite's logger. Thread-safe; Log returns once the line is written.
// Lines go to a size-limited file under the user's local application data folder
// (one rotation) and to the debugger output. Tests attach a sink to read them.
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

class QxLogger {
public:
    enum Level { Info = 3, Error = 4 };
    using Sink = std::function<void(int level, const std::wstring& line)>;

    static QxLogger* GetInstance();

    // The stream's text, with time, level and thread id prepended.
    void Log(int level, const std::wstringstream& stream);
    void Log(int level, const std::wstring& text);

    // Sinks see the message as composed by the caller (without time and thread).
    int AddSink(Sink sink);
    void RemoveSink(int id);

    // Log file path; empty disables the file. Default: %LOCALAPPDATA%\QxSuite\Logs\BasicDrag.log
    void SetLogFile(const std::wstring& path, unsigned long long maxBytes = 4ull << 20);
    std::wstring GetLogFile() const;

private:
    QxLogger();
    struct State;
    State* state;
};
