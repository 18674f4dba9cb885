#include "shell/DragEvent.h"

#include "core/ImageSize.h"
#include "platform/DeskCoordinates.h"
#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "shell/DragSession.h"

#include "DuiLib.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <mutex>
#include <new>

// gdiplus.h expects min and max, which NOMINMAX removes.
namespace Gdiplus {
using std::max;
using std::min;
}
#include <gdiplus.h>

namespace {

constexpr const char* kTag = "Dragdrop";
// "devicecast" without its NUL: 10 UTF-16 code units.
constexpr wchar_t kMarkerData[] = L"devicecast";
constexpr size_t kMarkerBytes = (sizeof(kMarkerData) / sizeof(wchar_t) - 1) * sizeof(wchar_t);

FORMATETC HGlobalFormat(CLIPFORMAT cf)
{
    FORMATETC f{};
    f.cfFormat = cf;
    f.ptd = nullptr;
    f.dwAspect = DVASPECT_CONTENT;
    f.lindex = -1;
    f.tymed = TYMED_HGLOBAL;
    return f;
}

// GDI+ is started once and left running, as the toolkit does: shutting it down is not safe
// from a DLL's static destructors.
bool EnsureGdiplus()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        started = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    });
    return started;
}

// The peer's thumbnail is checked before any decoder sees it: a small file in a format we
// know, declaring a small picture (the drag image is twice its size, 32 bits a pixel).
constexpr uint32_t kMaxThumbnailBytes = 4u * 1024 * 1024;
constexpr uint32_t kMaxThumbnailSide = 1024;

bool ThumbnailWithinBounds(const unsigned char* bytes, uint32_t size)
{
    if (size > kMaxThumbnailBytes) {
        ModuleLog::Write(ModuleLog::Error, kTag, "ShowDragDropShadow", "DRAGDROP - thumbnail refused, bytes: ", size);
        return false;
    }
    const ImageSize::Size declared = ImageSize::Read(bytes, size);
    if (!declared.known) {
        ModuleLog::Write(ModuleLog::Error, kTag, "ShowDragDropShadow", "DRAGDROP - thumbnail refused, unknown format");
        return false;
    }
    if (declared.width == 0 || declared.height == 0 || declared.width > kMaxThumbnailSide ||
        declared.height > kMaxThumbnailSide) {
        ModuleLog::Write(ModuleLog::Error, kTag, "ShowDragDropShadow", "DRAGDROP - thumbnail refused, size: ",
                         declared.width, "x", declared.height);
        return false;
    }
    return true;
}

// The drag image from the thumbnail, at twice its size; null (logged) when it cannot be made.
HBITMAP MakeShadowBitmap(const unsigned char* bytes, uint32_t size)
{
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    Microsoft::WRL::ComPtr<IStream> stream;
    if (bytes != nullptr && size != 0) {
        stream.Attach(SHCreateMemStream(bytes, size));
    }
    if (!stream) {
        ModuleLog::Write(ModuleLog::Error, kTag, "ShowDragDropShadow",
                         "DRAGDROP - Create stream failed from decoded thumb data.");
    } else if (ThumbnailWithinBounds(bytes, size) && EnsureGdiplus()) {
        bitmap.reset(Gdiplus::Bitmap::FromStream(stream.Get()));
        if (bitmap && bitmap->GetLastStatus() != Gdiplus::Ok) {
            bitmap.reset();
        }
    }
    if (!bitmap) {
        ModuleLog::Write(ModuleLog::Error, kTag, "ShowDragDropShadow", "DRAGDROP - creat bitmap is null");
        return nullptr;
    }
    const UINT width = bitmap->GetWidth();
    const UINT height = bitmap->GetHeight();
    // The decoder's own idea of the size must keep to the bound too.
    if (width > kMaxThumbnailSide || height > kMaxThumbnailSide) {
        ModuleLog::Write(ModuleLog::Error, kTag, "ShowDragDropShadow", "ScaleBitmap value size error");
        ModuleLog::Write(ModuleLog::Error, kTag, "ShowDragDropShadow", "DRAGDROP - scaledGb is null");
        return nullptr;
    }
    std::unique_ptr<Gdiplus::Bitmap> scaled(
        Utils::ScaleBitmap(bitmap.get(), static_cast<int>(2 * width), static_cast<int>(2 * height)));
    if (!scaled) {
        ModuleLog::Write(ModuleLog::Error, kTag, "ShowDragDropShadow", "DRAGDROP - scaledGb is null");
        return nullptr;
    }
    HBITMAP result = nullptr;
    if (scaled->GetHBITMAP(Gdiplus::Color(0, 0, 0, 0), &result) != Gdiplus::Ok || result == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "ShowDragDropShadow", "DRAGDROP - get bitmap is null");
        return nullptr;
    }
    return result;
}

} // namespace

void ShowDragDropShadow(IDataObject* object)
{
    Microsoft::WRL::ComPtr<IDragSourceHelper> helper;
    if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&helper))) || !helper) {
        return;
    }
    std::shared_ptr<DragSession> service = DragSession::Current();
    if (!service) {
        return;
    }
    // The thumbnail is used once: take it out of the service.
    std::unique_ptr<unsigned char[]> thumbnail;
    uint32_t thumbnailSize = 0;
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        thumbnail = std::move(service->shadowBitmap);
        thumbnailSize = service->shadowBitmapSize.exchange(0);
    }
    UniqueGdiObject image(MakeShadowBitmap(thumbnail.get(), thumbnailSize));
    if (!image) {
        return;
    }
    BITMAP info{};
    GetObjectW(image.Get(), sizeof(info), &info);
    SHDRAGIMAGE drag{};
    drag.sizeDragImage.cx = info.bmWidth;
    drag.sizeDragImage.cy = info.bmHeight;
    drag.ptOffset.x = 0;
    drag.ptOffset.y = 0;
    drag.hbmpDragImage = static_cast<HBITMAP>(image.Get());
    drag.crColorKey = CLR_NONE;
    const HRESULT hr = helper->InitializeFromBitmap(&drag, object);
    if (SUCCEEDED(hr)) {
        // The helper owns the bitmap now.
        image.Release();
    } else {
        ModuleLog::Write(ModuleLog::Error, kTag, "ShowDragDropShadow", "DRAGDROP - InitializeFromBitmap failed: ",
                         static_cast<unsigned long>(hr));
    }
}

DragEvent::DragEvent(wchar_t* text, CLIPFORMAT dragFormat) : payload(text), format(dragFormat) {}

DragEvent::~DragEvent()
{
    dataObject.Reset();
    m_dropSourceSpec.Reset();
    // A file list handed to the data object left its owner empty when it was taken over;
    // one that never reached it is still ours.
    contentMedium.Reset();
    markerMedium.Reset();
    if (format != CF_HDROP) {
        delete[] payload;
    }
    payload = nullptr;
    // Every drag out ends here, whatever its outcome: what its release decided (a drop onto
    // the mirror window) must not steer the next one.
    if (std::shared_ptr<DragSession> service = DragSession::Current()) {
        service->OnDragOutEnded();
    }
}

HRESULT DragEvent::Init()
{
    if (payload == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragEvent::Init", "DRAGDROP - file is null, return!");
        return E_FAIL;
    }
    // Both are made with one reference, which the event adopts.
    dataObject.Attach(new (std::nothrow) QxExScreenDataObject());
    if (!dataObject) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragEvent::Init", "DRAGDROP - new DataObject Fail!");
        return E_FAIL;
    }
    m_dropSourceSpec.Attach(new (std::nothrow) QxExScreenDropSource());
    if (!m_dropSourceSpec) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragEvent::Init", "DRAGDROP - new DropSource Fail!");
        return E_FAIL;
    }

    HGLOBAL content = nullptr;
    bool copied = false;
    if (format == CF_UNICODETEXT) {
        const size_t bytes = (static_cast<size_t>(lstrlenW(payload)) + 1) * sizeof(wchar_t);
        copied = QxExScreenDataObject::CopyTextToHGlobal(&content, payload, bytes);
        handOverContent = false;
    } else if (format == CF_HDROP) {
        std::vector<std::wstring> paths;
        if (std::shared_ptr<DragSession> service = DragSession::Current()) {
            std::lock_guard<std::mutex> guard(service->dataLock);
            paths = service->cachedFilePaths;
        }
        copied = QxExScreenDataObject::CopyFileNameToHGlobal(&content, paths);
        handOverContent = true;
    }
    if (!copied) {
        contentMedium.Reset();
        ModuleLog::Write(ModuleLog::Error, kTag, "DragEvent::Init", "DRAGDROP - CopyFileToHGlobal Failed!");
        return E_FAIL;
    }

    contentMedium.ResetGlobal(content);

    markerFormat = RegisterClipboardFormatW(L"QxMultiscreenDataSource");
    if (markerFormat == 0) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragEvent::Init",
                         "DRAGDROP - register clip board format Failed: ", static_cast<unsigned long>(GetLastError()));
        return E_FAIL;
    }
    ready = true;
    return S_OK;
}

HRESULT DragEvent::DoDrag()
{
    if (!dataObject) {
        return E_FAIL;
    }
    FORMATETC content = HGlobalFormat(format);
    if (SUCCEEDED(dataObject->SetData(&content, contentMedium.Ptr(), handOverContent ? TRUE : FALSE)) &&
        handOverContent) {
        // Taken over: the data object releases it now.
        contentMedium.Release();
    }

    HGLOBAL marker = nullptr;
    if (QxExScreenDataObject::CopyTextToHGlobal(&marker, kMarkerData, kMarkerBytes)) {
        markerMedium.ResetGlobal(marker);
        FORMATETC markerEtc = HGlobalFormat(static_cast<CLIPFORMAT>(markerFormat));
        dataObject->SetData(&markerEtc, markerMedium.Ptr(), FALSE);
    } else {
        markerMedium.Reset();
    }

    ShowDragDropShadow(dataObject.Get());

    std::shared_ptr<DragSession> service = DragSession::Current();
    if (service) {
        // Only a relay of this drag's own release counts at its release.
        service->releaseRelayed = false;
    }
    if (service && service->nudgeMouse) {
        // An absolute move: a relative one of 2 pixels can be scaled to nothing by the
        // pointer speed, and then no mouse move follows.
        std::shared_ptr<InputSeam> seam = InputSeam::Get();
        const int left = seam->Metric(SM_XVIRTUALSCREEN);
        const int top = seam->Metric(SM_YVIRTUALSCREEN);
        const int width = seam->Metric(SM_CXVIRTUALSCREEN);
        const int height = seam->Metric(SM_CYVIRTUALSCREEN);
        POINT cursor{};
        seam->CursorPos(cursor);
        const int d = (left + width - cursor.x <= 2 || top + height - cursor.y <= 2) ? -2 : 2;
        seam->MouseEvent(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                         DeskCoordinates::Normalised(cursor.x + d, left, width),
                         DeskCoordinates::Normalised(cursor.y + d, top, height), 0, InjectedEventTag);
    }
    service.reset();

    if (!m_dropSourceSpec) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragEvent::DoDrag", "DRAGDROP - m_dropSourceSpec is NULL!");
        return E_FAIL;
    }
    m_dropSourceSpec->SetDragData(dataObject.Get(), format);
    DWORD effect = DROPEFFECT_NONE;
    return DoDragDrop(dataObject.Get(), m_dropSourceSpec.Get(), DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
                      &effect);
}
