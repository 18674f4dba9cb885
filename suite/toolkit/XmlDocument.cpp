#include "XmlDocument.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <wrl/client.h>
#include <xmllite.h>

#include <mutex>

using Microsoft::WRL::ComPtr;

namespace DuiLib::detail {

namespace {

using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// MinGW has xmllite.h but no import library, so the reader's factory is looked up at
// run time. The DLL stays loaded for the life of the process: readers may be made on
// any thread at any time, and unloading a system DLL buys nothing.
CreateXmlReaderFn XmlReaderFactory()
{
    static CreateXmlReaderFn factory = [] {
        HMODULE dll = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (dll == nullptr) {
            dll = LoadLibraryW(L"xmllite.dll");
        }
        if (dll == nullptr) {
            return static_cast<CreateXmlReaderFn>(nullptr);
        }
        return reinterpret_cast<CreateXmlReaderFn>(
            reinterpret_cast<void*>(GetProcAddress(dll, "CreateXmlReader")));
    }();
    return factory;
}

std::wstring CurrentString(IXmlReader* reader, HRESULT (STDMETHODCALLTYPE IXmlReader::*get)(LPCWSTR*, UINT*))
{
    LPCWSTR value = nullptr;
    UINT length = 0;
    if (FAILED((reader->*get)(&value, &length)) || value == nullptr) {
        return {};
    }
    return std::wstring(value, length);
}

bool ReadElementStart(IXmlReader* reader, XmlElement& element)
{
    element.name = CurrentString(reader, &IXmlReader::GetLocalName);
    HRESULT hr = reader->MoveToFirstAttribute();
    while (hr == S_OK) {
        element.attributes.emplace_back(CurrentString(reader, &IXmlReader::GetLocalName),
                                        CurrentString(reader, &IXmlReader::GetValue));
        hr = reader->MoveToNextAttribute();
    }
    if (FAILED(hr)) {
        return false;
    }
    return SUCCEEDED(reader->MoveToElement());
}

} // namespace

const std::wstring* XmlElement::Attribute(const wchar_t* attributeName) const
{
    for (const auto& [key, value] : attributes) {
        if (key == attributeName) {
            return &value;
        }
    }
    return nullptr;
}

bool LoadXmlFile(const std::wstring& path, XmlElement& root)
{
    const CreateXmlReaderFn factory = XmlReaderFactory();
    if (factory == nullptr) {
        return false;
    }
    ComPtr<IStream> stream;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                      FALSE, nullptr, &stream))) {
        return false;
    }
    ComPtr<IXmlReader> reader;
    if (FAILED(factory(__uuidof(IXmlReader), reinterpret_cast<void**>(reader.GetAddressOf()), nullptr))) {
        return false;
    }
    if (FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader->SetInput(stream.Get()))) {
        return false;
    }

    // Open elements from the document element down. Only the innermost one's child list
    // grows, and each open element is the last child of the one before, so no stored
    // pointer is moved by an append.
    std::vector<XmlElement*> open;
    bool haveRoot = false;
    XmlNodeType type = XmlNodeType_None;
    HRESULT hr = S_OK;
    while ((hr = reader->Read(&type)) == S_OK) {
        switch (type) {
        case XmlNodeType_Element: {
            const bool empty = reader->IsEmptyElement() != FALSE;
            XmlElement element;
            if (!ReadElementStart(reader.Get(), element)) {
                return false;
            }
            XmlElement* placed = nullptr;
            if (open.empty()) {
                if (haveRoot) {
                    return false;
                }
                root = std::move(element);
                haveRoot = true;
                placed = &root;
            } else {
                open.back()->children.push_back(std::move(element));
                placed = &open.back()->children.back();
            }
            if (!empty) {
                open.push_back(placed);
            }
            break;
        }
        case XmlNodeType_EndElement:
            if (open.empty()) {
                return false;
            }
            open.pop_back();
            break;
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
            if (!open.empty()) {
                open.back()->text += CurrentString(reader.Get(), &IXmlReader::GetValue);
            }
            break;
        default:
            break;
        }
    }
    return hr == S_FALSE && haveRoot && open.empty();
}

} // namespace DuiLib::detail
