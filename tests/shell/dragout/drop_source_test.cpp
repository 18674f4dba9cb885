/*
 * Tests how the drop source decides a drag's end: whether QueryContinueDrag continues, drops or
 * cancels, what release report reaches the peer, and whether the files are received. SetUp makes a
 * data object and a drop source offering files, puts the service in PeerFileDragging and records
 * an accepting copy effect. Each test then points the pointer at a window with Over, lets the
 * button go with Release, and checks the answer, ReleaseResults, the receives list and dragState.
 * All of this works on the fixture's shared service, so a test that changes a static setting or
 * tears the service down must undo it.
 */
#include "DragOutFixture.h"

#include "shell/DragEvent.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

using Microsoft::WRL::ComPtr;

namespace {

// The report line that a refused, cancelled or plain application release sends to the peer;
// several tests compare ReleaseResults against it.
const std::string kRefused = "0 = = 1 0 0 =\n";

class DropSourceTest : public DragOutFixture {
protected:
    void SetUp() override
    {
        DragOutFixture::SetUp();
        // An ASSERT in the base SetUp only leaves that function, so this check stops here instead
        // of using a service that may never have been set up.
        ASSERT_FALSE(HasFatalFailure());
        data.Attach(new QxExScreenDataObject());
        auto* concrete = new QxExScreenDropSource();
        concrete->SetDragData(data.Get(), CF_HDROP);
        ASSERT_EQ(concrete->QueryInterface(IID_PPV_ARGS(&source)), S_OK);
        // Gives up the creating pointer's reference once source holds its own, so the ComPtr alone
        // keeps the drop source alive.
        concrete->Release();
        // The state is set before GiveFeedback, and the copy effect stored here is what a later
        // bare release is judged by, unless a test calls GiveFeedback again.
        service->dragState = PeerFileDragging;
        // A target accepted the drag.
        source->GiveFeedback(DROPEFFECT_COPY);
    }

    void TearDown() override
    {
        // The relayed-release wait is a static setting, so it is set back to 0 here; a wait left
        // by one test would otherwise slow or change later ones.
        QxExScreenDropSource::SetRelayedReleaseWaitMs(0);
        DragOutFixture::TearDown();
    }

    void AsText()
    {
        // The cast holds because SetUp built source from a QxExScreenDropSource; the ComPtr's
        // reference ends with this method.
        ComPtr<QxExScreenDropSource> concrete = static_cast<QxExScreenDropSource*>(source.Get());
        concrete->SetDragData(data.Get(), CF_UNICODETEXT);
        service->dragState = PeerTextDragging;
    }

    // The file list the data object offers now.
    std::vector<std::wstring> OfferedFiles()
    {
        FORMATETC f{};
        f.cfFormat = CF_HDROP;
        f.dwAspect = DVASPECT_CONTENT;
        f.lindex = -1;
        f.tymed = TYMED_HGLOBAL;
        STGMEDIUM m{};
        // An empty list means the data object gave no CF_HDROP medium; the failed-receive test
        // relies on this.
        if (data->GetData(&f, &m) != S_OK) {
            return {};
        }
        std::vector<std::wstring> names = HDropNames(m.hGlobal);
        ReleaseStgMedium(&m);
        return names;
    }

    // No Escape and a key state of 0 means the button is up, which is when the source has to
    // choose between drop and cancel.
    HRESULT Release() { return source->QueryContinueDrag(FALSE, 0); }

    ComPtr<QxExScreenDataObject> data;
    ComPtr<IDropSource> source;
};

TEST_F(DropSourceTest, EscapeCancelsReportsAndGoesIdle)
{
    LogCapture log;
    // Escape cancels even while the button is held down.
    EXPECT_EQ(source->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
    EXPECT_EQ(service->dragState, Idle);
    EXPECT_EQ(ReleaseResults(), std::vector<std::string>{kRefused});
    EXPECT_TRUE(receives.empty());
    EXPECT_TRUE(log.Contains(L"DRAGDROP - cancel dragdrop due to EscapePressed"));
}

TEST_F(DropSourceTest, HeldButtonContinuesWithoutDeciding)
{
    // Held over the desktop, the place where a release would take the files, nothing is decided
    // yet.
    Over(desktopItems);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
    EXPECT_EQ(service->dragState, PeerFileDragging);
    EXPECT_TRUE(ReleaseResults().empty());
    EXPECT_TRUE(receives.empty());
}

TEST_F(DropSourceTest, ReleaseAfterTheModuleLetTheButtonGoCancelsSilently)
{
    service->logicalMouseReleased = true;
    EXPECT_EQ(Release(), DRAGDROP_S_CANCEL);
    EXPECT_TRUE(ReleaseResults().empty());
    EXPECT_TRUE(receives.empty());
}

TEST_F(DropSourceTest, ReleaseOverTheDropWindowCancelsWithoutReport)
{
    ASSERT_TRUE(MakeNativeWindow(1));
    Over(window.GetHWND());
    EXPECT_EQ(Release(), DRAGDROP_S_CANCEL);
    EXPECT_TRUE(ReleaseResults().empty());
    EXPECT_TRUE(receives.empty());
    EXPECT_EQ(service->dragState, PeerFileDragging);
}

TEST_F(DropSourceTest, ReleaseJustAfterComingFromThePcCancelsWithoutReport)
{
    service->justTransitFromPC = true;
    EXPECT_EQ(Release(), DRAGDROP_S_CANCEL);
    EXPECT_TRUE(ReleaseResults().empty());
    EXPECT_TRUE(receives.empty());
}

TEST_F(DropSourceTest, GiveFeedbackKeepsTheEffectThatDecidesTheRelease)
{
    // DROPEFFECT_NONE overwrites the copy effect stored in SetUp, so the next release is refused.
    EXPECT_EQ(source->GiveFeedback(DROPEFFECT_NONE), DRAGDROP_S_USEDEFAULTCURSORS);
    LogCapture log;
    EXPECT_EQ(Release(), DRAGDROP_S_CANCEL);
    EXPECT_EQ(ReleaseResults(), std::vector<std::string>{kRefused});
    EXPECT_EQ(service->dragState, Idle);
    EXPECT_TRUE(log.Contains(L"DRAGDROP - cancel dragdrop due to effect is invaild: 0"));
    // Scrolling alone is no effect either; a later copy effect is.
    EXPECT_EQ(source->GiveFeedback(DROPEFFECT_SCROLL), DRAGDROP_S_USEDEFAULTCURSORS);
    EXPECT_EQ(Release(), DRAGDROP_S_CANCEL);
    EXPECT_EQ(source->GiveFeedback(DROPEFFECT_SCROLL | DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
    EXPECT_EQ(Release(), DRAGDROP_S_DROP);
}

TEST_F(DropSourceTest, TextReleasedOverAnApplicationDropsAndReportsZero)
{
    AsText();
    EXPECT_EQ(Release(), DRAGDROP_S_DROP);
    // A text drop over an application still sends the same report line as a refused release.
    EXPECT_EQ(ReleaseResults(), std::vector<std::string>{kRefused});
    EXPECT_TRUE(receives.empty());
}

TEST_F(DropSourceTest, ReleaseOverTheMirrorWindowIsReportedAsAMirrorDrop)
{
    AsText();
    HWND mirror = MakeWindow(L"drag_drop_window", nullptr);
    ASSERT_NE(mirror, nullptr);
    Over(mirror);
    EXPECT_EQ(Release(), DRAGDROP_S_DROP);
    EXPECT_TRUE(service->mirrorDropSucceeded);
    EXPECT_EQ(ReleaseResults(), std::vector<std::string>{"0 = = 0 1 0 =\n"});

    // A mirror drop ends with its drag: the next release is an ordinary one.
    {
        // The drag out ends, as every one does, with its event.
        DragEvent ended(nullptr, CF_HDROP);
    }
    EXPECT_FALSE(service->mirrorDropSucceeded);
    // Clearing posts means the next check sees only the reports from the second release.
    posts.clear();
    service->dragState = PeerTextDragging;
    Over(app);
    EXPECT_EQ(Release(), DRAGDROP_S_DROP);
    EXPECT_EQ(ReleaseResults(), std::vector<std::string>{kRefused});
    DestroyWindow(mirror);
}

TEST_F(DropSourceTest, ReleaseOverTheOtherInstancesWindowEndsThePeersDragUnlessThatInstancePassedItOn)
{
    // A 400 ms wait is long enough for the 50 ms relays below to arrive while Release is still
    // waiting.
    QxExScreenDropSource::SetRelayedReleaseWaitMs(400);
    HWND other = MakeWindow(L"basic_drag_drop_window", nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(seam->ClassNameOf(other), L"basic_drag_drop_window");
    struct Case {
        const char* name;
        DWORD effect;
        // When the other instance relays its peer's release (-1: never), and of which kind.
        int relayAfterMs;
        bool withCheck;
        std::vector<std::string> results;
        uint32_t state;
    };
    // With no relay, the release is refused and the drag goes Idle whatever the effect; a relay
    // that arrives in time means no report of our own and the peer's drag stays on.
    const Case cases[] = {
        {"refused by that window, nothing relayed", DROPEFFECT_NONE, -1, false, {kRefused}, Idle},
        {"accepted by that window, nothing relayed", DROPEFFECT_COPY, -1, false, {kRefused}, Idle},
        {"its peer released without check", DROPEFFECT_NONE, 50, false, {}, PeerFileDragging},
        {"its peer took the files", DROPEFFECT_COPY, 50, true, {}, PeerFileDragging},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posts.clear();
        service->dragState = PeerFileDragging;
        service->releaseRelayed = false;
        service->justTransitFromPC = false;
        source->GiveFeedback(c.effect);
        Over(other);
        std::thread relay;
        if (c.relayAfterMs >= 0) {
            // The thread keeps its own shared_ptr and copy of the case, so neither goes away while
            // it sleeps.
            std::shared_ptr<DragDropService> s = service;
            relay = std::thread([s, c] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.relayAfterMs));
                s->RelayNotifyDragRelease(c.withCheck ? "1 n i 0 1 0 =\n" : "0 n i 0 1 0 =\n");
            });
        }
        // Release can wait for the relay while the thread runs, so the thread is joined only
        // afterwards.
        EXPECT_EQ(Release(), DRAGDROP_S_CANCEL);
        if (relay.joinable()) {
            relay.join();
        }
        // Only our own reports to the peer count here; the relay forwards the other's.
        std::vector<std::string> own = ReleaseResults();
        // Reports with " n i " are the other instance's release being passed on, not ours, so they
        // are removed.
        own.erase(std::remove_if(own.begin(), own.end(), [](const std::string& b) { return b.find(" n i ") != std::string::npos; }),
                  own.end());
        EXPECT_EQ(own, c.results);
        EXPECT_EQ(service->dragState, c.state);
        EXPECT_TRUE(receives.empty());
    }
    DestroyWindow(other);
}

TEST_F(DropSourceTest, FilesReleasedOnTheDesktopGoStraightIntoItAndOleIsCancelled)
{
    const std::wstring desktopPath = DesktopPath();
    ASSERT_FALSE(desktopPath.empty());
    // The result is not checked, because the folder may already exist.
    CreateDirectoryW(desktopPath.c_str(), nullptr);
    Over(desktopItems);
    EXPECT_EQ(Release(), DRAGDROP_S_CANCEL);
    ASSERT_EQ(receives.size(), 1u);
    EXPECT_TRUE(receives[0].asynchronous);
    EXPECT_EQ(receives[0].targetDir, desktopPath);
    EXPECT_TRUE(service->setIconPosAfterDrop);
    EXPECT_TRUE(service->asyncMode);
    EXPECT_TRUE(dialogKinds().empty());
}

TEST_F(DropSourceTest, FilesReleasedOnAnApplicationWaitForTheCacheThenDropTheReceivedList)
{
    const std::vector<std::wstring> arrived{L"C:\\cache\\a.txt", L"C:\\cache\\sub dir\\b.png"};
    // Runs inside the receive; the paths it stores become the list that the drop offers.
    onReceive = [&](DragSession& s) {
        std::lock_guard<std::mutex> guard(s.dataLock);
        s.cachedFilePaths = arrived;
    };
    EXPECT_EQ(Release(), DRAGDROP_S_DROP);
    ASSERT_EQ(receives.size(), 1u);
    EXPECT_FALSE(receives[0].asynchronous);
    EXPECT_EQ(receives[0].targetDir, L"");
    EXPECT_FALSE(service->asyncMode);
    EXPECT_FALSE(service->setIconPosAfterDrop);
    // The list as the files are on the PC after the receive, not as it was before.
    EXPECT_EQ(OfferedFiles(), arrived);
}

TEST_F(DropSourceTest, AFailedReceiveCancelsTheDrop)
{
    // A receive that ends as cancelled makes the release cancel and leaves no file list on offer.
    onReceive = [](DragSession& s) { s.transferCanceled = true; };
    EXPECT_EQ(Release(), DRAGDROP_S_CANCEL);
    EXPECT_EQ(receives.size(), 1u);
    EXPECT_EQ(service->dragState, Idle);
    EXPECT_TRUE(OfferedFiles().empty());
}

TEST_F(DropSourceTest, WithoutAServiceEveryCallCancels)
{
    // With the service gone, even a held button cancels, and no receive is tried.
    DragDropService::Teardown();
    service.reset();
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), DRAGDROP_S_CANCEL);
    EXPECT_TRUE(receives.empty());
}

TEST_F(DropSourceTest, TheServiceReceiveOnTheDesktopReportsTheDrop)
{
    InstallDropReceiver(nullptr);
    const std::wstring desktopPath = DesktopPath();
    CreateDirectoryW(desktopPath.c_str(), nullptr);
    Over(desktopItems);
    EXPECT_EQ(Release(), DRAGDROP_S_CANCEL);
    EXPECT_EQ(ReleaseResults(), std::vector<std::string>{"1 = = 1 0 0 =\n"});
}

TEST_F(DropSourceTest, CountsReferencesAndAnswersOnlyItsInterfaces)
{
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(source->QueryInterface(IID_PPV_ARGS(&unknown)), S_OK);
    ComPtr<IDataObject> wrong;
    EXPECT_EQ(source->QueryInterface(IID_PPV_ARGS(&wrong)), E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);
    // Gets the count from AddRef and Release; the drop source counts its references itself, as the
    // test name says.
    EXPECT_EQ(source->AddRef(), 3u);
    EXPECT_EQ(source->Release(), 2u);
}

} // namespace

// A fault while deciding a release must not unwind into OLE's drag loop: the drag is cancelled.
TEST_F(DropSourceTest, AReleaseStoppedByAnExceptionCancelsTheDrag)
{
    LogCapture log;
    // A window lookup that throws stands in for a fault while a release is being decided.
    seam->SetWindowAt([](POINT) -> HWND { throw std::runtime_error("no window"); });

    EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), DRAGDROP_S_CANCEL);

    EXPECT_TRUE(log.Has(4, L"[Screnix][Dragdrop]DRAGDROP - QxExScreenDropSource::QueryContinueDrag stopped by an "
                           L"exception (no window), answered safely(QxExScreenDropSource::QueryContinueDrag)"));
    // Held down, nothing is decided and nothing throws.
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
}
