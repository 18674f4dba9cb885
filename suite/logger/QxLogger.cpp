#include "QxLogger.h"

#include "LogFile.h"

#include <windows.h>

#include <cwchar>
#include <memory>
#include <utility>
#include <vector>

struct QxLogger::State {
    // Guards the file; held only while one line is written.
    mutable std::mutex fileLock;
    QxLog::LogFile file;
    bool configured = false;

    // Guards the sink list and is held while sinks run, so RemoveSink returns only
    // when its sink can no longer be called. Recursive: a sink may itself log.
    std::recursive_mutex sinkLock;
    std::vector<std::pair<int, Sink>> sinks;
    int nextSinkId = 1;
};

namespace {

const wchar_t* LevelName(int level)
{
    switch (level) {
    case QxLogger::Info:
        return L"INFO";
    case QxLogger::Error:
        return L"ERROR";
    default:
        return nullptr;
    }
}

// "2024-05-01 12:34:56.789 INFO  [1234] "
std::wstring LinePrefix(int level)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t levelText[16]{};
    if (const wchar_t* name = LevelName(level)) {
        swprintf(levelText, 16, L"%-5ls", name);
    } else {
        swprintf(levelText, 16, L"L%-4d", level);
    }
    wchar_t prefix[96]{};
    swprintf(prefix, 96, L"%04u-%02u-%02u %02u:%02u:%02u.%03u %ls [%lu] ", now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, levelText,
             static_cast<unsigned long>(GetCurrentThreadId()));
    return prefix;
}

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty() || text.size() > 0x7FFFFFFF) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (count <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), count, nullptr, nullptr);
    return out;
}

} // namespace

QxLogger* QxLogger::GetInstance()
{
    // Never destroyed: objects torn down at process exit may still log.
    // Every line is written straight through, so nothing is lost when the process ends.
    static QxLogger* instance = new QxLogger();
    return instance;
}

QxLogger::QxLogger() : state(new State()) {}

void QxLogger::Log(int level, const std::wstringstream& stream)
{
    try {
        Log(level, stream.str());
    } catch (...) {
        // Logging never throws into its caller.
    }
}

void QxLogger::Log(int level, const std::wstring& text)
{
    try {
        // One line per call: embedded line breaks would split the record.
        std::wstring message = text;
        for (wchar_t& c : message) {
            if (c == L'\r' || c == L'\n') {
                c = L' ';
            }
        }
        const std::wstring line = LinePrefix(level) + message;
        {
            std::lock_guard<std::mutex> guard(state->fileLock);
            if (!state->configured) {
                state->file.Configure(QxLog::DefaultLogPath(), 4ull << 20);
                state->configured = true;
            }
            state->file.Append(ToUtf8(line + L"\r\n"));
        }
        OutputDebugStringW((line + L"\n").c_str());

        std::lock_guard<std::recursive_mutex> guard(state->sinkLock);
        // By index, on a copy: a sink may add or remove sinks, itself included.
        for (size_t i = 0; i < state->sinks.size(); ++i) {
            try {
                const Sink sink = state->sinks[i].second;
                sink(level, text);
            } catch (...) {
                // A failing sink must not stop the others.
            }
        }
    } catch (...) {
        // Out of memory while composing: the line is dropped, the caller goes on.
    }
}

int QxLogger::AddSink(Sink sink)
{
    if (!sink) {
        return 0;
    }
    try {
        std::lock_guard<std::recursive_mutex> guard(state->sinkLock);
        const int id = state->nextSinkId++;
        state->sinks.emplace_back(id, std::move(sink));
        return id;
    } catch (...) {
        return 0;
    }
}

void QxLogger::RemoveSink(int id)
{
    std::lock_guard<std::recursive_mutex> guard(state->sinkLock);
    for (auto it = state->sinks.begin(); it != state->sinks.end(); ++it) {
        if (it->first == id) {
            state->sinks.erase(it);
            return;
        }
    }
}

void QxLogger::SetLogFile(const std::wstring& path, unsigned long long maxBytes)
{
    try {
        std::lock_guard<std::mutex> guard(state->fileLock);
        state->file.Configure(path, maxBytes);
        state->configured = true;
    } catch (...) {
    }
}

std::wstring QxLogger::GetLogFile() const
{
    try {
        std::lock_guard<std::mutex> guard(state->fileLock);
        return state->configured ? state->file.Path() : QxLog::DefaultLogPath();
    } catch (...) {
        return {};
    }
}
