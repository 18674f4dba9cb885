/*
 * Copies files over an unencrypted loopback socket as the yardstick for the engine, with one
 * thread sending and the calling thread receiving. Each file travels as a 10-byte header of 64-bit
 * size and 16-bit name length in UTF-16 units, then the name, then exactly size bytes. The
 * receiver reads the files in the order of paths, writes each to a part file and commits it under
 * its name, and records when each was in place. A one-byte acknowledgement from the receiver ends
 * the exchange, and each side measures its own thread's CPU time.
 */
#include "PlainCopy.h"

#include "PeerProcess.h"

#include "FileIo.h"
#include "SafeNames.h"
#include "Transport.h"

#include <chrono>
#include <thread>

using namespace TransferModule;

namespace {

// Loops until all n bytes arrive; a read that returns no bytes and no error counts as the stream
// ending early and gives error 1. Each read waits up to 30 seconds.
uint32_t ReadExact(Stream& s, void* out, uint32_t n)
{
    auto* at = static_cast<uint8_t*>(out);
    while (n) {
        uint32_t got = 0;
        if (uint32_t e = s.ReadSome(at, n, &got, 30000)) return e;
        if (!got) return 1;
        at += got;
        n -= got;
    }
    return 0;
}

} // namespace

PlainCopyResult PlainCopy(const std::vector<std::wstring>& paths, const std::wstring& folder, uint32_t blockSize)
{
    PlainCopyResult result;
    CancelSignal cancel;
    std::unique_ptr<Listener> listener;
    // Port 0 is passed and the port is read back from the listener, so the sender connects to
    // whatever port was bound.
    if ((result.error = ListenSocket(L"127.0.0.1", 0, cancel, &listener)) != 0) return result;
    const uint16_t port = listener->Port();
    const auto start = std::chrono::steady_clock::now();

    std::thread sender([&] {
        std::unique_ptr<Stream> s;
        if (ConnectSocket(L"127.0.0.1", port, cancel, 5000, &s)) return;
        std::vector<uint8_t> buffer(blockSize + 512);
        for (const std::wstring& path : paths) {
            SourceFile f;
            int64_t size = 0;
            // Any failure on the sender's side just ends its thread; the receiver then sees it as
            // a read error or a closed stream.
            if (f.Open(path, &size)) return;
            const std::wstring name = LeafOf(path);
            // header: u64 size, u16 name units, name
            uint8_t header[10];
            memcpy(header, &size, 8);
            const uint16_t units = static_cast<uint16_t>(name.size());
            memcpy(header + 8, &units, 2);
            // For "a.bin" the name is 5 units, so 10 header bytes plus 10 name bytes precede the
            // data.
            if (s->WriteAll(header, 10, 30000) || s->WriteAll(name.data(), units * 2, 30000)) return;
            int64_t left = size;
            while (left > 0) {
                // Reads are capped at the bytes left, so the file's last block is short: 2.5 MiB
                // with 1 MiB blocks reads 1, 1 and 0.5 MiB.
                const uint32_t want = left < blockSize ? static_cast<uint32_t>(left) : blockSize;
                uint32_t got = 0;
                if (f.Read(buffer.data(), want, &got) || !got) return;
                if (s->WriteAll(buffer.data(), got, 30000)) return;
                left -= got;
            }
        }
        uint8_t ack = 0;
        uint32_t got = 0;
        // Waiting for the ack keeps the connection open until the receiver has every file and lets
        // the CPU figure cover the whole send; the thread is new, so its total CPU time is all
        // spent on the copy.
        s->ReadSome(&ack, 1, &got, 30000);
        result.sendCpuSeconds = ThreadCpuSeconds(GetCurrentThread());
    });
    // The receiving thread existed before, so its earlier CPU time is taken here and subtracted at
    // the end.
    const double receiveCpuBefore = ThreadCpuSeconds(GetCurrentThread());

    std::unique_ptr<Stream> s;
    if ((result.error = listener->Accept(5000, nullptr, &s)) != 0) {
        // The sender may still be trying to connect; setting the signal it was given before
        // joining keeps the join from waiting on it.
        cancel.Set();
        sender.join();
        return result;
    }
    std::vector<uint8_t> buffer(blockSize);
    for (size_t i = 0; i < paths.size() && !result.error; ++i) {
        uint8_t header[10];
        if ((result.error = ReadExact(*s, header, 10)) != 0) break;
        int64_t size = 0;
        uint16_t units = 0;
        memcpy(&size, header, 8);
        memcpy(&units, header + 8, 2);
        std::wstring name(units, L'\0');
        if ((result.error = ReadExact(*s, name.data(), units * 2)) != 0) break;
        PartFile part;
        if ((result.error = part.Create(folder)) != 0) break;
        int64_t left = size;
        while (left > 0 && !result.error) {
            // Capping at the bytes left keeps a read from consuming the next file's header, which
            // follows on the same stream.
            const uint32_t want = left < blockSize ? static_cast<uint32_t>(left) : blockSize;
            uint32_t got = 0;
            result.error = s->ReadSome(buffer.data(), want, &got, 30000);
            if (!result.error && !got) result.error = 1;
            if (!result.error) result.error = part.Write(buffer.data(), got);
            left -= got;
        }
        std::wstring finalPath;
        if (!result.error) result.error = part.Commit(folder, name, &finalPath);
        // A time is recorded even for a file whose copy failed; the loop then stops on the error.
        result.arrivalMicros.push_back(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count()));
    }
    const uint8_t ack = 1;
    // The ack is sent even after an error, so a sender still waiting for it can finish.
    s->WriteAll(&ack, 1, 5000);
    result.receiveCpuSeconds = ThreadCpuSeconds(GetCurrentThread()) - receiveCpuBefore;
    sender.join();
    return result;
}
