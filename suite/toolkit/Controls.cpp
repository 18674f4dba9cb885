/*
 * Implements a small control tree: each CControlUI owns its children, paints its background,
 * border and text before its children, and reports changes to its CPaintManagerUI as NeedUpdate
 * for layout or Invalidate for repaint. SetAttribute turns markup name and value pairs into
 * fields. SetPos computes rectangles top-down: a plain control gives every visible child its inset
 * area, while the vertical and horizontal layouts stack children, fixed sizes first and the
 * remainder shared. Every length passes through Scaled for DPI.
 */
#include "DuiLib.h"
#include "ToolkitModule.h"

namespace DuiLib {

namespace {

struct ScopedBrush {
    HBRUSH brush;
    explicit ScopedBrush(COLORREF color) : brush(CreateSolidBrush(color)) {}
    ~ScopedBrush() { if (brush != nullptr) DeleteObject(brush); }
    ScopedBrush(const ScopedBrush&) = delete;
    ScopedBrush& operator=(const ScopedBrush&) = delete;
};

void FillArgb(HDC dc, const RECT& rc, DWORD argb)
{
    // Only opaque-enough colours are painted; alpha 0 means "no background".
    if ((argb >> 24) == 0) {
        // Alpha 0, as in 0x00FFFFFF, paints nothing, while 0x01FFFFFF is filled.
        return;
    }
    ScopedBrush brush(detail::ToColorRef(argb));
    if (brush.brush != nullptr) {
        FillRect(dc, &rc, brush.brush);
    }
}

// By the window's DPI; a control not yet in a window by the system's.
int Scaled(const CPaintManagerUI* manager, int n)
{
    return manager != nullptr ? manager->Scale(n) : CResourceManager::GetInstance()->Scale(n);
}

RECT Deflate(const CPaintManagerUI* manager, const RECT& rc, const RECT& by)
{
    RECT inner{rc.left + Scaled(manager, by.left), rc.top + Scaled(manager, by.top),
               rc.right - Scaled(manager, by.right), rc.bottom - Scaled(manager, by.bottom)};
    // Clamped so an over-large inset yields an empty rect, never an inverted one: a rect 10 wide
    // deflated by left 4 and right 8 gives left 4, right 2, clamped to 4.
    if (inner.right < inner.left) inner.right = inner.left;
    if (inner.bottom < inner.top) inner.bottom = inner.top;
    return inner;
}

} // namespace

CControlUI::~CControlUI() = default;

CControlUI* CControlUI::AddChild(std::unique_ptr<CControlUI> child)
{
    if (!child) {
        return nullptr;
    }
    // The returned pointer is owned by children and lives as long as this control; a null child
    // returns null with nothing added.
    child->parent = this;
    child->manager = manager;
    children.push_back(std::move(child));
    // Adding a child changes layout, so this asks for NeedUpdate rather than just a repaint.
    if (manager != nullptr) {
        manager->NeedUpdate();
    }
    return children.back().get();
}

void CControlUI::SetText(const std::wstring& value)
{
    // An unchanged text skips the repaint.
    if (text == value) {
        return;
    }
    text = value;
    if (manager != nullptr) {
        manager->Invalidate();
    }
}

void CControlUI::SetVisible(bool value)
{
    if (visible == value) {
        return;
    }
    visible = value;
    // Visibility changes layout, since hidden children are skipped when positions are shared out.
    if (manager != nullptr) {
        manager->NeedUpdate();
    }
}

void CControlUI::SetTextColor(DWORD argb)
{
    textColor = argb;
    if (manager != nullptr) {
        manager->Invalidate();
    }
}

void CControlUI::SetFont(int index)
{
    font = index;
    if (manager != nullptr) {
        manager->Invalidate();
    }
}

void CControlUI::SetTextStyle(UINT style)
{
    textStyle = style;
    if (manager != nullptr) {
        manager->Invalidate();
    }
}

void CControlUI::SetAttribute(const std::wstring& attr, const std::wstring& value)
{
    // Holds the four numbers for padding and inset; each rect is replaced only when all four
    // parse.
    int numbers[4] = {};
    if (attr == L"name") {
        name = value;
    } else if (attr == L"text") {
        text = value;
    } else if (attr == L"visible") {
        visible = detail::ParseBool(value);
    } else if (attr == L"width") {
        detail::ParseInts(value, &fixedWidth, 1);
    } else if (attr == L"height") {
        detail::ParseInts(value, &fixedHeight, 1);
    } else if (attr == L"padding") {
        if (detail::ParseInts(value, numbers, 4) == 4) {
            padding = RECT{numbers[0], numbers[1], numbers[2], numbers[3]};
        }
    } else if (attr == L"inset") {
        if (detail::ParseInts(value, numbers, 4) == 4) {
            inset = RECT{numbers[0], numbers[1], numbers[2], numbers[3]};
        }
    } else if (attr == L"bkcolor") {
        detail::ParseColor(value, bkColor);
    } else if (attr == L"bordercolor") {
        detail::ParseColor(value, borderColor);
    } else if (attr == L"textcolor") {
        detail::ParseColor(value, textColor);
    } else if (attr == L"font") {
        detail::ParseInts(value, &font, 1);
    } else if (attr == L"dragarea") {
        dragArea = detail::ParseBool(value);
    } else if (attr == L"align") {
        // Clears the horizontal bits before setting one; any value other than center or right
        // means left.
        textStyle &= ~static_cast<UINT>(DT_LEFT | DT_CENTER | DT_RIGHT);
        textStyle |= value == L"center" ? DT_CENTER : value == L"right" ? DT_RIGHT : DT_LEFT;
    } else if (attr == L"valign") {
        textStyle &= ~static_cast<UINT>(DT_TOP | DT_VCENTER | DT_BOTTOM);
        textStyle |= value == L"center" || value == L"vcenter" ? DT_VCENTER : value == L"bottom" ? DT_BOTTOM : DT_TOP;
    } else if (attr == L"wordbreak") {
        if (detail::ParseBool(value)) {
            // DT_VCENTER and DT_BOTTOM work only with DT_SINGLELINE, so turning wrapping on drops
            // them too; turning it off does not restore a vertical alignment.
            textStyle = (textStyle & ~static_cast<UINT>(DT_SINGLELINE | DT_VCENTER | DT_BOTTOM)) | DT_WORDBREAK;
        } else {
            textStyle = (textStyle & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE;
        }
    } else if (attr == L"endellipsis") {
        if (detail::ParseBool(value)) {
            textStyle |= DT_END_ELLIPSIS;
        } else {
            textStyle &= ~static_cast<UINT>(DT_END_ELLIPSIS);
        }
    }
    // Anything else is a look the toolkit does not draw; ignored on purpose.
}

void CControlUI::SetPos(const RECT& rc)
{
    pos = rc;
    // A plain control with children lays them out like a container.
    const RECT inner = Deflate(manager, rc, inset);
    // Every visible child gets the same inset area less its own padding, so children overlap
    // rather than stack.
    for (const auto& child : children) {
        if (child->IsVisible()) {
            child->SetPos(Deflate(manager, inner, child->GetPadding()));
        }
    }
}

void CControlUI::Paint(HDC dc)
{
    if (!visible) {
        return;
    }
    FillArgb(dc, pos, bkColor);
    if ((borderColor >> 24) != 0) {
        ScopedBrush frame(detail::ToColorRef(borderColor));
        if (frame.brush != nullptr) {
            FrameRect(dc, &pos, frame.brush);
        }
    }
    if (!text.empty()) {
        RECT rc = Deflate(manager, pos, inset);
        CRenderEngine::DrawText(dc, manager, rc, text.c_str(), textColor, font, textStyle);
    }
    // Children are painted last so they lie over this control's face and text; the early return
    // means a hidden control hides its children too.
    for (const auto& child : children) {
        child->Paint(dc);
    }
}

CTextUI::CTextUI()
{
    textStyle = DT_LEFT | DT_TOP | DT_WORDBREAK;
}

CButtonUI::CButtonUI()
{
    textStyle = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
}

void CButtonUI::Paint(HDC dc)
{
    if (!visible) {
        return;
    }
    // A button always shows a face and a frame, so a person can tell it from a label.
    FillArgb(dc, pos, bkColor != 0 ? bkColor : 0xFFE8E8E8);
    // Zero falls back to a light grey face and dark grey frame; a colour such as 0x00FFFFFF is not
    // zero, so it is kept and FillArgb leaves the face unpainted.
    ScopedBrush frame(detail::ToColorRef(borderColor != 0 ? borderColor : 0xFF707070));
    if (frame.brush != nullptr) {
        FrameRect(dc, &pos, frame.brush);
    }
    if (!text.empty()) {
        RECT rc = Deflate(manager, pos, inset);
        CRenderEngine::DrawText(dc, manager, rc, text.c_str(), textColor, font, textStyle);
    }
}

void CContainerUI::SetPos(const RECT& rc)
{
    CControlUI::SetPos(rc);
}

void CVerticalLayoutUI::SetPos(const RECT& rc)
{
    pos = rc;
    const RECT inner = Deflate(manager, rc, inset);
    // Fixed heights (plus margins) first; the rest is shared by the others.
    int used = 0;
    int flexible = 0;
    for (const auto& child : children) {
        if (!child->IsVisible()) continue;
        const RECT margin = child->GetPadding();
        used += Scaled(manager, margin.top) + Scaled(manager, margin.bottom);
        if (child->GetFixedHeight() > 0) {
            used += Scaled(manager, child->GetFixedHeight());
        } else {
            ++flexible;
        }
    }
    // At scale 1, inner height 300, one child of fixed height 100 with top and bottom padding 10,
    // and two flexible children: used is 120, available 180, each flexible child gets 90.
    const int available = inner.bottom - inner.top - used;
    // Integer division drops the remainder, so 181 over two children gives 90 each and leaves one
    // pixel empty at the bottom; when fixed parts use up all the space, flexible children get
    // height 0.
    const int share = flexible > 0 && available > 0 ? available / flexible : 0;
    int y = inner.top;
    for (const auto& child : children) {
        if (!child->IsVisible()) continue;
        const RECT margin = child->GetPadding();
        y += Scaled(manager, margin.top);
        const int height = child->GetFixedHeight() > 0 ? Scaled(manager, child->GetFixedHeight()) : share;
        const int left = inner.left + Scaled(manager, margin.left);
        int right = inner.right - Scaled(manager, margin.right);
        // A fixed width replaces the right margin and is not limited to the inner area; a right
        // edge pushed left of the left edge is clamped to an empty rect.
        if (child->GetFixedWidth() > 0) {
            right = left + Scaled(manager, child->GetFixedWidth());
        }
        child->SetPos(RECT{left, y, right < left ? left : right, y + height});
        y += height + Scaled(manager, margin.bottom);
    }
}

void CHorizontalLayoutUI::SetPos(const RECT& rc)
{
    pos = rc;
    const RECT inner = Deflate(manager, rc, inset);
    int used = 0;
    int flexible = 0;
    for (const auto& child : children) {
        if (!child->IsVisible()) continue;
        const RECT margin = child->GetPadding();
        used += Scaled(manager, margin.left) + Scaled(manager, margin.right);
        if (child->GetFixedWidth() > 0) {
            used += Scaled(manager, child->GetFixedWidth());
        } else {
            ++flexible;
        }
    }
    // Mirrors the vertical layout on the x axis: fixed widths and left and right padding are taken
    // first and the rest is split evenly among flexible children.
    const int available = inner.right - inner.left - used;
    const int share = flexible > 0 && available > 0 ? available / flexible : 0;
    int x = inner.left;
    for (const auto& child : children) {
        if (!child->IsVisible()) continue;
        const RECT margin = child->GetPadding();
        x += Scaled(manager, margin.left);
        const int width = child->GetFixedWidth() > 0 ? Scaled(manager, child->GetFixedWidth()) : share;
        const int top = inner.top + Scaled(manager, margin.top);
        int bottom = inner.bottom - Scaled(manager, margin.bottom);
        // A fixed height measures the bottom from the top margin instead of using the bottom
        // margin.
        if (child->GetFixedHeight() > 0) {
            bottom = top + Scaled(manager, child->GetFixedHeight());
        }
        child->SetPos(RECT{x, top, x + width, bottom < top ? top : bottom});
        x += width + Scaled(manager, margin.right);
    }
}

} // namespace DuiLib
