#pragma once
// The product settings file "QxProduct.ini" beside the running program, read once
// and kept; Reload() reads it again. Thread-safe. A missing, unreadable, oversized or
// malformed file gives no values, so every caller falls back to its default.
#include <optional>
#include <string>

namespace QxAdapt {

namespace ProductSettings {

std::optional<std::string> Get(const std::string& section, const std::string& key);
void Reload();
std::wstring Path();

} // namespace ProductSettings

} // namespace QxAdapt
