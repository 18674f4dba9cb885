#pragma once
// The frame layout lives in core/ (portable, fuzzed natively); this adds the log form.
#include "core/IpcFrame.h"

#include <string>

namespace IpcWire {

std::wstring DefectName(Defect d);

} // namespace IpcWire
