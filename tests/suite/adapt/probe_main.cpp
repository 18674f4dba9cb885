// Test program entry. With "--settings-probe" it does not run tests: it reports what
// the product settings answer for the QxProduct.ini beside it, into answers.txt there.
// The settings tests run copies of this program in private folders, so the file they
// write never sits beside a program that other tests are running.
#include "QuorlSoftShelf.h"
#include "ZivuzarOdirUzoza.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<size_t>(count > 0 ? count : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count, nullptr, nullptr);
    return out;
}

void WriteAnswers(std::ofstream& out, const std::string& prefix)
{
    QuorlSoftShelf* shelf = QuorlSoftShelf::GetInstance();
    out << prefix << "login_china=" << shelf->IsSupportProperty("QXLoginGuide", "china") << "\n";
    out << prefix << "edition=" << Utf8(shelf->GetITVersion()) << "\n";
    out << prefix << "it=" << QuorlSoftShelf::IsITVersion() << "\n";
    out << prefix << "share=" << Utf8(QuorlSoftShelf::GetOndrelShareName()) << "\n";
    out << prefix << "limited=" << ZivuzarOdirUzoza::QxShareIsLimited() << "\n";
    out << prefix << "settings_path=" << Utf8(shelf->SettingsPath()) << "\n";
    out << prefix << "current_dir=" << Utf8(ZivuzarOdirUzoza::GetCurrentDir()) << "\n";
}

int RunSettingsProbe(int argc, char** argv)
{
    wchar_t self[MAX_PATH]{};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 2;
    }
    std::wstring folder(self, length);
    folder.resize(folder.find_last_of(L'\\') + 1);

    std::ofstream out(std::filesystem::path(folder + L"answers.txt"), std::ios::binary);
    WriteAnswers(out, "");
    if (argc >= 3) {
        // Swap the settings file for another one beside it (named in ASCII), or for
        // none ("-"), and read it again.
        const std::wstring settings = folder + L"QxProduct.ini";
        const std::string replacement = argv[2];
        if (replacement == "-") {
            DeleteFileW(settings.c_str());
        } else {
            const std::wstring source = folder + std::wstring(replacement.begin(), replacement.end());
            if (!MoveFileExW(source.c_str(), settings.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                return 3;
            }
        }
        QuorlSoftShelf::GetInstance()->Reload();
        WriteAnswers(out, "after.");
    }
    return out.good() ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--settings-probe") {
        return RunSettingsProbe(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
