#pragma once
// The data object of every drag out onto the PC: stores whatever format and medium pairs are
// set on it (the module's text or file list, the marker format, and anything a drop target
// or the shell's drag helper sets during the drag) and serves copies of them.
//
// Lifetime: created with one reference, destroyed when the last Release brings the count to
// zero, so a target that still holds it after DoDragDrop keeps a valid object. Stored media
// are released when it is destroyed.
// Threads: used on the UI thread that runs the drag; only the count is atomic.
#include <windows.h>
#include <ole2.h>

#include "platform/Scoped.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QxExScreenDataObject final : public IDataObject {
public:
    QxExScreenDataObject();
    QxExScreenDataObject(const QxExScreenDataObject&) = delete;
    QxExScreenDataObject& operator=(const QxExScreenDataObject&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDataObject
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** enumerator) override;

    // `byteCount` bytes of `source` in fixed global memory. On true `out` owns the block.
    static bool CopyTextToHGlobal(HGLOBAL* out, const void* source, size_t byteCount);
    // A DROPFILES block (wide paths, each NUL-terminated, one more NUL at the end) in
    // moveable global memory. On true `out` owns the block; on false it is null.
    static bool CopyFileNameToHGlobal(HGLOBAL* out, const std::vector<std::wstring>& paths);

private:
    struct Entry {
        std::unique_ptr<FORMATETC> format;
        UniqueStgMedium medium;
    };

    ~QxExScreenDataObject();

    std::atomic<ULONG> refCount{1};
    // Newest first.
    std::vector<Entry> entries;
};
