#pragma once
// The drag outs the module itself has asked its drop window to run. Each is queued under
// a random token, which is all the posted window message carries; the window runs a drag
// out only for a token it finds here, so a message that another process posts (with any
// value at all) is refused without being read or freed.
//
// Threads: Add on the IPC delivery thread, Take on the UI thread; one lock guards the queue.
#include <windows.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class DragOutQueue {
public:
    struct Entry {
        bool textKind = false;
        LPARAM token = 0;
        // The text kind's NUL-terminated text; null for the file kind.
        std::unique_ptr<wchar_t[]> text;
    };

    // Far more than ever wait at once; past it the oldest entry is dropped.
    static constexpr std::size_t MaxEntries = 16;

    // Queues a drag out and gives its token (never 0); 0 when no token could be made.
    LPARAM Add(bool textKind, std::unique_ptr<wchar_t[]> text);
    // Takes the entry of `token` if it was queued for this kind; nothing otherwise.
    std::optional<Entry> Take(bool textKind, LPARAM token);
    std::size_t Size();

private:
    std::mutex lock;
    std::deque<Entry> entries;
};
