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
    UniqueStgMedium medium;
    if (FAILED(dataObject->GetData(&etc, medium.Put()))) {
        // A failed GetData hands out nothing, whatever it left in the medium.
        medium.Release();
        return UniqueHGlobal();
    }
    const STGMEDIUM& got = medium.Get();
    // A source may answer with another medium than asked for: only those asked for are taken.
    if ((got.tymed != TYMED_HGLOBAL && got.tymed != TYMED_MFPICT) || (got.tymed & tymeds) == 0) {
        return UniqueHGlobal(); // released by the owner
    }
    if (got.pUnkForRelease == nullptr) {
        // Ours outright: hand the memory over as it is.
        return UniqueHGlobal(medium.Release().hGlobal);
    }
    // The source keeps the memory; copy it before the medium is released.
    return CopyGlobal(got.hGlobal);
}
