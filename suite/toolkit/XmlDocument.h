#pragma once
// A small element tree read with the platform's XmlLite reader.
#include <string>
#include <utility>
#include <vector>

namespace DuiLib::detail {

struct XmlElement {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    // Character data directly inside the element (text and CDATA, concatenated).
    std::wstring text;
    std::vector<XmlElement> children;

    // The attribute's value, or null when absent.
    const std::wstring* Attribute(const wchar_t* attributeName) const;
};

// Reads the UTF-8 (or BOM-marked) XML file at `path` into `root` (its document element).
// DTDs are refused. False when the file cannot be opened or is not well formed.
bool LoadXmlFile(const std::wstring& path, XmlElement& root);

} // namespace DuiLib::detail
