#include "DuiLib.h"
#include "ToolkitModule.h"

namespace DuiLib {

// DrawText is the DrawTextW macro of windows.h here, declared and defined the same way.
void CRenderEngine::DrawText(HDC dc, CPaintManagerUI* manager, RECT& rc, const wchar_t* text,
                             DWORD textColor, int font, UINT style)
{
    if (dc == nullptr || text == nullptr) {
        return;
    }
    HFONT face = manager != nullptr ? manager->GetFont(font) : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const HGDIOBJ oldFont = SelectObject(dc, face);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, detail::ToColorRef(textColor));
    ::DrawTextW(dc, text, -1, &rc, style | DT_NOPREFIX);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

} // namespace DuiLib
