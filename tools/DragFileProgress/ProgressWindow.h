#pragma once
// The progress window: class L"FileDragDlgProgress", titled L"DragProgressPad" or
// L"DragProgressPhone", a topmost tool window near the bottom-right corner of the primary
// screen. Shows the percentage with a bar, bytes done of total, speed and time left, and
// the failure, no-space and drag-ended states in words; Cancel asks the module to cancel.
// Closes itself shortly after 100 % unless a new transfer starts first.
//
// Threads and lifetime: created and used on the program's one UI thread; the channel (not
// owned) must outlive the window. The owner is told when the window is gone and may
// delete the object then.
#include "DuiLib.h"
#include "ProgressArgs.h"
#include "ProgressChannel.h"
#include "ProgressModel.h"

#include <cstdint>
#include <functional>
#include <string>

namespace DragProgress {

constexpr const wchar_t* kWindowClass = L"FileDragDlgProgress";
constexpr const wchar_t* kTitlePad = L"DragProgressPad";
constexpr const wchar_t* kTitlePhone = L"DragProgressPhone";

class ProgressWindow : public DuiLib::WindowImplBase {
public:
    using ClosedCallback = std::function<void(ProgressWindow*)>;

    ProgressWindow(const ProgressArgs& args, ProgressChannel* channel, ClosedCallback onClosed = nullptr);
    ~ProgressWindow() override;

    // Creates, places and shows the window, then starts saying ready; false when the
    // window could not be made. Placed in the bottom-right corner of the work area, or
    // just above `stackOn` (the other kind's window) when that is up.
    bool Open(HWND stackOn = nullptr);
    // The module started the program again for this kind while the window is up: a new
    // transfer (or a failure to show) begins here, and ready is said again since the
    // module waits for it anew.
    void Restart(bool failMode);

    bool IsPad() const { return args.isPad; }

    // One message from the module instance this window serves (UI thread).
    void Apply(const IncomingMessage& message);

protected:
    const wchar_t* GetWindowClassName() const override;
    std::wstring GetSkinFile() override;
    std::wstring GetSkinFolder() override;
    void InitWindow() override;
    void OnClick(DuiLib::CControlUI* control) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND window) override;

private:
    bool MeantForMe(const IncomingMessage& message) const;
    void AfterChange(Phase before);
    void Render();
    void Place(int height);
    static int BottomEdgeFor(HWND stackOn);
    // The width (unscaled) that shows the widest title of this language whole.
    int WidthForTitles();
    void SetText(const wchar_t* name, const std::wstring& text);
    void SetShown(const wchar_t* name, bool shown);
    void StartSayingReady();
    void TrySayReady();
    void SendReport(HWND to);
    std::wstring Report();

    const ProgressArgs args;
    ProgressChannel* const channel;
    const ClosedCallback onClosed;
    ProgressModel model;
    bool readySent = false;
    // Messages taken from the module so far, ignored ones included.
    uint64_t handled = 0;
    bool closing = false;
    // Where the window's bottom edge stays (screen pixels) as its height follows what it
    // shows; set when it opens.
    int bottomEdge = 0;
    // Unscaled; set when it opens.
    int windowWidth = 0;
};

} // namespace DragProgress
