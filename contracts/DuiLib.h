#pragma once
// The suite's window toolkit: XML-layout windows painted with GDI, the UI thread's task
// queue, DPI scaling, localised strings and an OLE drop hook.
//
// Threads: every window operation runs on the UI thread that created the window;
// UIMainQueue::dispatch is the only call allowed from other threads.
#include <windows.h>
#include <ole2.h>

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
    // printf-style formatting over wide arguments; replaces the content.
    void UnicodeFormat(const wchar_t* format, ...);
    const std::wstring& str() const { return text; }

private:
    std::wstring text;
};

class CPaintManagerUI;

// A control from a layout file: a name, a text, visibility, a position and text style.
class CControlUI {
public:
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
    UINT textStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    CControlUI* parent = nullptr;
    CPaintManagerUI* manager = nullptr;
    std::vector<std::unique_ptr<CControlUI>> children;
};

class CLabelUI : public CControlUI { public: std::wstring GetClass() const override { return L"Label"; } };
class CTextUI : public CLabelUI { public: std::wstring GetClass() const override { return L"Text"; } };
class CButtonUI : public CLabelUI { public: std::wstring GetClass() const override { return L"Button"; } };
class CContainerUI : public CControlUI { public: std::wstring GetClass() const override { return L"Container"; } };
class CVerticalLayoutUI : public CContainerUI { public: std::wstring GetClass() const override { return L"VerticalLayout"; } };
class CHorizontalLayoutUI : public CContainerUI { public: std::wstring GetClass() const override { return L"HorizontalLayout"; } };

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
    void Init(HWND wnd);
    HWND GetPaintWindow() const { return wnd; }
    // Builds the control tree from a layout file (path relative to the skin folder).
    bool LoadLayout(const std::wstring& skinFolder, const std::wstring& skinFile);
    CControlUI* GetRoot() const { return root.get(); }
    CControlUI* FindControl(const wchar_t* name) const;
    CControlUI* FindControl(POINT pt) const;
    HDC GetPaintDC() const { return paintDC; }
    // Registers an OLE drop target on the window forwarding to `callback` (not owned);
    // false when registration fails. Revoked when the window is destroyed.
    bool InitCastrelDragDrop(CastrelDragCallback* callback);
    void RevokeDragDrop();
    void Invalidate();
    // Lays out and paints the tree.
    void Paint(HDC dc, const RECT& client);
    HFONT GetFont(int index) const;
    // The loaded layout's default window size in unscaled pixels (0 when unset).
    SIZE GetInitSize() const { return initSize; }

private:
    friend class WindowImplBase;
    HWND wnd = nullptr;
    HDC paintDC = nullptr;
    std::unique_ptr<CControlUI> root;
    SIZE initSize{};
    struct DropTarget;
    DropTarget* dropTarget = nullptr;
    std::vector<HFONT> fonts;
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
    // Size in unscaled pixels; scaled to the display's DPI here.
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
    // Hit test: drag areas move the window.
    virtual LRESULT OnNcPreHitTest(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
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
    // n scaled to the primary display's DPI (96 = 100 %).
    int Scale(int n) const;
    void SetDpi(int dpi);
    int GetDpi() const;

private:
    int dpi = 0;
};

// Runs tasks in order on the UI thread whose message loop serves the toolkit.
// The first call to getInstance() must come from that thread (the host's Initialize).
class UIMainQueue {
public:
    static UIMainQueue& getInstance();
    // Queues `task`; returns at once. Safe from any thread.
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
Gdiplus::Bitmap* ScaleBitmap(Gdiplus::Bitmap* source, int width, int height);
}

namespace UIEx {
class UIStringLocale {
public:
    // The localised text of `id` (e.g. L"IDS_HF_DRAG_NOSPACE") in the user's UI language
    // (Simplified Chinese or English), formatted printf-style with any further arguments.
    static DuiLib::CDuiString GetString(const wchar_t* id, ...);
    // Tests: force a language ("en" or "zh-CN"); empty restores the user's.
    static void SetLanguage(const std::wstring& language);
};
}
