#include "DragOutFixture.h"

#include "platform/DeskCoordinates.h"
#include "shell/DragEvent.h"
#include "support/LogCapture.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

// Counts the frees of one watched text buffer, so a leak or a double free shows.
namespace {
std::atomic<void*> g_watched{nullptr};
std::atomic<int> g_watchedFrees{0};

void NoteFree(void* p)
{
    if (p != nullptr && p == g_watched.load()) {
        ++g_watchedFrees;
    }
}
} // namespace

void* operator new[](std::size_t size)
{
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void operator delete[](void* p) noexcept
{
    NoteFree(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    NoteFree(p);
    std::free(p);
}

using Microsoft::WRL::ComPtr;

namespace {

wchar_t* WatchedText(const wchar_t* text)
{
    const size_t n = wcslen(text) + 1;
    auto* copy = new wchar_t[n];
    wmemcpy(copy, text, n);
    g_watched = copy;
    g_watchedFrees = 0;
    return copy;
}

std::wstring TextOf(IDataObject* object)
{
    FORMATETC f{};
    f.cfFormat = CF_UNICODETEXT;
    f.dwAspect = DVASPECT_CONTENT;
    f.lindex = -1;
    f.tymed = TYMED_HGLOBAL;
    STGMEDIUM m{};
    if (object->GetData(&f, &m) != S_OK) {
        return L"<none>";
    }
    const auto* text = static_cast<const wchar_t*>(GlobalLock(m.hGlobal));
    std::wstring result = text != nullptr ? text : L"<unlocked>";
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    return result;
}

// The marker bytes an object offers, empty when it has none.
std::string MarkerOf(IDataObject* object)
{
    FORMATETC f{};
    f.cfFormat = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"QxMultiscreenDataSource"));
    f.dwAspect = DVASPECT_CONTENT;
    f.lindex = -1;
    f.tymed = TYMED_HGLOBAL;
    STGMEDIUM m{};
    if (object->GetData(&f, &m) != S_OK) {
        return {};
    }
    std::string bytes(GlobalSize(m.hGlobal), '\0');
    memcpy(bytes.data(), GlobalLock(m.hGlobal), bytes.size());
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    return bytes;
}

// A drop target that accepts CF_UNICODETEXT and keeps what was dropped.
class TextTarget : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; } // on the test's stack
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        FORMATETC f{};
        f.cfFormat = CF_UNICODETEXT;
        f.dwAspect = DVASPECT_CONTENT;
        f.lindex = -1;
        f.tymed = TYMED_HGLOBAL;
        accepts = data->QueryGetData(&f) == S_OK;
        *effect = accepts ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override
    {
        *effect = accepts ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        dropped = TextOf(data);
        marker = MarkerOf(data);
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    std::atomic<ULONG> refs{1};
    bool accepts = false;
    std::wstring dropped;
    std::string marker;
};

LRESULT CALLBACK TargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 1);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void PumpFor(DWORD ms, HWND pressedOn)
{
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (pressedOn != nullptr && GetWindowLongPtrW(pressedOn, GWLP_USERDATA) != 0) {
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void MoveTo(POINT point)
{
    SetCursorPos(point.x, point.y);
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, static_cast<DWORD>(point.x * 65535 / (cx - 1)),
                static_cast<DWORD>(point.y * 65535 / (cy - 1)), 0, 0);
}

class DragEventTest : public DragOutFixture {
protected:
    // A text drag out queued as the service queues one; the token its message carries.
    LPARAM QueuedText(const wchar_t* text) { return window.QueueDragOut(true, std::unique_ptr<wchar_t[]>(WatchedText(text))); }
};

TEST_F(DragEventTest, InitWithoutPayloadFails)
{
    LogCapture log;
    DragEvent event(nullptr, CF_UNICODETEXT);
    EXPECT_EQ(event.Init(), E_FAIL);
    EXPECT_FALSE(event.IsReady());
    EXPECT_TRUE(log.Contains(L"DRAGDROP - file is null, return!"));
    EXPECT_EQ(event.DoDrag(), E_FAIL);
}

TEST_F(DragEventTest, TextInitCopiesTheTextWithItsNulAndKeepsIt)
{
    wchar_t* text = WatchedText(L"h\u00e9llo");
    {
        DragEvent event(text, CF_UNICODETEXT);
        ASSERT_EQ(event.Init(), S_OK);
        EXPECT_TRUE(event.IsReady());
        EXPECT_FALSE(event.handOverContent);
        EXPECT_EQ(event.markerFormat, RegisterClipboardFormatW(L"QxMultiscreenDataSource"));
        ASSERT_EQ(event.contentMedium.Get().tymed, static_cast<DWORD>(TYMED_HGLOBAL));
        ASSERT_EQ(GlobalSize(event.contentMedium.Get().hGlobal), 6 * sizeof(wchar_t));
        EXPECT_EQ(memcmp(GlobalLock(event.contentMedium.Get().hGlobal), L"h\u00e9llo", 6 * sizeof(wchar_t)), 0);
        GlobalUnlock(event.contentMedium.Get().hGlobal);
        EXPECT_EQ(g_watchedFrees, 0);
    }
    EXPECT_EQ(g_watchedFrees, 1);
    g_watched = nullptr;
}

TEST_F(DragEventTest, FileInitListsTheCachedFilesAndNeverFreesTheEmptyString)
{
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        service->cachedFilePaths = {L"C:\\c\\one.txt", L"C:\\c\\two.doc"};
    }
    static wchar_t empty[] = L"";
    g_watched = empty;
    g_watchedFrees = 0;
    {
        DragEvent event(empty, CF_HDROP);
        ASSERT_EQ(event.Init(), S_OK);
        EXPECT_TRUE(event.handOverContent);
        EXPECT_EQ(HDropNames(event.contentMedium.Get().hGlobal),
                  (std::vector<std::wstring>{L"C:\\c\\one.txt", L"C:\\c\\two.doc"}));
    }
    EXPECT_EQ(g_watchedFrees, 0);
    g_watched = nullptr;
}

TEST_F(DragEventTest, RefusedTextMessagesFreeTheirBuffer)
{
    ASSERT_TRUE(MakeNativeWindow(1));
    // Refused while another drag runs (no report), then without a press on the window.
    service->dragState = PeerFileDragging;
    SendMessageW(window.GetHWND(), WM_DRAG_OUT_TEXT, 0, QueuedText(L"busy"));
    EXPECT_EQ(g_watchedFrees, 1);
    EXPECT_EQ(service->dragState, PeerFileDragging);
    service->dragState = Idle;
    SendMessageW(window.GetHWND(), WM_DRAG_OUT_TEXT, 0, QueuedText(L"no press"));
    EXPECT_EQ(g_watchedFrees, 1);
    EXPECT_EQ(ReleaseResults(), std::vector<std::string>{"0 = = 1 0 0 =\n"});
    // And without a service.
    DragDropService::Teardown();
    service.reset();
    SendMessageW(window.GetHWND(), WM_DRAG_OUT_TEXT, 0, QueuedText(L"gone"));
    EXPECT_EQ(g_watchedFrees, 1);
    g_watched = nullptr;
}

TEST_F(DragEventTest, AnAcceptedTextMessageRunsTheDragAndEndsIdle)
{
    ASSERT_TRUE(MakeNativeWindow(1));
    seam->SetButtons(true, false);
    SendMessageW(window.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    ASSERT_TRUE(window.mouseDownSeen);
    LogCapture log;
    // The real button is up, so OLE asks at once and the drop source refuses the empty effect.
    SendMessageW(window.GetHWND(), WM_DRAG_OUT_TEXT, 0, QueuedText(L"dragged"));
    EXPECT_EQ(g_watchedFrees, 1);
    EXPECT_FALSE(window.mouseDownSeen);
    EXPECT_EQ(service->dragState, Idle);
    EXPECT_TRUE(log.Contains(L"DRAGDROP - cancel dragdrop due to effect is invaild: 0"));
    EXPECT_FALSE(log.Contains(L"cannot start drag"));
    EXPECT_FALSE(log.Contains(L"DoDragText return"));
    EXPECT_EQ(ReleaseResults(), std::vector<std::string>{"0 = = 1 0 0 =\n"});
    g_watched = nullptr;
}

// Any process on the desktop can post the drop window's private messages. Whatever value
// they carry, a message the module did not queue is refused before anything is read, freed
// or reported; the module's own message still runs its drag.
TEST_F(DragEventTest, DragOutMessagesTheModuleDidNotQueueAreRefused)
{
    ASSERT_TRUE(MakeNativeWindow(1));
    seam->SetButtons(true, false);
    SendMessageW(window.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    ASSERT_TRUE(window.mouseDownSeen);
    // A real heap text that is not the module's, and values that are no pointer at all.
    wchar_t* foreign = WatchedText(L"not queued");
    const LPARAM queuedFile = window.QueueDragOut(false, nullptr);
    const LPARAM made[] = {reinterpret_cast<LPARAM>(foreign), 0, 1, static_cast<LPARAM>(0x4141414141414141LL), -1,
                           queuedFile /* a file token posted as text */};
    LogCapture log;
    std::thread other([&] {
        for (LPARAM value : made) {
            PostMessageW(window.GetHWND(), WM_DRAG_OUT_TEXT, 0, value);
            if (value != queuedFile) {
                PostMessageW(window.GetHWND(), WM_DRAG_OUT_FILE, 0, value);
            }
        }
    });
    other.join();
    Pump();

    EXPECT_EQ(g_watchedFrees, 0);
    EXPECT_EQ(foreign[0], L'n');
    EXPECT_TRUE(window.mouseDownSeen); // no drag started
    EXPECT_EQ(service->dragState, Idle);
    EXPECT_TRUE(ReleaseResults().empty());
    EXPECT_TRUE(log.Contains(L"DRAGDROP - drag text msg not queued by the module, refused"));
    EXPECT_TRUE(log.Contains(L"DRAGDROP - drag file msg not queued by the module, refused"));
    EXPECT_FALSE(log.Contains(L"cannot start drag"));
    delete[] foreign;
    g_watched = nullptr;

    // The module's own file message was left alone by the foreign one and still runs.
    SendMessageW(window.GetHWND(), WM_DRAG_OUT_FILE, 0, queuedFile);
    EXPECT_FALSE(window.mouseDownSeen);
    EXPECT_EQ(service->dragState, Idle);
    // A token runs once: the same message again is refused.
    SendMessageW(window.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageW(window.GetHWND(), WM_DRAG_OUT_FILE, 0, queuedFile);
    EXPECT_TRUE(window.mouseDownSeen);
}

TEST_F(DragEventTest, ADragImageFromTheThumbnailFreesTheThumbnail)
{
    ComPtr<IDragSourceHelper> helper;
    if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&helper)))) {
        GTEST_SKIP() << "no drag-image helper on this system";
    }
    // A 2 by 2 24-bit bitmap file.
    std::string bmp(54 + 16, '\0');
    auto* file = reinterpret_cast<BITMAPFILEHEADER*>(bmp.data());
    file->bfType = 0x4D42;
    file->bfSize = static_cast<DWORD>(bmp.size());
    file->bfOffBits = 54;
    auto* info = reinterpret_cast<BITMAPINFOHEADER*>(bmp.data() + sizeof(BITMAPFILEHEADER));
    info->biSize = sizeof(BITMAPINFOHEADER);
    info->biWidth = 2;
    info->biHeight = 2;
    info->biPlanes = 1;
    info->biBitCount = 24;
    info->biCompression = BI_RGB;
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        service->shadowBitmap.reset(new unsigned char[bmp.size()]);
        memcpy(service->shadowBitmap.get(), bmp.data(), bmp.size());
        service->shadowBitmapSize = static_cast<uint32_t>(bmp.size());
    }
    ComPtr<QxExScreenDataObject> data;
    data.Attach(new QxExScreenDataObject());
    LogCapture log;
    ShowDragDropShadow(data.Get());
    EXPECT_FALSE(log.Contains(L"DRAGDROP - creat bitmap is null"));
    EXPECT_FALSE(log.Contains(L"DRAGDROP - scaledGb is null"));
    EXPECT_FALSE(log.Contains(L"DRAGDROP - get bitmap is null"));
    std::lock_guard<std::mutex> guard(service->dataLock);
    EXPECT_EQ(service->shadowBitmap, nullptr);
    EXPECT_EQ(service->shadowBitmapSize, 0u);
}

TEST_F(DragEventTest, ABrokenThumbnailIsLoggedAndDropped)
{
    ComPtr<IDragSourceHelper> helper;
    if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&helper)))) {
        GTEST_SKIP() << "no drag-image helper on this system";
    }
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        service->shadowBitmap.reset(new unsigned char[8]{1, 2, 3, 4, 5, 6, 7, 8});
        service->shadowBitmapSize = 8;
    }
    ComPtr<QxExScreenDataObject> data;
    data.Attach(new QxExScreenDataObject());
    LogCapture log;
    ShowDragDropShadow(data.Get());
    EXPECT_TRUE(log.Contains(L"DRAGDROP - creat bitmap is null"));
    std::lock_guard<std::mutex> guard(service->dataLock);
    EXPECT_EQ(service->shadowBitmap, nullptr);
    EXPECT_EQ(service->shadowBitmapSize, 0u);
}

// Hands the service `bytes` as the peer's thumbnail, then makes the drag image from it for
// a fresh data object.
void ShowThumbnail(DragDropService& service, const std::string& bytes)
{
    {
        std::lock_guard<std::mutex> guard(service.dataLock);
        service.shadowBitmap.reset(new unsigned char[bytes.size()]);
        memcpy(service.shadowBitmap.get(), bytes.data(), bytes.size());
        service.shadowBitmapSize = static_cast<uint32_t>(bytes.size());
    }
    ComPtr<QxExScreenDataObject> data;
    data.Attach(new QxExScreenDataObject());
    ShowDragDropShadow(data.Get());
}

// A 24-bit bitmap file of `width` by `height` pixels, then `padding` extra bytes.
std::string BitmapFile(int32_t width, int32_t height, size_t padding = 0)
{
    const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    std::string bmp(54 + row * static_cast<size_t>(height) + padding, '\x7F');
    auto* file = reinterpret_cast<BITMAPFILEHEADER*>(bmp.data());
    *file = BITMAPFILEHEADER{};
    file->bfType = 0x4D42;
    file->bfSize = static_cast<DWORD>(bmp.size());
    file->bfOffBits = 54;
    auto* info = reinterpret_cast<BITMAPINFOHEADER*>(bmp.data() + sizeof(BITMAPFILEHEADER));
    *info = BITMAPINFOHEADER{};
    info->biSize = sizeof(BITMAPINFOHEADER);
    info->biWidth = width;
    info->biHeight = height;
    info->biPlanes = 1;
    info->biBitCount = 24;
    info->biCompression = BI_RGB;
    return bmp;
}

// The peer's thumbnail is refused before decoding when it is too large a file, declares too
// many pixels a side, or is in a format the module does not take; each of these would
// otherwise decode (the bitmaps are whole).
TEST_F(DragEventTest, AThumbnailOverTheBoundsIsRefusedBeforeDecoding)
{
    ComPtr<IDragSourceHelper> helper;
    if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&helper)))) {
        GTEST_SKIP() << "no drag-image helper on this system";
    }
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring reason;
    };
    const Case cases[] = {
        {"small picture in a large file", BitmapFile(8, 8, 4u * 1024 * 1024), L"bytes: " + std::to_wstring(54 + 8 * 24 + 4u * 1024 * 1024)},
        {"too wide", BitmapFile(1025, 1), L"size: 1025x1"},
        {"too tall", BitmapFile(1, 1025), L"size: 1x1025"},
        {"not a known format", "II*" + std::string(61, '\0'), L"unknown format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ShowThumbnail(*service, c.bytes);
        EXPECT_TRUE(log.Has(4, L"[Screnix][Dragdrop]DRAGDROP - thumbnail refused, " + c.reason + L"(ShowDragDropShadow)"));
        EXPECT_TRUE(log.Contains(L"DRAGDROP - creat bitmap is null"));
        std::lock_guard<std::mutex> guard(service->dataLock);
        EXPECT_EQ(service->shadowBitmap, nullptr);
    }
    // At the bound the picture is taken.
    LogCapture log;
    ShowThumbnail(*service, BitmapFile(1024, 2));
    EXPECT_FALSE(log.Contains(L"thumbnail refused"));
    EXPECT_FALSE(log.Contains(L"DRAGDROP - creat bitmap is null"));
}

// An absolute move two pixels on, or back near the virtual desk's right or bottom edge, in
// the desk's normalised coordinates (a seam test: pointer speed that would swallow a
// relative move is not modelled by Wine).
TEST_F(DragEventTest, NudgeMovesAwayFromTheEdgeBeforeTheDrag)
{
    service->nudgeMouse = true;
    // Two monitors: one left of the primary.
    seam->SetVirtualScreen(-1024, 0, 2048, 768);
    struct Case {
        POINT cursor;
        POINT target;
    };
    for (const Case& c : {Case{Pt(500, 400), Pt(502, 402)}, Case{Pt(1022, 400), Pt(1020, 398)},
                          Case{Pt(500, 766), Pt(498, 764)}, Case{Pt(1021, 765), Pt(1023, 767)},
                          Case{Pt(-1024, 0), Pt(-1022, 2)}}) {
        seam->SetCursor({c.cursor});
        const size_t before = seam->Inputs().size();
        DragEvent event(WatchedText(L"t"), CF_UNICODETEXT);
        ASSERT_EQ(event.Init(), S_OK);
        // Nothing accepts a drop here and the scripted button is up: the drag ends at once.
        event.DoDrag();
        const std::vector<MouseInput> inputs = seam->Inputs();
        ASSERT_EQ(inputs.size(), before + 1);
        const MouseInput& move = inputs.back();
        EXPECT_EQ(move.flags, static_cast<DWORD>(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK));
        EXPECT_EQ(move.extraInfo, InjectedEventTag);
        // The pixel the system maps the normalised point back to.
        EXPECT_EQ(-1024 + static_cast<long long>(move.dx) * 2048 / 65536, c.target.x) << c.cursor.x << "," << c.cursor.y;
        EXPECT_EQ(static_cast<long long>(move.dy) * 768 / 65536, c.target.y) << c.cursor.x << "," << c.cursor.y;
    }
    g_watched = nullptr;
}

// The real input path (a Wine test): the normalised point of an absolute move puts the
// cursor on exactly the pixel it names.
TEST_F(DragEventTest, AnAbsoluteMoveLandsOnThePixelItNames)
{
    InputSeam::Install(nullptr);
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    for (const POINT target : {Pt(left + 302, top + 202), Pt(left + width - 3, top + height - 3), Pt(left + 1, top + 1)}) {
        SetCursorPos(left + width / 2, top + height / 2);
        mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                    DeskCoordinates::Normalised(target.x, left, width), DeskCoordinates::Normalised(target.y, top, height),
                    0, InjectedEventTag);
        POINT now{};
        const ULONGLONG end = GetTickCount64() + 2000;
        while (GetCursorPos(&now) && (now.x != target.x || now.y != target.y) && GetTickCount64() < end) {
            Sleep(10);
        }
        EXPECT_EQ(now.x, target.x);
        EXPECT_EQ(now.y, target.y);
    }
}

TEST_F(DragEventTest, TextDragDropsOntoAnApplicationThroughOle)
{
    InputSeam::Install(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = TargetProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"dragout_text_target";
    ASSERT_TRUE(RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
    HWND target = CreateWindowExW(WS_EX_TOPMOST, L"dragout_text_target", L"target", WS_POPUP | WS_VISIBLE, 300, 300,
                                  200, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(target, nullptr);
    TextTarget dropTarget;
    ASSERT_EQ(RegisterDragDrop(target, &dropTarget), S_OK);
    UpdateWindow(target);
    MoveTo(POINT{400, 400});
    PumpFor(100, nullptr);

    service->dragState = PeerTextDragging;
    DragEvent event(WatchedText(L"text from the peer"), CF_UNICODETEXT);
    ASSERT_EQ(event.Init(), S_OK);
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    // The press must reach this thread first, or the drag sees the button up.
    PumpFor(3000, target);
    ASSERT_NE(GetWindowLongPtrW(target, GWLP_USERDATA), 0);

    std::thread user([] {
        for (int i = 1; i <= 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            MoveTo(POINT{400 + 4 * i, 400 + 4 * i});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    });
    const HRESULT hr = event.DoDrag();
    user.join();

    EXPECT_EQ(hr, DRAGDROP_S_DROP);
    EXPECT_EQ(dropTarget.dropped, L"text from the peer");
    EXPECT_EQ(dropTarget.marker, std::string(reinterpret_cast<const char*>(L"devicecast"), 20));
    EXPECT_EQ(ReleaseResults(), std::vector<std::string>{"0 = = 1 0 0 =\n"});
    RevokeDragDrop(target);
    DestroyWindow(target);
    EXPECT_EQ(g_watchedFrees, 0);
    g_watched = nullptr;
}

} // namespace
