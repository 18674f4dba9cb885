#pragma once
// Scoped owners of the module's Win32 resources: every handle, global memory block, GDI
// object, storage medium and COM initialisation is held by one of these on every path.
//
// Each owner is movable, not copyable; Release hands the resource over and leaves the owner
// empty, Reset closes what it holds and takes the new value. Not thread-safe: one owner is
// used by one thread at a time.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <userenv.h>

#include <utility>

// Owns one resource described by Traits: its type, the value of "none" and how it is closed.
template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() = default;
    explicit UniqueResource(Type value) : value(value) {}
    ~UniqueResource() { Reset(); }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : value(other.Release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }

    Type Get() const { return value; }
    explicit operator bool() const { return Traits::IsValid(value); }
    Type Release() { return std::exchange(value, Traits::None()); }
    void Reset(Type replacement = Traits::None())
    {
        const Type old = std::exchange(value, replacement);
        if (Traits::IsValid(old) && old != replacement) {
            Traits::Close(old);
        }
    }
    // Closes what is held and gives the address for a function that writes a new one.
    Type* Put()
    {
        Reset();
        return &value;
    }

private:
    Type value = Traits::None();
};

namespace ScopedTraits {

// Neither null nor INVALID_HANDLE_VALUE names an open kernel object (the latter is also the
// current-process pseudo handle, which is never closed).
inline bool IsOpenHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Events, threads, processes, tokens, mutexes: "none" is null.
struct Handle {
    using Type = HANDLE;
    static Type None() { return nullptr; }
    static bool IsValid(Type handle) { return IsOpenHandle(handle); }
    static void Close(Type handle) { ::CloseHandle(handle); }
};

// Files and pipes (CreateFileW, CreateNamedPipeW): "none" is INVALID_HANDLE_VALUE.
struct FileHandle {
    using Type = HANDLE;
    static Type None() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type handle) { return IsOpenHandle(handle); }
    static void Close(Type handle) { ::CloseHandle(handle); }
};

// FindFirstFileW searches.
struct FindHandle {
    using Type = HANDLE;
    static Type None() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type handle) { return IsOpenHandle(handle); }
    static void Close(Type handle) { ::FindClose(handle); }
};

struct HGlobal {
    using Type = HGLOBAL;
    static Type None() { return nullptr; }
    static bool IsValid(Type memory) { return memory != nullptr; }
    static void Close(Type memory) { ::GlobalFree(memory); }
};

struct HLocal {
    using Type = HLOCAL;
    static Type None() { return nullptr; }
    static bool IsValid(Type memory) { return memory != nullptr; }
    static void Close(Type memory) { ::LocalFree(memory); }
};

// Bitmaps, brushes, fonts, pens, regions.
struct GdiObject {
    using Type = HGDIOBJ;
    static Type None() { return nullptr; }
    static bool IsValid(Type object) { return object != nullptr; }
    static void Close(Type object) { ::DeleteObject(object); }
};

struct MemoryDc {
    using Type = HDC;
    static Type None() { return nullptr; }
    static bool IsValid(Type dc) { return dc != nullptr; }
    static void Close(Type dc) { ::DeleteDC(dc); }
};

// CreateEnvironmentBlock.
struct EnvironmentBlock {
    using Type = void*;
    static Type None() { return nullptr; }
    static bool IsValid(Type block) { return block != nullptr; }
    static void Close(Type block) { ::DestroyEnvironmentBlock(block); }
};

// AllocateAndInitializeSid.
struct Sid {
    using Type = PSID;
    static Type None() { return nullptr; }
    static bool IsValid(Type sid) { return sid != nullptr; }
    static void Close(Type sid) { ::FreeSid(sid); }
};

struct Library {
    using Type = HMODULE;
    static Type None() { return nullptr; }
    static bool IsValid(Type module) { return module != nullptr; }
    static void Close(Type module) { ::FreeLibrary(module); }
};

} // namespace ScopedTraits

using UniqueHandle = UniqueResource<ScopedTraits::Handle>;
using UniqueFileHandle = UniqueResource<ScopedTraits::FileHandle>;
using UniqueFindHandle = UniqueResource<ScopedTraits::FindHandle>;
using UniqueHGlobal = UniqueResource<ScopedTraits::HGlobal>;
using UniqueHLocal = UniqueResource<ScopedTraits::HLocal>;
using UniqueGdiObject = UniqueResource<ScopedTraits::GdiObject>;
using UniqueMemoryDc = UniqueResource<ScopedTraits::MemoryDc>;
using UniqueEnvironmentBlock = UniqueResource<ScopedTraits::EnvironmentBlock>;
using UniqueSid = UniqueResource<ScopedTraits::Sid>;
using UniqueLibrary = UniqueResource<ScopedTraits::Library>;

// Keeps global memory locked for the guard's scope.
class GlobalLockGuard {
public:
    explicit GlobalLockGuard(HGLOBAL memory) : memory(memory), data(memory ? ::GlobalLock(memory) : nullptr) {}
    ~GlobalLockGuard()
    {
        if (data) {
            ::GlobalUnlock(memory);
        }
    }
    GlobalLockGuard(const GlobalLockGuard&) = delete;
    GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
    void* Get() const { return data; }
    template <typename T>
    T* As() const { return static_cast<T*>(data); }
    // Bytes of the locked block (0 when not locked).
    SIZE_T Size() const { return data ? ::GlobalSize(memory) : 0; }

private:
    HGLOBAL memory;
    void* data;
};

// Owns a storage medium until it is released (ReleaseStgMedium) or handed over. A medium
// is handed over in one visible step: Release() returns it and leaves this one empty.
class UniqueStgMedium {
public:
    UniqueStgMedium() = default;
    // Takes over `medium` as it is; the giver must not release it any more.
    explicit UniqueStgMedium(const STGMEDIUM& medium) : medium(medium) {}
    ~UniqueStgMedium() { Reset(); }
    UniqueStgMedium(const UniqueStgMedium&) = delete;
    UniqueStgMedium& operator=(const UniqueStgMedium&) = delete;
    UniqueStgMedium(UniqueStgMedium&& other) noexcept : medium(other.Release()) {}
    UniqueStgMedium& operator=(UniqueStgMedium&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }

    const STGMEDIUM& Get() const { return medium; }
    // For SetData without handing over (the callee copies) and for reading the handle.
    STGMEDIUM* Ptr() { return &medium; }
    bool IsEmpty() const { return medium.tymed == TYMED_NULL && medium.pUnkForRelease == nullptr; }
    STGMEDIUM Release() { return std::exchange(medium, STGMEDIUM{}); }
    void Reset(const STGMEDIUM& replacement = STGMEDIUM{})
    {
        STGMEDIUM old = std::exchange(medium, replacement);
        if (old.tymed != TYMED_NULL || old.pUnkForRelease != nullptr) {
            ::ReleaseStgMedium(&old);
        }
    }
    // Releases what is held and gives the address for GetData to fill.
    STGMEDIUM* Put()
    {
        Reset();
        return &medium;
    }
    // A medium of global memory that now belongs to this owner.
    void ResetGlobal(HGLOBAL memory)
    {
        STGMEDIUM fresh{};
        fresh.tymed = TYMED_HGLOBAL;
        fresh.hGlobal = memory;
        Reset(fresh);
    }

private:
    STGMEDIUM medium{};
};

// COM on this thread for the scope (CoInitializeEx); undone only when it succeeded.
class ScopedComInit {
public:
    explicit ScopedComInit(DWORD model = COINIT_APARTMENTTHREADED) : result(::CoInitializeEx(nullptr, model)) {}
    ~ScopedComInit()
    {
        if (SUCCEEDED(result)) {
            ::CoUninitialize();
        }
    }
    ScopedComInit(const ScopedComInit&) = delete;
    ScopedComInit& operator=(const ScopedComInit&) = delete;
    bool Succeeded() const { return SUCCEEDED(result); }
    HRESULT Result() const { return result; }

private:
    HRESULT result;
};

// OLE on this thread for the scope (OleInitialize); undone only when it succeeded.
class ScopedOleInit {
public:
    ScopedOleInit() : result(::OleInitialize(nullptr)) {}
    ~ScopedOleInit()
    {
        if (SUCCEEDED(result)) {
            ::OleUninitialize();
        }
    }
    ScopedOleInit(const ScopedOleInit&) = delete;
    ScopedOleInit& operator=(const ScopedOleInit&) = delete;
    bool Succeeded() const { return SUCCEEDED(result); }
    HRESULT Result() const { return result; }

private:
    HRESULT result;
};
