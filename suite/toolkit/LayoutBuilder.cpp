// Layout files (UTF-8 XML, read with XmlLite):
//
//   <Window size="w,h" caption="0,0,0,h" bkcolor="#FFFFFFFF">
//     <Font id="0" name="Tahoma" size="12" bold="false" italic="false" underline="false"/>
//     <VerticalLayout name="root" ...> controls ... </VerticalLayout>
//   </Window>
//
// The first control element inside Window is the root. Control elements: Control, Label,
// Text, Button, Container, VerticalLayout, HorizontalLayout (other names are plain
// controls). Their attributes, all optional:
//   name, text ("%{IDS_X}" is replaced by the localised string IDS_X), visible (true/false),
//   width, height (pixels before DPI scaling; absent = share what is left),
//   padding="l,t,r,b" (outer margin), inset="l,t,r,b" (inner margin),
//   bkcolor, bordercolor, textcolor ("#AARRGGBB" or "#RRGGBB"), font (a Font id),
//   align (left/center/right), valign (top/center/bottom), wordbreak, endellipsis,
//   dragarea (true: pressing there moves the window).
#include "LayoutBuilder.h"

#include "StringTable.h"
#include "ToolkitModule.h"
#include "XmlDocument.h"

namespace DuiLib::detail {

namespace {

void AddChildren(CControlUI& parent, const XmlElement& element)
{
    for (const XmlElement& childElement : element.children) {
        std::unique_ptr<CControlUI> child = MakeControl(childElement.name);
        if (!child) {
            continue;
        }
        for (const auto& [attr, value] : childElement.attributes) {
            child->SetAttribute(attr, attr == L"text" ? ResolveStringRefs(value) : value);
        }
        CControlUI* placed = parent.AddChild(std::move(child));
        AddChildren(*placed, childElement);
    }
}

FontSpec ReadFont(const XmlElement& element)
{
    FontSpec font;
    if (const std::wstring* id = element.Attribute(L"id")) ParseInts(*id, &font.id, 1);
    if (const std::wstring* face = element.Attribute(L"name")) font.face = *face;
    if (const std::wstring* size = element.Attribute(L"size")) ParseInts(*size, &font.size, 1);
    if (const std::wstring* bold = element.Attribute(L"bold")) font.bold = ParseBool(*bold);
    if (const std::wstring* italic = element.Attribute(L"italic")) font.italic = ParseBool(*italic);
    if (const std::wstring* underline = element.Attribute(L"underline")) font.underline = ParseBool(*underline);
    return font;
}

} // namespace

std::unique_ptr<CControlUI> MakeControl(const std::wstring& name)
{
    if (name == L"Font" || name == L"Default" || name == L"Include" || name == L"Image") {
        return nullptr;
    }
    if (name == L"Label") return std::make_unique<CLabelUI>();
    if (name == L"Text") return std::make_unique<CTextUI>();
    if (name == L"Button") return std::make_unique<CButtonUI>();
    if (name == L"Container") return std::make_unique<CContainerUI>();
    if (name == L"VerticalLayout") return std::make_unique<CVerticalLayoutUI>();
    if (name == L"HorizontalLayout") return std::make_unique<CHorizontalLayoutUI>();
    return std::make_unique<CControlUI>();
}

std::wstring ResolveStringRefs(const std::wstring& text)
{
    std::wstring result;
    size_t at = 0;
    for (;;) {
        const size_t start = text.find(L"%{", at);
        const size_t end = start == std::wstring::npos ? std::wstring::npos : text.find(L'}', start + 2);
        if (end == std::wstring::npos) {
            result.append(text, at, std::wstring::npos);
            return result;
        }
        result.append(text, at, start - at);
        const std::wstring id = text.substr(start + 2, end - start - 2);
        std::wstring localised;
        result += LookupString(id, localised) ? localised : id;
        at = end + 1;
    }
}

bool BuildLayout(const std::wstring& path, Layout& layout)
{
    XmlElement window;
    if (!LoadXmlFile(path, window) || window.name != L"Window") {
        return false;
    }
    int numbers[4] = {};
    if (const std::wstring* size = window.Attribute(L"size"); size && ParseInts(*size, numbers, 2) == 2) {
        layout.size = SIZE{numbers[0], numbers[1]};
    }
    if (const std::wstring* caption = window.Attribute(L"caption"); caption && ParseInts(*caption, numbers, 4) == 4) {
        layout.captionHeight = numbers[3];
    }
    if (const std::wstring* color = window.Attribute(L"bkcolor")) {
        ParseColor(*color, layout.bkColor);
    }
    for (const XmlElement& child : window.children) {
        if (child.name == L"Font") {
            layout.fonts.push_back(ReadFont(child));
            continue;
        }
        if (layout.root) {
            continue;
        }
        layout.root = MakeControl(child.name);
        if (!layout.root) {
            continue;
        }
        for (const auto& [attr, value] : child.attributes) {
            layout.root->SetAttribute(attr, attr == L"text" ? ResolveStringRefs(value) : value);
        }
        AddChildren(*layout.root, child);
    }
    return true;
}

} // namespace DuiLib::detail
