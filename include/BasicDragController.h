/*
 * BasicDrag.dll: the drag-and-drop module.
 *
 * The DLL exports a small C entry set, so that a host built with any compiler, or written
 * in C, can load it: nothing a host calls carries a compiler's C++ name mangling. For C++
 * callers this header keeps Ordo::Exp::BasicDragController as an inline wrapper over the
 * entry set.
 *
 * Life cycle: the host creates one instance per peer (isPad 0: phone, otherwise tablet),
 * calls Initialize on its UI thread (the thread that runs its message loop; it must be or
 * become a single-threaded apartment), then Start, and Stop at the end, then destroys the
 * instance. From Start on the module is driven by IPC messages; the message loop of the
 * thread that called Initialize ends (WM_QUIT) after a failed start-up heartbeat, on the
 * process-exit message, or when the screen process signals its exit event. Stop joins every
 * thread of the module, so the host may FreeLibrary the DLL after Stop and Destroy.
 *
 * Loading by name: every entry point has a function-pointer type below, for GetProcAddress.
 */
#ifndef BASICDRAG_CONTROLLER_H
#define BASICDRAG_CONTROLLER_H

#if defined(BASICDRAG_EXPORTS)
#define BASICDRAG_API __declspec(dllexport)
#else
#define BASICDRAG_API __declspec(dllimport)
#endif
#define BASICDRAG_CALL __cdecl

#ifdef __cplusplus
extern "C" {
#endif

/* One module instance; its layout is the DLL's own. */
typedef struct BasicDragInstance BasicDragInstance;

/* Status of Initialize, Start and Stop. */
#define BASICDRAG_OK 0
/* The instance was null. */
#define BASICDRAG_E_INVALID_ARGUMENT 1
/* Something failed inside the module that it did not expect; it was logged. */
#define BASICDRAG_E_INTERNAL 2
/* Initialize: OleInitialize failed on the calling thread, which is then no single-threaded
   apartment (it joined the multithreaded one: RPC_E_CHANGED_MODE); logged. The instance does
   nothing; Start returns the same, Stop and Destroy work. */
#define BASICDRAG_E_APARTMENT 3

/* Null only when the instance cannot be allocated. clientId is the IPC module number the
   instance registers; isPad 0 means a phone peer, any other value a tablet. */
BASICDRAG_API BasicDragInstance* BASICDRAG_CALL BasicDrag_Create(int clientId, int isPad);
BASICDRAG_API int BASICDRAG_CALL BasicDrag_Initialize(BasicDragInstance* instance);
BASICDRAG_API int BASICDRAG_CALL BasicDrag_Start(BasicDragInstance* instance);
BASICDRAG_API int BASICDRAG_CALL BasicDrag_Stop(BasicDragInstance* instance);
/* Null is allowed. */
BASICDRAG_API void BASICDRAG_CALL BasicDrag_Destroy(BasicDragInstance* instance);

typedef BasicDragInstance*(BASICDRAG_CALL* BasicDrag_CreateFn)(int clientId, int isPad);
typedef int(BASICDRAG_CALL* BasicDrag_InitializeFn)(BasicDragInstance* instance);
typedef int(BASICDRAG_CALL* BasicDrag_StartFn)(BasicDragInstance* instance);
typedef int(BASICDRAG_CALL* BasicDrag_StopFn)(BasicDragInstance* instance);
typedef void(BASICDRAG_CALL* BasicDrag_DestroyFn)(BasicDragInstance* instance);

#ifdef __cplusplus
} /* extern "C" */

namespace Ordo {
namespace Exp {

// Compiled into the caller: it only forwards to the C entry set, so it works with whatever
// compiler built the caller.
class BasicDragController {
public:
    enum Status : int { Ok = BASICDRAG_OK, Apartment = BASICDRAG_E_APARTMENT };

    BasicDragController(int clientId, int isPad) : instance(BasicDrag_Create(clientId, isPad)) {}
    ~BasicDragController() { BasicDrag_Destroy(instance); }
    BasicDragController(const BasicDragController&) = delete;
    BasicDragController& operator=(const BasicDragController&) = delete;

    Status Initialize() { return static_cast<Status>(BasicDrag_Initialize(instance)); }
    Status Start() { return static_cast<Status>(BasicDrag_Start(instance)); }
    Status Stop() { return static_cast<Status>(BasicDrag_Stop(instance)); }

    // The module's private implementation; defined inside the DLL only.
    class Impl;

private:
    BasicDragInstance* instance;
};

} // namespace Exp
} // namespace Ordo
#endif /* __cplusplus */

#endif /* BASICDRAG_CONTROLLER_H */
