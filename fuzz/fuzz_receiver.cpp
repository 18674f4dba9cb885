// The engine's receiving side, driven with a whole file set over a memory stream into a
// temporary folder. The input chooses the files (names from a small pool or raw, sizes,
// block size), the records are built valid, then mutated (a field rewritten, a record
// dropped, repeated or retyped, the stream cut), sealed and read back through the record
// layer into the receiver's rules, with the engine's file handling reproduced natively:
// a temporary of our pattern, written, then moved to a free final name without replacing.
// After every run:
//   - nothing exists outside the receiving folder but what was there before;
//   - the file that was in the folder before is untouched;
//   - no temporary survives, whether the set succeeded or failed;
//   - every other file is one the receiver completed, under a safe leaf name, with exactly
//     the bytes sent for it.
#include "TransferFuzzSupport.h"
#include "core/ReceiveRules.h"
#include "core/ReceivedNames.h"
#include "core/SafeName.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace TransferModule;
using TransferFuzz::Require;

namespace {

const char kBeforeName[] = "before.txt";
const char kBeforeText[] = "was here first";

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sandbox: root/in receives, root/outside.txt stands for everything else.
struct Sandbox {
    fs::path root;
    fs::path folder;
    Sandbox()
    {
        const char* shm = "/dev/shm";
        const fs::path base = fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path();
        root = base / ("fuzz_receiver." + std::to_string(getpid()));
        folder = root / "in";
        fs::remove_all(root);
        fs::create_directories(folder);
        std::ofstream(root / "outside.txt") << "outside";
    }
    ~Sandbox()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void Reset()
    {
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
        std::ofstream(folder / kBeforeName) << kBeforeText;
    }
};

Sandbox& TheSandbox()
{
    static Sandbox sandbox;
    return sandbox;
}

// The engine's PartFile, natively: created new under our pattern, removed unless committed.
class NativePart {
public:
    ~NativePart() { Discard(); }
    uint32_t Create(const fs::path& folder, unsigned serial)
    {
        char id[17];
        snprintf(id, sizeof(id), "%016x", serial);
        const std::u16string leaf = Wire::PartFileName(std::u16string(id, id + 16));
        path = folder / Utf8(leaf);
        file = fopen(path.c_str(), "wbx");
        return file ? 0 : 5;
    }
    uint32_t Write(const uint8_t* data, uint32_t length)
    {
        return fwrite(data, 1, length, file) == length ? 0 : 112;
    }
    uint32_t Commit(const fs::path& folder, const std::u16string& leaf, fs::path* finalPath)
    {
        fclose(file);
        file = nullptr;
        for (unsigned n = 1; n < Wire::kMaxNameAttempts; ++n) {
            const fs::path candidate = folder / Utf8(Wire::FinalNameCandidate(leaf, n));
            // link() never replaces, as a move without the replace flag.
            if (link(path.c_str(), candidate.c_str()) == 0) {
                unlink(path.c_str());
                path.clear();
                *finalPath = candidate;
                return 0;
            }
            if (errno != EEXIST) return 5;
        }
        return 80;
    }
    void Discard()
    {
        if (file) fclose(file);
        file = nullptr;
        if (!path.empty()) unlink(path.c_str());
        path.clear();
    }

private:
    FILE* file = nullptr;
    fs::path path;
};

// ReceiveFileSet's course over the rules; returns 0 or the error, fills what it completed.
uint32_t Receive(Wire::ByteSource& source, const Wire::RecordKey& key, const fs::path& folder,
                 std::map<fs::path, std::string>* completed, uint32_t* announced)
{
    Wire::RecordReader reader;
    Wire::ReceiveRules rules;
    Wire::Record record;
    auto next = [&]() -> uint32_t {
        if (const uint32_t error = reader.Next(source, key, &record)) return error;
        return Wire::CheckIncoming(record);
    };
    if (const uint32_t error = next()) return error;
    if (const uint32_t error = rules.OnBegin(record)) return error;
    *announced = rules.FileCount();
    unsigned serial = 0;
    while (rules.MoreFiles()) {
        if (const uint32_t error = next()) return error;
        std::u16string leaf;
        uint64_t size = 0;
        if (const uint32_t error = rules.OnFile(record, &leaf, &size)) return error;
        Require(BasicDragCore::IsSafeLeafName(leaf));
        NativePart part;
        if (const uint32_t error = part.Create(folder, serial++)) return error;
        std::string written;
        for (;;) {
            if (const uint32_t error = next()) return error;
            bool complete = false;
            if (const uint32_t error = rules.OnFileRecord(record, &complete)) return error;
            if (complete) break;
            if (const uint32_t error = part.Write(record.payload, record.length)) return error;
            written.append(reinterpret_cast<const char*>(record.payload), record.length);
        }
        Require(written.size() == size);
        fs::path finalPath;
        if (const uint32_t error = part.Commit(folder, leaf, &finalPath)) return error;
        (*completed)[finalPath] = written;
    }
    if (const uint32_t error = next()) return error;
    return rules.OnEnd(record);
}

// The name's bytes on the wire: a pool name as UTF-8, or raw bytes (need not be UTF-8).
std::string PickName(FuzzedDataProvider& in)
{
    static const char16_t* const pool[] = {
        u"report.pdf", u"before.txt", u"a b.txt", u".profile", u"\u6587\u4ef6.txt", u"../up.txt", u"..\\up.txt",
        u"sub/x", u"CON.txt", u"x.", u"x ", u"..", u"C:x", u".qxft-0000000000000000.part", u"a:b",
    };
    if (in.ConsumeBool()) return Utf8(pool[in.ConsumeIntegralInRange<size_t>(0, std::size(pool) - 1)]);
    return in.ConsumeRandomLengthString(40);
}

struct PlannedRecord {
    uint8_t type;
    std::vector<uint8_t> payload;
};

std::vector<PlannedRecord> Plan(FuzzedDataProvider& in)
{
    std::vector<PlannedRecord> records;
    const uint32_t count = in.ConsumeIntegralInRange<uint32_t>(0, 4);
    const uint32_t block = in.ConsumeIntegralInRange<uint32_t>(1, 64);
    std::vector<std::string> names;
    std::vector<uint32_t> sizes;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        names.push_back(PickName(in));
        sizes.push_back(in.ConsumeIntegralInRange<uint32_t>(0, 200));
        total += sizes.back();
    }
    Wire::Writer begin;
    begin.U32(count);
    begin.U64(total);
    begin.U32(block);
    records.push_back({Wire::Begin, begin.Bytes()});
    for (uint32_t i = 0; i < count; ++i) {
        const std::string& name = names[i];
        Wire::Writer file;
        file.U64(sizes[i]);
        file.U16(static_cast<uint16_t>(name.size()));
        file.Raw(name.data(), name.size());
        records.push_back({Wire::File, file.Bytes()});
        uint32_t left = sizes[i];
        uint32_t dataRecords = 0;
        while (left > 0) {
            const uint32_t n = left < block ? left : block;
            records.push_back({Wire::Data, std::vector<uint8_t>(n, static_cast<uint8_t>('a' + i))});
            left -= n;
            ++dataRecords;
        }
        Wire::Writer end;
        end.U64(sizes[i]);
        end.U32(dataRecords);
        records.push_back({Wire::FileEnd, end.Bytes()});
    }
    Wire::Writer end;
    end.U32(count);
    end.U64(total);
    records.push_back({Wire::End, end.Bytes()});
    return records;
}

void Mutate(FuzzedDataProvider& in, std::vector<PlannedRecord>& records)
{
    const unsigned steps = in.ConsumeIntegralInRange<unsigned>(0, 4);
    for (unsigned s = 0; s < steps && !records.empty(); ++s) {
        const size_t at = in.ConsumeIntegralInRange<size_t>(0, records.size() - 1);
        PlannedRecord& r = records[at];
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:  // rewrite a byte of the payload
            if (!r.payload.empty()) {
                r.payload[in.ConsumeIntegralInRange<size_t>(0, r.payload.size() - 1)] = in.ConsumeIntegral<uint8_t>();
            }
            break;
        case 1:
            r.type = in.ConsumeIntegralInRange<uint8_t>(0, 9);
            break;
        case 2:
            records.erase(records.begin() + at);
            break;
        case 3: {
            const PlannedRecord copy = r;
            records.insert(records.begin() + at, copy);
            break;
        }
        case 4:
            r.payload.resize(in.ConsumeIntegralInRange<size_t>(0, r.payload.size() + 8), 0x41);
            break;
        default:
            records.resize(at);
            break;
        }
    }
}

void CheckFolder(const Sandbox& box, const std::map<fs::path, std::string>& completed)
{
    size_t rootEntries = 0;
    for (const auto& entry : fs::directory_iterator(box.root)) {
        ++rootEntries;
        Require(entry.path() == box.folder || entry.path() == box.root / "outside.txt");
    }
    Require(rootEntries == 2 && ReadAll(box.root / "outside.txt") == "outside");
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(box.folder)) {
        Require(entry.is_regular_file());
        if (entry.path() == box.folder / kBeforeName) {
            Require(ReadAll(entry.path()) == kBeforeText);
            continue;
        }
        ++seen;
        const auto found = completed.find(entry.path());
        Require(found != completed.end());
        Require(ReadAll(entry.path()) == found->second);
    }
    Require(seen == completed.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Sandbox& box = TheSandbox();
    box.Reset();
    FuzzedDataProvider in(data, size);
    std::vector<PlannedRecord> records = Plan(in);
    Mutate(in, records);
    TransferFuzz::RecordStream stream;
    for (const PlannedRecord& r : records) {
        if (r.payload.size() <= Wire::kMaxBlock) {
            Require(stream.Add(r.type, r.payload.data(), static_cast<uint32_t>(r.payload.size())));
        }
    }
    std::vector<uint8_t>& bytes = stream.Bytes();
    if (in.ConsumeBool() && !bytes.empty()) bytes.resize(in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1));

    std::map<fs::path, std::string> completed;
    uint32_t announced = 0;
    TransferFuzz::MemorySource source(bytes.data(), bytes.size());
    const uint32_t result = Receive(source, stream.Key(), box.folder, &completed, &announced);
    CheckFolder(box, completed);
    // A set the receiver accepts holds every file its Begin announced.
    Require(result != 0 || completed.size() == announced);
    return 0;
}
