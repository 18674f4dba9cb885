#pragma once
// Reads one dragged IDataObject: whether a clipboard format is offered, and a copy of a
// format's data in global memory that the caller owns.
//
// Lives inside one drop-target callback on the UI thread: attached at its start, detached
// before it returns. Holds one reference to the data object while attached.
#include <windows.h>
#include <ole2.h>
#include <wrl/client.h>

// Owns global memory freed with GlobalFree.
class UniqueHGlobal {
public:
    UniqueHGlobal() = default;
    explicit UniqueHGlobal(HGLOBAL memory) : memory(memory) {}
    ~UniqueHGlobal() { Reset(); }
    UniqueHGlobal(const UniqueHGlobal&) = delete;
    UniqueHGlobal& operator=(const UniqueHGlobal&) = delete;
    UniqueHGlobal(UniqueHGlobal&& other) noexcept : memory(other.Release()) {}
    UniqueHGlobal& operator=(UniqueHGlobal&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    HGLOBAL Get() const { return memory; }
    explicit operator bool() const { return memory != nullptr; }
    HGLOBAL Release()
    {
        HGLOBAL m = memory;
        memory = nullptr;
        return m;
    }
    void Reset(HGLOBAL value = nullptr)
    {
        if (memory) {
            GlobalFree(memory);
        }
        memory = value;
    }

private:
    HGLOBAL memory = nullptr;
};

// Keeps global memory locked for the guard's scope.
class GlobalLockGuard {
public:
    explicit GlobalLockGuard(HGLOBAL memory) : memory(memory), data(memory ? GlobalLock(memory) : nullptr) {}
    ~GlobalLockGuard()
    {
        if (data) {
            GlobalUnlock(memory);
        }
    }
    GlobalLockGuard(const GlobalLockGuard&) = delete;
    GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
    void* Get() const { return data; }
    // Bytes of the locked block (0 when not locked).
    SIZE_T Size() const { return data ? GlobalSize(memory) : 0; }

private:
    HGLOBAL memory;
    void* data;
};

class DataObjectWrapper {
public:
    DataObjectWrapper() = default;
    ~DataObjectWrapper() = default;
    DataObjectWrapper(const DataObjectWrapper&) = delete;
    DataObjectWrapper& operator=(const DataObjectWrapper&) = delete;

    // Takes a reference to `dataObject`, given back when the wrapper is detached or
    // destroyed, so a reader that returns early cannot leak it.
    void Attach(IDataObject* dataObject);
    // Gives the pointer back and drops the wrapper's reference (the caller's stays).
    IDataObject* Detach();
    IDataObject* Get() const { return dataObject.Get(); }

    bool IsDataAvailable(CLIPFORMAT format) const;
    // A copy of `format` in global memory (null when not offered or not in memory).
    // `tymeds` are the media asked for and accepted: global memory or a metafile picture
    // unless the caller narrows it (a file list is taken in global memory only).
    UniqueHGlobal GetGlobalData(CLIPFORMAT format, DWORD tymeds = TYMED_HGLOBAL | TYMED_MFPICT) const;

private:
    Microsoft::WRL::ComPtr<IDataObject> dataObject;
};
