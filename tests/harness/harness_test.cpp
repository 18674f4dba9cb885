#include <gtest/gtest.h>
#include <windows.h>

// The harness itself: tests run as Windows programs with a display.
TEST(Harness, RunsUnderWindowsWithADisplay)
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    EXPECT_NE(GetVersionExW(&info), 0);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    HWND wnd = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    EXPECT_TRUE(DestroyWindow(wnd));
}
