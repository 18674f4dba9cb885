#include "Receive.h"

#include "Checksum.h"
#include "TransferPeer.h"

#include <cstdio>

namespace Emu {

uint32_t ReceiveFiles(const std::wstring& folder, uint16_t port, const TransferModule::SessionSecrets& secrets,
                      uint32_t timeoutMs, DWORD pauseMs, std::vector<ArrivedFile>& arrived)
{
    TransferModule::TransferPeer peer;
    if (pauseMs != 0) {
        peer.SetProgressHandler([pauseMs](int64_t, int64_t) { Sleep(pauseMs); });
    }
    std::printf("emulator: connecting to 127.0.0.1:%u\n", static_cast<unsigned>(port));
    uint32_t error = peer.ConnectSocket(L"127.0.0.1", port, secrets, timeoutMs);
    if (error != 0) {
        std::printf("emulator: connect failed, error 0x%08X\n", static_cast<unsigned>(error));
        return error;
    }
    std::printf("emulator: authenticated; receiving\n");
    std::vector<std::wstring> paths;
    error = peer.ReceiveInto(folder, &paths);
    peer.Close();
    for (const std::wstring& path : paths) {
        ArrivedFile file;
        file.path = path;
        file.sha256 = Sha256OfFile(path, &file.size);
        arrived.push_back(file);
    }
    if (error != 0) {
        std::printf("emulator: receive failed, error 0x%08X\n", static_cast<unsigned>(error));
    }
    return error;
}

} // namespace Emu
