#include "CastrelDropTarget.h"

#include <new>

namespace DuiLib::detail {

namespace {

// The effect shown for an accepted drag: a copy when the source allows it, else what the
// source allows (the files are sent to the peer, never taken away from the source).
DWORD AcceptedEffect(DWORD allowed)
{
    if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
    if (allowed & DROPEFFECT_MOVE) return DROPEFFECT_MOVE;
    if (allowed & DROPEFFECT_LINK) return DROPEFFECT_LINK;
    return DROPEFFECT_NONE;
}

// The callback's answer; a callback that throws refuses, since nothing may unwind into OLE.
template <typename Call>
bool Ask(Call&& call) noexcept
{
    try {
        return call();
    } catch (...) {
        OutputDebugStringW(L"CastrelDropTarget: a drag callback threw; the drag is refused\n");
        return false;
    }
}

} // namespace

CastrelDropTarget::CastrelDropTarget(CastrelDragCallback* callback) : callback(callback) {}

void CastrelDropTarget::Disconnect()
{
    callback = nullptr;
    accepted = false;
}

HRESULT STDMETHODCALLTYPE CastrelDropTarget::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CastrelDropTarget::AddRef()
{
    return ++refs;
}

ULONG STDMETHODCALLTYPE CastrelDropTarget::Release()
{
    const ULONG left = --refs;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT STDMETHODCALLTYPE CastrelDropTarget::DragEnter(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect)
{
    if (effect == nullptr) {
        return E_INVALIDARG;
    }
    const DWORD allowed = *effect;
    accepted = callback != nullptr && Ask([&] { return callback->OnDragEnter(dataObject, keyState, pt, effect); });
    *effect = accepted ? AcceptedEffect(allowed) : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CastrelDropTarget::DragOver(DWORD keyState, POINTL pt, DWORD* effect)
{
    if (effect == nullptr) {
        return E_INVALIDARG;
    }
    const DWORD allowed = *effect;
    bool take = false;
    if (callback != nullptr) {
        take = Ask([&] { return callback->OnDragOver(keyState, pt, effect); }) && accepted;
    }
    *effect = take ? AcceptedEffect(allowed) : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CastrelDropTarget::DragLeave()
{
    accepted = false;
    if (callback != nullptr) {
        Ask([&] {
            callback->OnDragLeave();
            return true;
        });
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CastrelDropTarget::Drop(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect)
{
    if (effect == nullptr) {
        return E_INVALIDARG;
    }
    const DWORD allowed = *effect;
    bool take = false;
    if (callback != nullptr) {
        take = Ask([&] { return callback->OnDrop(dataObject, keyState, pt, effect); }) && accepted;
    }
    accepted = false;
    *effect = take ? AcceptedEffect(allowed) : DROPEFFECT_NONE;
    return S_OK;
}

} // namespace DuiLib::detail

namespace DuiLib {

bool CPaintManagerUI::InitCastrelDragDrop(CastrelDragCallback* callback)
{
    if (wnd == nullptr || callback == nullptr) {
        return false;
    }
    RevokeDragDrop();
    auto* target = new (std::nothrow) detail::CastrelDropTarget(callback);
    if (target == nullptr) {
        return false;
    }
    // Needs OleInitialize on this thread (the caller's job); fails with E_OUTOFMEMORY otherwise.
    if (FAILED(::RegisterDragDrop(wnd, target))) {
        target->Release();
        return false;
    }
    dropTarget = target;
    return true;
}

void CPaintManagerUI::RevokeDragDrop()
{
    if (dropTarget == nullptr) {
        return;
    }
    if (wnd != nullptr) {
        ::RevokeDragDrop(wnd);
    }
    // OLE may still hold a reference for a drag in progress; it must not reach the callback.
    static_cast<detail::CastrelDropTarget*>(dropTarget)->Disconnect();
    dropTarget->Release();
    dropTarget = nullptr;
}

} // namespace DuiLib
