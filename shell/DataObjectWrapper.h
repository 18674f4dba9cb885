#pragma once
// Reads one dragged IDataObject: whether a clipboard format is offered, and a copy of a
// format's data in global memory that the caller owns.
//
// Lives inside one drop-target callback on the UI thread: attached at its start, detached
// before it returns. Holds one reference to the data object while attached.
#include <windows.h>
#include <ole2.h>
#include <wrl/client.h>

#include "platform/Scoped.h"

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
