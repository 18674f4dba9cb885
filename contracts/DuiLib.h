#pragma once
// The suite's window toolkit: XML-layout windows painted with GDI, the UI thread's task
// queue, DPI scaling, localised strings and an OLE drop hook.
//
// Threads: every window operation runs on the UI thread that created the window;
// UIMainQueue::dispatch is the only call allowed from other threads.
#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus { class Bitmap; }

namespace DuiLib {

class CDuiString {
public:
    CDuiString() = default;
    CDuiString(const wchar_t* text) : text(text ? text : L"") {}
    CDuiString(std::wstring text) : text(std::move(text)) {}
    const wchar_t* GetData() const { return text.c_str(); }
    int GetLength() const { return static_cast<int>(text.size()); }
    bool IsEmpty() const { return text.empty(); }
    // printf-style formatting over wide arguments; replaces the content. Returns the new
    // length, or -1 when formatting fails (the content is then what could be formatted).
    // Wide string arguments take "%ls" (the same on every C runtime).
    int UnicodeFormat(const wchar_t* format, ...);
    int UnicodeFormatV(const wchar_t* format, va_list args);
    const std::wstring& str() const { return text; }

private:
    std::wstring text;
};

class CPaintManagerUI;

// A control from a layout file: a name, a text, visibility, a position and text style.
// Positions are client coordinates of the window, set by the paint manager's layout pass.
class CControlUI {
public:
    CControlUI() = default;
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;
    virtual ~CControlUI();
    const std::wstring& GetName() const { return name; }
    virtual std::wstring GetClass() const { return L"Control"; }
    const std::wstring& GetText() const { return text; }
    void SetText(const std::wstring& value);
    bool IsVisible() const { return visible; }
    void SetVisible(bool value);
    bool IsDragArea() const { return dragArea; }
    RECT GetPos() const { return pos; }
    int GetFont() const { return font; }
    DWORD GetTextColor() const { return textColor; }
    UINT GetTextStyle() const { return textStyle; }
    CControlUI* GetParent() const { return parent; }
    const std::vector<std::unique_ptr<CControlUI>>& Children() const { return children; }
    CControlUI* AddChild(std::unique_ptr<CControlUI> child);
    CPaintManagerUI* GetManager() const { return manager; }
    void SetTextColor(DWORD argb);
    void SetFont(int index);
    void SetTextStyle(UINT style);
    // Size requests and outer margin in unscaled pixels (0 = take what is left).
    int GetFixedWidth() const { return fixedWidth; }
    int GetFixedHeight() const { return fixedHeight; }
    RECT GetPadding() const { return padding; }
    // Places the control (and, for containers, its children) in `rc`.
    virtual void SetPos(const RECT& rc);

    // Layout-file attributes (name, text, visible, width, height, padding, textcolor, ...).
    virtual void SetAttribute(const std::wstring& attr, const std::wstring& value);
    virtual void Paint(HDC dc);

protected:
    friend class CPaintManagerUI;
    std::wstring name;
    std::wstring text;
    bool visible = true;
    bool dragArea = false;
    RECT pos{};
    int fixedWidth = 0;
    int fixedHeight = 0;
    RECT padding{};
    int font = 0;
    DWORD textColor = 0xFF000000;
    DWORD bkColor = 0;
    DWORD borderColor = 0;
    RECT inset{};
    UINT textStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    CControlUI* parent = nullptr;
    CPaintManagerUI* manager = nullptr;
    std::vector<std::unique_ptr<CControlUI>> children;
};

class CLabelUI : public CControlUI { public: std::wstring GetClass() const override { return L"Label"; } };
// Multi-line text: word-wrapped from the top left.
class CTextUI : public CLabelUI {
public:
    CTextUI();
    std::wstring GetClass() const override { return L"Text"; }
};
// A framed rectangle with centred text; a click on it reaches WindowImplBase::OnClick.
class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    std::wstring GetClass() const override { return L"Button"; }
    void Paint(HDC dc) override;
};
// Children overlap, each filling the container's inner rectangle.
class CContainerUI : public CControlUI {
public:
    std::wstring GetClass() const override { return L"Container"; }
    void SetPos(const RECT& rc) override;
};
// Children stacked top to bottom; those without a height share what is left.
class CVerticalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override { return L"VerticalLayout"; }
    void SetPos(const RECT& rc) override;
};
// Children side by side; those without a width share what is left.
class CHorizontalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override { return L"HorizontalLayout"; }
    void SetPos(const RECT& rc) override;
};

// OLE drop callbacks forwarded by CPaintManagerUI::InitCastrelDragDrop.
class CastrelDragCallback {
public:
    virtual ~CastrelDragCallback() = default;
    virtual bool OnDragEnter(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual bool OnDragOver(DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual bool OnDrop(IDataObject* dataObject, DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual void OnDragLeave() = 0;
};

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;
    void Init(HWND wnd);
    // Revokes the drop target and gives back the window DC; called while the window still exists.
    void Detach();
    HWND GetPaintWindow() const { return wnd; }
    // Builds the control tree from a layout file (path relative to the skin folder).
    bool LoadLayout(const std::wstring& skinFolder, const std::wstring& skinFile);
    CControlUI* GetRoot() const { return root.get(); }
    CControlUI* FindControl(const wchar_t* name) const;
    CControlUI* FindControl(POINT pt) const;
    HDC GetPaintDC() const { return paintDC; }
    // Registers an OLE drop target on the window forwarding to `callback` (not owned);
    // false when registration fails. Revoked when the window is destroyed.
    // The calling (UI) thread must have called OleInitialize first.
    bool InitCastrelDragDrop(CastrelDragCallback* callback);
    void RevokeDragDrop();
    void Invalidate();
    // Controls changed size or visibility: lay out again before the next paint or lookup.
    void NeedUpdate();
    // Lays out and paints the tree.
    void Paint(HDC dc, const RECT& client);
    HFONT GetFont(int index) const;
    // The DPI of the window (96 = 100 %), read when the window is attached and changed by
    // SetDpi; layout sizes, fonts and margins are scaled by it.
    int GetDpi() const { return dpi; }
    int Scale(int n) const { return MulDiv(n, dpi, 96); }
    // The window moved to a monitor of another DPI: fonts are made again and the layout redone.
    void SetDpi(int value);
    // The loaded layout's default window size in unscaled pixels (0 when unset).
    SIZE GetInitSize() const { return initSize; }
    // Height of the layout's caption band in unscaled pixels (0 when unset).
    int GetCaptionHeight() const { return captionHeight; }
    DWORD GetBkColor() const { return windowBkColor; }

private:
    friend class WindowImplBase;
    void EnsureLayout() const;
    void ClearFonts();
    void MakeFonts();
    HWND wnd = nullptr;
    int dpi = 96;
    HDC paintDC = nullptr;
    std::unique_ptr<CControlUI> root;
    SIZE initSize{};
    int captionHeight = 0;
    DWORD windowBkColor = 0xFFFFFFFF;
    mutable bool layoutDirty = true;
    mutable RECT layoutClient{};
    IDropTarget* dropTarget = nullptr;
    // The layout's fonts at 96 DPI (lfHeight unscaled); `fonts` holds them made at `dpi`.
    std::vector<LOGFONTW> fontSpecs;
    std::vector<bool> fontDefined;
    LOGFONTW defaultFontSpec{};
    std::vector<HFONT> fonts;
    HFONT defaultFont = nullptr;
    CControlUI* pressed = nullptr;
};

class CWindowWnd {
public:
    CWindowWnd() = default;
    virtual ~CWindowWnd();
    HWND GetHWND() const { return wnd; }
    operator HWND() const { return wnd; }
    // Creates the native window on the calling thread.
    HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle,
                int x, int y, int cx, int cy, HMENU menu = nullptr);
    void ShowWindow(bool show = true, bool takeFocus = true);
    void CenterWindow();
    void Close(UINT ret = IDOK);
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    virtual const wchar_t* GetWindowClassName() const = 0;
    virtual UINT GetClassStyle() const { return CS_DBLCLKS; }
    // Called after WM_NCDESTROY; the object may delete itself here.
    virtual void OnFinalMessage(HWND) {}
    HWND wnd = nullptr;

private:
    static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

class WindowImplBase : public CWindowWnd {
public:
    WindowImplBase() = default;
    ~WindowImplBase() override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Size in unscaled pixels; scaled to the window's DPI here.
    void Resize(int cx, int cy, int policy = 0);
    RECT GetRect() const;
    CPaintManagerUI& GetPaintManager() { return m_pm; }

protected:
    virtual std::wstring GetSkinFolder() { return L"res/"; }
    virtual std::wstring GetSkinFile() = 0;
    // Runs once the layout's controls exist.
    virtual void InitWindow() {}
    virtual LRESULT OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    // A button with this name was clicked.
    virtual void OnClick(CControlUI* control) { (void)control; }
    // Hit test: drag areas (and the caption band, outside buttons) move the window;
    // returns 0 with handled FALSE elsewhere.
    virtual LRESULT OnNcPreHitTest(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    // WM_NCHITTEST: OnNcPreHitTest's non-zero answer, else HTCLIENT.
    virtual LRESULT OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    // WM_DPICHANGED: takes the new DPI and the size and place Windows suggests for it.
    virtual LRESULT OnDpiChanged(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    CPaintManagerUI m_pm;
};

class CRenderEngine {
public:
    static void DrawText(HDC dc, CPaintManagerUI* manager, RECT& rc, const wchar_t* text,
                         DWORD textColor, int font, UINT style);
};

class CResourceManager {
public:
    static CResourceManager* GetInstance();
    // n scaled to the system DPI (96 = 100 %), for sizes with no window yet; a window scales
    // by its own DPI (CPaintManagerUI::Scale).
    int Scale(int n) const;
    // Tests: force a DPI for the system and every window made after; 0 reads them again.
    void SetDpi(int dpi);
    int GetDpi() const;
    // The DPI of `wnd`'s monitor as the window sees it (GetDpiForWindow where Windows has it,
    // else its DC's), or the forced one.
    int GetDpiOf(HWND wnd) const;

private:
    std::atomic<int> dpi{0};
};

// Runs tasks in order on the UI thread whose message loop serves the toolkit.
// The first call to getInstance() must come from that thread (the host's Initialize).
// Tasks dispatched after that thread has ended are dropped. The instance lives for the
// whole process, so a late dispatch from any thread stays safe.
class UIMainQueue {
public:
    static UIMainQueue& getInstance();
    // Queues `task`; returns at once without waiting for the UI thread. Safe from any thread.
    void dispatch(std::function<void()> task);
    DWORD GetThreadId() const;

private:
    UIMainQueue();
    struct State;
    State* state;
};

} // namespace DuiLib

namespace Utils {
// A new GDI+ bitmap of the requested size, or null. The caller deletes it.
// GDI+ is started by the toolkit on first use and left running for the process's life.
Gdiplus::Bitmap* ScaleBitmap(Gdiplus::Bitmap* source, int width, int height);
}

namespace UIEx {
class UIStringLocale {
public:
    // The localised text of `id` (e.g. L"IDS_HF_DRAG_NOSPACE") in the user's UI language
    // (Simplified Chinese or English), formatted printf-style with any further arguments
    // (wide strings as "%ls"). An id missing from the tables gives the id itself.
    static DuiLib::CDuiString GetString(const wchar_t* id, ...);
    // Tests: force a language ("en" or "zh-CN"); empty restores the user's.
    static void SetLanguage(const std::wstring& language);
};
}
