#include "platform/InputSeam.h"

#include "platform/Scoped.h"

#include <mutex>

namespace {

std::mutex seamLock;
std::shared_ptr<InputSeam> installedSeam;


} // namespace

std::shared_ptr<InputSeam> InputSeam::Get()
{
    std::lock_guard<std::mutex> guard(seamLock);
    if (!installedSeam) {
        installedSeam = std::make_shared<Win32InputSeam>();
    }
    return installedSeam;
}

void InputSeam::Install(std::shared_ptr<InputSeam> seam)
{
    std::shared_ptr<InputSeam> previous;
    {
        std::lock_guard<std::mutex> guard(seamLock);
        previous = std::move(installedSeam);
        installedSeam = seam ? std::move(seam) : std::make_shared<Win32InputSeam>();
    }
    // `previous` goes away outside the lock.
}

bool Win32InputSeam::CursorPos(POINT& point) { return ::GetCursorPos(&point) != FALSE; }

bool Win32InputSeam::MoveCursor(int x, int y) { return ::SetCursorPos(x, y) != FALSE; }

SHORT Win32InputSeam::AsyncKeyState(int virtualKey) { return ::GetAsyncKeyState(virtualKey); }

void Win32InputSeam::MouseEvent(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo)
{
    ::mouse_event(flags, dx, dy, data, extraInfo);
}

HWND Win32InputSeam::WindowAt(POINT point) { return ::WindowFromPoint(point); }

std::wstring Win32InputSeam::ClassNameOf(HWND window)
{
    wchar_t name[256]{};
    const int length = ::GetClassNameW(window, name, static_cast<int>(sizeof(name) / sizeof(name[0])));
    return length > 0 ? std::wstring(name, static_cast<size_t>(length)) : std::wstring();
}

int Win32InputSeam::Metric(int index) { return ::GetSystemMetrics(index); }

bool Win32InputSeam::DiskFreeSpace(const std::wstring& path, uint64_t& availableToCaller)
{
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
        return false;
    }
    availableToCaller = available.QuadPart;
    return true;
}

IntegrityLevel Win32InputSeam::OwnIntegrity()
{
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return IntegrityLevel::Unknown();
    }
    const UniqueHandle token(raw);
    return TokenIntegrity(token.Get());
}

IntegrityLevel Win32InputSeam::InputTargetIntegrity() { return WindowProcessIntegrity(InputTargetWindow()); }
