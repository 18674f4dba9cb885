/*
 * Test double for a drag source's IDataObject, built on the test's stack. Tests register byte
 * blocks per clipboard format through the Offer helpers, and each GetData hands back a fresh
 * HGLOBAL copy of the first matching block. Counters record AddRef and Release calls, reads and
 * queries, so a test can check that the receiver gave back everything it took. With
 * sourceKeepsMemory set, each copy stays owned by this object until destruction, and only the
 * keeper's reference goes to the receiver.
 */
#pragma once
// A dragged data object that offers the formats a test gives it, as global memory, and
// counts the references taken on it. Optionally its media stay owned by the source (a
// release interface in the medium), as many real sources do.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include "support/MediumHelpers.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

class FakeDataObject : public IDataObject {
public:
    // Frees only the copies handed out with the keeper; copies given without it belong to whoever
    // called GetData.
    ~FakeDataObject()
    {
        for (HGLOBAL memory : kept) {
            GlobalFree(memory);
        }
    }

    void Offer(CLIPFORMAT format, std::string bytes) { offers.push_back({format, std::move(bytes)}); }
    void OfferText(const std::wstring& text)
    {
        // The size includes the terminator: L"hello" becomes (5 + 1) * 2 = 12 bytes.
        Offer(CF_UNICODETEXT, std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t)));
    }
    void OfferAnsi(const std::string& text) { Offer(CF_TEXT, text + '\0'); }
    void OfferFiles(const std::vector<std::wstring>& paths)
    {
        DROPFILES header{};
        // pFiles is the offset of the name list from the block start; setting it to the header
        // size places the list right after the 20-byte header.
        header.pFiles = sizeof(DROPFILES);
        header.fWide = TRUE;
        std::wstring list;
        for (const std::wstring& path : paths) {
            list += path;
            list += L'\0';
        }
        // A second NUL closes the list. For {L"C:\\d"} the list is 4 characters plus 2 NULs, 12
        // bytes, so the block holds 32 bytes.
        list += L'\0';
        std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
        bytes.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(wchar_t));
        Offer(CF_HDROP, bytes);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        // Only IUnknown and IDataObject are answered; every other interface gets E_NOINTERFACE and
        // a null pointer.
        if (riid == IID_IUnknown || riid == IID_IDataObject) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        // AddRef and Release are counted apart from refs, so tests can compare the number of calls
        // as well as the net count.
        ++addRefs;
        return static_cast<ULONG>(++refs);
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ++releases;
        return static_cast<ULONG>(--refs); // lives on the test's stack
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        // The read is counted before any check, so failing or throwing calls also show up in
        // reads.
        ++reads;
        if (throwOnRead) {
            // Stands for a fault in the module's own reading code, below the drop target.
            throw std::runtime_error("read failed");
        }
        if (format == nullptr || medium == nullptr) {
            return E_INVALIDARG;
        }
        const Entry* entry = Find(format->cfFormat);
        // The format must be offered, and the request must accept global memory, which is the only
        // medium this object gives.
        if (entry == nullptr || (format->tymed & TYMED_HGLOBAL) == 0) {
            return DV_E_FORMATETC;
        }
        // Each call allocates a new copy, so two reads of one format return two separate handles.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, entry->bytes.size());
        if (memory == nullptr) {
            return E_OUTOFMEMORY;
        }
        void* data = GlobalLock(memory);
        memcpy(data, entry->bytes.data(), entry->bytes.size());
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        if (sourceKeepsMemory) {
            kept.push_back(memory);
            // The keeper gets one AddRef for each medium handed out; the receiver's
            // ReleaseStgMedium calls Release on it instead of freeing the memory, which keeps the
            // keeper's two counts level.
            keeper.AddRef();
            medium->pUnkForRelease = &keeper;
        } else {
            medium->pUnkForRelease = nullptr;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override
    {
        ++queries;
        if (format == nullptr) {
            return E_INVALIDARG;
        }
        // Same test as GetData, but without reading or allocating; it counts in queries, not
        // reads.
        return Find(format->cfFormat) != nullptr && (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        if (out != nullptr) {
            // The output's target device is cleared before returning E_NOTIMPL.
            out->ptd = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    // Starts at 1 for the test's own reference, so a balanced drag ends back at 1.
    std::atomic<long> refs{1};
    std::atomic<long> addRefs{0};
    std::atomic<long> releases{0};
    int reads = 0;
    int queries = 0;
    bool throwOnRead = false;
    bool sourceKeepsMemory = false;
    // Given as pUnkForRelease for kept media; tests compare its addRefs with its releases.
    CountingUnknown keeper;

private:
    struct Entry {
        CLIPFORMAT format;
        std::string bytes;
    };
    // The first entry with the format wins, so a format offered twice keeps returning its first
    // block.
    const Entry* Find(CLIPFORMAT format) const
    {
        for (const Entry& entry : offers) {
            if (entry.format == format) {
                return &entry;
            }
        }
        return nullptr;
    }
    std::vector<Entry> offers;
    // Handles owned here until the destructor frees them.
    std::vector<HGLOBAL> kept;
};
