#pragma once
// Builds a control tree from a layout file.
#include "DuiLib.h"

#include <memory>
#include <string>
#include <vector>

namespace DuiLib::detail {

struct FontSpec {
    int id = 0;
    std::wstring face;
    int size = 12;  // pixels before scaling
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct Layout {
    std::unique_ptr<CControlUI> root;
    SIZE size{};           // Window size="w,h"
    int captionHeight = 0; // Window caption="l,t,r,b": the top band of height b moves the window
    DWORD bkColor = 0xFFFFFFFF;
    std::vector<FontSpec> fonts;
};

// Reads `path`. False when it cannot be read or has no Window element.
bool BuildLayout(const std::wstring& path, Layout& layout);

// The control class for a layout element name, or null for names that are not controls.
std::unique_ptr<CControlUI> MakeControl(const std::wstring& elementName);

// Replaces every "%{IDS_X}" in `text` by the localised string IDS_X (unformatted).
std::wstring ResolveStringRefs(const std::wstring& text);

} // namespace DuiLib::detail
