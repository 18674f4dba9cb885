/*
 * Registers a sink with the QxLogger singleton for the object's lifetime and keeps each line with
 * its level. The sink and every query take the same mutex, so lines may arrive on other threads
 * while a test asks whether a line was logged (exact or partial) or how often.
 */
#pragma once
// Collects the module's log lines while it lives.
#include "QxLogger.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture()
    {
        // The sink holds this, so it must be removed before the object dies, which the destructor
        // does with the id AddSink returned.
        id = QxLogger::GetInstance()->AddSink([this](int level, const std::wstring& line) {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back({level, line});
        });
    }
    ~LogCapture() { QxLogger::GetInstance()->RemoveSink(id); }

    bool Has(int level, const std::wstring& line) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const Entry& e) { return e.level == level && e.line == line; });
    }
    bool Contains(const std::wstring& part) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const Entry& e) { return e.line.find(part) != std::wstring::npos; });
    }

    // Lines of `level` that contain `part`.
    size_t Count(int level, const std::wstring& part) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const Entry& e) {
            return e.level == level && e.line.find(part) != std::wstring::npos;
        }));
    }

    std::vector<std::wstring> LinesContaining(const std::wstring& part) const
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::wstring> found;
        for (const Entry& e : lines) {
            // Matches anywhere in the line, whatever its level; an empty part matches every line.
            if (e.line.find(part) != std::wstring::npos) {
                found.push_back(e.line);
            }
        }
        return found;
    }

private:
    struct Entry {
        int level;
        std::wstring line;
    };
    int id = 0;
    // Mutable so the const queries can lock it.
    mutable std::mutex lock;
    std::vector<Entry> lines;
};
