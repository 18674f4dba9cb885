/*
 * Answers product questions for the rest of the suite from the [Product] and [Properties] sections
 * held by ProductSettings. It converts UTF-8 values to wide strings and fills in defaults where a
 * value is absent or unusable. Every call queries the cached settings afresh, so after Reload the
 * next call sees the new values.
 */
#include "QuorlSoftShelf.h"

#include "AdaptPaths.h"
#include "ProductSettings.h"
#include "QxLogger.h"

#include <windows.h>

// Settings file layout:
//   [Product]     Edition=<edition name>   ShareName=<mirror folder name>
//   [Properties]  <property>=<value>       (e.g. QXLoginGuide=china, ShareLimited=1)

namespace {

constexpr const char* ProductSection = "Product";
constexpr const char* PropertiesSection = "Properties";
constexpr const wchar_t* DefaultEdition = L"standard";
constexpr const wchar_t* DefaultShareName = L"QxShare";

// Converts with two MultiByteToWideChar calls: the first measures, the second fills. Empty input,
// input too long for an int length, or a zero count all give an empty string, which callers treat
// as unset.
std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty() || utf8.size() > 0x7FFFFFFF) {
        return {};
    }
    const int length = static_cast<int>(utf8.size());
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (count <= 0) {
        return {};
    }
    std::wstring out(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), count);
    return out;
}

} // namespace

QuorlSoftShelf::QuorlSoftShelf() = default;

QuorlSoftShelf* QuorlSoftShelf::GetInstance()
{
    static QuorlSoftShelf instance;
    return &instance;
}

// True only when the property exists and equals value exactly, case included. For example,
// QXLoginGuide=china matches "china" but not "China".
bool QuorlSoftShelf::IsSupportProperty(const std::string& name, const std::string& value)
{
    if (name.empty()) {
        return false;
    }
    const auto setting = QxAdapt::ProductSettings::Get(PropertiesSection, name);
    return setting && *setting == value;
}

std::wstring QuorlSoftShelf::GetITVersion()
{
    try {
        const auto setting = QxAdapt::ProductSettings::Get(ProductSection, "Edition");
        const std::wstring edition = setting ? Widen(*setting) : std::wstring();
        // An Edition that is absent, empty or fails conversion yields "standard".
        return edition.empty() ? DefaultEdition : edition;
    } catch (...) {
        return {};
    }
}

bool QuorlSoftShelf::IsITVersion()
{
    const std::wstring edition = GetInstance()->GetITVersion();
    // The comparison is ordinal and case-insensitive, so "it" and "It" both count as IT. The empty
    // string returned after a caught exception does not.
    return CompareStringOrdinal(edition.c_str(), -1, L"IT", -1, TRUE) == CSTR_EQUAL;
}

std::wstring QuorlSoftShelf::GetOndrelShareName()
{
    try {
        const auto setting = QxAdapt::ProductSettings::Get(ProductSection, "ShareName");
        if (!setting || setting->empty()) {
            return DefaultShareName;
        }
        const std::wstring name = Widen(*setting);
        // The name becomes a folder below the user's data; refuse anything that could leave it.
        if (!QxAdapt::IsSafeFolderName(name)) {
            QxLogger::GetInstance()->Log(QxLogger::Error, L"QxProduct.ini ShareName is not a folder name, using default");
            return DefaultShareName;
        }
        return name;
    } catch (...) {
        // Anything thrown while reading or checking the name still yields the default share name.
        return DefaultShareName;
    }
}

void QuorlSoftShelf::Reload()
{
    QxAdapt::ProductSettings::Reload();
}

std::wstring QuorlSoftShelf::SettingsPath() const
{
    return QxAdapt::ProductSettings::Path();
}
