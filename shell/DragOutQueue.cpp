/*
 * Implements the token queue: Add draws a random token under the lock and, if needed, evicts the
 * oldest entry to make room, while Take returns an entry only when both its token and its kind
 * match, removing it in the same step.
 */
#include "shell/DragOutQueue.h"

#include <bcrypt.h>

#include <algorithm>

namespace {

// Tokens are unguessable, so a foreign process cannot even replay one of ours by chance.
LPARAM NewToken()
{
    // Zero doubles as the failure value, because Add treats a token of 0 as "no token".
    LPARAM token = 0;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&token), sizeof(token),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return 0;
    }
    return token;
}

} // namespace

LPARAM DragOutQueue::Add(bool textKind, std::unique_ptr<wchar_t[]> text)
{
    std::lock_guard<std::mutex> guard(lock);
    LPARAM token = 0;
    // Up to four draws are made. A failed draw (0) or a token already queued counts as a miss and
    // clears the token for the next try.
    for (int attempt = 0; attempt < 4 && token == 0; ++attempt) {
        token = NewToken();
        const bool taken = std::any_of(entries.begin(), entries.end(), [token](const Entry& e) { return e.token == token; });
        if (taken) {
            token = 0;
        }
    }
    if (token == 0) {
        return 0;
    }
    // Eviction happens only once a token has been found, so a failed Add never drops a waiting
    // entry. The dropped entry's text is freed with it.
    if (entries.size() >= MaxEntries) {
        entries.pop_front();
    }
    Entry entry;
    entry.textKind = textKind;
    entry.token = token;
    entry.text = std::move(text);
    entries.push_back(std::move(entry));
    return token;
}

std::optional<DragOutQueue::Entry> DragOutQueue::Take(bool textKind, LPARAM token)
{
    std::lock_guard<std::mutex> guard(lock);
    // Add never hands out 0, so a message carrying 0 is refused without searching.
    if (token == 0) {
        return std::nullopt;
    }
    // The kind must match as well. A text token arriving in a file-kind message finds nothing, and
    // its entry stays queued.
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.token == token && e.textKind == textKind; });
    if (it == entries.end()) {
        return std::nullopt;
    }
    Entry entry = std::move(*it);
    entries.erase(it);
    return entry;
}

std::size_t DragOutQueue::Size()
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.size();
}
