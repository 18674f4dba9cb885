// What a drag source can hand the drop target and what the target must not do with it:
// malformed file lists (through the callbacks and through a real OLE drag onto the drop
// window), sources that only allow a move, texts over the limit, and paths of drags that
// never reached a drop.
#include "FakeDataObject.h"
#include "QueuedDropWork.h"
#include "LargestAllocation.h"
#include "service/pc2peer/Pc2PeerFixture.h"
#include "support/LogCapture.h"

#include "messages/MessageIds.h"
#include "messages/Payload.h"
#include "shell/DragDropWindow.h"
#include "shell/FileDropTarget.h"
#include "suite/toolkit/CastrelDropTarget.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

std::string Le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A DROPFILES header (list offset, point, non-client flag, wide flag) and what follows it.
std::string DropBlock(uint32_t listOffset, bool wide, const std::string& rest)
{
    return Le32(listOffset) + Le32(0) + Le32(0) + Le32(0) + Le32(wide ? 1 : 0) + rest;
}

std::string Wide(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

struct Malformed {
    const char* what;
    std::string block;
    const wchar_t* reason;
};

std::vector<Malformed> MalformedBlocks()
{
    return {
        {"list offset past the block", DropBlock(4096, true, Wide(std::wstring(L"C:\\a.txt\0\0", 10))),
         L"list offset outside the block"},
        {"header cut short", std::string(12, '\x14'), L"header outside the block"},
        {"name without terminator", DropBlock(20, true, Wide(L"C:\\a.txt")), L"name not terminated inside the block"},
        {"list without its closing name", DropBlock(20, true, Wide(std::wstring(L"C:\\a.txt\0", 9))),
         L"list not terminated inside the block"},
        {"odd size", DropBlock(20, true, Wide(std::wstring(L"C:\\a.txt\0", 9)) + std::string(1, '\0')),
         L"list not terminated inside the block"},
        {"ansi without terminator", DropBlock(20, false, "C:\\a.txt"), L"name not terminated inside the block"},
    };
}

class DropTargetBounds : public Pc2PeerFixture {
protected:
    void SetUp() override
    {
        Pc2PeerFixture::SetUp();
        OwnTheUiQueue();
        target = std::make_unique<FileDropTarget>();
    }
    void TearDown() override
    {
        target.reset();
        Pc2PeerFixture::TearDown();
    }

    bool Enter(FakeDataObject& data, DWORD allowed = DROPEFFECT_COPY)
    {
        DWORD effect = allowed;
        return target->OnDragEnter(&data, MK_LBUTTON, POINTL{0, 0}, &effect);
    }
    bool Drop(FakeDataObject& data, DWORD allowed = DROPEFFECT_COPY)
    {
        DWORD effect = allowed;
        const bool taken = target->OnDrop(&data, 0, POINTL{0, 0}, &effect);
        RunQueuedDropWork();
        return taken;
    }
    static std::string Placeholder() { return Payload::BuildFileListStart(Payload::EncodeText(L"fake.invalid"), 1); }

    std::unique_ptr<FileDropTarget> target;
};

TEST_F(DropTargetBounds, AMalformedFileListIsAnnouncedAsUnreadableAndNothingOfItIsSent)
{
    for (const Malformed& m : MalformedBlocks()) {
        SCOPED_TRACE(m.what);
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        engineLog->entries.clear(); // the earlier case's engine went with its service
        FakeDataObject data;
        data.Offer(CF_HDROP, m.block);
        LogCapture log;

        EXPECT_TRUE(Enter(data));
        EXPECT_TRUE(log.Has(4, std::wstring(L"[Screnix][FileDropTarget]DRAGDROP - dropped file list refused: ") +
                                   m.reason + L", block bytes " + std::to_wstring(m.block.size()) +
                                   L"(FileDropTarget::DoDragFile)"));
        EXPECT_EQ(Paths(*service), std::vector<std::wstring>{L"fake.invalid"});
        ASSERT_EQ(Sends().size(), 1u);
        EXPECT_EQ(Sends()[0].body, Placeholder());

        // The peer takes it; the drop reads the list again and refuses it again.
        service->OnDragReleasedReceived("1 n i 0 0 0 =");
        EXPECT_TRUE(Drop(data));
        EXPECT_TRUE(log.Contains(L"(FileDropTarget::ReadDropFile)"));
        EXPECT_EQ(Sends().size(), 1u);
        EXPECT_TRUE(engineLog->Snapshot().empty());
        EXPECT_TRUE(Paths(*service).empty());
        sends.clear();
        DragDropService::Teardown();
    }
}

TEST_F(DropTargetBounds, OnlyACopyIsTaken)
{
    struct Case {
        DWORD allowed;
        bool taken;
        DWORD answer; // what OLE hears through the toolkit
    };
    const Case cases[] = {
        {DROPEFFECT_COPY, true, DROPEFFECT_COPY},
        {DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, true, DROPEFFECT_COPY},
        {DROPEFFECT_MOVE, false, DROPEFFECT_NONE},
        {DROPEFFECT_MOVE | DROPEFFECT_LINK, false, DROPEFFECT_NONE},
        {DROPEFFECT_LINK, false, DROPEFFECT_NONE},
    };
    const std::wstring folder = MakeFolder(L"droptarget-effect");
    const std::wstring a = MakeFile(folder, L"a.txt", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        engineLog->entries.clear(); // the earlier case's engine went with its service
        FakeDataObject data;
        data.OfferFiles({a});
        auto* ole = new DuiLib::detail::CastrelDropTarget(target.get());

        DWORD effect = c.allowed;
        EXPECT_EQ(ole->DragEnter(&data, MK_LBUTTON, POINTL{0, 0}, &effect), S_OK);
        EXPECT_EQ(effect, c.answer);
        effect = c.allowed;
        ole->DragOver(MK_LBUTTON, POINTL{1, 1}, &effect);
        EXPECT_EQ(effect, c.answer);
        EXPECT_EQ(data.reads > 0, c.taken);
        EXPECT_EQ(Sends().size(), c.taken ? 1u : 0u);

        service->OnDragReleasedReceived("1 n i 0 0 0 =");
        effect = c.allowed;
        ole->Drop(&data, 0, POINTL{1, 1}, &effect);
        EXPECT_EQ(effect, c.answer);
        RunQueuedDropWork();
        // Only a copy reaches the engine; the files are read after the drop returns.
        EXPECT_EQ(engineLog->Snapshot().empty(), !c.taken);
        ole->Release();
        sends.clear();
        service->dragState = Idle; // no failed-transfer report for a send that never ran
        DragDropService::Teardown();
    }
}

TEST_F(DropTargetBounds, TextOverTheLimitIsRefusedWithoutBeingCopied)
{
    struct Case {
        const char* what;
        bool ansi;
        size_t units;
        wchar_t unit;
        size_t utf8;
    };
    const Case cases[] = {
        {"wide, one unit over", false, Payload::MaxTextBytes + 1, L'a', Payload::MaxTextBytes + 1},
        {"wide, large, three bytes each", false, 1000000, L'\x4E2D', 3000000},
        {"ansi, large", true, 1000000, L'a', 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        engineLog->entries.clear(); // the earlier case's engine went with its service
        FakeDataObject data;
        if (c.ansi) {
            data.OfferAnsi(std::string(c.units, static_cast<char>(c.unit)));
        } else {
            data.OfferText(std::wstring(c.units, c.unit));
        }
        LogCapture log;
        LargestAllocation::Start();
        EXPECT_TRUE(Enter(data));
        LargestAllocation::Stop();

        EXPECT_TRUE(log.Has(4, L"[Screnix][DragDropService]DRAGDROP - the text length is too long : " +
                                   std::to_wstring(c.utf8) + L"(DragDropService::SendTextNotify)"));
        EXPECT_EQ(Notices::Snapshot(), std::vector<std::string>{"result 0"});
        EXPECT_TRUE(Posts().empty());
        EXPECT_LT(LargestAllocation::Largest(), c.units);
        Notices::Clear();
        DragDropService::Teardown();
    }
}

// A drag that entered and was announced, then left (or was cancelled): nothing of it may go
// out on a later release, whatever status the peer reports.
TEST_F(DropTargetBounds, PathsOfADragThatLeftAreNeverSent)
{
    for (const char* release : {"1 n i 0 0 0 =", "3 n i 0 0 0 ="}) {
        SCOPED_TRACE(release);
        std::shared_ptr<DragDropService> service = Start(1, 1);
        ASSERT_NE(service, nullptr);
        engineLog->entries.clear(); // the earlier case's engine went with its service
        const std::wstring folder = MakeFolder(L"droptarget-left");
        const std::wstring a = MakeFile(folder, L"a.txt", 3);
        FakeDataObject data;
        data.OfferFiles({a});
        ASSERT_TRUE(Enter(data));
        ASSERT_EQ(service->dragState, PcFileDragNotified);
        target->OnDragLeave();
        EXPECT_TRUE(Paths(*service).empty());

        service->OnDragReleasedReceived(release);
        EXPECT_FALSE(service->releasePending);
        EXPECT_TRUE(Drop(data));
        EXPECT_EQ(Sends().size(), 1u); // the announcement only
        EXPECT_TRUE(engineLog->Snapshot().empty());
        EXPECT_FALSE(service->transferInProcess);
        sends.clear();
        DragDropService::Teardown();
    }
}

// A drag that entered but was never announced (the mouse was not shared, so the peer cannot
// have seen it): a release with check lets go of the button and the drop reads nothing.
TEST_F(DropTargetBounds, AReleaseOfADragNeverAnnouncedSendsNothing)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->mouseShared = false;
    const std::wstring folder = MakeFolder(L"droptarget-unannounced");
    const std::wstring a = MakeFile(folder, L"a.txt", 3);
    FakeDataObject data;
    data.OfferFiles({a});
    ASSERT_TRUE(Enter(data));
    ASSERT_EQ(service->dragState, Idle);
    const int readsAtEnter = data.reads;
    seam->SetButtons(true, false);

    LogCapture log;
    service->OnDragReleasedReceived("1 n i 0 0 0 =");
    EXPECT_FALSE(service->releasePending);
    EXPECT_EQ(seam->Events(), std::vector<DWORD>{MOUSEEVENTF_LEFTUP});
    EXPECT_TRUE(log.Contains(L"DRAGDROP - release without an announced file drag, nothing sent"));
    EXPECT_TRUE(Drop(data));

    EXPECT_EQ(data.reads, readsAtEnter);
    EXPECT_TRUE(Sends().empty());
    EXPECT_TRUE(engineLog->Snapshot().empty());
    EXPECT_TRUE(Paths(*service).empty());
}

// ---- a real OLE drag of a malformed list onto the drop window ----

// Drops once the drag has entered the window and moved over it, telling the service first
// that the peer took the drag; cancels if the drag never arrives.
class ReleasingDropSource : public IDropSource {
public:
    explicit ReleasingDropSource(DragDropService& service) : service(service) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IID_IDropSource) {
            *object = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override
    {
        if (escape || ++polls > 200) {
            return DRAGDROP_S_CANCEL;
        }
        if (service.dragEnteredWindow && ++pollsInside > 3) {
            service.OnDragReleasedReceived("1 n i 0 0 0 =");
            return DRAGDROP_S_DROP;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

    std::atomic<ULONG> refs{1};
    int polls = 0;
    int pollsInside = 0;

private:
    DragDropService& service;
};

TEST_F(DropTargetBounds, AMalformedListDraggedOntoTheWindowIsNeverSent)
{
    const HRESULT ole = OleInitialize(nullptr);
    ASSERT_TRUE(SUCCEEDED(ole));
    target.reset(); // the window makes its own
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    window.deviceKind = 1;
    window.Create(nullptr, L"DragDropWindow", WS_POPUP, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  nullptr);
    ASSERT_NE(window.GetHWND(), nullptr);
    ASSERT_NE(window.dropTarget, nullptr);
    DragDropWindow::ShowDragDropWindow(true);
    const RECT rc = window.GetRect();
    SetCursorPos((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
    }

    FakeDataObject data;
    data.Offer(CF_HDROP, MalformedBlocks().front().block);
    ReleasingDropSource source(*service);
    LogCapture log;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT hr = DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect);

    EXPECT_EQ(hr, DRAGDROP_S_DROP);
    EXPECT_TRUE(log.Contains(L"DRAGDROP - dropped file list refused: list offset outside the block, block bytes "));
    EXPECT_TRUE(log.Contains(L"(FileDropTarget::DoDragFile)"));
    EXPECT_TRUE(log.Contains(L"(FileDropTarget::ReadDropFile)"));
    // The peer heard of an unreadable placeholder only; no name and no file went out.
    const std::vector<Posted> sent = Sends();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, Placeholder());
    EXPECT_TRUE(engineLog->Snapshot().empty());
    EXPECT_TRUE(Paths(*service).empty());
    EXPECT_FALSE(service->dragEnteredWindow);

    DestroyWindow(window.GetHWND());
    OleUninitialize();
}

} // namespace
