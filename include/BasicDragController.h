#pragma once
// Drag-and-drop module entry point.
//
// Life cycle: the host constructs one controller per peer (isPad 0: phone, otherwise
// tablet), calls Initialize on its UI thread (the thread that runs its message loop),
// then Start, and Stop at the end. From Start on the module is driven by IPC messages;
// the host's message loop ends (WM_QUIT) after a failed start-up heartbeat, on the
// process-exit message, or when the screen process signals its exit event.
#include <memory>

#if defined(BASICDRAG_EXPORTS)
#define BASICDRAG_API __declspec(dllexport)
#else
#define BASICDRAG_API __declspec(dllimport)
#endif

namespace Ordo {
namespace Exp {

class BASICDRAG_API BasicDragController {
public:
    enum Status : int { Ok = 0 };

    BasicDragController(int clientId, int isPad);
    ~BasicDragController();
    BasicDragController(const BasicDragController&) = delete;
    BasicDragController& operator=(const BasicDragController&) = delete;

    Status Initialize();
    Status Start();
    Status Stop();

    class Impl;

private:
    Impl* impl;
    int isPad;
};

} // namespace Exp
} // namespace Ordo
