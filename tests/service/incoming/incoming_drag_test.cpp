// The peer's drag arriving on the PC: hash and shadow checks, the drag-out messages to the
// drop window, and the press, coming, not-supported and invalid notifications.
#include "IncomingFixture.h"

#include "messages/MessageIds.h"

using IncomingDrag = IncomingFixture;

// The matching hash with sequence 0 posts a text drag-out and stores the shadow. The text mixes
// accented and CJK characters, so a narrowing conversion along the way would show.
TEST_F(IncomingDrag, TextOfTheCurrentDragStartsATextDragOut)
{
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    // This is the hash the peer's text will carry, 41, so the hash check passes.
    service->stopShareDragState = 41;

    // TextBody takes the peer's hash, the sequence, the text and the shadow. Only a sequence-0
    // shadow is stored.
    service->OnDragTextReceived(TextBody(41, 0, L"h\u00e9llo \u4e16\u754c", "PNGDATA"));

    EXPECT_EQ(TakeDragOutText(), L"h\u00e9llo \u4e16\u754c");
    std::lock_guard<std::mutex> guard(service->dataLock);
    EXPECT_EQ(service->shadowContent, "PNGDATA");
    ASSERT_NE(service->shadowBitmap, nullptr);
    // 7 is the byte length of the shadow string, so the stored size counts no terminator.
    EXPECT_EQ(service->shadowBitmapSize.load(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(service->shadowBitmap.get())), "PNGDATA");
}

TEST_F(IncomingDrag, HashCheckOfTextAndListStart)
{
    // Each row holds the hash the service has, the hash the peer sends, and whether both the text
    // and the list start go through.
    struct Case {
        uint32_t current;
        int32_t received;
        bool accepted;
    };
    // Only equal hashes pass. Zero gets no special treatment: {0, 0} passes, while {0, 5} and {7,
    // 0} are refused.
    const Case cases[] = {{41, 41, true}, {41, 42, false}, {0, 0, true}, {0, 5, false}, {7, 0, false}};
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " " << c.received);
        service->stopShareDragState = c.current;
        // This is cleared each round so every case starts from the same handled state as the
        // first.
        service->stopShareDragHandled = false;
        LogCapture log;

        service->OnDragTextReceived(TextBody(c.received, 0, L"t", "s"));
        // Notify type 0 is the list start. It carries the same hash, so both handlers are checked
        // against one row.
        service->OnDragFileReceived(FileBody(0, c.received, 0, B64("a.txt"), 1, B64("s")));

        const bool text = TakeDragOut(WM_DRAG_OUT_TEXT).has_value();
        const bool file = TakeDragOut(WM_DRAG_OUT_FILE).has_value();
        EXPECT_EQ(text, c.accepted);
        EXPECT_EQ(file, c.accepted);
        // For received 42 and current 41, the line reads "get hash 42 should be 41 return!". It
        // must appear at level 3 from each handler exactly when the case is refused.
        const std::wstring refusal = L"DRAGDROP - get hash " + std::to_wstring(c.received) + L" should be " +
                                     std::to_wstring(c.current) + L" return!";
        EXPECT_EQ(log.Has(3, LogLine(refusal, L"OnDragTextReceived")), !c.accepted);
        EXPECT_EQ(log.Has(3, LogLine(refusal, L"OnDragFileReceiveFileListStart")), !c.accepted);
    }
}

TEST_F(IncomingDrag, ShadowAndTextAreKeptOnlyFromSequenceZero)
{
    // Hash 9 is set next, so every message below passes the hash check and only the sequence
    // differs.
    std::shared_ptr<DragDropService> service = Begin(0);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(0));
    service->stopShareDragState = 9;

    service->OnDragTextReceived(TextBody(9, 0, L"first", "shadow-1"));
    // Sequence 1 still starts a drag-out, but neither its text nor its shadow replaces what
    // sequence 0 stored.
    service->OnDragTextReceived(TextBody(9, 1, L"second", "shadow-2"));
    service->OnDragFileReceived(FileBody(0, 9, 3, B64("a.txt"), 1, B64("shadow-3")));

    // Both text drag-outs carry "first", so the later message reuses the text stored from sequence
    // 0.
    EXPECT_EQ(TakeDragOutText(), L"first");
    EXPECT_EQ(TakeDragOutText(), L"first");
    // The list start at sequence 3 is accepted because a shadow is already held, yet its own
    // shadow is not kept.
    EXPECT_TRUE(TakeDragOut(WM_DRAG_OUT_FILE).has_value());
    std::lock_guard<std::mutex> guard(service->dataLock);
    EXPECT_EQ(service->shadowContent, "shadow-1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(service->shadowBitmap.get())), "shadow-1");
}

TEST_F(IncomingDrag, NoDragOutWithoutShadowOrWhileTheMouseIsShared)
{
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    service->stopShareDragState = 3;
    {
        LogCapture log;
        // Nothing from sequence 0 has arrived, so no shadow is held and both the text and the list
        // start are abandoned.
        service->OnDragTextReceived(TextBody(3, 1, L"late", "s"));
        service->OnDragFileReceived(FileBody(0, 3, 1, B64("a.txt"), 1, B64("s")));
        EXPECT_TRUE(log.Has(3, LogLine(L"DRAGDROP - shadow is not avaiable now, should abadon this drag!",
                                       L"CheckShadowAndMouseAvailable")));
    }
    EXPECT_FALSE(TakeDragOut(WM_DRAG_OUT_TEXT).has_value());
    EXPECT_FALSE(TakeDragOut(WM_DRAG_OUT_FILE).has_value());

    // Even a sequence-0 message with a shadow is refused by the same check while the mouse is
    // shared.
    service->mouseShared = true;
    {
        LogCapture log;
        service->OnDragTextReceived(TextBody(3, 0, L"t", "s"));
        service->OnDragFileReceived(FileBody(0, 3, 0, B64("a.txt"), 1, B64("s")));
        EXPECT_TRUE(log.Has(3, LogLine(L"DRAGDROP - mouse is shared, return!", L"CheckShadowAndMouseAvailable")));
    }
    EXPECT_FALSE(TakeDragOut(WM_DRAG_OUT_TEXT).has_value());
    EXPECT_FALSE(TakeDragOut(WM_DRAG_OUT_FILE).has_value());
}

TEST_F(IncomingDrag, NoDropWindowStartsNothing)
{
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    // With no drop window, the text is dropped at level 4 before any state changes, as the
    // unchanged stopShareDragHandled shows.
    g_dragDropWindow = nullptr;
    LogCapture log;
    service->OnDragTextReceived(TextBody(0, 0, L"t", "s"));
    EXPECT_TRUE(log.Has(4, LogLine(L"DRAGDROP - pUI is NULL, return!", L"OnDragTextReceived")));
    EXPECT_FALSE(service->stopShareDragHandled);
    // The global is restored so later tests find the fixture's window.
    g_dragDropWindow = &window;
}

TEST_F(IncomingDrag, ListStartPostsTheFileDragOutAndRelaysUnderLinkbus)
{
    // Network 0 posts nothing beyond the drag-out, while network 1 also relays the file info to
    // the phone target.
    for (uint32_t network : {0u, 1u}) {
        SCOPED_TRACE(network);
        std::shared_ptr<DragDropService> service = Begin(0, network);
        ASSERT_NE(service, nullptr);
        // The native window outlives the service, so it is created only in the first round.
        if (window.GetHWND() == nullptr) {
            ASSERT_TRUE(MakeNativeWindow(0));
        }
        posts.clear();
        service->stopShareDragState = 12;
        // These are leftovers from an earlier drag, set so the test can see the list start clear
        // them.
        service->containsUnsupportedFile = true;
        service->setIconPosAfterDrop = true;
        {
            std::lock_guard<std::mutex> guard(service->dataLock);
            service->cachedFilePaths = {L"C:\\old"};
        }

        service->OnDragFileReceived(FileBody(0, 12, 0, B64("a.txt"), 3, B64("img")));

        std::optional<LPARAM> lp = TakeDragOut(WM_DRAG_OUT_FILE);
        ASSERT_TRUE(lp.has_value());
        // The message carries the token of a file drag out the service queued, with no text.
        std::optional<DragOutQueue::Entry> entry = window.dragOuts.Take(false, *lp);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->text, nullptr);
        EXPECT_FALSE(service->containsUnsupportedFile);
        EXPECT_FALSE(service->setIconPosAfterDrop);
        {
            std::lock_guard<std::mutex> guard(service->dataLock);
            EXPECT_TRUE(service->cachedFilePaths.empty());
        }
        std::vector<Posted> expected;
        // The relay body is the encoded name and the total size, 3, followed by a newline.
        if (network == 1) {
            expected.push_back({Msg::TARGET_NOTIFY_PHONE, Msg::MSG_NOTIFY_FILE_INFO, B64("a.txt") + " 3\n", false});
        }
        EXPECT_EQ(Posts(), expected);
        // Teardown runs so the next round's Begin starts from a fresh service.
        DragDropService::Teardown();
    }
}

TEST_F(IncomingDrag, PressHoldsTheButtonOnlyWhenItIsUp)
{
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    struct Case {
        int swapped;
        bool left;
        bool right;
        DWORD expected; // 0: no press
    };
    // Unswapped, the left button is pressed only if it is up. Swapped, the right button is used
    // and the left one's state does not matter, as the last row shows.
    const Case cases[] = {{0, false, false, MOUSEEVENTF_LEFTDOWN},
                          {0, true, false, 0},
                          {1, false, false, MOUSEEVENTF_RIGHTDOWN},
                          {1, false, true, 0},
                          {1, true, false, MOUSEEVENTF_RIGHTDOWN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.swapped << c.left << c.right);
        // A fresh seam per case means Inputs holds only this case's injected events.
        disk = std::make_shared<DiskSeam>();
        seam = disk;
        InputSeam::Install(disk);
        disk->SetMetric(SM_SWAPBUTTON, c.swapped);
        disk->SetButtons(c.left, c.right);
        disk->SetCursor({WindowCenter()});
        service->peerDragIncoming = true;
        service->nudgeMouse = false;

        // A body holding only the notify type 3 is the press notification.
        service->OnDragFileReceived("3");

        std::vector<MouseInput> expected;
        if (c.expected != 0) {
            expected.push_back({c.expected, 0, 0, 0, InjectedEventTag});
        }
        EXPECT_EQ(disk->Inputs(), expected);
        // Both flags change whether or not a press was injected.
        EXPECT_FALSE(service->peerDragIncoming);
        EXPECT_TRUE(service->nudgeMouse);
    }
}

TEST_F(IncomingDrag, DragComingStoresTheHashAndPressesInTheCorner)
{
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    disk->SetButtons(false, false);
    service->stopShareDragHandled = true;
    service->nudgeMouse = true;

    // Notify type 5 carries the new hash, 77, which replaces the stored one and clears the handled
    // flag.
    service->OnDragFileReceived(FileBody(5, 77, 0, "=", 0, "="));

    EXPECT_EQ(service->stopShareDragState.load(), 77u);
    EXPECT_FALSE(service->stopShareDragHandled);
    EXPECT_TRUE(service->peerDragIncoming);
    EXPECT_FALSE(service->nudgeMouse);
    // This is the last pixel of the primary screen, for example (1919, 1079) on a 1920 by 1080
    // screen. Both cursor moves must land there.
    const int cx = GetSystemMetrics(SM_CXSCREEN) - 1;
    const int cy = GetSystemMetrics(SM_CYSCREEN) - 1;
    const std::vector<POINT> moves = disk->Moves();
    ASSERT_EQ(moves.size(), 2u);
    for (const POINT& p : moves) {
        EXPECT_EQ(p.x, cx);
        EXPECT_EQ(p.y, cy);
    }
    EXPECT_EQ(disk->Inputs(), (std::vector<MouseInput>{{MOUSEEVENTF_LEFTDOWN, 0, 0, 0, InjectedEventTag}}));
}

TEST_F(IncomingDrag, DragComingAsksTheHostForTheButtonWhenStartedFromTheMirror)
{
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    service->startFromMirrorWnd = true;
    disk->SetButtons(false, false); // the local state must not be read
    // The host answers "1" to any request. Starting from the mirror sends a request and injects no
    // local press.
    SetHostReply([](int32_t, const std::string&) { return std::string("1"); });

    service->OnDragFileReceived(FileBody(5, 8, 0, "=", 0, "="));

    EXPECT_FALSE(Sends().empty());
    EXPECT_TRUE(disk->Inputs().empty());
}

TEST_F(IncomingDrag, NotSupportedShowsTheDialogOrRelays)
{
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    // This is notify type 4 with its other fields zero or "=". The same body is relayed as it
    // came.
    const std::string body = "4 0 0 = 0 = 0 0 =";

    service->justTransitFromPC = false;
    service->OnDragFileReceived(body);
    // Without a transit from the PC, one dialog is shown with argument 1 and nothing is posted.
    EXPECT_EQ(DialogsShown(), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(Posts().empty());

    service->justTransitFromPC = true;
    // A transit from the PC relays the body, with a newline added, to the pad target and shows no
    // second dialog.
    service->OnDragFileReceived(body);
    EXPECT_EQ(DialogsShown(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Posts(), (std::vector<Posted>{
                           {Msg::TARGET_NOTIFY_PAD, Msg::MSG_NOTIFY_DRAG_FILE_NOT_SUPPORT, body + "\n", false}}));
}

TEST_F(IncomingDrag, UnknownNotifyTypeIsRefused)
{
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    LogCapture log;
    // Types 7 and 1 are outside the handled types, so each is logged at level 4 and neither posts
    // nor starts a drag-out.
    service->OnDragFileReceived(FileBody(7, 0, 0, B64("a"), 1, B64("s")));
    service->OnDragFileReceived("1 0 0");
    EXPECT_TRUE(log.Has(4, LogLine(L"DRAGDROP - notifyType is invalid : 7", L"OnDragFileReceived")));
    EXPECT_TRUE(log.Has(4, LogLine(L"DRAGDROP - notifyType is invalid : 1", L"OnDragFileReceived")));
    EXPECT_FALSE(TakeDragOut(WM_DRAG_OUT_FILE).has_value());
    EXPECT_TRUE(Posts().empty());
}

TEST_F(IncomingDrag, TextInfoIsRelayedOnlyWhileTheOtherWindowIsOpen)
{
    std::shared_ptr<DragDropService> service = Begin(0);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(0));
    service->stopShareDragState = 2;
    // The extra fields 4 and "info" ask for a relay. With only this window open, nothing is
    // posted, but the text drag-out still happens.
    service->OnDragTextReceived(TextBody(2, 0, L"t", "s", 4, "info"));
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(TakeDragOutText(), L"t");

    // The tablet instance's window beside our phone one.
    DragDropWindow other;
    other.deviceKind = 1;
    // Created with deviceKind 1, so windows of both kinds now exist.
    other.Create(nullptr, L"DragDropWindow", WS_POPUP, 0, 0, 0, 10, 10, nullptr);
    ASSERT_NE(other.GetHWND(), nullptr);
    // With both windows present, the info goes to the phone and the aux targets, and the empty
    // info is sent as "=".
    service->RelayTextInfo(4, "");
    DestroyWindow(other.GetHWND());
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_NOTIFY_PHONE, Msg::MSG_NOTIFY_TEXT_INFO, "4 =\n", false},
                                            {Msg::TARGET_NOTIFY_AUX, Msg::MSG_NOTIFY_TEXT_INFO, "4 =\n", false}}));
}
