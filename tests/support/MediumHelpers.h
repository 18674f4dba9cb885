#pragma once
// Small builders and readers for the media tests hand to and take from data objects, and a
// counting release interface (the party that keeps a medium alive).
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

class CountingUnknown : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        ++addRefs;
        return static_cast<ULONG>(++refs);
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ++releases;
        return static_cast<ULONG>(--refs); // lives on the test's stack
    }
    std::atomic<long> refs{1};
    std::atomic<long> addRefs{0};
    std::atomic<long> releases{0};
};

inline FORMATETC Format(CLIPFORMAT format, DWORD tymed, DWORD aspect = DVASPECT_CONTENT)
{
    FORMATETC f{};
    f.cfFormat = format;
    f.ptd = nullptr;
    f.dwAspect = aspect;
    f.lindex = -1;
    f.tymed = tymed;
    return f;
}

inline STGMEDIUM GlobalMedium(const std::string& bytes)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (medium.hGlobal != nullptr) {
        void* data = GlobalLock(medium.hGlobal);
        memcpy(data, bytes.data(), bytes.size());
        GlobalUnlock(medium.hGlobal);
    }
    return medium;
}

// A stream medium; the medium holds the only reference to the stream.
inline STGMEDIUM StreamMedium()
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTREAM;
    CreateStreamOnHGlobal(nullptr, TRUE, &medium.pstm);
    return medium;
}

inline std::string GlobalBytes(HGLOBAL memory)
{
    const SIZE_T size = GlobalSize(memory);
    const void* data = GlobalLock(memory);
    if (data == nullptr) {
        return {};
    }
    std::string bytes(static_cast<const char*>(data), size);
    GlobalUnlock(memory);
    return bytes;
}

// The file names an HDROP block lists.
inline std::vector<std::wstring> HDropNames(HGLOBAL block)
{
    std::vector<std::wstring> names;
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    if (header == nullptr) {
        return names;
    }
    const auto* p = reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(header) + header->pFiles);
    while (*p != L'\0') {
        names.emplace_back(p);
        p += names.back().size() + 1;
    }
    GlobalUnlock(block);
    return names;
}

// A new data object, holding the creation's reference. (MinGW's ComPtr::Attach takes
// another reference, unlike the Windows SDK's, so neither form of Attach is used.)
template <typename Object>
Microsoft::WRL::ComPtr<IDataObject> Adopt(Object* created)
{
    Microsoft::WRL::ComPtr<IDataObject> result;
    *result.GetAddressOf() = created;
    return result;
}

// The reference count of `object` as it stands.
inline ULONG RefCountOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}
