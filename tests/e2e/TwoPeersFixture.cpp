/*
 * Runs the two-peer world as three child processes found beside the test executable: the peer
 * emulator and two hosts, each given a controller number and a flag. The start helpers assert each
 * launch and pump until the emulator prints that it is connected. TearDown kills all three, prints
 * their output if the test failed, then runs the base cleanup.
 */
#include "TwoPeersFixture.h"

#include "PeerToPcFixture.h"

#include <shlwapi.h>

#include <cstdio>

namespace E2e {

namespace {

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    // Takes the executable's own path and strips the file name, leaving the folder where the
    // programs are found.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    return path;
}

} // namespace

void TwoPeersTest::TearDown()
{
    // The emulator ends both hosts when it finishes; after a failure nothing may linger.
    world.Kill();
    tabletHost.Kill();
    phoneHost.Kill();
    if (HasFailure()) {
        std::printf("--- two-peer emulator ---\n%s--- tablet host ---\n%s--- phone host ---\n%s", world.Output().c_str(),
                    tabletHost.Output().c_str(), phoneHost.Output().c_str());
    }
    PcToPeerTest::TearDown();
}

void TwoPeersTest::StartEmulator(bool pad, const std::wstring& emulatorArgs)
{
    // The --pad or --phone flag picks the source peer, and the fixed timeouts come before the
    // scenario arguments.
    ASSERT_TRUE(world.Start(L"\"" + BinFolder() + L"\\peer-emulator.exe\" " + (pad ? L"--pad " : L"--phone ") +
                            L"--timeout-ms 15000 --quiet-ms 2500 " + emulatorArgs));
    ASSERT_TRUE(PumpUntil([&] { return world.Output().find("emulator: connected") != std::string::npos; }, 15000))
        << world.Output();
}

void TwoPeersTest::StartWorld(bool pad, const std::wstring& emulatorArgs)
{
    StartEmulator(pad, emulatorArgs);
    ASSERT_TRUE(tabletHost.Start(L"\"" + BinFolder() + L"\\host.exe\" 112 1"));
    ASSERT_TRUE(phoneHost.Start(L"\"" + BinFolder() + L"\\host.exe\" 231 0"));
}

void TwoPeersTest::StartTabletHostThenEmulator(const std::wstring& emulatorArgs, const std::wstring& hostProgram)
{
    ASSERT_TRUE(tabletHost.Start(L"\"" + BinFolder() + L"\\" + hostProgram + L"\" 112 1"));
    // Waiting for this start line means the host's start message has already gone out before any
    // emulator exists to receive it.
    ASSERT_TRUE(PumpUntil([&] { return tabletHost.Output().find("host: controller 112 (tablet) started") !=
                                       std::string::npos; },
                          15000))
        << tabletHost.Output();
    StartEmulator(true, emulatorArgs);
}

DWORD TwoPeersTest::WaitWorldEnds(DWORD timeoutMs)
{
    if (!PumpUntil([&] { return world.Exited(); }, timeoutMs)) {
        // ~0u marks the timeout; the emulator keeps running until TearDown kills it.
        return ~0u;
    }
    return world.ExitCode();
}

std::wstring TwoPeersTest::MirrorDropArgs() const
{
    return L"--scenario mirror-drop --send-dir \"" + sourceDir + L"\" --receive-dir \"" + receiveDir + L"\"";
}

void TwoPeersTest::ExpectSameFiles(const std::wstring& folder) const
{
    const std::vector<std::wstring> sent = FilesIn(sourceDir);
    // An empty source would let the comparison below pass with nothing checked.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(FilesIn(folder), sent);
    for (const std::wstring& name : sent) {
        bool ok = false;
        const std::string bytes = ReadWholeFile(folder + L"\\" + name, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(bytes == ReadWholeFile(sourceDir + L"\\" + name));
    }
}

} // namespace E2e
