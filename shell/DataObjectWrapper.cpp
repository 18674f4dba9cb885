#include "shell/DataObjectWrapper.h"

#include <cstring>

namespace {

FORMATETC FormatOf(CLIPFORMAT format, DWORD tymed)
{
    FORMATETC etc{};
    etc.cfFormat = format;
    etc.ptd = nullptr;
    etc.dwAspect = DVASPECT_CONTENT;
    etc.lindex = -1;
    etc.tymed = tymed;
    return etc;
}

// Owns a medium handed out by GetData until it is released or taken over.
class StgMediumOwner {
public:
    StgMediumOwner() = default;
    ~StgMediumOwner()
    {
        if (owned) {
            ReleaseStgMedium(&medium);
        }
    }
    StgMediumOwner(const StgMediumOwner&) = delete;
    StgMediumOwner& operator=(const StgMediumOwner&) = delete;
    STGMEDIUM* Out() { return &medium; }
    // Called once GetData has filled the medium.
    void Adopt() { owned = true; }
    const STGMEDIUM& Get() const { return medium; }
    // The memory becomes the caller's; nothing is released here any more.
    HGLOBAL TakeGlobal()
    {
        owned = false;
        HGLOBAL memory = medium.hGlobal;
        medium.hGlobal = nullptr;
        return memory;
    }

private:
    STGMEDIUM medium{};
    bool owned = false;
};

UniqueHGlobal CopyGlobal(HGLOBAL source)
{
    GlobalLockGuard from(source);
    if (from.Get() == nullptr) {
        return UniqueHGlobal();
    }
    const SIZE_T size = from.Size();
    UniqueHGlobal copy(GlobalAlloc(GMEM_MOVEABLE, size));
    if (!copy) {
        return UniqueHGlobal();
    }
    GlobalLockGuard to(copy.Get());
    if (to.Get() == nullptr) {
        return UniqueHGlobal();
    }
    std::memcpy(to.Get(), from.Get(), size);
    return copy;
}

} // namespace

void DataObjectWrapper::Attach(IDataObject* object)
{
    dataObject = object;
}

IDataObject* DataObjectWrapper::Detach()
{
    IDataObject* object = dataObject.Get();
    dataObject.Reset();
    return object;
}

bool DataObjectWrapper::IsDataAvailable(CLIPFORMAT format) const
{
    if (!dataObject) {
        return false;
    }
    FORMATETC etc = FormatOf(format, static_cast<DWORD>(-1));
    return dataObject->QueryGetData(&etc) == S_OK;
}

UniqueHGlobal DataObjectWrapper::GetGlobalData(CLIPFORMAT format, DWORD tymeds) const
{
    tymeds &= TYMED_HGLOBAL | TYMED_MFPICT;
    if (!dataObject || tymeds == 0) {
        return UniqueHGlobal();
    }
    FORMATETC etc = FormatOf(format, tymeds);
    StgMediumOwner medium;
    if (FAILED(dataObject->GetData(&etc, medium.Out()))) {
        return UniqueHGlobal();
    }
    medium.Adopt();
    const STGMEDIUM& got = medium.Get();
    // A source may answer with another medium than asked for: only those asked for are taken.
    if ((got.tymed != TYMED_HGLOBAL && got.tymed != TYMED_MFPICT) || (got.tymed & tymeds) == 0) {
        return UniqueHGlobal(); // released by the owner
    }
    if (got.pUnkForRelease == nullptr) {
        // Ours outright: hand the memory over as it is.
        return UniqueHGlobal(medium.TakeGlobal());
    }
    // The source keeps the memory; copy it before the medium is released.
    return CopyGlobal(got.hGlobal);
}
