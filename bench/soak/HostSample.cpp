/*
 * Samples a host process. Kernel handles, GDI and USER objects and private bytes come from the
 * host itself, which prints a stats line when a named event for its process id is set; threads and
 * windows are counted from this process. AskHost counts the stats lines already in the host's
 * output before setting the event, so only a newer, complete line is taken as the answer and
 * parsed. SampleHost asks first and counts threads and windows only after an answer. A sample
 * whose ok stays false keeps every count at zero, because the fields are filled only after a
 * successful parse.
 */
#include "HostSample.h"

#include "ProcessCounts.h"

#include <tlhelp32.h>

#include <string>

namespace Soak {

namespace {

// Passed as the LPARAM to both enumeration callbacks: the process to match and the running total.
struct WindowCount {
    DWORD processId;
    DWORD count;
};

// Counts each window without checking its owner, since it is only reached below a top-level window
// already matched to the process.
BOOL CALLBACK CountChild(HWND, LPARAM param)
{
    ++reinterpret_cast<WindowCount*>(param)->count;
    return TRUE;
}

BOOL CALLBACK CountTop(HWND window, LPARAM param)
{
    auto* counting = reinterpret_cast<WindowCount*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == counting->processId) {
        ++counting->count;
        // EnumChildWindows walks all descendants, not just direct children, so nested windows are
        // counted too.
        EnumChildWindows(window, CountChild, param);
    }
    return TRUE;
}

DWORD ThreadsOf(DWORD processId)
{
    // A system-wide thread snapshot, filtered below by owner. A failed snapshot gives 0 threads.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == processId) {
            ++count;
        }
    }
    CloseHandle(snapshot);
    return count;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Overlapping hits count, because the search resumes one character past each hit: "aa" in
    // "aaa" gives 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Asks the host for its own counts and reads its answer line.
bool AskHost(const E2e::ChildProcess& host, HostSample& sample)
{
    const std::string tag = "host: stats ";
    // This is taken before the event is set, so a line printed in answer cannot be among those
    // counted.
    const size_t before = Count(host.Output(), tag);
    const std::wstring name = L"BasicDragHostStats-" + std::to_wstring(host.Id());
    // The event is opened, not created. If no such event exists, the host cannot be asked and the
    // sample fails.
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (event == nullptr) {
        return false;
    }
    SetEvent(event);
    CloseHandle(event);
    // The answer is the first stats line after those seen before, once it is whole (an
    // unbuffered print may arrive in pieces).
    std::string line;
    auto answered = [&] {
        const std::string output = host.Output();
        size_t at = output.find(tag);
        // Skips the first `before` tags: with before at 2, the third tag found is the answer. at
        // becomes npos when there are fewer tags.
        for (size_t seen = 0; at != std::string::npos && seen < before; ++seen) {
            at = output.find(tag, at + 1);
        }
        const size_t end = at == std::string::npos ? std::string::npos : output.find('\n', at);
        // A tag without a newline after it is a line still arriving, so the poll tries again, for
        // up to 15 s in all.
        if (end == std::string::npos) {
            return false;
        }
        line = output.substr(at, end - at);
        return true;
    };
    if (!E2e::PollUntil(answered, 15000)) {
        return false;
    }
    ProcessCounts::Counts counts;
    // A line that does not parse fails the whole sample, and none of its counts are kept.
    if (!ProcessCounts::ParseLine(line, counts)) {
        return false;
    }
    sample.handles = counts.handles;
    sample.gdiObjects = counts.gdiObjects;
    sample.userObjects = counts.userObjects;
    sample.privateBytes = counts.privateBytes;
    return true;
}

} // namespace

HostSample SampleHost(const E2e::ChildProcess& host)
{
    HostSample sample;
    const DWORD processId = host.Id();
    if (host.Handle() == nullptr || host.Exited() || !AskHost(host, sample)) {
        return sample;
    }
    sample.ok = true;
    sample.threads = ThreadsOf(processId);
    WindowCount windows{processId, 0};
    EnumWindows(CountTop, reinterpret_cast<LPARAM>(&windows));
    // Message-only windows are not top-level windows of the desktop.
    HWND messageOnly = nullptr;
    // Message-only windows are listed separately under HWND_MESSAGE, and those owned by the
    // process are added to the count.
    while ((messageOnly = FindWindowExW(HWND_MESSAGE, messageOnly, nullptr, nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(messageOnly, &owner);
        windows.count += owner == processId ? 1 : 0;
    }
    sample.windows = windows.count;
    return sample;
}

} // namespace Soak
