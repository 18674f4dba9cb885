/*
 * Implements an in-process IDataObject that keeps a newest-first list of format and medium pairs
 * and serves copies of them. SetData either takes over the caller's medium or stores a CopyMedium
 * copy of it. GetData hands back a fresh CopyMedium copy of the first matching entry, so the
 * stored medium always stays with the object. QueryGetData only reports whether a matching entry
 * exists, and EnumFormatEtc lists a fixed pair of formats whatever is stored. The data methods run
 * their bodies through EntryBarrier::Com, and the object deletes itself when Release brings the
 * count to zero.
 */
#include "shell/QxExScreenDataObject.h"

#include "platform/EntryBarrier.h"
#include "platform/Log.h"

#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <new>

namespace {

constexpr const char* kTag = "Dragdrop";

// Copies `source` into `target` (which the caller then owns). Handles are duplicated, so the
// copy frees its own handle and carries no release interface; shared interfaces (stream,
// storage) take one reference each, together with the source's release interface.
HRESULT CopyMedium(CLIPFORMAT format, const STGMEDIUM& source, STGMEDIUM& target)
{
    // The copy is built here and assigned to target only at the end, so a failed copy leaves
    // target as it was. Each failing branch returns before anything has been allocated.
    STGMEDIUM copy{};
    copy.tymed = source.tymed;
    // Set for media whose storage is a reference-counted interface, or that have no storage at
    // all; only these keep the source's pUnkForRelease.
    bool shared = false;
    switch (source.tymed) {
    case TYMED_HGLOBAL:
        if (source.hGlobal != nullptr) {
            // A null source handle is copied as null instead of failing.
            copy.hGlobal = static_cast<HGLOBAL>(OleDuplicateData(source.hGlobal, format, 0));
            if (copy.hGlobal == nullptr) {
                return E_OUTOFMEMORY;
            }
        }
        break;
    case TYMED_GDI:
        if (source.hBitmap != nullptr) {
            copy.hBitmap = static_cast<HBITMAP>(OleDuplicateData(source.hBitmap, format, 0));
            if (copy.hBitmap == nullptr) {
                return E_OUTOFMEMORY;
            }
        }
        break;
    case TYMED_MFPICT:
        if (source.hMetaFilePict != nullptr) {
            copy.hMetaFilePict = static_cast<HMETAFILEPICT>(OleDuplicateData(source.hMetaFilePict, format, 0));
            if (copy.hMetaFilePict == nullptr) {
                return E_OUTOFMEMORY;
            }
        }
        break;
    case TYMED_ENHMF:
        if (source.hEnhMetaFile != nullptr) {
            copy.hEnhMetaFile = static_cast<HENHMETAFILE>(OleDuplicateData(source.hEnhMetaFile, format, 0));
            if (copy.hEnhMetaFile == nullptr) {
                return E_OUTOFMEMORY;
            }
        }
        break;
    case TYMED_FILE:
        // The name is task memory (ReleaseStgMedium frees it with CoTaskMemFree), not a handle.
        if (source.lpszFileName != nullptr) {
            // The count includes the terminator: L"a.txt" gives 6 units, which is 12 bytes.
            const size_t length = wcslen(source.lpszFileName) + 1;
            copy.lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(length * sizeof(wchar_t)));
            if (copy.lpszFileName == nullptr) {
                return E_OUTOFMEMORY;
            }
            wmemcpy(copy.lpszFileName, source.lpszFileName, length);
        }
        break;
    case TYMED_ISTREAM:
        copy.pstm = source.pstm;
        if (copy.pstm != nullptr) {
            copy.pstm->AddRef();
        }
        shared = true;
        break;
    case TYMED_ISTORAGE:
        copy.pstg = source.pstg;
        if (copy.pstg != nullptr) {
            copy.pstg->AddRef();
        }
        shared = true;
        break;
    // Nothing to copy, but the medium is marked shared so that a release interface passed with it
    // still travels with the copy.
    case TYMED_NULL:
        shared = true;
        break;
    // Any other storage type is refused before anything is allocated.
    default:
        return DV_E_TYMED;
    }
    if (shared && source.pUnkForRelease != nullptr) {
        copy.pUnkForRelease = source.pUnkForRelease;
        copy.pUnkForRelease->AddRef();
    }
    target = copy;
    return S_OK;
}

} // namespace

QxExScreenDataObject::QxExScreenDataObject() = default;

QxExScreenDataObject::~QxExScreenDataObject() = default;

// Only IUnknown and IDataObject are answered, and both return the same IDataObject pointer. A
// successful query adds a reference that the caller must release.
HRESULT QxExScreenDataObject::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG QxExScreenDataObject::AddRef() { return ++refCount; }

ULONG QxExScreenDataObject::Release()
{
    // The decremented value is kept in a local because the object may already be deleted by the
    // time it is returned.
    const ULONG count = --refCount;
    if (count == 0) {
        delete this;
    }
    return count;
}

HRESULT QxExScreenDataObject::GetData(FORMATETC* format, STGMEDIUM* medium)
{
    return EntryBarrier::Com(kTag, "QxExScreenDataObject::GetData", [&]() -> HRESULT {
        if (format == nullptr || medium == nullptr) {
            return E_INVALIDARG;
        }
        *medium = STGMEDIUM{};
        // Entries are newest first, so a format that was set more than once is served from its
        // latest SetData.
        for (const Entry& entry : entries) {
            const FORMATETC& stored = *entry.format;
            // Storage types match as bit masks, while aspect and format must be equal. For
            // example, a request for TYMED_HGLOBAL|TYMED_ISTREAM matches a stored TYMED_HGLOBAL.
            if ((stored.tymed & format->tymed) != 0 && stored.dwAspect == format->dwAspect &&
                stored.cfFormat == format->cfFormat) {
                // The caller receives its own copy and releases it; the stored entry is left
                // untouched.
                return CopyMedium(stored.cfFormat, entry.medium.Get(), *medium);
            }
        }
        return DV_E_FORMATETC;
    });
}

HRESULT QxExScreenDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT QxExScreenDataObject::QueryGetData(FORMATETC* format)
{
    return EntryBarrier::Com(kTag, "QxExScreenDataObject::QueryGetData", [&]() -> HRESULT {
        if (format == nullptr) {
            return E_INVALIDARG;
        }
        // Only the content bit of the aspect is checked here, whereas GetData compares the aspect
        // exactly.
        if ((format->dwAspect & DVASPECT_CONTENT) == 0) {
            return DV_E_DVASPECT;
        }
        // The answer reflects the last entry compared. With no entries it is DV_E_TYMED. With a
        // single HDROP/HGLOBAL entry and a request for UNICODETEXT/HGLOBAL, it becomes
        // DV_E_CLIPFORMAT.
        HRESULT verdict = DV_E_TYMED;
        for (const Entry& entry : entries) {
            if ((entry.format->tymed & format->tymed) == 0) {
                verdict = DV_E_TYMED;
                continue;
            }
            if (entry.format->cfFormat == format->cfFormat) {
                return S_OK;
            }
            verdict = DV_E_CLIPFORMAT;
        }
        return verdict;
    });
}

// Only the target-device pointer of the out structure is cleared; no canonical format is offered.
HRESULT QxExScreenDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* canonical)
{
    if (canonical != nullptr) {
        canonical->ptd = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT QxExScreenDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release)
{
    return EntryBarrier::Com(kTag, "QxExScreenDataObject::SetData", [&]() -> HRESULT {
        if (format == nullptr || medium == nullptr) {
            return E_INVALIDARG;
        }
        // The storage type must equal the medium's exactly, not merely overlap it.
        if (format->tymed != medium->tymed) {
            return E_FAIL;
        }
        try {
            // Room first, so that storing the entry cannot fail after the medium is taken.
            entries.reserve(entries.size() + 1);
        } catch (const std::bad_alloc&) {
            ModuleLog::Write(ModuleLog::Error, kTag, "QxExScreenDataObject::SetData",
                             "DRAGDROP - SetData pStgMed is nullptr!");
            return E_FAIL;
        }
        // On every return before the medium is stored, the caller keeps ownership of it, even when
        // release is TRUE.
        Entry entry;
        entry.format.reset(new (std::nothrow) FORMATETC(*format));
        if (!entry.format) {
            ModuleLog::Write(ModuleLog::Error, kTag, "QxExScreenDataObject::SetData", "DRAGDROP - SetData fetc is nullptr!");
            return E_FAIL;
        }
        if (release) {
            // Taken over as it is; the caller no longer releases it.
            entry.medium.Reset(*medium);
        } else {
            // With release FALSE, the caller keeps its medium and the entry holds a separate copy.
            STGMEDIUM copy{};
            const HRESULT copied = CopyMedium(format->cfFormat, *medium, copy);
            if (FAILED(copied)) {
                return copied;
            }
            entry.medium.Reset(copy);
        }
        // Inserting at the front keeps the list newest first. An older entry with the same format
        // stays in the list but is shadowed.
        entries.insert(entries.begin(), std::move(entry));
        return S_OK;
    });
}

HRESULT QxExScreenDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator)
{
    return EntryBarrier::Com(kTag, "QxExScreenDataObject::EnumFormatEtc", [&]() -> HRESULT {
        if (enumerator == nullptr) {
            return E_INVALIDARG;
        }
        *enumerator = nullptr;
        // Only the get direction is enumerated.
        if (direction != DATADIR_GET) {
            return E_NOTIMPL;
        }
        // What a drag out can carry, whatever this one holds.
        FORMATETC formats[2] = {
            {CF_HDROP, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL},
            {CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL},
        };
        return SHCreateStdEnumFmtEtc(2, formats, enumerator);
    });
}

// Advise connections are not supported.
HRESULT QxExScreenDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return E_NOTIMPL; }

HRESULT QxExScreenDataObject::DUnadvise(DWORD) { return E_NOTIMPL; }

HRESULT QxExScreenDataObject::EnumDAdvise(IEnumSTATDATA**) { return E_NOTIMPL; }
