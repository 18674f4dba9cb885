#pragma once
// The peer's side of a PC-to-peer transfer: connects to the module's engine with the
// session secrets of the channel-open message and receives the files into a folder.
#include <winsock2.h>

#include "PeerLink.h"
#include "SecureChannel.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Emu {

struct ArrivedFile {
    std::wstring path;
    int64_t size = 0;
    std::string sha256;
};

// pauseMs: a pause after each part taken, to play a slow peer. A cancel from the PC (on
// link) stops the receive, as a real peer does.
// Returns the transfer library's error (0 on success); arrived lists what was written.
uint32_t ReceiveFiles(const std::wstring& folder, uint16_t port, const TransferModule::SessionSecrets& secrets,
                      uint32_t timeoutMs, DWORD pauseMs, PeerLink& link, std::vector<ArrivedFile>& arrived);

} // namespace Emu
