// The waits of threads that own windows or live in an STA: while they wait, another
// thread's sent message and (in an STA) COM call are answered, and posted messages stay
// queued. Under Wine, whose sent-message and apartment rules are Windows'.
#include "platform/PumpingWait.h"
#include "platform/Scoped.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <ocidl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Posted to the probe window; ProbeProc counts it so the test can see whether a wait dispatched
// posted messages.
constexpr UINT kPostedProbe = WM_APP + 2;

// Atomic and reset on each run, because the window procedure runs on a fresh waiter thread for
// every case.
std::atomic<int> postedSeen{0};

LRESULT CALLBACK ProbeProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kPostedProbe) {
        ++postedSeen;
        return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

HWND MakeProbeWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PumpingWaitProbe";
    RegisterClassW(&wc);
    // RegisterClassW fails once the class already exists, and its result is ignored, so later runs
    // reuse the first registration with the same procedure.
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
}

// A COM object whose QueryInterface says when a call reached its apartment.
class Probe : public IUnknown {
public:
    // Refuses IPersist but counts the request; because the call arrives through a proxy, a count
    // of 1 shows the call ran in the waiting thread's apartment.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_IPersist) {
            ++persistAsked;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are never used to delete; the object lives on the waiter's stack until RunWait's
    // thread ends.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    std::atomic<ULONG> refs{1};
    std::atomic<int> persistAsked{0};
};

enum class Apartment { None, Sta, Mta };

// The defaults (WAIT_FAILED, -1, false) fail the expectations if a run never fills them in.
struct Outcome {
    bool sentAnswered = false;
    bool comCallAnswered = false;
    int persistAsked = 0;
    DWORD waitResult = WAIT_FAILED;
    int postedDuringWait = -1;
    bool postedStillQueued = false;
};

// Runs one waiting thread in `apartment` with a window; a second thread sends, posts, calls
// into the apartment and finally sets the event the first waits on.
Outcome RunWait(Apartment apartment, bool sleepInstead)
{
    Outcome out;
    std::thread waiter([&] {
        const bool com = apartment != Apartment::None;
        if (com) {
            CoInitializeEx(nullptr, apartment == Apartment::Sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
        }
        const HWND window = MakeProbeWindow();
        postedSeen = 0;
        Probe probe;
        IStream* stream = nullptr;
        if (com) {
            // Marshalling gives the other thread a proxy, so in an STA its call must be served by
            // the waiting thread itself.
            CoMarshalInterThreadInterfaceInStream(IID_IUnknown, &probe, &stream);
        }
        UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::atomic<bool> otherDone{false};
        std::thread other([&, window, stream] {
            // The 100 ms delay lets the waiter enter its wait before the post, send and call
            // arrive.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            PostMessageW(window, kPostedProbe, 0, 0);
            DWORD_PTR answer = 0;
            // SMTO_BLOCK with 200 ms: the send counts as answered only if the wait dispatches sent
            // messages.
            out.sentAnswered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 200, &answer) != 0;
            if (stream != nullptr) {
                // The other thread joins the MTA so it can unmarshal the stream and call through
                // the proxy.
                CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                IUnknown* proxy = nullptr;
                if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, IID_IUnknown, reinterpret_cast<void**>(&proxy)))) {
                    const auto asked = std::chrono::steady_clock::now();
                    IPersist* persist = nullptr;
                    proxy->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist));
                    // A call answered within 500 ms counts as served during the wait.
                    out.comCallAnswered = std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(500);
                    proxy->Release();
                }
                CoUninitialize();
            }
            // In the sleep cases the event is never set, so PumpingWait::Sleep must run its whole
            // 2500 ms.
            if (!sleepInstead) {
                SetEvent(event.Get());
            }
            otherDone = true;
        });
        if (sleepInstead) {
            // Sleep returns nothing, so the timeout result is recorded by hand to match the
            // expectation.
            PumpingWait::Sleep(2500);
            out.waitResult = WAIT_TIMEOUT;
        } else {
            // The event is set after about 100 ms plus the send and call, well inside the 5000 ms
            // limit.
            out.waitResult = PumpingWait::WaitFor(event.Get(), 5000);
        }
        out.postedDuringWait = postedSeen.load();
        MSG msg{};
        // Removing the probe message here proves it was still queued after the wait, not dropped.
        out.postedStillQueued = PeekMessageW(&msg, window, kPostedProbe, kPostedProbe, PM_REMOVE) != 0;
        // A wait that answered nothing leaves the other thread held: free it before joining.
        while (!otherDone) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&msg);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        other.join();
        // Read after join, so the other thread's call has finished.
        out.persistAsked = probe.persistAsked.load();
        DestroyWindow(window);
        if (com) {
            CoUninitialize();
        }
    });
    waiter.join();
    return out;
}

} // namespace

TEST(PumpingWait, AnswersSentMessagesAndComCallsButLeavesPostedMessagesQueued)
{
    struct Case {
        const char* name;
        Apartment apartment;
        bool sleepInstead;
    };
    const Case cases[] = {
        {"STA, wait", Apartment::Sta, false}, {"STA, sleep", Apartment::Sta, true},
        {"MTA, wait", Apartment::Mta, false}, {"no COM, wait", Apartment::None, false},
        {"no COM, sleep", Apartment::None, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = RunWait(c.apartment, c.sleepInstead);
        EXPECT_TRUE(out.sentAnswered) << "a sent message timed out while the thread waited";
        // Sleep cases expect WAIT_TIMEOUT; waits on the event expect WAIT_OBJECT_0.
        EXPECT_EQ(out.waitResult, static_cast<DWORD>(c.sleepInstead ? WAIT_TIMEOUT : WAIT_OBJECT_0));
        EXPECT_EQ(out.postedDuringWait, 0) << "a posted message was dispatched inside the wait";
        EXPECT_TRUE(out.postedStillQueued);
        if (c.apartment == Apartment::Sta) {
            // An MTA serves its calls on RPC threads anyway; an STA only while it pumps.
            EXPECT_TRUE(out.comCallAnswered) << "a COM call into the waiting STA was held";
            EXPECT_EQ(out.persistAsked, 1);
        }
    }
}

TEST(PumpingWait, TimesOutAndRefusesNoHandle)
{
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // An unsignalled event gives WAIT_TIMEOUT after 30 ms; once the manual-reset event is set, the
    // same call returns WAIT_OBJECT_0.
    EXPECT_EQ(PumpingWait::WaitFor(event.Get(), 30), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(event.Get());
    EXPECT_EQ(PumpingWait::WaitFor(event.Get(), 30), static_cast<DWORD>(WAIT_OBJECT_0));
    // A null handle is answered with WAIT_FAILED rather than a wait.
    EXPECT_EQ(PumpingWait::WaitFor(nullptr, 30), static_cast<DWORD>(WAIT_FAILED));
}
