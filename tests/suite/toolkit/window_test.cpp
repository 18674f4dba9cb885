/*
 * Tests a toolkit window built from a layout file through TestWindow. They cover its size and
 * position, control lookup by name and by point, layout of fixed and shared sizes, click routing,
 * caption hit-testing, DPI scaling, painting, text measuring, and its lifecycle. The fixture
 * forces 96 DPI and English before creating the window, so sizes and texts are known, and restores
 * the screen DPI afterwards. Finding a control by point lays the controls out, so several tests
 * call it before reading positions. The barrier tests check that a handler's exception stops at
 * the window: the message is answered with 0, and a throw during WM_CREATE makes creation fail.
 */
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using DuiLib::CControlUI;
using toolkit_test::Centre;
using toolkit_test::TestWindow;

namespace {

class ToolkitWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Forced before CreateAt so the layout is built at 96 DPI and matches the pixel values the
        // tests expect.
        DuiLib::CResourceManager::GetInstance()->SetDpi(96);
        UIEx::UIStringLocale::SetLanguage(L"en");
        ASSERT_NE(window.CreateAt(40, 40), nullptr);
    }
    void TearDown() override { DuiLib::CResourceManager::GetInstance()->SetDpi(0); }

    CControlUI* Find(const wchar_t* name)
    {
        CControlUI* control = window.Manager().FindControl(name);
        // EXPECT rather than ASSERT, so a missing name is reported and null is returned to the
        // caller.
        EXPECT_NE(control, nullptr) << "no control named " << std::string(name, name + wcslen(name));
        return control;
    }

    void Click(POINT down, POINT up)
    {
        // Press and release go straight to the window procedure in client coordinates, with
        // MK_LBUTTON set only on the press.
        SendMessageW(window.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
        SendMessageW(window.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
    }

    TestWindow window;
};

TEST_F(ToolkitWindowTest, LayoutSizesTheWindowAndInitWindowSeesTheControls)
{
    EXPECT_EQ(window.initCalls, 1);
    // This is true only if the layout's controls already existed when InitWindow ran, so the
    // layout must be built before that call.
    EXPECT_TRUE(window.controlsExistedInInit);
    const RECT rc = window.GetRect();
    // 300×200 comes from the layout at 96 DPI. The top-left corner is the position given to
    // CreateAt.
    EXPECT_EQ(rc.right - rc.left, 300);
    EXPECT_EQ(rc.bottom - rc.top, 200);
    EXPECT_EQ(rc.left, 40);
    EXPECT_EQ(rc.top, 40);
}

TEST_F(ToolkitWindowTest, FindsControlsByNameIncludingHiddenOnes)
{
    EXPECT_EQ(Find(L"ok_button")->GetClass(), L"Button");
    EXPECT_EQ(Find(L"message")->GetClass(), L"Text");
    EXPECT_EQ(Find(L"buttons")->GetClass(), L"HorizontalLayout");
    EXPECT_FALSE(Find(L"hidden_button")->IsVisible());
    EXPECT_EQ(window.Manager().FindControl(L"no_such_control"), nullptr);
    // A null name gives null instead of matching anything.
    EXPECT_EQ(window.Manager().FindControl(static_cast<const wchar_t*>(nullptr)), nullptr);
}

TEST_F(ToolkitWindowTest, ResolvesStringIdsInLayoutText)
{
    // The layout holds string ids, and the English table supplies "OK" and the message text.
    EXPECT_EQ(Find(L"title")->GetText(), L"OK");
    EXPECT_EQ(Find(L"message")->GetText(), L"Toolkit test window with a painted message");
}

TEST_F(ToolkitWindowTest, LaysOutFixedAndSharedSizes)
{
    // Rows: title 0-30, message 30-90, stack 90-130, buttons 130-170; in the button row the
    // spacer takes what the two visible 80-pixel buttons leave.
    struct Case { const wchar_t* name; RECT expected; };
    // Title and message span 10..290, a 10-pixel margin each side of the 300-wide root. The spacer
    // gets 300 − 2 × 80 = 140.
    const Case cases[] = {
        {L"title", {10, 0, 290, 30}},
        {L"message", {10, 30, 290, 90}},
        {L"under", {0, 90, 300, 130}},
        {L"spacer", {0, 130, 140, 170}},
        {L"ok_button", {140, 130, 220, 170}},
        {L"cancel_button", {220, 130, 300, 170}},
    };
    window.Manager().FindControl(POINT{0, 0}); // lays out
    for (const Case& c : cases) {
        const RECT rc = Find(c.name)->GetPos();
        EXPECT_TRUE(EqualRect(&rc, &c.expected))
            << std::string(c.name, c.name + wcslen(c.name)) << ": " << rc.left << "," << rc.top << "," << rc.right
            << "," << rc.bottom;
    }
}

TEST_F(ToolkitWindowTest, FindsTheTopmostVisibleControlByPoint)
{
    struct Case { POINT pt; const wchar_t* expected; };
    // (5,15) lies in the title's margin, so it hits root. (150,110) hits under because over is
    // hidden. x = 400 is past the 300-pixel width, so nothing is found.
    const Case cases[] = {
        {{150, 15}, L"title"},
        {{5, 15}, L"root"},          // the title's margin
        {{150, 110}, L"under"},      // "over" covers it but is hidden
        {{180, 150}, L"ok_button"},
        {{260, 150}, L"cancel_button"},
        {{60, 150}, L"spacer"},
        {{150, 190}, L"root"},       // below the last row
        {{400, 10}, nullptr},        // outside the window
    };
    for (const Case& c : cases) {
        CControlUI* found = window.Manager().FindControl(c.pt);
        const std::wstring name = found ? found->GetName() : L"(none)";
        EXPECT_EQ(name, c.expected ? c.expected : L"(none)") << "at " << c.pt.x << "," << c.pt.y;
    }
}

TEST_F(ToolkitWindowTest, ShowingAControlChangesLookupAndLayout)
{
    // Once shown, over is the topmost hit at the point where under was found before.
    Find(L"over")->SetVisible(true);
    EXPECT_EQ(window.Manager().FindControl(POINT{150, 110}), Find(L"over"));
    Find(L"hidden_button")->SetVisible(true);
    // Three buttons now share the row: 60 + 3 * 80.
    EXPECT_EQ(window.Manager().FindControl(POINT{100, 150}), Find(L"ok_button"));
    EXPECT_EQ(window.Manager().FindControl(POINT{180, 150}), Find(L"hidden_button"));
    Find(L"buttons")->SetVisible(false);
    // Hiding the whole row lets the point fall through to root.
    EXPECT_EQ(window.Manager().FindControl(POINT{180, 150}), Find(L"root"));
}

TEST_F(ToolkitWindowTest, ClickReachesOnClickOnlyForAPressAndReleaseOnOneButton)
{
    const POINT ok = Centre(Find(L"ok_button"));
    const POINT cancel = Centre(Find(L"cancel_button"));
    const POINT label = Centre(Find(L"title"));
    struct Case { POINT down; POINT up; std::vector<std::wstring> expected; };
    // A click is reported only when press and release land on the same button. Releasing on
    // another button, or pressing on a label, reports nothing.
    const Case cases[] = {
        {ok, ok, {L"ok_button"}},
        {cancel, cancel, {L"cancel_button"}},
        {ok, cancel, {}},
        {label, label, {}},
        {label, ok, {}},
    };
    for (const Case& c : cases) {
        window.clicks.clear();
        Click(c.down, c.up);
        EXPECT_EQ(window.clicks, c.expected) << "down " << c.down.x << "," << c.down.y << " up " << c.up.x << ","
                                             << c.up.y;
    }
}

TEST_F(ToolkitWindowTest, HiddenButtonIsNotClickable)
{
    CControlUI* hidden = Find(L"hidden_button");
    // The centre is read while the button is visible. After it is hidden again, a click at that
    // point must report nothing.
    hidden->SetVisible(true);
    const POINT where = Centre(hidden);
    hidden->SetVisible(false);
    Click(where, where);
    EXPECT_TRUE(window.clicks.empty());
}

TEST_F(ToolkitWindowTest, DragAreasAndTheCaptionBandMoveTheWindow)
{
    struct Case { POINT client; LRESULT expected; };
    // The title label and the band beside it at the same height both answer HTCAPTION. The message
    // row and a button answer HTCLIENT.
    const Case cases[] = {
        {{150, 15}, HTCAPTION},  // the title label is a drag area
        {{5, 15}, HTCAPTION},    // the caption band outside the label
        {{150, 60}, HTCLIENT},
        {Centre(Find(L"ok_button")), HTCLIENT},
    };
    for (const Case& c : cases) {
        POINT screen = c.client;
        ClientToScreen(window.GetHWND(), &screen);
        // WM_NCHITTEST takes screen coordinates, hence the conversion from client coordinates
        // above.
        const LRESULT hit = SendMessageW(window.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
        EXPECT_EQ(hit, c.expected) << "at " << c.client.x << "," << c.client.y;
    }
}

TEST_F(ToolkitWindowTest, ResizeScalesByDpi)
{
    // At 96 DPI the requested size is used unchanged.
    window.Resize(120, 80);
    RECT rc = window.GetRect();
    EXPECT_EQ(rc.right - rc.left, 120);
    EXPECT_EQ(rc.bottom - rc.top, 80);

    // A window scales by its own DPI, which it learns when created and when it changes.
    window.Manager().SetDpi(144);
    // At 144 DPI: 120 × 144 / 96 = 180 and 80 × 144 / 96 = 120.
    window.Resize(120, 80, 0);
    rc = window.GetRect();
    EXPECT_EQ(rc.right - rc.left, 180);
    EXPECT_EQ(rc.bottom - rc.top, 120);
}

TEST_F(ToolkitWindowTest, LayoutFollowsTheNewClientSize)
{
    window.Resize(400, 200);
    // The spacer grows; the buttons keep their width at the right.
    const RECT ok = Find(L"ok_button")->GetPos();
    // ok was read before this layout pass and is used only in the failure message.
    window.Manager().FindControl(POINT{0, 0});
    const RECT okAfter = Find(L"ok_button")->GetPos();
    // At 400 wide the spacer takes 400 − 2 × 80 = 240, so ok_button starts at 240 and keeps its 80
    // pixels.
    EXPECT_EQ(okAfter.left, 240) << "before: " << ok.left;
    EXPECT_EQ(okAfter.right - okAfter.left, 80);
}

TEST_F(ToolkitWindowTest, PaintsBackgroundsFramesAndText)
{
    RECT client{};
    GetClientRect(window.GetHWND(), &client);
    HDC screen = GetDC(window.GetHWND());
    HDC memory = CreateCompatibleDC(screen);
    // Painting into an off-screen bitmap the size of the client area lets the test read pixels
    // without the window being shown.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);

    window.Manager().Paint(memory, client);

    // The hidden red label over the green control is not painted.
    EXPECT_EQ(GetPixel(memory, 150, 110), RGB(0, 255, 0));
    // A button's frame.
    const RECT ok = window.Manager().FindControl(L"ok_button")->GetPos();
    // ok.left is the frame's left column, sampled at mid height.
    EXPECT_EQ(GetPixel(memory, ok.left, (ok.top + ok.bottom) / 2), RGB(0x70, 0x70, 0x70));
    // Some pixels of the message row carry the dark text colour.
    const RECT message = window.Manager().FindControl(L"message")->GetPos();
    int textPixels = 0;
    for (int y = message.top; y < message.bottom; ++y) {
        for (int x = message.left; x < message.right; ++x) {
            const COLORREF c = GetPixel(memory, x, y);
            // A pixel counts as text when all three channels are below 0x80.
            if (GetRValue(c) < 0x80 && GetGValue(c) < 0x80 && GetBValue(c) < 0x80) ++textPixels;
        }
    }
    EXPECT_GT(textPixels, 50);
    // The window background under the root's colour stays the root's colour where nothing else is.
    EXPECT_EQ(GetPixel(memory, 150, 190), RGB(0xF6, 0xF6, 0xF6));

    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window.GetHWND(), screen);
}

TEST_F(ToolkitWindowTest, MeasuringWrappedTextOnThePaintDcGivesItsHeight)
{
    CControlUI* message = Find(L"message");
    HDC dc = window.Manager().GetPaintDC();
    ASSERT_NE(dc, nullptr);
    auto measure = [&](const wchar_t* text) {
        // The width is fixed at 120 and the height left large, so DT_CALCRECT sets only the height
        // the wrapped text needs.
        RECT rc{0, 0, 120, 9999};
        DuiLib::CRenderEngine::DrawText(dc, &window.Manager(), rc, text, message->GetTextColor(), message->GetFont(),
                                        message->GetTextStyle() | DT_CALCRECT);
        return rc.bottom - rc.top;
    };
    const int one = measure(L"short");
    const int many = measure(L"a message long enough to need several lines at this width for sure");
    EXPECT_GT(one, 0);
    // At 120 pixels wide, the long text must wrap to at least three lines.
    EXPECT_GE(many, 3 * one);
}

TEST(ToolkitWindowLifecycle, MissingLayoutStillCreatesTheWindowWithoutControls)
{
    // The layout file does not exist, yet creation still succeeds with no controls, and InitWindow
    // still runs once.
    TestWindow window(L"layout\\test_toolkit_absent.xml");
    ASSERT_NE(window.CreateAt(10, 10), nullptr);
    EXPECT_EQ(window.initCalls, 1);
    EXPECT_FALSE(window.controlsExistedInInit);
    EXPECT_EQ(window.GetPaintManager().FindControl(L"root"), nullptr);
    EXPECT_EQ(window.GetPaintManager().FindControl(POINT{1, 1}), nullptr);
}

TEST(ToolkitWindowLifecycle, DragDropWindowLayoutHasTheMainControl)
{
    TestWindow window(L"layout\\dragdrop_window.xml");
    ASSERT_NE(window.CreateAt(10, 10), nullptr);
    CControlUI* main = window.GetPaintManager().FindControl(L"mainwnd");
    ASSERT_NE(main, nullptr);
    const RECT rc = window.GetRect();
    // No fixture forces a DPI here, so the expected width is 100 scaled by the manager's current
    // DPI.
    EXPECT_EQ(rc.right - rc.left, DuiLib::CResourceManager::GetInstance()->Scale(100));
    EXPECT_EQ(window.GetPaintManager().FindControl(POINT{50, 50}), main);
}

TEST(ToolkitWindowLifecycle, CloseDestroysTheWindowAndFinalMessageRuns)
{
    struct ClosingWindow : TestWindow {
        bool finalSeen = false;
        // Records that the final message arrived after the window was destroyed.
        void OnFinalMessage(HWND) override { finalSeen = true; }
    } window;
    HWND handle = window.CreateAt(10, 10);
    ASSERT_NE(handle, nullptr);
    window.Close(1);
    // The window is destroyed while messages are pumped. After that the handle is invalid and
    // GetHWND is null.
    EXPECT_TRUE(toolkit_test::PumpUntil([&] { return window.finalSeen; }));
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.GetHWND(), nullptr);
}

TEST(ToolkitWindowLifecycle, CenterWindowCentresOnTheWorkArea)
{
    TestWindow window;
    ASSERT_NE(window.CreateAt(0, 0), nullptr);
    window.CenterWindow();
    const RECT rc = window.GetRect();
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window.GetHWND(), MONITOR_DEFAULTTONEAREST), &info);
    // Compares doubled centres (left + right) to avoid halving, and allows 1 pixel for odd sizes.
    EXPECT_LE(std::abs((rc.left + rc.right) - (info.rcWork.left + info.rcWork.right)), 1);
    EXPECT_LE(std::abs((rc.top + rc.bottom) - (info.rcWork.top + info.rcWork.bottom)), 1);
}

} // namespace

// A handler that throws must not unwind into the window manager: the message is answered
// safely, the window lives on, and a window whose creation throws is not made.
TEST(ToolkitWindowBarrier, AThrowingHandlerIsAnsweredSafelyAndTheWindowGoesOn)
{
    struct ThrowingWindow : TestWindow {
        // throwOn starts at 0 so creation messages pass through; it is set only after CreateAt.
        UINT throwOn = 0;
        int handled = 0;
        LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
        {
            if (msg == throwOn) {
                throw std::runtime_error("handler");
            }
            if (msg == WM_APP + 2) {
                ++handled;
                return 42;
            }
            return TestWindow::HandleMessage(msg, wParam, lParam);
        }
    } window;
    ASSERT_NE(window.CreateAt(10, 10), nullptr);
    window.throwOn = WM_APP + 1;
    // The throwing message is answered with 0 and the window survives. The next message still
    // reaches the handler and returns 42.
    EXPECT_EQ(SendMessageW(window.GetHWND(), WM_APP + 1, 0, 0), 0);
    EXPECT_TRUE(IsWindow(window.GetHWND()));
    EXPECT_EQ(SendMessageW(window.GetHWND(), WM_APP + 2, 0, 0), 42);
    EXPECT_EQ(window.handled, 1);
}

TEST(ToolkitWindowBarrier, AWindowWhoseCreationThrowsIsNotMade)
{
    struct FailingWindow : TestWindow {
        LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
        {
            if (msg == WM_CREATE) {
                throw std::runtime_error("create");
            }
            return TestWindow::HandleMessage(msg, wParam, lParam);
        }
    } window;
    // A throw during WM_CREATE makes CreateAt return null and leaves no handle behind.
    EXPECT_EQ(window.CreateAt(10, 10), nullptr);
    EXPECT_EQ(window.GetHWND(), nullptr);
}

namespace {

// Windows sends WM_DPICHANGED when a per-monitor-aware window reaches a monitor of another
// scale; Wine never does (it runs at 96), so the test sends it as Windows would.
TEST_F(ToolkitWindowTest, DpiChangeTakesTheSuggestedRectangleAndScalesByTheNewDpi)
{
    auto fontHeight = [&] {
        LOGFONTW font{};
        GetObjectW(window.Manager().GetFont(Find(L"title")->GetFont()), sizeof(font), &font);
        return font.lfHeight;
    };
    const LONG heightAt96 = fontHeight();
    // A negative lfHeight is a character height in pixels, the form the scaling check below uses.
    ASSERT_LT(heightAt96, 0);
    struct Case { int dpi; RECT suggested; RECT title; };
    // The title spans the window width minus its scaled margins. At 144: width 450, margin 10 ×
    // 1.5 = 15, right 450 − 15 = 435, height 30 × 1.5 = 45. At 120: width 375, margin 13, right
    // 375 − 13 = 362, height 38.
    const Case cases[] = {
        {144, {100, 60, 550, 360}, {15, 0, 435, 45}},
        {120, {-300, 20, 75, 270}, {13, 0, 362, 38}}, // 12.5 and 37.5 round up
        {96, {40, 40, 340, 240}, {10, 0, 290, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        RECT suggested = c.suggested;
        // WPARAM carries the new DPI in both halves and LPARAM points to the suggested window
        // rectangle. The window must answer 0.
        EXPECT_EQ(SendMessageW(window.GetHWND(), WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi),
                               reinterpret_cast<LPARAM>(&suggested)),
                  0);
        const RECT rc = window.GetRect();
        EXPECT_TRUE(EqualRect(&rc, &c.suggested))
            << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
        EXPECT_EQ(window.Manager().GetDpi(), c.dpi);
        // The font is rebuilt from its 96-DPI height scaled with MulDiv. For example, at 144 a
        // height of −12 would become −18.
        EXPECT_EQ(fontHeight(), MulDiv(heightAt96, c.dpi, 96));
        window.Manager().FindControl(POINT{0, 0}); // lays out
        const RECT title = Find(L"title")->GetPos();
        EXPECT_TRUE(EqualRect(&title, &c.title))
            << title.left << "," << title.top << "," << title.right << "," << title.bottom;
    }
}

} // namespace
