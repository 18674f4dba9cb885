#pragma once
// A small, forgiving reader of UTF-8 INI text: "[Section]" headers and "key=value" lines.
// Section and key names compare ignoring ASCII case; values keep their case.
// Anything it does not understand is skipped, never an error.
#include <map>
#include <optional>
#include <string>

namespace QxAdapt {

class IniText {
public:
    static IniText Parse(const std::string& text);

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;

private:
    std::map<std::string, std::map<std::string, std::string>> sections;
};

} // namespace QxAdapt
