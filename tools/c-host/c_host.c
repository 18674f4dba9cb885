/*
 * A host written in C: loads BasicDrag.dll by name, runs one instance on this thread's
 * message loop, stops it, destroys it and unloads the DLL, then keeps pumping for a while
 * so that a message or thread of the module still running after the unload would show (as
 * a crash).
 *   c-host.exe <clientId> <isPad> [--linger-ms N] [--mta] [--exit-event-after-unload]
 *   e.g. c-host.exe 112 1
 * --mta: the UI thread joins the multithreaded apartment first, as a host using WinRT may;
 *        Initialize must then fail, and the host stops, destroys and unloads at once.
 * --exit-event-after-unload: once the DLL is unloaded, set the screen process's exit event
 *        (as the screen process does when it ends) and keep pumping.
 * Exit code 0 when every step succeeded, 1 when one failed, 2 for a bad command line.
 */
#include "BasicDragController.h"

#include <windows.h>
#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static int ParseInt(const wchar_t* text, int* value)
{
    wchar_t* end = NULL;
    long parsed;
    if (text == NULL || *text == L'\0') {
        return 0;
    }
    parsed = wcstol(text, &end, 10);
    if (end == NULL || *end != L'\0') {
        return 0;
    }
    *value = (int)parsed;
    return 1;
}

/* GetProcAddress returns a generic function pointer; going through void (*)(void) is the
   conversion C compilers accept without a warning. */
typedef void (*AnyFunction)(void);

static AnyFunction Entry(HMODULE module, const char* name)
{
    AnyFunction function = (AnyFunction)GetProcAddress(module, name);
    if (function == NULL) {
        printf("c-host: BasicDrag.dll has no entry %s (error %lu)\n", name, GetLastError());
    }
    return function;
}

/* The DLL from this program's own folder, never from the search path. */
static HMODULE LoadBasicDrag(void)
{
    wchar_t path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    wchar_t* slash;
    if (length == 0 || length >= MAX_PATH) {
        return NULL;
    }
    slash = wcsrchr(path, L'\\');
    if (slash == NULL) {
        return NULL;
    }
    wcscpy_s(slash + 1, (size_t)(path + MAX_PATH + 32 - (slash + 1)), L"BasicDrag.dll");
    return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

static BOOL CALLBACK CountWindow(HWND window, LPARAM count)
{
    (void)window;
    ++*(int*)count;
    return TRUE;
}

/* Windows of this thread, message-only ones included: a window whose procedure lay in the
   unloaded DLL would crash the first message sent to it. */
static int ThreadWindows(void)
{
    int count = 0;
    HWND child = NULL;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, (LPARAM)&count);
    while ((child = FindWindowExW(HWND_MESSAGE, child, NULL, NULL)) != NULL) {
        DWORD process = 0;
        if (GetWindowThreadProcessId(child, &process) == GetCurrentThreadId()) {
            ++count;
        }
    }
    return count;
}

static void Pump(DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    MSG msg;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) {
            return;
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, (DWORD)(end - now), QS_ALLINPUT);
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

int wmain(int argc, wchar_t** argv)
{
    int clientId = 0;
    int isPad = 0;
    int linger = 500;
    int failed = 0;
    int status;
    int before;
    int left;
    HMODULE module;
    BasicDrag_CreateFn create;
    BasicDrag_InitializeFn initialize;
    BasicDrag_StartFn start;
    BasicDrag_StopFn stop;
    BasicDrag_DestroyFn destroy;
    BasicDragInstance* instance;
    MSG msg;

    int argument;
    int mta = 0;
    int exitEventAfterUnload = 0;
    int usage = argc < 3 || !ParseInt(argv[1], &clientId) || !ParseInt(argv[2], &isPad);
    for (argument = 3; !usage && argument < argc; ++argument) {
        if (wcscmp(argv[argument], L"--linger-ms") == 0 && argument + 1 < argc) {
            usage = !ParseInt(argv[++argument], &linger) || linger < 0;
        } else if (wcscmp(argv[argument], L"--mta") == 0) {
            mta = 1;
        } else if (wcscmp(argv[argument], L"--exit-event-after-unload") == 0) {
            exitEventAfterUnload = 1;
        } else {
            usage = 1;
        }
    }
    if (usage) {
        fprintf(stderr, "usage: c-host.exe <clientId> <isPad> [--linger-ms N] [--mta] [--exit-event-after-unload]\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    if (mta && CoInitializeEx(NULL, COINIT_MULTITHREADED) != S_OK) {
        printf("c-host: cannot join the multithreaded apartment\n");
        return 1;
    }

    before = ThreadWindows();
    module = LoadBasicDrag();
    if (module == NULL) {
        printf("c-host: cannot load BasicDrag.dll (error %lu)\n", GetLastError());
        return 1;
    }
    create = (BasicDrag_CreateFn)Entry(module, "BasicDrag_Create");
    initialize = (BasicDrag_InitializeFn)Entry(module, "BasicDrag_Initialize");
    start = (BasicDrag_StartFn)Entry(module, "BasicDrag_Start");
    stop = (BasicDrag_StopFn)Entry(module, "BasicDrag_Stop");
    destroy = (BasicDrag_DestroyFn)Entry(module, "BasicDrag_Destroy");
    if (create == NULL || initialize == NULL || start == NULL || stop == NULL || destroy == NULL) {
        FreeLibrary(module);
        return 1;
    }
    printf("c-host: BasicDrag.dll loaded\n");

    /* The message queue must exist before anything can post WM_QUIT to this thread. */
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);

    instance = create(clientId, isPad);
    if (instance == NULL) {
        printf("c-host: no instance\n");
        FreeLibrary(module);
        return 1;
    }
    status = initialize(instance);
    failed |= status != BASICDRAG_OK;
    printf("c-host: initialize %d\n", status);
    if (status == BASICDRAG_OK) {
        status = start(instance);
        failed |= status != BASICDRAG_OK;
        printf("c-host: controller %d (%s) started, status %d\n", clientId, isPad != 0 ? "tablet" : "phone", status);

        while (GetMessageW(&msg, NULL, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        printf("c-host: message loop ended\n");
    }

    status = stop(instance);
    failed |= status != BASICDRAG_OK;
    printf("c-host: stop %d\n", status);
    destroy(instance);
    printf("c-host: destroyed\n");
    if (!FreeLibrary(module)) {
        printf("c-host: FreeLibrary failed (error %lu)\n", GetLastError());
        return 1;
    }
    /* Reported, not failed: the module does not yet take its windows down with the last
       instance, and a message to one of them would now crash this process. */
    left = ThreadWindows() - before;
    printf("c-host: BasicDrag.dll unloaded, %d window(s) of the module left\n", left);
    if (exitEventAfterUnload) {
        /* A watcher of the module still waiting would wake in unloaded code now. */
        HANDLE exitEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Global\\QxExScreen.exe");
        if (exitEvent == NULL) {
            exitEvent = CreateEventW(NULL, TRUE, FALSE, L"Global\\QxExScreen.exe");
        }
        if (exitEvent == NULL || !SetEvent(exitEvent)) {
            printf("c-host: cannot set the exit event (error %lu)\n", GetLastError());
            failed = 1;
        } else {
            printf("c-host: exit event set\n");
        }
        Pump((DWORD)linger);
        if (exitEvent != NULL) {
            CloseHandle(exitEvent);
        }
    } else {
        Pump((DWORD)linger);
    }
    if (mta) {
        CoUninitialize();
    }
    printf("c-host: exit %d\n", failed);
    return failed;
}
