// String tables: res/strings/<language>.xml beside the program, UTF-8, of the form
//   <Strings language="en"><String id="IDS_X">text with %ls or %d</String>...</Strings>
// Each table is read once, on first use. The language is the one the user chose in the
// setting (StringTable.h), else the user's UI language (any Chinese -> "zh-CN", else "en"),
// unless a test forces one with SetLanguage.
#include "DuiLib.h"
#include "StringTable.h"
#include "ToolkitModule.h"
#include "XmlDocument.h"

#include <map>
#include <mutex>

namespace DuiLib::detail {

namespace {

using Table = std::map<std::wstring, std::wstring>;

struct Tables {
    std::mutex lock;
    std::wstring forced;
    std::map<std::wstring, Table> loaded;
};

Tables& AllTables()
{
    static Tables tables;
    return tables;
}

// The user's setting, read once per process: empty when absent or unreadable.
const std::wstring& LanguageSetting()
{
    static const std::wstring setting = [] {
        wchar_t value[16] = {};
        DWORD size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, kLanguageSettingKey, kLanguageSettingValue, RRF_RT_REG_SZ, nullptr, value,
                         &size) != ERROR_SUCCESS) {
            return std::wstring();
        }
        return std::wstring(value);
    }();
    return setting;
}

const Table& TableFor(Tables& tables, const std::wstring& language)
{
    auto found = tables.loaded.find(language);
    if (found != tables.loaded.end()) {
        return found->second;
    }
    Table table;
    XmlElement root;
    if (LoadXmlFile(ProgramPath(L"res/strings/" + language + L".xml"), root)) {
        for (const XmlElement& entry : root.children) {
            const std::wstring* id = entry.Attribute(L"id");
            if (entry.name == L"String" && id != nullptr) {
                table[*id] = entry.text;
            }
        }
    }
    // A missing or broken table is remembered as empty; it is not read again.
    return tables.loaded.emplace(language, std::move(table)).first->second;
}

} // namespace

std::wstring ChooseLanguage(const std::wstring& forced, const std::wstring& setting, LANGID userLanguage)
{
    if (!forced.empty()) {
        return forced;
    }
    for (const wchar_t* known : {L"en", L"zh-CN"}) {
        if (CompareStringOrdinal(setting.c_str(), -1, known, -1, TRUE) == CSTR_EQUAL) {
            return known;
        }
    }
    return PRIMARYLANGID(userLanguage) == LANG_CHINESE ? L"zh-CN" : L"en";
}

bool LookupString(const std::wstring& id, std::wstring& text)
{
    Tables& tables = AllTables();
    std::lock_guard<std::mutex> guard(tables.lock);
    const std::wstring language = ChooseLanguage(tables.forced, LanguageSetting(), GetUserDefaultUILanguage());
    for (const std::wstring& candidate : {language, std::wstring(L"en")}) {
        const Table& table = TableFor(tables, candidate);
        auto found = table.find(id);
        if (found != table.end()) {
            text = found->second;
            return true;
        }
    }
    return false;
}

} // namespace DuiLib::detail

namespace UIEx {

DuiLib::CDuiString UIStringLocale::GetString(const wchar_t* id, ...)
{
    if (id == nullptr) {
        return {};
    }
    std::wstring format;
    if (!DuiLib::detail::LookupString(id, format)) {
        return DuiLib::CDuiString(id);
    }
    DuiLib::CDuiString result;
    va_list args;
    va_start(args, id);
    result.UnicodeFormatV(format.c_str(), args);
    va_end(args);
    return result;
}

void UIStringLocale::SetLanguage(const std::wstring& language)
{
    DuiLib::detail::Tables& tables = DuiLib::detail::AllTables();
    std::lock_guard<std::mutex> guard(tables.lock);
    tables.forced = language;
}

} // namespace UIEx
