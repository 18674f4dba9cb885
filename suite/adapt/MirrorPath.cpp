/*
 * Builds the mirror folder for one share under the user's local application data, as
 * <LocalAppData>\QxSuite\Mirror\<share>\, and creates it when asked. Any refusal or failure is
 * logged and yields an empty string.
 */
#include "QxFileUtil.h"

#include "AdaptPaths.h"
#include "QxLogger.h"

namespace FileInfo {

std::wstring GetQxMirrorPath(const std::wstring& shareName, bool create)
{
    try {
        // The share name becomes one folder level; anything else could point elsewhere.
        if (!QxAdapt::IsSafeFolderName(shareName)) {
            QxLogger::GetInstance()->Log(QxLogger::Error, L"GetQxMirrorPath refuses share name: " + shareName);
            return {};
        }
        const std::wstring base = QxAdapt::LocalAppDataFolder();
        if (base.empty()) {
            QxLogger::GetInstance()->Log(QxLogger::Error, L"GetQxMirrorPath local application data folder unknown");
            return {};
        }
        const std::wstring folder = base + L"\\QxSuite\\Mirror\\" + shareName;
        if (create && !QxAdapt::CreateFolderTree(folder)) {
            QxLogger::GetInstance()->Log(QxLogger::Error, L"GetQxMirrorPath cannot create: " + folder);
            return {};
        }
        // The trailing backslash lets callers append file names directly; share "Docs" gives
        // ...\QxSuite\Mirror\Docs\.
        return folder + L"\\";
    } catch (...) {
        return {};
    }
}

} // namespace FileInfo
