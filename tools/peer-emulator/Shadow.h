#pragma once
// The thumbnail the peer sends with a drag: a small BMP image (a framed square).
#include <string>

namespace Emu {

std::string ShadowImage();

} // namespace Emu
