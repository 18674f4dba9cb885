#include "IpcWire.h"

#include <cstring>

namespace IpcWire {

std::wstring DefectName(Defect d)
{
    const char* text = DefectText(d);
    // Each char becomes one wchar_t.
    return std::wstring(text, text + std::strlen(text));
}

} // namespace IpcWire
