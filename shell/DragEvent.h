#pragma once
// One drag out onto the PC: builds the data object (the text or the received file list plus
// the marker format) and the drop source, puts the peer's thumbnail on as the drag image and
// runs the OLE drag.
//
// Lifecycle: made on the stack of the drop window's handler, then Init, DoDrag, destroyed.
// The destructor releases both OLE objects, the marker medium and, for text, the text buffer
// (allocated with new[] by the service) and its medium, and ends the drag's release decisions
// in the service (OnDragOutEnded).
// Threads: UI thread only; DoDrag runs the modal OLE loop.
#include "platform/Scoped.h"
#include "shell/QxExScreenDataObject.h"
#include "shell/QxExScreenDropSource.h"

#include <windows.h>
#include <ole2.h>
#include <wrl/client.h>

class DragEvent {
public:
    // `text` is the text kind's buffer (the event frees it) or the file kind's unused empty
    // string; `dragFormat` is CF_UNICODETEXT or CF_HDROP.
    DragEvent(wchar_t* text, CLIPFORMAT dragFormat);
    ~DragEvent();
    DragEvent(const DragEvent&) = delete;
    DragEvent& operator=(const DragEvent&) = delete;

    HRESULT Init();
    // The result of DoDragDrop, or E_FAIL when nothing could be dragged.
    HRESULT DoDrag();
    bool IsReady() const { return ready; }

    Microsoft::WRL::ComPtr<QxExScreenDropSource> m_dropSourceSpec;
    Microsoft::WRL::ComPtr<QxExScreenDataObject> dataObject;
    wchar_t* payload = nullptr;
    UniqueStgMedium contentMedium;
    UniqueStgMedium markerMedium;
    CLIPFORMAT format = 0;
    bool ready = false;
    bool handOverContent = true;
    UINT markerFormat = 0;
};

// Puts the drag image made from the service's thumbnail on `object`, then frees the
// thumbnail. A drag image that cannot be made is logged and the drag goes on without it.
void ShowDragDropShadow(IDataObject* object);
