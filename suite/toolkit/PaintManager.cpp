/*
 * CPaintManagerUI owns one window's control tree, the fonts that tree draws with and a device
 * context, and lays the tree out lazily before painting or hit-testing. LoadLayout replaces the
 * tree from a layout file, turns its font specs into 96-DPI LOGFONTs, creates HFONTs at the
 * current DPI and links every control back to this manager. SetDpi rebuilds those fonts, and
 * NeedUpdate marks the layout stale and asks for a repaint. EnsureLayout gives the root the client
 * rectangle only when the layout is stale or the client area has changed. Until Init supplies a
 * window, EnsureLayout and Invalidate do nothing.
 */
#include "DuiLib.h"
#include "LayoutBuilder.h"
#include "ToolkitModule.h"

#include <algorithm>

namespace DuiLib {

namespace {

// Font ids beyond this are ignored; layouts use a handful.
constexpr int kMaxFontId = 64;

// Depth-first, parent before children and earlier children before later ones, so the first match
// in document order is returned.
CControlUI* FindByName(CControlUI* control, const wchar_t* name)
{
    if (control == nullptr) {
        return nullptr;
    }
    if (control->GetName() == name) {
        return control;
    }
    for (const auto& child : control->Children()) {
        if (CControlUI* found = FindByName(child.get(), name)) {
            return found;
        }
    }
    return nullptr;
}

// The last painted (so topmost) visible control under `pt`, deepest first.
CControlUI* FindByPoint(CControlUI* control, POINT pt)
{
    if (control == nullptr || !control->IsVisible()) {
        return nullptr;
    }
    const RECT rc = control->GetPos();
    if (!PtInRect(&rc, pt)) {
        return nullptr;
    }
    const auto& children = control->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (CControlUI* found = FindByPoint(it->get(), pt)) {
            return found;
        }
    }
    // The point is inside this control, but no visible child contains it.
    return control;
}

// The font a layout asks for, at 96 DPI.
LOGFONTW FontAt96(const detail::FontSpec& fontSpec, const LOGFONTW& base)
{
    LOGFONTW font = base;
    if (!fontSpec.face.empty()) {
        wcsncpy_s(font.lfFaceName, fontSpec.face.c_str(), _TRUNCATE);
    }
    // A negative lfHeight asks GDI for the character height rather than the cell height. A size of
    // 0 or less falls back to 12, so the result is -12.
    font.lfHeight = -(fontSpec.size > 0 ? fontSpec.size : 12);
    font.lfWidth = 0;
    font.lfWeight = fontSpec.bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = fontSpec.italic ? TRUE : FALSE;
    font.lfUnderline = fontSpec.underline ? TRUE : FALSE;
    return font;
}

HFONT MakeFontAt(const LOGFONTW& at96, int dpi)
{
    LOGFONTW font = at96;
    // MulDiv rounds the result. For example, size 14 gives -14 at 96 DPI and MulDiv(-14, 144, 96)
    // = -21 at 144 DPI.
    font.lfHeight = MulDiv(at96.lfHeight, dpi, 96);
    return CreateFontIndirectW(&font);
}

LOGFONTW SystemMessageFont()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        return metrics.lfMessageFont;
    }
    // This fallback is used only when the system metrics cannot be read; every field except the
    // face and charset stays zero, and FontAt96 sets the height later.
    LOGFONTW font{};
    wcscpy_s(font.lfFaceName, L"Tahoma");
    font.lfCharSet = DEFAULT_CHARSET;
    return font;
}

} // namespace

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI()
{
    Detach();
    pressed = nullptr;
    root.reset();
    // Fonts are deleted last, after the controls that draw with them are gone.
    ClearFonts();
}

void CPaintManagerUI::Init(HWND window)
{
    // Releases the DC of any window this manager was attached to before.
    Detach();
    wnd = window;
    dpi = CResourceManager::GetInstance()->GetDpiOf(window);
    // One DC for the window's life, so callers can measure text outside WM_PAINT.
    paintDC = wnd != nullptr ? GetDC(wnd) : nullptr;
    // The new window's client area has not been laid out yet.
    layoutDirty = true;
}

void CPaintManagerUI::Detach()
{
    RevokeDragDrop();
    if (paintDC != nullptr) {
        ReleaseDC(wnd, paintDC);
        paintDC = nullptr;
    }
    wnd = nullptr;
}

void CPaintManagerUI::ClearFonts()
{
    for (HFONT font : fonts) {
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
    fonts.clear();
    if (defaultFont != nullptr) {
        DeleteObject(defaultFont);
        defaultFont = nullptr;
    }
}

void CPaintManagerUI::MakeFonts()
{
    // The old HFONTs are deleted first so that rebuilding does not leak them.
    ClearFonts();
    defaultFont = MakeFontAt(defaultFontSpec, dpi);
    fonts.resize(fontSpecs.size(), nullptr);
    for (size_t i = 0; i < fontSpecs.size(); ++i) {
        // Slots that no Font element defined stay null, and GetFont sends those ids to the default
        // font.
        if (fontDefined[i]) {
            fonts[i] = MakeFontAt(fontSpecs[i], dpi);
        }
    }
}

void CPaintManagerUI::SetDpi(int value)
{
    // A value of zero or less, or the current DPI, is ignored.
    if (value <= 0 || value == dpi) {
        return;
    }
    dpi = value;
    // Before a layout is loaded there are no font specs to rebuild from.
    if (root) {
        MakeFonts();
    }
    NeedUpdate();
}

bool CPaintManagerUI::LoadLayout(const std::wstring& skinFolder, const std::wstring& skinFile)
{
    detail::Layout layout;
    // On failure the current tree, fonts and colours are left untouched.
    if (!detail::BuildLayout(detail::ProgramPath(skinFolder + skinFile), layout)) {
        return false;
    }
    pressed = nullptr;
    root = std::move(layout.root);
    initSize = layout.size;
    captionHeight = layout.captionHeight;
    windowBkColor = layout.bkColor;

    const LOGFONTW base = SystemMessageFont();
    detail::FontSpec fallback;
    fallback.face = base.lfFaceName;
    // The default font is the system message face at 12 pixels at 96 DPI.
    defaultFontSpec = FontAt96(fallback, base);
    fontSpecs.clear();
    fontDefined.clear();
    for (const detail::FontSpec& fontSpec : layout.fonts) {
        // Ids outside 0..kMaxFontId are dropped. A repeated id keeps the last Font element's spec.
        if (fontSpec.id < 0 || fontSpec.id > kMaxFontId) {
            continue;
        }
        // The vectors grow to id + 1 slots. For example, ids 0 and 3 give four slots, and slots 1
        // and 2 stay undefined.
        if (fontSpecs.size() <= static_cast<size_t>(fontSpec.id)) {
            fontSpecs.resize(fontSpec.id + 1, LOGFONTW{});
            fontDefined.resize(fontSpec.id + 1, false);
        }
        fontSpecs[fontSpec.id] = FontAt96(fontSpec, base);
        fontDefined[fontSpec.id] = true;
    }
    MakeFonts();
    // Link every control to this manager (children added later inherit it in AddChild).
    std::vector<CControlUI*> pending{root.get()};
    while (!pending.empty()) {
        CControlUI* control = pending.back();
        pending.pop_back();
        if (control == nullptr) {
            continue;
        }
        control->manager = this;
        for (const auto& child : control->children) {
            pending.push_back(child.get());
        }
    }
    NeedUpdate();
    return true;
}

CControlUI* CPaintManagerUI::FindControl(const wchar_t* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    return FindByName(root.get(), name);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const
{
    EnsureLayout();
    return FindByPoint(root.get(), pt);
}

void CPaintManagerUI::Invalidate()
{
    if (wnd != nullptr) {
        InvalidateRect(wnd, nullptr, FALSE);
    }
}

void CPaintManagerUI::NeedUpdate()
{
    layoutDirty = true;
    Invalidate();
}

void CPaintManagerUI::EnsureLayout() const
{
    if (wnd == nullptr || !root) {
        return;
    }
    RECT client{};
    GetClientRect(wnd, &client);
    // A resized window is laid out again even when no NeedUpdate was called. layoutClient and
    // layoutDirty change inside this const method, so they must be mutable.
    if (!layoutDirty && EqualRect(&client, &layoutClient)) {
        return;
    }
    layoutClient = client;
    layoutDirty = false;
    root->SetPos(client);
}

void CPaintManagerUI::Paint(HDC dc, const RECT& client)
{
    EnsureLayout();
    // A zero alpha byte means no window background is drawn: 0x00FFFFFF is skipped, 0xFFFFFFFF
    // fills white. ToColorRef then drops the alpha.
    if ((windowBkColor >> 24) != 0) {
        HBRUSH brush = CreateSolidBrush(detail::ToColorRef(windowBkColor));
        if (brush != nullptr) {
            FillRect(dc, &client, brush);
            DeleteObject(brush);
        }
    }
    if (root) {
        root->Paint(dc);
    }
}

HFONT CPaintManagerUI::GetFont(int index) const
{
    // Fallback order is the defined font slot, then the default font, then the stock GUI font.
    if (index >= 0 && static_cast<size_t>(index) < fonts.size() && fonts[index] != nullptr) {
        return fonts[index];
    }
    if (defaultFont != nullptr) {
        return defaultFont;
    }
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

} // namespace DuiLib
