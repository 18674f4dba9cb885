#pragma once
// The localised string tables behind UIEx::UIStringLocale.
#include <string>

namespace DuiLib::detail {

// The raw (unformatted) text of `id` in the current language, falling back to English;
// false when neither table has it.
bool LookupString(const std::wstring& id, std::wstring& text);

} // namespace DuiLib::detail
