#pragma once
// A service (recording engine and IPC), a scripted cursor and screen, the DPI the desktop is
// seen in, and a fake desktop folder view that the icon placement finds instead of the shell's.
#include "FakeDesktop.h"
#include "FakeDpiDesktop.h"
#include "support/ScriptedSeam.h"
#include "service/state/ServiceFixture.h"
#include "support/LogCapture.h"

#include "shell/DesktopFolderView.h"

#include <chrono>
#include <memory>
#include <thread>

constexpr DWORD kWorkerWaitMs = 10000;

// Waits for something another thread does; the bound only keeps a broken build from hanging.
template <typename Condition>
bool Eventually(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerWaitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class DesktopIconsTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        seam = std::make_shared<ScriptedSeam>(Unscripted::Neutral);
        seam->SetVirtualScreen(0, 0, 1920, 1080);
        InputSeam::Install(seam);
        dpi = std::make_shared<FakeDpiDesktop>(seam, std::nullopt);
        DesktopDpiSeam::Install(dpi);
    }
    void TearDown() override
    {
        InstallDesktopFolderViewFinder(nullptr);
        InputSeam::Install(nullptr);
        DesktopDpiSeam::Install(nullptr);
        ServiceFixture::TearDown();
    }

    // The placement finds `view`; it takes a reference as a real lookup would.
    void UseDesktop(FakeFolderView& view)
    {
        InstallDesktopFolderViewFinder([&view](Microsoft::WRL::ComPtr<IFolderView>& out) {
            out = &view;
            return true;
        });
    }

    // Drops the service and waits until a running icon worker has let go of it too, so the
    // fakes it uses may go away.
    bool TearDownAndWaitForWorker(std::shared_ptr<DragDropService> service)
    {
        std::weak_ptr<DragDropService> watched = service;
        service.reset();
        DragDropService::Teardown();
        return Eventually([&] { return watched.expired(); });
    }

    std::shared_ptr<ScriptedSeam> seam;
    std::shared_ptr<FakeDpiDesktop> dpi;
    LogCapture log;
};
