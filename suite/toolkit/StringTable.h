#pragma once
// The localised string tables behind UIEx::UIStringLocale.
#include <windows.h>

#include <string>

namespace DuiLib::detail {

// The raw (unformatted) text of `id` in the current language, falling back to English;
// false when neither table has it.
bool LookupString(const std::wstring& id, std::wstring& text);

// Where the user's choice of UI language is kept (REG_SZ "en" or "zh-CN"), for a person
// (or a demo) who wants the suite in a language other than Windows' own.
constexpr const wchar_t* kLanguageSettingKey = L"Software\\BasicDrag";
constexpr const wchar_t* kLanguageSettingValue = L"UILanguage";

// The table to use: a language a test forced, else the user's setting when it names one
// of the tables, else by the user's UI language (any Chinese -> "zh-CN", else "en").
// Nothing else ever becomes part of a table's path.
std::wstring ChooseLanguage(const std::wstring& forced, const std::wstring& setting, LANGID userLanguage);

} // namespace DuiLib::detail
