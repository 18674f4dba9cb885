/*
 * Tests for CastrelDropTarget, the IDropTarget that forwards OLE drag events to a
 * DuiLib::CastrelDragCallback and sets the drop effect from the callback's answers.
 * RecordingCallback logs each call in order and answers from its accept flags; TextDataObject and
 * ScriptedDropSource are minimal COM objects on the stack, enough for DoDragDrop. The first tests
 * call the target's methods directly and end each target with Release, expecting its count to
 * reach zero; ToolkitOleDragTest registers a real window through
 * CPaintManagerUI::InitCastrelDragDrop and runs DoDragDrop over it.
 */
#include "ToolkitTestSupport.h"
#include "suite/toolkit/CastrelDropTarget.h"

#include "platform/Scoped.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using toolkit_test::PumpPending;
using toolkit_test::TestWindow;

namespace {

// Records what reaches it and answers as told.
class RecordingCallback : public DuiLib::CastrelDragCallback {
public:
    bool acceptEnter = true;
    bool acceptOver = true;
    bool acceptDrop = true;
    std::vector<std::string> calls;
    // Stored without AddRef, only to compare or query while the data object is still alive.
    IDataObject* enterData = nullptr;
    IDataObject* dropData = nullptr;
    POINTL enterPoint{};
    DWORD enterKeys = 0;

    // The effect pointer is ignored; the target derives the effect from the returned bool.
    bool OnDragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD*) override
    {
        calls.push_back("enter");
        enterData = data;
        enterKeys = keyState;
        enterPoint = pt;
        return acceptEnter;
    }
    bool OnDragOver(DWORD, POINTL, DWORD*) override
    {
        calls.push_back("over");
        return acceptOver;
    }
    bool OnDrop(IDataObject* data, DWORD, POINTL, DWORD*) override
    {
        calls.push_back("drop");
        dropData = data;
        return acceptDrop;
    }
    void OnDragLeave() override { calls.push_back("leave"); }

    int Count(const char* name) const
    {
        int n = 0;
        // Counts entries by exact name, e.g. two "over" entries give 2.
        for (const auto& c : calls) n += c == name;
        return n;
    }
};

// A data object offering Unicode text, enough for OLE to carry it through a drag.
class TextDataObject : public IDataObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IID_IDataObject) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // refs is tracked, but the object is never deleted when it reaches zero.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; } // lives on the test's stack
    // GetData refuses every format; the tests only need QueryGetData to report Unicode text.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override
    {
        // A null format is refused rather than dereferenced.
        return format && format->cfFormat == CF_UNICODETEXT ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        // ptd is cleared so a caller reading out after the failure finds no device pointer.
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    std::atomic<ULONG> refs{1};
};

// Drops once the target has seen the drag enter and move, cancels if that never happens.
class ScriptedDropSource : public IDropSource {
public:
    // Holds a reference to the callback, so the callback must outlive the source.
    explicit ScriptedDropSource(const RecordingCallback& seen) : seen(seen) {}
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
        // escape is true once Esc is pressed; more than 40 polls cancel, so a drag the target
        // never sees still ends.
        if (escape || ++polls > 40) return DRAGDROP_S_CANCEL;
        // Drops only after at least one enter and one over have reached the callback; until then
        // S_OK keeps the drag going.
        return seen.Count("enter") > 0 && seen.Count("over") > 0 ? DRAGDROP_S_DROP : S_OK;
    }
    // Default cursors keep the feedback step out of the test.
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

    std::atomic<ULONG> refs{1};
    int polls = 0;

private:
    const RecordingCallback& seen;
};

// ---- the forwarding object through its interface ----

TEST(CastrelDropTarget, EffectFollowsTheCallbacksAnswers)
{
    struct Case {
        bool enter, over, drop;
        DWORD allowed;
        DWORD expectEnter, expectOver, expectDrop;
    };
    // Each row gives the callback's answers, the effects the source allows, and the effect
    // expected after enter, over and drop. With COPY and MOVE both allowed COPY is chosen; a
    // refused enter makes every step NONE even when over and drop accept; a refused over or drop
    // affects only that step.
    const Case cases[] = {
        {true, true, true, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_COPY},
        {true, true, true, DROPEFFECT_MOVE, DROPEFFECT_MOVE, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {false, true, true, DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_NONE, DROPEFFECT_NONE},
        {true, false, true, DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_COPY},
        {true, true, false, DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enter " << c.enter << " over " << c.over << " drop " << c.drop
                                        << " allowed " << c.allowed);
        RecordingCallback callback;
        callback.acceptEnter = c.enter;
        callback.acceptOver = c.over;
        callback.acceptDrop = c.drop;
        TextDataObject data;
        // The target starts with one reference, so the single Release at the end must bring it to
        // zero.
        auto* target = new DuiLib::detail::CastrelDropTarget(&callback);

        // effect is in-out, reset to the allowed set before each call because the target
        // overwrites it.
        DWORD effect = c.allowed;
        EXPECT_EQ(target->DragEnter(&data, MK_LBUTTON, POINTL{11, 22}, &effect), S_OK);
        EXPECT_EQ(effect, c.expectEnter);
        effect = c.allowed;
        EXPECT_EQ(target->DragOver(MK_LBUTTON, POINTL{12, 23}, &effect), S_OK);
        EXPECT_EQ(effect, c.expectOver);
        effect = c.allowed;
        EXPECT_EQ(target->Drop(&data, 0, POINTL{12, 23}, &effect), S_OK);
        EXPECT_EQ(effect, c.expectDrop);

        EXPECT_EQ(callback.calls, (std::vector<std::string>{"enter", "over", "drop"}));
        // The target passes the caller's data object, key state and point through unchanged.
        EXPECT_EQ(callback.enterData, &data);
        EXPECT_EQ(callback.dropData, &data);
        EXPECT_EQ(callback.enterKeys, static_cast<DWORD>(MK_LBUTTON));
        EXPECT_EQ(callback.enterPoint.x, 11);
        EXPECT_EQ(callback.enterPoint.y, 22);
        EXPECT_EQ(target->Release(), 0u);
    }
}

// A callback that throws must not unwind into OLE: that step is refused, the target goes on.
TEST(CastrelDropTarget, ACallbackThatThrowsRefusesTheDrag)
{
    // Each override records the call first and then throws a different kind of exception, so the
    // call list shows the step was reached.
    struct ThrowingCallback : RecordingCallback {
        bool throwIn = true;
        bool OnDragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override
        {
            RecordingCallback::OnDragEnter(data, keyState, pt, effect);
            if (throwIn) throw std::runtime_error("enter");
            return true;
        }
        bool OnDrop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override
        {
            RecordingCallback::OnDrop(data, keyState, pt, effect);
            if (throwIn) throw std::bad_alloc();
            return true;
        }
        void OnDragLeave() override
        {
            RecordingCallback::OnDragLeave();
            if (throwIn) throw 1;
        }
    } callback;
    TextDataObject data;
    auto* target = new DuiLib::detail::CastrelDropTarget(&callback);

    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(&data, MK_LBUTTON, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    effect = DROPEFFECT_COPY;
    // Over is still forwarded after the failed enter, but the target keeps the effect at NONE.
    EXPECT_EQ(target->DragOver(MK_LBUTTON, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)); // the refused enter stands
    // The int thrown from OnDragLeave does not escape, and DragLeave still returns S_OK.
    EXPECT_EQ(target->DragLeave(), S_OK);
    effect = DROPEFFECT_COPY;
    // The bad_alloc from OnDrop does not escape, and the drop is refused.
    EXPECT_EQ(target->Drop(&data, 0, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));

    // Once the callback behaves, the same target takes the next drag.
    callback.throwIn = false;
    // A fresh enter that succeeds clears the refusal left by the throwing calls.
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(&data, MK_LBUTTON, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->Drop(&data, 0, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // Every step reached the callback, including those that threw.
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"enter", "over", "leave", "drop", "enter", "drop"}));
    EXPECT_EQ(target->Release(), 0u);
}

TEST(CastrelDropTarget, ARefusedDragStaysRefusedUntilTheNextEnter)
{
    RecordingCallback callback;
    callback.acceptEnter = false;
    TextDataObject data;
    auto* target = new DuiLib::detail::CastrelDropTarget(&callback);
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(&data, 0, POINTL{}, &effect);
    // Leave is forwarded even after a refused enter.
    target->DragLeave();
    // A new drag that is accepted is not held back by the earlier refusal.
    callback.acceptEnter = true;
    effect = DROPEFFECT_COPY;
    target->DragEnter(&data, 0, POINTL{}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    target->DragLeave();
    // After a leave, an over without an enter is refused.
    effect = DROPEFFECT_COPY;
    // With no enter since the leave, over is forwarded but the effect is forced to NONE.
    target->DragOver(0, POINTL{}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"enter", "leave", "enter", "leave", "over"}));
    target->Release();
}

TEST(CastrelDropTarget, DisconnectedTargetForwardsNothing)
{
    RecordingCallback callback;
    TextDataObject data;
    auto* target = new DuiLib::detail::CastrelDropTarget(&callback);
    // After Disconnect the target calls nothing on the callback and refuses every step, while
    // still returning S_OK to OLE.
    target->Disconnect();
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(&data, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    effect = DROPEFFECT_COPY;
    target->Drop(&data, 0, POINTL{}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    target->DragLeave();
    EXPECT_TRUE(callback.calls.empty());
    target->Release();
}

TEST(CastrelDropTarget, CountsReferencesAndAnswersOnlyItsInterfaces)
{
    RecordingCallback callback;
    auto* target = new DuiLib::detail::CastrelDropTarget(&callback);
    IDropTarget* asTarget = nullptr;
    ASSERT_EQ(target->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&asTarget)), S_OK);
    EXPECT_EQ(asTarget, static_cast<IDropTarget*>(target));
    // A non-null starting value shows that a failed QueryInterface clears the out pointer.
    IDataObject* wrong = reinterpret_cast<IDataObject*>(0x1);
    EXPECT_EQ(target->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);
    // QueryInterface added a reference, so the first Release leaves one.
    EXPECT_EQ(asTarget->Release(), 1u);
    EXPECT_EQ(target->Release(), 0u);
}

// ---- through the window and a real OLE drag ----

class ToolkitOleDragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ole is declared before window, so OLE is initialised before the window exists and torn
        // down only after it is destroyed.
        ASSERT_TRUE(ole.Succeeded());
        // A fixed 96 DPI keeps layout sizes predictable; TearDown sets it back to 0.
        DuiLib::CResourceManager::GetInstance()->SetDpi(96);
        ASSERT_NE(window.CreateAt(200, 200), nullptr);
    }
    void TearDown() override { DuiLib::CResourceManager::GetInstance()->SetDpi(0); }

    // Runs a drag from over the middle of the window; returns DoDragDrop's answer.
    HRESULT Drag(DWORD& effect)
    {
        const RECT rc = window.GetRect();
        // Screen coordinates: DoDragDrop starts from the cursor position, which the target
        // receives as the drag point.
        centre = POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        SetCursorPos(centre.x, centre.y);
        // Lets the window handle pending messages before the modal drag loop starts.
        PumpPending();
        effect = DROPEFFECT_NONE;
        // Only COPY is allowed, so an accepted drag can end only with DROPEFFECT_COPY.
        return DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect);
    }

    ScopedOleInit ole;
    TestWindow window;
    RecordingCallback callback;
    TextDataObject data;
    // Declared after callback, whose reference it keeps.
    ScriptedDropSource source{callback};
    POINT centre{};
};

TEST_F(ToolkitOleDragTest, AnAcceptedDragIsForwardedAndDropped)
{
    // Registers the window's paint manager as a drop target forwarding to callback.
    ASSERT_TRUE(window.GetPaintManager().InitCastrelDragDrop(&callback));
    DWORD effect = 0;
    EXPECT_EQ(Drag(effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(callback.Count("enter"), 1);
    EXPECT_EQ(callback.Count("drop"), 1);
    EXPECT_EQ(callback.Count("leave"), 0);
    ASSERT_FALSE(callback.calls.empty());
    EXPECT_EQ(callback.calls.back(), "drop");
    ASSERT_NE(callback.enterData, nullptr);
    FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // The data object that reached the callback still answers for CF_UNICODETEXT in an HGLOBAL.
    EXPECT_EQ(callback.enterData->QueryGetData(&text), S_OK);
    // The point passed to the callback is the screen position where the cursor was put.
    EXPECT_EQ(callback.enterPoint.x, centre.x);
    EXPECT_EQ(callback.enterPoint.y, centre.y);
}

TEST_F(ToolkitOleDragTest, ARefusedEnterGivesNoEffectAndNoDrop)
{
    callback.acceptEnter = false;
    ASSERT_TRUE(window.GetPaintManager().InitCastrelDragDrop(&callback));
    DWORD effect = DROPEFFECT_COPY;
    const HRESULT hr = Drag(effect);
    // The source asks to drop once enter and over were seen, but with no effect accepted either
    // result is allowed.
    EXPECT_TRUE(hr == DRAGDROP_S_DROP || hr == DRAGDROP_S_CANCEL) << std::hex << hr;
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(callback.Count("enter"), 1);
    EXPECT_GE(callback.Count("over"), 1);
    EXPECT_EQ(callback.Count("drop"), 0);
    // With the drag refused, the target gets a leave instead of a drop.
    EXPECT_EQ(callback.Count("leave"), 1);
}

TEST_F(ToolkitOleDragTest, ARevokedWindowIsNoLongerADropTarget)
{
    ASSERT_TRUE(window.GetPaintManager().InitCastrelDragDrop(&callback));
    window.GetPaintManager().RevokeDragDrop();
    // Nothing reaches the callback, so the source gives up after its polls.
    DWORD effect = DROPEFFECT_COPY;
    // With no target registered, no enter reaches the callback, so the source cancels after 40
    // polls.
    EXPECT_EQ(Drag(effect), DRAGDROP_S_CANCEL);
    EXPECT_TRUE(callback.calls.empty());
    // Registering again works.
    EXPECT_TRUE(window.GetPaintManager().InitCastrelDragDrop(&callback));
}

TEST(ToolkitOleRegistration, FailsWithoutAWindowOrWithoutOle)
{
    RecordingCallback callback;
    DuiLib::CPaintManagerUI unbound;
    // A paint manager never attached to a window cannot register.
    EXPECT_FALSE(unbound.InitCastrelDragDrop(&callback));

    // A thread that never called OleInitialize cannot register.
    bool registered = true;
    bool created = false;
    // registered starts true, so false afterwards shows the call ran and failed; created shows the
    // failure is not from a missing window.
    std::thread noOle([&] {
        TestWindow window;
        created = window.CreateAt(10, 10) != nullptr;
        registered = window.GetPaintManager().InitCastrelDragDrop(&callback);
    });
    noOle.join();
    EXPECT_TRUE(created);
    EXPECT_FALSE(registered);
}

} // namespace
