#pragma once
// The drop target of the drag drop window for drags that come from the PC (Explorer, the
// desktop, any application). The toolkit registers the window for OLE drops and forwards
// enter, over, drop and leave here.
//
// On enter it reads what is dragged (text first, files otherwise) and has the service tell
// the peer at once; after the peer has reported a release with check, the drop copies the
// file list and queues the service's release check on the UI task queue, so the source's
// thread, held in DoDragDrop until the drop returns, never waits for file opens or the
// peer. Data that the module drags out itself (it carries the marker format) is refused.
//
// Threads: created, called and destroyed on the UI thread. Keeps no state of its own
// between callbacks; what was read lives in the service.
#include "DuiLib.h"
#include "platform/Scoped.h"

#include <shlobj.h>
#include <wrl/client.h>

#include <memory>

class DataObjectWrapper;

class FileDropTarget : public DuiLib::CastrelDragCallback {
public:
    FileDropTarget();
    ~FileDropTarget() override;
    FileDropTarget(const FileDropTarget&) = delete;
    FileDropTarget& operator=(const FileDropTarget&) = delete;

    bool OnDragEnter(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect) override;
    bool OnDragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
    bool OnDrop(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect) override;
    void OnDragLeave() override;

private:
    // The callbacks themselves, behind the barriers of the public ones.
    bool Enter(IDataObject* dataObject, DWORD* effect);
    bool Drop(IDataObject* dataObject, DWORD* effect);
    void Leave();
    // A drag stopped by an exception: nothing is kept, the source sees no effect.
    bool Refuse(DWORD* effect, bool endDrop);
    bool ReadHdropData(DataObjectWrapper* wrapper);
    bool DoDragText(DataObjectWrapper* wrapper, CLIPFORMAT format);
    bool DoDragFile(DataObjectWrapper* wrapper, CLIPFORMAT& format);
    bool ReadDropFile(DataObjectWrapper* wrapper);
    // Attaches a new wrapper to `dataObject` in dataWrapper; null when it cannot be made.
    DataObjectWrapper* AttachWrapper(IDataObject* dataObject);
    void DetachWrapper();

    // First in, last out: OLE stays initialised until everything below is gone.
    ScopedOleInit ole;
    Microsoft::WRL::ComPtr<IDropTargetHelper> dropHelper;
    bool dropHelperReady = false;
    std::unique_ptr<DataObjectWrapper> dataWrapper;
    CLIPFORMAT markerFormat = 0;
};
