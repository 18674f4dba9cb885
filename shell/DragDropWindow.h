#pragma once
// The module's permanent window: a small borderless topmost square at the primary monitor's
// bottom-right corner while the pointer is on this instance's peer, parked outside every
// monitor otherwise. It never takes the foreground or the keyboard focus.
//
// Threads: created and driven on the UI thread. Other threads only post its private
// messages and call ShowDragDropWindow, GetRect and GetHWND.
#include "DuiLib.h"
#include "shell/DragOutQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>

class FileDropTarget;

constexpr UINT WM_DRAG_OUT_FILE = WM_USER + 110;
constexpr UINT WM_DRAG_OUT_TEXT = WM_USER + 115;

class DragDropWindow : public DuiLib::WindowImplBase {
public:
    DragDropWindow();
    ~DragDropWindow() override;

    static void ShowDragDropWindow(bool show);
    // Asks the window to run a drag out (any thread): the text kind with its text, the file
    // kind with none. The message carries only the queued entry's token. False (logged by
    // the caller) when it could not be posted; the text is freed then.
    bool PostDragOut(bool textKind, std::unique_ptr<wchar_t[]> text);
    // Queues without posting and gives the token a drag-out message must carry.
    LPARAM QueueDragOut(bool textKind, std::unique_ptr<wchar_t[]> text) { return dragOuts.Add(textKind, std::move(text)); }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DuiLib::CControlUI* mainLayout = nullptr;
    int32_t deviceKind = 0;
    bool mouseDownSeen = false;
    // Drops from the PC; registered in InitWindow, destroyed after the registration is revoked.
    std::unique_ptr<FileDropTarget> dropTarget;
    // Drag outs posted by the module and not yet run.
    DragOutQueue dragOuts;

protected:
    const wchar_t* GetWindowClassName() const override { return L"basic_drag_drop_window"; }
    std::wstring GetSkinFile() override { return L"layout\\dragdrop_window.xml"; }
    std::wstring GetSkinFolder() override { return L"res/"; }
    void InitWindow() override;
    LRESULT OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override
    {
        return WindowImplBase::OnCreate(msg, wParam, lParam, handled);
    }

private:
    // The message itself, behind HandleMessage's barrier.
    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    // Whether a drag out may start now: the service is idle, the primary button is still
    // down and a press reached this window. Every refusal but the first ends the peer's drag.
    bool CanStartDrag();
    // Runs one drag out onto the PC for the queued entry whose token `lParam` carries.
    void DragOut(bool textKind, LPARAM lParam);
    friend class DragDropWindowProbe; // tests
};

// The one drop window; read from any thread (take a copy of the pointer once per use).
extern std::atomic<DragDropWindow*> g_dragDropWindow;
