#pragma once
// The module's short workers (the release worker, icon placement, progress senders) start
// here instead of as detached threads. Each stays joinable until the controller's Stop joins
// it, so no thread runs the module's code once a host may unload the DLL: a thread that
// returns into an unloaded module crashes its host.
//
// Threads: Start and JoinAll may be called from any thread. A worker never calls JoinAll
// (it would skip itself); workers that finished are joined by the next Start.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ModuleThreads {

// Throws what std::thread throws when no thread can be made; then nothing was started.
void StartFunction(std::function<void()> work);

// Starts `work` on a thread of its own. `work` may be move-only.
template <typename Work>
void Start(Work&& work)
{
    auto held = std::make_shared<std::decay_t<Work>>(std::forward<Work>(work));
    StartFunction([held] { (*held)(); });
}

// Runs `callback(context)` once on the system's thread pool, for work that must not wait for
// a thread of its own; JoinAll waits for it to return as for a worker. False (nothing runs)
// when the pool refuses.
bool SubmitToPool(void (*callback)(void* context), void* context);

// Joins every worker started so far, and those they start meanwhile. Returns how many.
std::size_t JoinAll();

// Workers started and not yet joined.
std::size_t Unjoined();

} // namespace ModuleThreads
