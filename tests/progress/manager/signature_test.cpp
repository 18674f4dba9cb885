// The publisher check on real signatures (osslsigncode at build time, WinVerifyTrust and
// the certificate name at run time), and the pin that keeps a checked file unchanged.
#include "ProgressFixture.h"
#include "SignedFixtures.h"

#include "progress/PublisherSignature.h"

#include "ProcessCounts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const wchar_t* const Device = L"Ondrel Device Co., Ltd.";
const wchar_t* const Technologies = L"Ondrel Technologies Co., Ltd.";

// One check: the file, the publisher asked for, and whether the check passes.
struct Row {
    std::wstring file;
    const wchar_t* publisher;
    bool passes;
};

std::wstring Fixture(const wchar_t* variant)
{
    return TestProgramFolder() + L"progress-fixtures\\" + variant + L"\\DragFileProgress.exe";
}

} // namespace

bool MakeTamperedCopy(const std::wstring& signedCopy, const std::wstring& tampered)
{
    std::vector<char> bytes;
    {
        std::ifstream in(std::filesystem::path(signedCopy), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string stub = "This program cannot be run in DOS mode";
    const auto end = bytes.size() > 1024 ? bytes.begin() + 1024 : bytes.end();
    const auto at = std::search(bytes.begin(), end, stub.begin(), stub.end());
    if (at == end) {
        return false;
    }
    *at = 't';
    std::ofstream out(std::filesystem::path(tampered), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool PlaceProgramVariant(const std::wstring& folder, const std::wstring& variant)
{
    const std::wstring target = folder + L"\\DragFileProgress.exe";
    DeleteFileW(target.c_str());
    if (variant == L"missing") {
        return GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES;
    }
    if (variant == L"tampered") {
        return MakeTamperedCopy(Fixture(L"device"), target);
    }
    return CopyFileW(Fixture(variant.c_str()).c_str(), target.c_str(), FALSE) != FALSE;
}

class PublisherSignature : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTempFolder(L"publisher_signature_");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { RemoveFolder(folder); }
    // A tampered copy of the device-signed program in the test's folder; empty if not made.
    std::wstring TamperedCopy() const
    {
        const std::wstring tampered = folder + L"\\tampered.exe";
        return MakeTamperedCopy(Fixture(L"device"), tampered) ? tampered : std::wstring();
    }
    std::wstring folder;
};

TEST_F(PublisherSignature, OnlyAnIntactSignatureOfTheNamedPublisherPasses)
{
    REQUIRE_SIGNED_FIXTURES();
    const std::wstring tampered = TamperedCopy();
    ASSERT_FALSE(tampered.empty());
    const Row rows[] = {
        {Fixture(L"device"), Device, true},
        {Fixture(L"technologies"), Technologies, true},
        // The other publisher's signature is itself valid: only its name fails.
        {Fixture(L"other"), L"Quillon Software Ltd.", true},
        {Fixture(L"other"), Device, false},
        {Fixture(L"device"), Technologies, false},
        {Fixture(L"lowercase"), Device, false},
        {Fixture(L"device"), L"Ondrel Device Co., Ltd", false},
        {Fixture(L"unsigned"), Device, false},
        {tampered, Device, false},
        {folder + L"\\missing.exe", Device, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.file) + " as " + ::testing::PrintToString(std::wstring(row.publisher)));
        EXPECT_EQ(FileDragDlgMgr::VerifyDigitalSignature(row.file, row.publisher), row.passes);
    }
}

TEST_F(PublisherSignature, APinnedFileCannotBeChangedReplacedOrDeleted)
{
    const std::wstring file = folder + L"\\DragFileProgress.exe";
    ASSERT_TRUE(CopyFileW(Fixture(L"unsigned").c_str(), file.c_str(), FALSE));
    const std::wstring other = folder + L"\\other.exe";
    ASSERT_TRUE(CopyFileW(Fixture(L"unsigned").c_str(), other.c_str(), FALSE));
    {
        const UniqueHandle pinned = FileDragDlgMgr::OpenPinned(file);
        ASSERT_TRUE(static_cast<bool>(pinned));
        HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE) {
            CloseHandle(writer);
        }
        EXPECT_FALSE(DeleteFileW(file.c_str()));
        EXPECT_FALSE(MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
        // Readers (a verifier, the loader) still get in.
        HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        if (reader != INVALID_HANDLE_VALUE) {
            CloseHandle(reader);
        }
    }
    EXPECT_TRUE(DeleteFileW(file.c_str()));
}

// A host checks the program at every start for as long as it runs: once the first checks
// have loaded the trust providers and opened the certificate stores (a one-time cost),
// checks of every outcome hold no handle.
TEST_F(PublisherSignature, RepeatedChecksHoldNoHandle)
{
    REQUIRE_SIGNED_FIXTURES();
    const std::wstring tampered = TamperedCopy();
    ASSERT_FALSE(tampered.empty());
    const Row rows[] = {
        {Fixture(L"device"), Device, true},
        {Fixture(L"other"), Device, false},
        {Fixture(L"unsigned"), Device, false},
        {tampered, Device, false},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(FileDragDlgMgr::VerifyDigitalSignature(row.file, row.publisher), row.passes);
    }
    const DWORD before = ProcessCounts::ReadOwn().handles;
    ASSERT_GT(before, 0u);
    for (int round = 0; round < 10; ++round) {
        for (const Row& row : rows) {
            // No SCOPED_TRACE here: its first use takes a handle of its own.
            EXPECT_EQ(FileDragDlgMgr::VerifyDigitalSignature(row.file, row.publisher), row.passes)
                << ::testing::PrintToString(row.file);
        }
    }
    EXPECT_LE(ProcessCounts::ReadOwn().handles, before);
}
