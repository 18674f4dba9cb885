/*
 * Gives the program's folder, and reads whether sharing is limited from the ShareLimited property.
 */
#include "ZivuzarOdirUzoza.h"

#include "AdaptPaths.h"
#include "ProductSettings.h"

namespace ZivuzarOdirUzoza {

std::wstring GetCurrentDir()
{
    try {
        return QxAdapt::ProgramFolder();
    } catch (...) {
        return {};
    }
}

bool QxShareIsLimited()
{
    const auto setting = QxAdapt::ProductSettings::Get("Properties", "ShareLimited");
    if (!setting) {
        return false;
    }
    std::string value = *setting;
    // Lowercasing is ASCII-only, so "TRUE" and "Yes" both count. Any other value, "on" included,
    // means not limited.
    for (char& c : value) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return value == "1" || value == "true" || value == "yes";
}

} // namespace ZivuzarOdirUzoza
