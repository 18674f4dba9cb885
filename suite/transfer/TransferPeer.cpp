/*
 * The peer side of a transfer connects to the engine over TCP or a named pipe, wraps the stream in
 * a SecureChannel, runs the handshake, and reads the Ready record that tells which way files flow.
 * After that, one of SendNamedFiles or ReceiveInto checks that direction and drives the shared
 * file-set code, with this object receiving progress and arrival callbacks. Finish then closes and
 * drops the channel, so each transfer needs a new connect. Cancel sets the signal that the
 * connect, stream and channel waits watch.
 */
#include "TransferPeer.h"

#include "SafeNames.h"
#include "TransferErrors.h"
#include "WireFormat.h"

namespace TransferModule {
TransferPeer::TransferPeer() = default;
TransferPeer::~TransferPeer() = default;

uint32_t TransferPeer::ConnectSocket(const std::wstring& address, uint16_t port, const SessionSecrets& secrets,
                                     uint32_t timeoutMs)
{
    std::unique_ptr<Stream> stream;
    const uint32_t error = TransferModule::ConnectSocket(address, port, cancel, timeoutMs, &stream);
    return AfterConnect(error, std::move(stream), secrets, timeoutMs);
}

uint32_t TransferPeer::ConnectLinkBus(const std::wstring& packageName, const std::wstring& sessionName,
                                      const SessionSecrets& secrets, uint32_t timeoutMs)
{
    std::unique_ptr<Stream> stream;
    const uint32_t error = ConnectPipe(LinkBusPipeName(packageName, sessionName), cancel, timeoutMs, &stream);
    return AfterConnect(error, std::move(stream), secrets, timeoutMs);
}

uint32_t TransferPeer::AfterConnect(uint32_t error, std::unique_ptr<Stream> stream, const SessionSecrets& secrets,
                                    uint32_t timeoutMs)
{
    if (error) return error;
    // The channel is stored in channel only after Ready has been read, so any failure before that
    // drops candidate and closes its connection.
    auto candidate = std::make_unique<SecureChannel>(MakePumped(std::move(stream), cancel.Handle()), ioTimeoutMs);
    if (const uint32_t result = candidate->Handshake(ChannelRole::Peer, secrets, timeoutMs)) return result;
    // The engine answers an accepted proof with Ready and the direction it was told.
    uint8_t type = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (const uint32_t result = candidate->Receive(&type, &payload, &length)) {
        // A refused proof closes the connection before Ready.
        return result == ErrDisconnected ? ErrAuthFailed : result;
    }
    // Ready must carry exactly one byte, the engine's direction.
    if (type != Wire::Ready || length != 1) return ErrProtocol;
    engineDirection = payload[0];
    // A hook set before connecting is applied to the new channel here.
    if (tamper) candidate->SetTamperHook(tamper);
    channel = std::move(candidate);
    return 0;
}

void TransferPeer::SetTamperHook(SecureChannel::TamperHook hook)
{
    tamper = std::move(hook);
    if (channel) channel->SetTamperHook(tamper);
}

uint32_t TransferPeer::SendFiles(const std::vector<std::wstring>& paths, uint32_t blockSize)
{
    std::vector<OutgoingFile> files;
    for (const std::wstring& path : paths) files.push_back({path, LeafOf(path)});
    return SendNamedFiles(files, blockSize);
}

uint32_t TransferPeer::SendNamedFiles(const std::vector<OutgoingFile>& files, uint32_t blockSize)
{
    if (!channel) return ErrDisconnected;
    // A mismatch still goes through Finish, which tells the engine with an Abort before closing.
    if (engineDirection != Wire::EngineReceives) return Finish(ErrRoleMismatch, Wire::EngineReceives);
    const uint32_t error = SendFileSet(*channel, files, blockSize, *this);
    return Finish(error, Wire::EngineReceives);
}

uint32_t TransferPeer::ReceiveInto(const std::wstring& folder, std::vector<std::wstring>* arrived)
{
    if (!channel) return ErrDisconnected;
    if (engineDirection != Wire::EngineSends) return Finish(ErrRoleMismatch, Wire::EngineSends);
    // arrivedOut points at the caller's vector only while ReceiveFileSet runs; OnFileArrived
    // appends to it only while it is set.
    arrivedOut = arrived;
    const uint32_t error = ReceiveFileSet(*channel, folder, *this);
    arrivedOut = nullptr;
    return Finish(error, Wire::EngineSends);
}

uint32_t TransferPeer::Finish(uint32_t error, uint8_t expectedDirection)
{
    if (error == ErrRoleMismatch) {
        Wire::Writer w;
        w.U32(error);
        // The Abort payload is the error code as a U32. The Abort is best effort: a failed Send
        // skips the Flush, and the returned error is unchanged.
        if (channel->Send(Wire::Abort, w.Bytes().data(), static_cast<uint32_t>(w.Bytes().size())) == 0) channel->Flush();
    }
    // Only a receiver that succeeded waits for the engine to close first, for at most ioTimeoutMs;
    // errors and senders close at once.
    if (error || expectedDirection == Wire::EngineReceives) {
        // Sender: Done has been read, nothing is left to read.
        channel->Close();
    } else {
        channel->CloseAfterPeer(ioTimeoutMs);
    }
    channel.reset();
    return error;
}

void TransferPeer::Cancel()
{
    cancel.Set();
}

void TransferPeer::Close()
{
    if (channel) channel->Close();
    channel.reset();
}

void TransferPeer::OnProgress(int64_t total, int64_t done)
{
    if (progress) progress(total, done);
}

void TransferPeer::OnFileArrived(const std::wstring& path)
{
    if (arrivedOut) arrivedOut->push_back(path);
}

} // namespace TransferModule
