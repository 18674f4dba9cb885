#pragma once
// The suite's product adaptation: answers come from the product settings file
// (QxProduct.ini beside the host program) with built-in defaults.
#include <string>

class QuorlSoftShelf {
public:
    static QuorlSoftShelf* GetInstance();
    // True when the property `name` (section) has the value `value`;
    // e.g. IsSupportProperty("QXLoginGuide", "china").
    bool IsSupportProperty(const std::string& name, const std::string& value);
    // The product edition ("IT version") name, e.g. "standard".
    std::wstring GetITVersion();
    // True on a managed ("IT") edition, where file and text sharing is switched off.
    static bool IsITVersion();
    // Share name used to name the per-user mirror cache folder.
    static std::wstring GetOndrelShareName();
    // Re-reads the settings file (tests write one and reload).
    void Reload();
    // Path of the settings file in use.
    std::wstring SettingsPath() const;

private:
    QuorlSoftShelf();
};
