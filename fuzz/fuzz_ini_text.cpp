// The settings text as any file beside the program may hold it. Parsing never fails; names
// compare ignoring ASCII case; a value read back has no surrounding blanks and no line end;
// and a clean "[section]" / "key=value" pair taken from the input is found again.
#include "core/IniText.h"

#include <cstdlib>
#include <string>

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

std::string Upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool Clean(const std::string& word, const char* refused)
{
    if (word.empty() || word.find_first_of(refused) != std::string::npos) return false;
    if (word.find('\0') != std::string::npos) return false;
    const char* blanks = " \t\v\f";
    return word.find_first_of(blanks) != 0 && word.find_last_of(blanks) != word.size() - 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The first three lines name a section, a key and a value to ask for.
    size_t at = 0;
    std::string words[3];
    for (std::string& word : words) {
        const size_t end = text.find('\n', at);
        word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    const QxAdapt::IniText ini = QxAdapt::IniText::Parse(text);
    const auto value = ini.Get(words[0], words[1]);
    Require(value == ini.Get(Upper(words[0]), Upper(words[1])));
    if (value) {
        Require(value->find('\n') == std::string::npos && value->find('\0') == std::string::npos);
        Require(value->empty() || (value->front() != ' ' && value->back() != ' '));
    }
    // Round trip: a file of that one pair, after whatever the input holds, finds the pair
    // (unless the input already defined the key, whose first definition wins).
    const std::string& section = words[0];
    const std::string& key = words[1];
    const std::string& wanted = words[2];
    if (Clean(section, "[]\r\n;#") && Clean(key, "=[\r\n;#") && Clean(wanted, "\r\n")) {
        const QxAdapt::IniText own = QxAdapt::IniText::Parse("[" + section + "]\n" + key + "=" + wanted + "\n");
        const auto got = own.Get(section, key);
        Require(got && *got == wanted);
    }
    return 0;
}
