/*
 * Runs both ends of the file-set exchange over a SecureChannel. SendFileSet sizes every file,
 * announces the count and total in Begin, then streams each file as a File header, data records
 * read straight into space the channel reserves, and a FileEnd with size and record count, and
 * ends with End and a wait for Done. ReceiveFileSet has ReceiveRules check each record, checks the
 * target folder, and passes data through one WriteBehind into a PartFile that is committed per
 * file. Local failures go through Fail, which may send Abort, and a ProgressMeter paces progress
 * on both ends.
 */
#include "FileStreaming.h"

#include "FileIo.h"
#include "core/ReceiveRules.h"
#include "SafeNames.h"
#include "TransferErrors.h"
#include "WireFormat.h"
#include "WriteBehind.h"

#include <windows.h>

namespace TransferModule {
namespace {

// An empty input or a failed size query gives an empty string, because the buffer is sized by the
// first call and filled only when that size is positive.
std::string ToUtf8(const std::wstring& text)
{
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Stops watching incoming records and sends Abort with the error code when TellsPeer allows,
// flushing only if that send succeeded. It returns the error unchanged so callers can write return
// Fail(...).
uint32_t Fail(SecureChannel& channel, uint32_t error)
{
    channel.WatchIncoming(false);
    if (TellsPeer(error)) {
        Wire::Writer w;
        w.U32(error);
        if (channel.Send(Wire::Abort, w.Bytes().data(), static_cast<uint32_t>(w.Bytes().size())) == 0) {
            channel.Flush();
        }
    }
    return error;
}

uint32_t SendRecord(SecureChannel& channel, uint8_t type, const Wire::Writer& w)
{
    return channel.Send(type, w.Bytes().data(), static_cast<uint32_t>(w.Bytes().size()));
}

// Reads the next record; an Abort becomes ErrPeerAborted and a large non-data record a framing error.
uint32_t Next(SecureChannel& channel, uint8_t* type, const uint8_t** payload, uint32_t* length,
              uint8_t* into = nullptr, size_t capacity = 0)
{
    if (const uint32_t result = channel.ReceiveInto(type, payload, length, into, capacity)) return result;
    // A transport error is returned as it is; only a record that actually arrived is checked by
    // Wire::CheckIncoming.
    return Wire::CheckIncoming({*type, *payload, *length});
}

// A sender's write stopped because the receiver spoke before End: what it said decides.
uint32_t SendStopped(SecureChannel& channel, uint32_t error)
{
    // Other send errors are returned without reading anything back.
    if (error != ErrPeerSpoke) return error;
    channel.WatchIncoming(false);
    uint8_t type = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    // Next turns an Abort into ErrPeerAborted, which TellsPeer excludes, so no Abort is sent back;
    // a result of 0 means some other record arrived.
    if (const uint32_t said = Next(channel, &type, &payload, &length)) return said;
    // Only an Abort may come before End.
    return Fail(channel, ErrProtocol);
}

} // namespace

bool TellsPeer(uint32_t error)
{
    return error != ErrCancelled && error != ErrDisconnected && error != ErrTimeout && error != ErrPeerAborted &&
           error != ErrRoleMismatch && error != ErrBadRecord;
}

// Must run before Advance: a lastReported of -1 means nothing has been reported yet, so the first
// 1 % step is measured from zero.
void ProgressMeter::Start(int64_t totalBytes)
{
    total = totalBytes;
    done = 0;
    lastReported = -1;
    lastTick = GetTickCount64();
    completed = false;
}

void ProgressMeter::Advance(int64_t bytes)
{
    done += bytes;
    // 100 % only from Complete, once the other side has confirmed (or the receiver has
    // checked End and answered Done): the last bytes handed over may still fail.
    if (done >= total) return;
    const uint64_t now = GetTickCount64();
    // Example: with total 1000 and 10 bytes last reported, done must reach 20, since (20 - 10) *
    // 100 >= 1000, or 100 ms must pass.
    const bool step = total > 0 && (done - (lastReported < 0 ? 0 : lastReported)) * 100 >= total;
    if (step || now - lastTick >= 100) {
        lastReported = done;
        lastTick = now;
        observer.OnProgress(total, done);
    }
}

void ProgressMeter::Complete()
{
    if (completed) return;
    completed = true;
    lastReported = total;
    observer.OnProgress(total, total);
}

uint32_t SendFileSet(SecureChannel& channel, const std::vector<OutgoingFile>& files, uint32_t blockSize,
                     TransferObserver& observer)
{
    // A zero or oversized block size falls back to Wire::kMaxBlock, and the chunk chosen here is
    // announced to the receiver in Begin.
    if (blockSize == 0 || blockSize > Wire::kMaxBlock) blockSize = Wire::kMaxBlock;
    // Data records stay within the block size and within kRecordChunk. Each is sealed in
    // place in the connection writer's buffer, so large records cost no extra copy and the
    // fewer records the fewer hand-offs between the threads of both ends.
    const uint32_t chunk = blockSize < Wire::kRecordChunk ? blockSize : Wire::kRecordChunk;
    // Too many files are refused before Begin, so the receiver gets an Abort instead of an
    // announcement.
    if (files.size() > Wire::kMaxFiles) return Fail(channel, ErrBadCommand);
    // From here on a receiver that aborts or leaves ends the sending at once.
    channel.WatchIncoming(true);
    // Every size is taken up front because Begin must carry the total. Each file is later reopened
    // and compared against its size here.
    std::vector<int64_t> sizes;
    int64_t total = 0;
    for (const OutgoingFile& f : files) {
        int64_t size = 0;
        if (const uint32_t error = QueryFileSize(f.path, &size)) return Fail(channel, error);
        sizes.push_back(size);
        total += size;
    }
    Wire::Writer begin;
    begin.U32(static_cast<uint32_t>(files.size()));
    begin.U64(static_cast<uint64_t>(total));
    begin.U32(chunk);
    // A send that stops early goes to SendStopped, which reads what the receiver said instead of
    // reporting only the send error.
    if (const uint32_t error = SendRecord(channel, Wire::Begin, begin)) return SendStopped(channel, error);

    ProgressMeter meter(observer);
    meter.Start(total);
    for (size_t i = 0; i < files.size(); ++i) {
        SourceFile source;
        int64_t size = 0;
        if (const uint32_t error = source.Open(files[i].path, &size)) return Fail(channel, error);
        // A file whose size changed since the announcement fails, because its bytes could no
        // longer add up to the total sent in Begin.
        if (size != sizes[i]) return Fail(channel, ErrSourceChanged);
        const std::string name = ToUtf8(files[i].name);
        // The limit applies to the UTF-8 bytes put on the wire, not to the UTF-16 units of the
        // name.
        if (name.size() > Wire::kMaxNameBytes) return Fail(channel, ErrUnsafeName);
        Wire::Writer header;
        header.U64(static_cast<uint64_t>(size));
        header.U16(static_cast<uint16_t>(name.size()));
        header.Raw(name.data(), name.size());
        if (const uint32_t error = SendRecord(channel, Wire::File, header)) return SendStopped(channel, error);
        int64_t remaining = size;
        uint32_t records = 0;
        while (remaining > 0) {
            // Example: a 100000-byte file with a 65536-byte chunk gives records of 65536 and 34464
            // bytes, or more records if Read returns less than it was asked for.
            const uint32_t want = remaining < chunk ? static_cast<uint32_t>(remaining) : chunk;
            uint8_t* buffer = nullptr;
            // The file is read straight into the channel writer's reserved space, and SendData
            // then seals only the got bytes of it.
            if (const uint32_t error = channel.ReserveData(want, &buffer)) return SendStopped(channel, error);
            uint32_t got = 0;
            if (const uint32_t error = source.Read(buffer, want, &got)) return Fail(channel, error);
            // Never send a file short: one that shrank while we read it fails the transfer.
            if (got == 0) return Fail(channel, ErrSourceChanged);
            if (const uint32_t error = channel.SendData(got)) return SendStopped(channel, error);
            remaining -= got;
            ++records;
            meter.Advance(got);
        }
        Wire::Writer end;
        end.U64(static_cast<uint64_t>(size));
        end.U32(records);
        if (const uint32_t error = SendRecord(channel, Wire::FileEnd, end)) return SendStopped(channel, error);
    }
    Wire::Writer end;
    end.U32(static_cast<uint32_t>(files.size()));
    end.U64(static_cast<uint64_t>(total));
    if (const uint32_t error = SendRecord(channel, Wire::End, end)) return SendStopped(channel, error);
    // After End only Done or an Abort can follow, so incoming records are no longer watched and
    // the reply is read with Next.
    channel.WatchIncoming(false);

    uint8_t type = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (const uint32_t error = Next(channel, &type, &payload, &length)) return error;
    Wire::Reader done(payload, length);
    const uint32_t count = done.U32();
    const uint64_t bytes = done.U64();
    // Both fields are read before the type is checked. A wrong type or trailing bytes is a
    // protocol error; a wrong count or total is a size mismatch.
    if (type != Wire::Done || !done.AtEnd()) return Fail(channel, ErrProtocol);
    if (count != files.size() || bytes != static_cast<uint64_t>(total)) return Fail(channel, ErrSizeMismatch);
    // The sender reaches 100 % only once the receiver has confirmed every file and byte.
    meter.Complete();
    return 0;
}

namespace {

// Drains the writer before the part file it writes to is committed or discarded.
struct DrainGuard {
    WriteBehind& writer;
    // Because it is declared after the PartFile in ReceiveOneFile, it is destroyed first, so
    // pending writes finish before an uncommitted part file is deleted.
    ~DrainGuard() { writer.Drain(); }
};

uint32_t ReceiveOneFile(SecureChannel& channel, WriteBehind& writer, const std::wstring& folder,
                        const std::wstring& name, Wire::ReceiveRules& rules, ProgressMeter& meter,
                        std::wstring* finalPath)
{
    PartFile part;
    DrainGuard drainFirst{writer};
    if (const uint32_t error = part.Create(folder)) return error;
    for (;;) {
        // Each record opens straight into a free buffer of the disk writer.
        uint8_t* into = nullptr;
        // A free writer buffer is taken before the record is read, so the record can be received
        // straight into it.
        if (const uint32_t error = writer.Acquire(&into)) return error;
        uint8_t type = 0;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        if (const uint32_t error = Next(channel, &type, &payload, &length, into, writer.Capacity())) return error;
        bool complete = false;
        // ReceiveRules checks each record against the current File header. It sets complete on the
        // FileEnd that closes this file, and any other accepted record is data.
        if (const uint32_t error = rules.OnFileRecord({type, payload, length}, &complete)) return error;
        if (!complete) {
            if (const uint32_t error = writer.Submit(part, payload, length)) return error;
            meter.Advance(length);
            continue;
        }
        // All submitted data must reach the part file before Commit flushes and renames it.
        if (const uint32_t error = writer.Drain()) return error;
        return part.Commit(folder, name, finalPath);
    }
}

uint32_t CheckFolder(const std::wstring& folder, int64_t total)
{
    const DWORD attributes = GetFileAttributesW(LongPath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_PATH_NOT_FOUND;
    ULARGE_INTEGER available;
    std::wstring probe = folder;
    if (!probe.empty() && probe.back() != L'\\') probe.push_back(L'\\');
    // The free-space query is given the folder with a trailing backslash, and if it fails the
    // space check is skipped. Example: a total of 5 GB with 4 GB free gives ERROR_DISK_FULL before
    // any data is accepted.
    if (GetDiskFreeSpaceExW(probe.c_str(), &available, nullptr, nullptr) &&
        available.QuadPart < static_cast<uint64_t>(total)) {
        return ERROR_DISK_FULL;
    }
    return 0;
}

} // namespace

uint32_t ReceiveFileSet(SecureChannel& channel, const std::wstring& folder, TransferObserver& observer)
{
    uint8_t type = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    Wire::ReceiveRules rules;
    // The first record must be a valid Begin, and every failure from here on is answered through
    // Fail.
    if (const uint32_t error = Next(channel, &type, &payload, &length)) return Fail(channel, error);
    if (const uint32_t error = rules.OnBegin({type, payload, length})) return Fail(channel, error);
    const auto total = static_cast<int64_t>(rules.TotalBytes());
    // The folder is checked before the observer hears of the transfer.
    if (const uint32_t error = CheckFolder(folder, total)) return Fail(channel, error);
    observer.OnBegin(rules.FileCount(), total);

    ProgressMeter meter(observer);
    meter.Start(total);
    // One writer, sized by the block size taken from Begin, serves every file of the set.
    WriteBehind writer(rules.BlockSize());
    while (rules.MoreFiles()) {
        if (const uint32_t error = Next(channel, &type, &payload, &length)) return Fail(channel, error);
        std::u16string leaf;
        uint64_t size = 0;
        if (const uint32_t error = rules.OnFile({type, payload, length}, &leaf, &size)) return Fail(channel, error);
        // The leaf from ReceiveRules is copied unit by unit into a wstring.
        const std::wstring name(leaf.begin(), leaf.end());
        std::wstring finalPath;
        if (const uint32_t error = ReceiveOneFile(channel, writer, folder, name, rules, meter, &finalPath)) {
            return Fail(channel, error);
        }
        // The file is reported only after Commit, under its final name, which may carry a suffix
        // such as (2).
        observer.OnFileArrived(finalPath);
    }
    if (const uint32_t error = Next(channel, &type, &payload, &length)) return Fail(channel, error);
    // ReceiveRules checks End's count and total before Done is sent.
    if (const uint32_t error = rules.OnEnd({type, payload, length})) return Fail(channel, error);
    const std::vector<uint8_t> done = rules.DonePayload();
    // A failure to send or flush Done is returned directly, without Fail.
    if (const uint32_t error = channel.Send(Wire::Done, done.data(), static_cast<uint32_t>(done.size()))) return error;
    if (const uint32_t error = channel.Flush()) return error;
    // The receiver reaches 100 % only after Done has been flushed.
    meter.Complete();
    return 0;
}

} // namespace TransferModule
