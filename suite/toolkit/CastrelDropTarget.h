#pragma once
// The IDropTarget that CPaintManagerUI::InitCastrelDragDrop registers: it forwards each
// OLE drop event to a CastrelDragCallback and turns the answers into drop effects.
#include "DuiLib.h"

#include <atomic>

namespace DuiLib::detail {

class CastrelDropTarget final : public IDropTarget {
public:
    // `callback` is not owned; Disconnect() before it goes away.
    explicit CastrelDropTarget(CastrelDragCallback* callback);

    // Later events reach no callback and are refused.
    void Disconnect();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDropTarget. DragEnter always answers S_OK: under Wine any other answer marks the
    // window as no target for the rest of the drag. Refusal is DROPEFFECT_NONE.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect) override;

private:
    ~CastrelDropTarget() = default;
    std::atomic<ULONG> refs{1};
    CastrelDragCallback* callback;
    // The callback accepted the drag that is under way.
    bool accepted = false;
};

} // namespace DuiLib::detail
