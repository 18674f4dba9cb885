#pragma once
// End to end, two peers on one PC: the hub in this process, a tablet host (host.exe 112 1)
// and a phone host (host.exe 231 0) each running the module, and the peer emulator playing
// both hosts' suite side, both peers and the suite's mirror window, with the user's hand.
// sourceDir holds the files the first peer drags; receiveDir is the other peer's folder.
#include "E2eFixture.h"

#include <string>

namespace E2e {

class TwoPeersTest : public PcToPeerTest {
protected:
    void TearDown() override;

    // Starts the emulator (source peer by `pad`, its scenario arguments), then both hosts.
    void StartWorld(bool pad, const std::wstring& emulatorArgs);
    // The order a person tries by hand: the tablet host first and, once it has started
    // (its start message gone to nobody), the emulator for the tablet. `hostProgram` is
    // host.exe or another host of the module that prints the same start line.
    void StartTabletHostThenEmulator(const std::wstring& emulatorArgs, const std::wstring& hostProgram = L"host.exe");
    const ChildProcess& TabletHost() const { return tabletHost; }
    // Pumps until the emulator ends; its exit code (~0 on timeout).
    DWORD WaitWorldEnds(DWORD timeoutMs);
    std::string WorldOutput() const { return world.Output(); }

    // Arguments of a mirror drop of sourceDir's files into receiveDir.
    std::wstring MirrorDropArgs() const;
    // Every file of sourceDir is in `folder` with the same bytes.
    void ExpectSameFiles(const std::wstring& folder) const;

private:
    void StartEmulator(bool pad, const std::wstring& emulatorArgs);

    ChildProcess world;
    ChildProcess tabletHost;
    ChildProcess phoneHost;
};

} // namespace E2e
