// The global memory blocks of a drag out: the DROPFILES file list and plain text bytes.
#include "support/MediumHelpers.h"

#include "shell/QxExScreenDataObject.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What a DROPFILES block of `paths` must hold, byte for byte.
std::string ExpectedFileList(const std::vector<std::wstring>& paths)
{
    // pFiles of 20 equals sizeof(DROPFILES), so the names start right after the header; fWide
    // marks UTF-16 names. Each path keeps its own NUL, and one more wide NUL ends the list.
    DROPFILES header{};
    header.pFiles = 20;
    header.fNC = FALSE;
    header.fWide = TRUE;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    for (const std::wstring& path : paths) {
        bytes.append(reinterpret_cast<const char*>(path.c_str()), (path.size() + 1) * sizeof(wchar_t));
    }
    bytes.append(sizeof(wchar_t), '\0');
    return bytes;
}

struct FileListCase {
    const char* name;
    std::vector<std::wstring> paths;
    SIZE_T size;
};

TEST(FileList, BlockHoldsHeaderPathsAndClosingNul)
{
    ASSERT_EQ(sizeof(DROPFILES), 20u);
    // Size is 20 + (chars + 1) * 2 per path + 2. Example: paths of 8 and 4 characters give 20 + 18
    // + 10 + 2 = 50; no path gives 22; one 3-character path gives 20 + 8 + 2 = 30.
    const std::vector<FileListCase> cases = {
        {"paths of 8 and 4 characters", {L"C:\\d\\a.b", L"E:\\f"}, 50},
        {"no path", {}, 22},
        {"one path of 3 characters", {L"a\\b"}, 30},
    };
    for (const FileListCase& c : cases) {
        SCOPED_TRACE(c.name);
        HGLOBAL block = nullptr;
        ASSERT_TRUE(QxExScreenDataObject::CopyFileNameToHGlobal(&block, c.paths));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(GlobalSize(block), c.size);
        EXPECT_EQ(GlobalBytes(block), ExpectedFileList(c.paths));
        GlobalFree(block);
    }
}

TEST(FileList, DropTargetsReadTheListBackThroughTheDataObject)
{
    HGLOBAL block = nullptr;
    ASSERT_TRUE(QxExScreenDataObject::CopyFileNameToHGlobal(&block, {L"C:\\photos\\one.jpg", L"C:\\two words.txt"}));
    Microsoft::WRL::ComPtr<IDataObject> object = Adopt(new QxExScreenDataObject());
    FORMATETC f = Format(CF_HDROP, TYMED_HGLOBAL);
    STGMEDIUM given{};
    given.tymed = TYMED_HGLOBAL;
    given.hGlobal = block;
    // fRelease TRUE hands the block to the object, so the test never frees it itself.
    ASSERT_EQ(object->SetData(&f, &given, TRUE), S_OK);

    STGMEDIUM out{};
    ASSERT_EQ(object->GetData(&f, &out), S_OK);
    HDROP drop = static_cast<HDROP>(out.hGlobal);
    // The index 0xFFFFFFFF asks DragQueryFileW for the count of names; a name with a space must
    // come back whole.
    ASSERT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    wchar_t name[MAX_PATH]{};
    DragQueryFileW(drop, 0, name, MAX_PATH);
    EXPECT_STREQ(name, L"C:\\photos\\one.jpg");
    DragQueryFileW(drop, 1, name, MAX_PATH);
    EXPECT_STREQ(name, L"C:\\two words.txt");
    ReleaseStgMedium(&out);
}

TEST(TextBlock, HoldsExactlyTheGivenBytes)
{
    const std::wstring wide = L"h\u00e9llo";
    // The copy holds exactly the given bytes: the first case counts the wide terminator, the
    // second keeps embedded NULs, and no terminator is ever added.
    const std::vector<std::string> cases = {
        std::string(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * sizeof(wchar_t)),
        std::string("a\0b\0\0", 5),
        std::string(1, 'z'),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        HGLOBAL block = nullptr;
        ASSERT_TRUE(QxExScreenDataObject::CopyTextToHGlobal(&block, bytes.data(), bytes.size()));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(GlobalBytes(block), bytes);
        GlobalFree(block);
    }
    // A null output pointer makes the copy fail rather than allocate.
    EXPECT_FALSE(QxExScreenDataObject::CopyTextToHGlobal(nullptr, "x", 1));
}

} // namespace
