/*
 * Feeds a table of INI texts to IniText::Parse and checks Get for chosen section and key pairs.
 * Get returns an optional, empty when no value is found. The cases cover BOM, CRLF, spacing,
 * comments, case handling, duplicate keys, broken lines, embedded NUL and binary bytes, where
 * unreadable lines are skipped instead of failing the parse.
 */
#include "suite/adapt/IniText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using QxAdapt::IniText;

struct Lookup {
    const char* section;
    const char* key;
    // std::nullopt means the key must not be found at all, as distinct from an empty value.
    std::optional<std::string> value;
};

struct Case {
    const char* name;
    std::string text;
    std::vector<Lookup> lookups;
};

TEST(IniText, ReadsWhatItCanAndSkipsTheRest)
{
    const Case cases[] = {
        {"plain", "[Properties]\nQXLoginGuide=china\n", {{"Properties", "QXLoginGuide", "china"}}},
        {"bom crlf spaces comments",
         "\xEF\xBB\xBF; comment\r\n# another\r\n  [ Properties ]  \r\n  QXLoginGuide  =  china  \r\n",
         {{"Properties", "QXLoginGuide", "china"}}},
        {"names ignore case, values keep it", "[properties]\nqxloginguide=China\n",
         {{"PROPERTIES", "QXLOGINGUIDE", "China"}}},
        {"first definition wins", "[P]\nk=1\nk=2\n[P]\nk=3\n", {{"P", "k", "1"}}},
        {"value may hold '='", "[P]\nk=a=b\n", {{"P", "k", "a=b"}}},
        {"empty value", "[P]\nk=\n", {{"P", "k", ""}}},
        {"keys before any section", "k=1\n[P]\n", {{"", "k", "1"}, {"P", "k", std::nullopt}}},
        {"broken header drops following keys", "[P]\na=1\n[Q\nb=2\n[R]\nc=3\n",
         {{"P", "a", "1"}, {"P", "b", std::nullopt}, {"Q", "b", std::nullopt}, {"R", "c", "3"}}},
        {"lines without key or '='", "[P]\n=orphan\njunk line\n  = \nk=v", {{"P", "k", "v"}, {"P", "", std::nullopt}}},
        {"empty header", "[]\nk=1\n", {{"", "k", std::nullopt}}},
        {"stops at NUL", std::string("[P]\na=1\n\0b=2\n", 13), {{"P", "a", "1"}, {"P", "b", std::nullopt}}},
        {"binary noise", std::string("\x01\xFF\xFE[\x80]=\n\x7F=\x90\n", 12), {{"P", "k", std::nullopt}}},
        {"empty", "", {{"P", "k", std::nullopt}}},
        {"key in another section", "[Product]\nQXLoginGuide=china\n", {{"Properties", "QXLoginGuide", std::nullopt}}},
    };
    for (const auto& c : cases) {
        const IniText ini = IniText::Parse(c.text);
        for (const auto& lookup : c.lookups) {
            // Each lookup compares the full optional, so a found empty string and a missing key
            // are told apart.
            EXPECT_EQ(ini.Get(lookup.section, lookup.key), lookup.value)
                << c.name << ": [" << lookup.section << "] " << lookup.key;
        }
    }
}

} // namespace
