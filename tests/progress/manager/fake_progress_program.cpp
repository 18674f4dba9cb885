// Stands in for the progress program in the manager's tests: notes how it was started in
// "started.txt" beside itself, then owns a hidden window of the progress program's class
// and title (by the kind on its command line) until it is closed or a minute has passed.
#include <windows.h>

#include <string>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The kind is the next-to-last word: "... DragFileProgress.exe <isPad> <mode>".
int KindOf(const std::wstring& commandLine)
{
    std::wstring line = commandLine;
    while (!line.empty() && line.back() == L' ') {
        line.pop_back();
    }
    const size_t modeStart = line.find_last_of(L' ');
    if (modeStart == std::wstring::npos) {
        return 0;
    }
    line.resize(modeStart);
    const size_t kindStart = line.find_last_of(L' ');
    return _wtoi(line.c_str() + (kindStart == std::wstring::npos ? 0 : kindStart + 1));
}

void NoteStart(const std::wstring& commandLine)
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, length);
    folder.resize(folder.find_last_of(L'\\') + 1);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, commandLine.c_str(), static_cast<int>(commandLine.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, commandLine.c_str(), static_cast<int>(commandLine.size()), text.data(),
                            bytes, nullptr, nullptr);
    }
    // Written under a temporary name and renamed, so a reader never sees half of it.
    const std::wstring partial = folder + L"started.tmp";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(partial.c_str(), (folder + L"started.txt").c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    const std::wstring commandLine = GetCommandLineW();
    NoteStart(commandLine);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"FileDragDlgProgress";
    RegisterClassW(&windowClass);
    const wchar_t* title = KindOf(commandLine) != 0 ? L"DragProgressPad" : L"DragProgressPhone";
    HWND window = CreateWindowExW(0, L"FileDragDlgProgress", title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  instance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    SetTimer(window, 1, 60000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
    }
    return 0;
}
