// The DLL's C entry set. No C++ exception may cross into a host that may not even be C++:
// each entry catches everything, logs it and reports BASICDRAG_E_INTERNAL.
#include "BasicDragController.h"

#include "controller/ControllerImpl.h"
#include "platform/Log.h"

#include <exception>
#include <new>

namespace {

// Runs the operation and passes its own return code through unchanged. An exception escaping it
// becomes one error log line under the entry's name plus BASICDRAG_E_INTERNAL, so nothing unwinds
// into the host.
template <typename Operation>
int Guarded(const char* function, Operation&& operation)
{
    try {
        return operation();
    } catch (const std::exception& error) {
        ModuleLog::WritePlain(ModuleLog::Error, function, "unexpected failure: ", error.what());
    } catch (...) {
        ModuleLog::WritePlain(ModuleLog::Error, function, "unexpected failure");
    }
    return BASICDRAG_E_INTERNAL;
}

} // namespace

extern "C" {

BASICDRAG_API BasicDragInstance* BASICDRAG_CALL BasicDrag_Create(int clientId, int isPad)
{
    // Starts null so the host gets null, not an unset pointer, whether the allocation fails or the
    // constructor throws.
    BasicDragInstance* instance = nullptr;
    Guarded("BasicDrag_Create", [&] {
        // With nothrow, a failed allocation yields null instead of throwing; an exception from the
        // constructor still reaches Guarded.
        instance = new (std::nothrow) BasicDragInstance(clientId, isPad);
        return BASICDRAG_OK;
    });
    return instance;
}

BASICDRAG_API int BASICDRAG_CALL BasicDrag_Initialize(BasicDragInstance* instance)
{
    // Checked outside Guarded so a null instance is reported as an invalid argument rather than as
    // an internal failure.
    if (instance == nullptr) {
        return BASICDRAG_E_INVALID_ARGUMENT;
    }
    return Guarded("BasicDrag_Initialize", [&] { return instance->Initialize(); });
}

BASICDRAG_API int BASICDRAG_CALL BasicDrag_Start(BasicDragInstance* instance)
{
    if (instance == nullptr) {
        return BASICDRAG_E_INVALID_ARGUMENT;
    }
    return Guarded("BasicDrag_Start", [&] { return instance->Start(); });
}

BASICDRAG_API int BASICDRAG_CALL BasicDrag_Stop(BasicDragInstance* instance)
{
    if (instance == nullptr) {
        return BASICDRAG_E_INVALID_ARGUMENT;
    }
    return Guarded("BasicDrag_Stop", [&] { return instance->Stop(); });
}

BASICDRAG_API void BASICDRAG_CALL BasicDrag_Destroy(BasicDragInstance* instance)
{
    // Guarded's code is dropped because Destroy returns nothing. Deleting a null instance does
    // nothing.
    Guarded("BasicDrag_Destroy", [&] {
        delete instance;
        return BASICDRAG_OK;
    });
}

} // extern "C"
