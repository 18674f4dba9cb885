/*
 * Enforces the receiving side of the file-set protocol, one record at a time. CheckIncoming
 * screens every record first. ReceiveRules is then driven in order: OnBegin, then for each file
 * OnFile followed by OnFileRecord until it reports the file complete, then OnEnd and DonePayload.
 * count, total and blockSize from Begin bound every later check. announced and filesStarted track
 * the set, while fileSize, fileGot and fileRecords track the current file and are reset by OnFile.
 */
#include "core/ReceiveRules.h"

#include "core/SafeName.h"
#include "core/Utf.h"

namespace TransferModule::Wire {

uint32_t CheckIncoming(const Record& record)
{
    // Data records skip the metadata cap; their length is bounded by blockSize in OnFileRecord
    // instead.
    if (record.type != Data && record.length > kMaxMetadata) return ErrProtocol;
    if (record.type == Abort) {
        Reader abort(record.payload, record.length);
        const uint32_t reason = abort.U32();
        // Only an Abort whose payload is exactly the role-mismatch code passes that code on; any
        // other or malformed reason becomes ErrPeerAborted.
        return abort.AtEnd() && reason == ErrRoleMismatch ? static_cast<uint32_t>(ErrRoleMismatch)
                                                          : static_cast<uint32_t>(ErrPeerAborted);
    }
    return 0;
}

uint32_t ReceiveRules::OnBegin(const Record& record)
{
    if (record.type != Begin) return ErrProtocol;
    Reader begin(record.payload, record.length);
    count = begin.U32();
    total = begin.U64();
    blockSize = begin.U32();
    // A zero blockSize is refused because every Data record must be non-empty and at most
    // blockSize long.
    if (!begin.AtEnd() || count > kMaxFiles || total > static_cast<uint64_t>(INT64_MAX) || blockSize == 0 ||
        blockSize > kMaxBlock) {
        return ErrProtocol;
    }
    return 0;
}

uint32_t ReceiveRules::OnFile(const Record& record, std::u16string* name, uint64_t* size)
{
    if (record.type != File || !MoreFiles()) return ErrProtocol;
    Reader header(record.payload, record.length);
    const uint64_t declared = header.U64();
    const uint16_t nameLength = header.U16();
    const std::string rawName = header.Text(nameLength);
    if (!header.AtEnd() || nameLength > kMaxNameBytes) return ErrProtocol;
    if (!Utf::Utf8ToUtf16Strict(rawName, name) || !BasicDragCore::IsSafeLeafName(*name)) return ErrUnsafeName;
    // The sizes must add up to what Begin announced.
    if (declared > total - announced) return ErrSizeMismatch;
    // The last file must bring the sum exactly to total: with total 100 and two files, a first
    // file of 60 leaves the second to declare exactly 40. The check above keeps announced <=
    // total, so total - announced cannot wrap.
    if (filesStarted + 1 == count && announced + declared != total) return ErrSizeMismatch;
    announced += declared;
    ++filesStarted;
    fileSize = declared;
    fileGot = 0;
    fileRecords = 0;
    *size = declared;
    return 0;
}

uint32_t ReceiveRules::OnFileRecord(const Record& record, bool* fileComplete)
{
    *fileComplete = false;
    if (record.type == Data) {
        if (record.length == 0 || record.length > blockSize) return ErrProtocol;
        // fileGot never passes fileSize, so this subtraction cannot wrap.
        if (record.length > fileSize - fileGot) return ErrSizeMismatch;
        fileGot += record.length;
        ++fileRecords;
        return 0;
    }
    if (record.type != FileEnd) return ErrProtocol;
    Reader end(record.payload, record.length);
    const uint64_t bytes = end.U64();
    const uint32_t records = end.U32();
    if (!end.AtEnd()) return ErrProtocol;
    // FileEnd must repeat both the byte count and the record count the receiver tallied.
    if (fileGot != fileSize || bytes != fileSize || records != fileRecords) return ErrSizeMismatch;
    *fileComplete = true;
    return 0;
}

uint32_t ReceiveRules::OnEnd(const Record& record)
{
    if (record.type != End || MoreFiles()) return ErrProtocol;
    Reader end(record.payload, record.length);
    const uint32_t endCount = end.U32();
    const uint64_t endTotal = end.U64();
    if (!end.AtEnd()) return ErrProtocol;
    // announced != total also catches a set of zero files that announced a nonzero total.
    if (endCount != count || endTotal != total || announced != total) return ErrSizeMismatch;
    return 0;
}

std::vector<uint8_t> ReceiveRules::DonePayload() const
{
    Writer done;
    done.U32(count);
    done.U64(total);
    return done.Bytes();
}

} // namespace TransferModule::Wire
