#pragma once
// The drop source of every drag out onto the PC. At the release it decides where the peer's
// files go: straight into a desktop or Explorer folder (the drag is then cancelled for OLE),
// or into the cache folder first, after which OLE drops the received files on the target.
//
// Lifetime: created with one reference, destroyed when the last Release brings the count to
// zero. It holds a reference to its data object for as long as it lives, so the object stays
// valid through the nested OLE loop.
// Threads: used on the UI thread inside DoDragDrop; only the count is atomic. While files are
// received for an application the UI thread blocks in the service's receive.
#include "shell/QxExScreenDataObject.h"

#include <windows.h>
#include <ole2.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>

class DragSession;

class QxExScreenDropSource final : public IDropSource {
public:
    QxExScreenDropSource() = default;
    QxExScreenDropSource(const QxExScreenDropSource&) = delete;
    QxExScreenDropSource& operator=(const QxExScreenDropSource&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDropSource
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

    // Set just before DoDragDrop.
    void SetDragData(QxExScreenDataObject* object, CLIPFORMAT dragFormat);

    // How long a release over the other instance's drop window waits for that instance to
    // relay its peer's release; tests shorten it. 0 restores the default of 500 ms.
    static void SetRelayedReleaseWaitMs(uint32_t milliseconds);

    Microsoft::WRL::ComPtr<QxExScreenDataObject> dataObject;
    CLIPFORMAT format = 0;

private:
    // QueryContinueDrag's answer, behind its barrier.
    HRESULT Decide(BOOL escapePressed, DWORD keyState);
    ~QxExScreenDropSource() = default;

    // The three stages of a release; each returns S_OK to go on to the next.
    HRESULT CheckIsCancel(DragSession& service, BOOL escapePressed);
    HRESULT IsDropInValidArea(DragSession& service);
    HRESULT CheckAccessable(DragSession& service);
    // A release over the other instance's drop window: passed on when that instance relays
    // its peer's release, else reported to our peer as a drag that ended (result 0).
    HRESULT ReleaseOverOtherInstance(DragSession& service);

    std::atomic<ULONG> refCount{1};
    DWORD lastEffect = 0;
};

// Capacity of a drop-folder path, in wide characters.
constexpr size_t kDropPathCapacity = 4096;

// The folder under the cursor: the desktop or the current folder of an Explorer view. `path`
// (kDropPathCapacity characters) receives it; true when a folder was found and a file can be
// created in it. canDrop turns false for a shell view without a file-system folder, canCreate
// for a folder where no file can be made. Any other window leaves both true and returns false.
// Needs COM on the calling thread.
bool IsExplorer(wchar_t* path, bool& canDrop, bool& canCreate);

// Whether a file can be created in the folder `path`. The probe file is created only if it
// does not exist and goes away when closed, so no user file is ever touched.
bool IsAbleToCreatFile(const wchar_t* path, bool& canCreate);

// How the drop source asks the service for the dropped files (records the target folder,
// reports the release and, when not asynchronous, waits for the files). Tests record instead;
// an empty receiver restores the service's own.
using DropReceiver = std::function<void(DragSession& service, bool asynchronous, const std::wstring& targetDir)>;
void InstallDropReceiver(DropReceiver receiver);
