/*
 * A service fixture for input tests. SetUp initialises OLE and installs a ScriptedSeam, and
 * TearDown removes the seam only after the service has been torn down. Start adds a send callable
 * that records each send (its flag in a parallel list) and fills the reply from whatever
 * SetHostReply last stored. Sends returns a copy of that record under postLock. MakeNativeWindow
 * and Pump give a test a real window whose messages it can drive.
 */
#pragma once
// The service fixture with a scripted input seam, a recording synchronous IPC channel whose
// replies the test chooses, and, on request, the drop window created for real as the
// controller creates it.
#include "support/ScriptedSeam.h"
#include "service/state/ServiceFixture.h"

#include "messages/MessageIds.h"

#include <chrono>
#include <functional>
#include <thread>

// One recorded send. Equality ignores the flag, which sendFlags keeps at the same index.
struct Sent {
    int32_t target;
    int32_t msgId;
    std::string body;
    bool operator==(const Sent& other) const
    {
        return target == other.target && msgId == other.msgId && body == other.body;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    // Prints the target and message id in hex and the body as text, so gtest failures show
    // readable values.
    return out << std::hex << "{0x" << s.target << ", 0x" << s.msgId << std::dec << ", \"" << s.body << "\"}";
}

inline std::string ReleaseBody(uint32_t result, bool mirrorDropSucceeded)
{
    // The result, then one of two fixed tails chosen by mirrorDropSucceeded. For example,
    // ReleaseBody(1, false) gives "1 = = 1 0 0 =\n".
    return std::to_string(result) + (mirrorDropSucceeded ? " = = 0 1 0 =\n" : " = = 1 0 0 =\n");
}

class KeyMouseFixture : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        const HRESULT hr = OleInitialize(nullptr);
        // S_FALSE (already initialised on this thread) also counts as success and must be balanced
        // too. TearDown uninitialises only when this call succeeded.
        oleInitialized = SUCCEEDED(hr);
        seam = std::make_shared<ScriptedSeam>();
        // Scripted as 0, so the left button is treated as primary whatever the host machine's
        // setting is.
        seam->SetMetric(SM_SWAPBUTTON, 0);
        InputSeam::Install(seam);
    }

    void TearDown() override
    {
        if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
            // Keep the teardown from reporting a failed transfer to the progress program.
            service->dragState = Idle;
            service->asyncMode = false;
        }
        ServiceFixture::TearDown();
        // The seam is removed only after the service teardown, so that teardown still reads
        // scripted input.
        InputSeam::Install(nullptr);
        if (window.GetHWND() != nullptr) {
            DestroyWindow(window.GetHWND());
        }
        if (oleInitialized) {
            OleUninitialize();
        }
    }

    // The service with both IPC callables installed.
    std::shared_ptr<DragDropService> Start(uint32_t isPad)
    {
        std::shared_ptr<DragDropService> service = Init(isPad);
        if (service) {
            service->SetSendIpcCb(
                [this](int32_t target, int32_t msgId, const std::string& body, std::string& reply, bool flag) {
                    std::function<std::string(int32_t, const std::string&)> answer;
                    {
                        std::lock_guard<std::mutex> guard(postLock);
                        sends.push_back({target, msgId, body});
                        sendFlags.push_back(flag);
                        answer = hostReply;
                    }
                    reply = answer ? answer(msgId, body) : std::string();
                    return true;
                });
        }
        return service;
    }

    void SetHostReply(std::function<std::string(int32_t msgId, const std::string& body)> answer)
    {
        std::lock_guard<std::mutex> guard(postLock);
        hostReply = std::move(answer);
    }

    std::vector<Sent> Sends()
    {
        std::lock_guard<std::mutex> guard(postLock);
        return sends;
    }

    // Creates the native drop window as the controller's Initialize does, then shows it in
    // its active corner (bottom right of the primary screen).
    bool MakeNativeWindow(uint32_t isPad)
    {
        window.deviceKind = static_cast<int32_t>(isPad);
        // The window class depends on isPad: the pad class when isPad is nonzero, and the phone
        // class otherwise.
        window.Create(nullptr, isPad != 0 ? L"DragDropWindow" : L"DragDropWindowPhone", WS_POPUP, 0, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr);
        if (window.GetHWND() == nullptr) {
            return false;
        }
        DragDropWindow::ShowDragDropWindow(true);
        Pump();
        return true;
    }

    RECT WindowRect() const { return window.GetRect(); }

    POINT WindowCenter() const
    {
        const RECT rc = WindowRect();
        POINT p{};
        // Integer midpoint: a rect from 100 to 301 gives 200.
        p.x = (rc.left + rc.right) / 2;
        p.y = (rc.top + rc.bottom) / 2;
        return p;
    }

    static POINT Pt(LONG x, LONG y)
    {
        POINT p{};
        p.x = x;
        p.y = y;
        return p;
    }

    static void Pump()
    {
        MSG msg{};
        // Drains the calling thread's queue without blocking and returns once it is empty.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // Waits for something another thread does; false if it never happens.
    static bool WaitUntil(const std::function<bool()>& done)
    {
        // Polls every 5 ms for up to 10 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::shared_ptr<ScriptedSeam> seam;
    // sends and sendFlags grow together under postLock, one entry each per send.
    std::vector<Sent> sends;
    std::vector<bool> sendFlags;
    std::function<std::string(int32_t, const std::string&)> hostReply;
    bool oleInitialized = false;
};
