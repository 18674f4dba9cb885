/*
 * The fixture starts the service with isPad 1 and records each result-dialog kind and each drop
 * receive, optionally running onReceive. It then builds the windows and places the cursor at (300,
 * 200) over the app window. Over() decides which window any later point maps to, and TearDown
 * removes the receiver before destroying the windows.
 */
#pragma once
// The service with a scripted input seam (see the key-mouse tests), plus small native windows
// that stand for what may lie under the cursor at a release: an application window and a
// desktop built like the shell's (Progman > SHELLDLL_DefView > item view).
#include "service/keymouse/KeyMouseFixture.h"

#include "shell/QxExScreenDataObject.h"
#include "shell/QxExScreenDropSource.h"
#include "support/MediumHelpers.h"

#include <shlobj.h>
#include <wrl/client.h>

#include <string>
#include <vector>

// An already registered class counts as success, so each SetUp can reuse classes from earlier
// tests; GetLastError is read only after a failure.
inline bool RegisterPlainClass(const wchar_t* name)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

inline HWND MakeWindow(const wchar_t* className, HWND parent)
{
    if (!RegisterPlainClass(className)) {
        return nullptr;
    }
    // Top-level windows are popups; children are visible WS_CHILD windows, 50 by 50 each.
    const DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_POPUP;
    return CreateWindowExW(0, className, L"", style, 0, 0, 50, 50, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

class DragOutFixture : public KeyMouseFixture {
protected:
    struct ReceiveCall {
        bool asynchronous;
        std::wstring targetDir;
    };

    void SetUp() override
    {
        KeyMouseFixture::SetUp();
        service = Start(1);
        ASSERT_TRUE(service);
        // The captureless lambda reaches the list only through the static accessor, so it is
        // cleared at each SetUp.
        dialogKinds().clear();
        service->resultNotices.resultDialog = [](uint32_t kind) { dialogKinds().push_back(kind); };
        InstallDropReceiver([this](DragSession& s, bool asynchronous, const std::wstring& dir) {
            receives.push_back({asynchronous, dir});
            if (onReceive) {
                onReceive(s);
            }
        });
        app = MakeWindow(L"dragout_test_app", nullptr);
        desktop = MakeWindow(L"Progman", nullptr);
        desktopView = MakeWindow(L"SHELLDLL_DefView", desktop);
        desktopItems = MakeWindow(L"dragout_test_items", desktopView);
        ASSERT_TRUE(app && desktop && desktopView && desktopItems);
        seam->SetCursor({Pt(300, 200)});
        Over(app);
    }

    void TearDown() override
    {
        // The receiver captures `this`, so it is removed before the fixture's members go away.
        InstallDropReceiver(nullptr);
        // Child-first order, so no handle is destroyed after its parent already took it down.
        for (HWND w : {desktopItems, desktopView, desktop, app}) {
            if (w != nullptr) {
                DestroyWindow(w);
            }
        }
        KeyMouseFixture::TearDown();
    }

    void Over(HWND target)
    {
        // Every point maps to the given window until the next call.
        seam->SetWindowAt([target](POINT) { return target; });
    }

    static std::vector<uint32_t>& dialogKinds()
    {
        static std::vector<uint32_t> kinds;
        return kinds;
    }

    // The release results posted to the peer, in order.
    std::vector<std::string> ReleaseResults()
    {
        std::vector<std::string> bodies;
        for (const Posted& p : Posts()) {
            // Only the pad result id is collected, which matches the pad service started in SetUp.
            if (p.msgId == Msg::MSG_DRAG_RELEASE_RESULT_PAD) {
                bodies.push_back(p.body);
            }
        }
        return bodies;
    }

    static std::wstring DesktopPath()
    {
        wchar_t path[MAX_PATH] = {};
        // The buffer starts zeroed, so a failed lookup returns an empty path.
        SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOP, FALSE);
        return path;
    }

    std::shared_ptr<DragDropService> service;
    std::vector<ReceiveCall> receives;
    std::function<void(DragSession&)> onReceive;
    HWND app = nullptr;
    HWND desktop = nullptr;
    HWND desktopView = nullptr;
    HWND desktopItems = nullptr;
};
