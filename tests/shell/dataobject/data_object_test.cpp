// The drag-out data object, driven only through IDataObject.
#include "support/MediumHelpers.h"

#include "shell/QxExScreenDataObject.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// RegisterClipboardFormatW returns the same id for the same name within a session, so every call
// here yields the same format.
CLIPFORMAT MarkerFormat()
{
    return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"QxMultiscreenDataSource"));
}

class DataObjectTest : public ::testing::Test {
protected:
    // Each test starts from a fresh, empty object.
    void SetUp() override { object = Adopt(new QxExScreenDataObject()); }

    // Stores `bytes` in global memory, handed over to the object.
    HRESULT SetGlobal(CLIPFORMAT format, const std::string& bytes)
    {
        FORMATETC f = Format(format, TYMED_HGLOBAL);
        STGMEDIUM medium = GlobalMedium(bytes);
        const HRESULT hr = object->SetData(&f, &medium, TRUE);
        if (FAILED(hr)) {
            ReleaseStgMedium(&medium);
        }
        return hr;
    }
    // Same hand-over rule as SetGlobal, for a stream medium.
    HRESULT SetStream(CLIPFORMAT format)
    {
        FORMATETC f = Format(format, TYMED_ISTREAM);
        STGMEDIUM medium = StreamMedium();
        const HRESULT hr = object->SetData(&f, &medium, TRUE);
        if (FAILED(hr)) {
            ReleaseStgMedium(&medium);
        }
        return hr;
    }
    // The bytes GetData hands out for `request` ("" when it fails), with its result.
    std::string Get(FORMATETC request, HRESULT& hr)
    {
        STGMEDIUM out{};
        hr = object->GetData(&request, &out);
        if (FAILED(hr)) {
            return {};
        }
        std::string bytes = out.tymed == TYMED_HGLOBAL ? GlobalBytes(out.hGlobal) : std::string("<other medium>");
        ReleaseStgMedium(&out);
        return bytes;
    }

    ComPtr<IDataObject> object;
};

// The second text replaces the first, while a different format is kept alongside it.
TEST_F(DataObjectTest, LaterSetDataOfTheSameFormatWins)
{
    ASSERT_EQ(SetGlobal(CF_UNICODETEXT, "first"), S_OK);
    ASSERT_EQ(SetGlobal(CF_UNICODETEXT, "second"), S_OK);
    ASSERT_EQ(SetGlobal(CF_HDROP, "files"), S_OK);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Get(Format(CF_UNICODETEXT, TYMED_HGLOBAL), hr), "second");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Get(Format(CF_HDROP, TYMED_HGLOBAL), hr), "files");
    EXPECT_EQ(hr, S_OK);
}

struct Stored {
    CLIPFORMAT format;
    DWORD tymed; // TYMED_HGLOBAL or TYMED_ISTREAM
};

struct QueryCase {
    const char* name;
    std::vector<Stored> stored; // set in this order (the last one is the newest)
    FORMATETC request;
    HRESULT expected;
};

TEST_F(DataObjectTest, QueryGetDataVerdicts)
{
    const CLIPFORMAT marker = MarkerFormat();
    // Empty object gives DV_E_TYMED. Media match if any bit overlaps. The aspect must include
    // DVASPECT_CONTENT. For an absent format the oldest entry decides: DV_E_TYMED if its medium
    // shares no bit with the request, else DV_E_CLIPFORMAT. Example: marker stream stored first,
    // then text; asking CF_HDROP as HGLOBAL gives DV_E_TYMED.
    const std::vector<QueryCase> cases = {
        {"empty object", {}, Format(CF_UNICODETEXT, TYMED_HGLOBAL), DV_E_TYMED},
        {"text asked as stream only", {{CF_UNICODETEXT, TYMED_HGLOBAL}}, Format(CF_UNICODETEXT, TYMED_ISTREAM),
         DV_E_TYMED},
        {"absent format, medium kind matches", {{CF_UNICODETEXT, TYMED_HGLOBAL}}, Format(CF_HDROP, TYMED_HGLOBAL),
         DV_E_CLIPFORMAT},
        {"one shared medium bit is enough", {{CF_UNICODETEXT, TYMED_HGLOBAL}},
         Format(CF_UNICODETEXT, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
        {"icon aspect", {{CF_UNICODETEXT, TYMED_HGLOBAL}}, Format(CF_UNICODETEXT, TYMED_HGLOBAL, DVASPECT_ICON),
         DV_E_DVASPECT},
        {"content among other aspects", {{CF_UNICODETEXT, TYMED_HGLOBAL}},
         Format(CF_UNICODETEXT, TYMED_HGLOBAL, DVASPECT_CONTENT | DVASPECT_THUMBNAIL), S_OK},
        {"oldest entry decides: stream", {{marker, TYMED_ISTREAM}, {CF_UNICODETEXT, TYMED_HGLOBAL}},
         Format(CF_HDROP, TYMED_HGLOBAL), DV_E_TYMED},
        {"oldest entry decides: same medium", {{CF_UNICODETEXT, TYMED_HGLOBAL}, {marker, TYMED_ISTREAM}},
         Format(CF_HDROP, TYMED_HGLOBAL), DV_E_CLIPFORMAT},
        {"older entry found", {{CF_UNICODETEXT, TYMED_HGLOBAL}, {marker, TYMED_ISTREAM}},
         Format(CF_UNICODETEXT, TYMED_HGLOBAL), S_OK},
        {"stream entry found", {{CF_UNICODETEXT, TYMED_HGLOBAL}, {marker, TYMED_ISTREAM}},
         Format(marker, TYMED_ISTREAM), S_OK},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object per case so entries from one case never reach the next.
        object = Adopt(new QxExScreenDataObject());
        for (const Stored& s : c.stored) {
            ASSERT_EQ(s.tymed == TYMED_HGLOBAL ? SetGlobal(s.format, "x") : SetStream(s.format), S_OK);
        }
        FORMATETC request = c.request;
        EXPECT_EQ(object->QueryGetData(&request), c.expected);
    }
    // A null request is refused before any entry is looked at.
    EXPECT_EQ(object->QueryGetData(nullptr), E_INVALIDARG);
}

struct GetCase {
    const char* name;
    FORMATETC request;
    HRESULT expected;
    std::string bytes;
};

TEST_F(DataObjectTest, GetDataMatchesFormatAspectAndMedium)
{
    ASSERT_EQ(SetGlobal(CF_UNICODETEXT, "text"), S_OK);
    ASSERT_EQ(SetGlobal(CF_HDROP, "files"), S_OK);
    // Unlike QueryGetData's finer verdicts, GetData reports every mismatch of medium, aspect or
    // format as DV_E_FORMATETC.
    const std::vector<GetCase> cases = {
        {"text", Format(CF_UNICODETEXT, TYMED_HGLOBAL), S_OK, "text"},
        {"text, any of two media", Format(CF_UNICODETEXT, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK, "text"},
        {"file list", Format(CF_HDROP, TYMED_HGLOBAL), S_OK, "files"},
        {"text as stream", Format(CF_UNICODETEXT, TYMED_ISTREAM), DV_E_FORMATETC, ""},
        {"text as icon", Format(CF_UNICODETEXT, TYMED_HGLOBAL, DVASPECT_ICON), DV_E_FORMATETC, ""},
        {"absent format", Format(CF_TEXT, TYMED_HGLOBAL), DV_E_FORMATETC, ""},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT hr = E_UNEXPECTED;
        EXPECT_EQ(Get(c.request, hr), c.bytes);
        EXPECT_EQ(hr, c.expected);
    }
    FORMATETC request = Format(CF_UNICODETEXT, TYMED_HGLOBAL);
    STGMEDIUM out{};
    EXPECT_EQ(object->GetData(nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(object->GetData(&request, nullptr), E_INVALIDARG);
}

TEST_F(DataObjectTest, GetDataOnEmptyObjectClearsTheOutput)
{
    FORMATETC request = Format(CF_UNICODETEXT, TYMED_HGLOBAL);
    STGMEDIUM out{};
    out.tymed = TYMED_HGLOBAL;
    // The dummy handle only shows that GetData overwrites the field on failure instead of leaving
    // the caller's value.
    out.hGlobal = reinterpret_cast<HGLOBAL>(static_cast<INT_PTR>(0x1234));
    EXPECT_EQ(object->GetData(&request, &out), DV_E_FORMATETC);
    EXPECT_EQ(out.hGlobal, nullptr);
}

TEST_F(DataObjectTest, DuplicatedMediumStaysOwnedByTheCaller)
{
    FORMATETC f = Format(CF_UNICODETEXT, TYMED_HGLOBAL);
    STGMEDIUM mine = GlobalMedium("payload");
    // fRelease FALSE makes the object keep its own copy while the caller keeps `mine`; each
    // GetData then hands out a separate handle with no release interface.
    ASSERT_EQ(object->SetData(&f, &mine, FALSE), S_OK);

    // Each GetData is a deep copy: writing into one does not reach the object.
    STGMEDIUM out{};
    ASSERT_EQ(object->GetData(&f, &out), S_OK);
    ASSERT_EQ(out.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_NE(out.hGlobal, mine.hGlobal);
    EXPECT_EQ(out.pUnkForRelease, nullptr);
    {
        char* data = static_cast<char*>(GlobalLock(out.hGlobal));
        ASSERT_NE(data, nullptr);
        data[0] = 'X';
        GlobalUnlock(out.hGlobal);
    }
    ReleaseStgMedium(&out);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Get(f, hr), "payload");

    // The object's copy goes with the object; the caller's block stays intact.
    object.Reset();
    EXPECT_EQ(GlobalBytes(mine.hGlobal), "payload");
    // GlobalFree returns null on success, which shows the caller's block stayed valid after the
    // object was destroyed.
    EXPECT_EQ(GlobalFree(mine.hGlobal), nullptr);
}

// A shared stream is not copied: SetData with FALSE adds one stream reference and one keeper
// reference, and GetData returns the same stream and keeper with one more stream reference.
TEST_F(DataObjectTest, SharedStreamAndReleaseInterfaceCountsBalance)
{
    CountingUnknown keeper;
    FORMATETC f = Format(MarkerFormat(), TYMED_ISTREAM);
    STGMEDIUM mine = StreamMedium();
    ASSERT_NE(mine.pstm, nullptr);
    mine.pUnkForRelease = &keeper;
    keeper.AddRef(); // the medium's reference
    const ULONG streamRefs = RefCountOf(mine.pstm);

    ASSERT_EQ(object->SetData(&f, &mine, FALSE), S_OK);
    EXPECT_EQ(RefCountOf(mine.pstm), streamRefs + 1);
    // 3 = the keeper's own starting reference, the medium's reference added above, and the one the
    // object took.
    EXPECT_EQ(keeper.refs.load(), 3);

    STGMEDIUM out{};
    ASSERT_EQ(object->GetData(&f, &out), S_OK);
    EXPECT_EQ(out.tymed, static_cast<DWORD>(TYMED_ISTREAM));
    EXPECT_EQ(out.pstm, mine.pstm);
    EXPECT_EQ(out.pUnkForRelease, &keeper);
    EXPECT_EQ(RefCountOf(mine.pstm), streamRefs + 2);
    ReleaseStgMedium(&out);

    object.Reset();
    EXPECT_EQ(RefCountOf(mine.pstm), streamRefs);
    EXPECT_EQ(keeper.refs.load(), 2);
    // The difference of 1 is the test's AddRef for the medium, so every reference taken by the
    // object and its GetData copy was returned.
    EXPECT_EQ(keeper.addRefs.load() - keeper.releases.load(), 1);
    ReleaseStgMedium(&mine);
    EXPECT_EQ(keeper.refs.load(), 1);
}

// With fRelease TRUE the object takes over the caller's references without adding any, and
// releases stream and keeper exactly once when destroyed.
TEST_F(DataObjectTest, TakenOverMediumIsReleasedOnceWithTheObject)
{
    CountingUnknown keeper;
    FORMATETC f = Format(MarkerFormat(), TYMED_ISTREAM);
    STGMEDIUM given = StreamMedium();
    ASSERT_NE(given.pstm, nullptr);
    given.pUnkForRelease = &keeper;
    keeper.AddRef();
    IStream* stream = given.pstm;
    // The extra reference keeps the stream alive after the object lets go, so its count can still
    // be read; it is returned at the end.
    stream->AddRef(); // watch it past the object's release
    const ULONG streamRefs = RefCountOf(stream);

    ASSERT_EQ(object->SetData(&f, &given, TRUE), S_OK);
    EXPECT_EQ(RefCountOf(stream), streamRefs);
    EXPECT_EQ(keeper.addRefs.load(), 1);
    EXPECT_EQ(keeper.releases.load(), 0);

    object.Reset();
    EXPECT_EQ(RefCountOf(stream), streamRefs - 1);
    EXPECT_EQ(keeper.releases.load(), 1);
    EXPECT_EQ(keeper.refs.load(), 1);
    stream->Release();
}

TEST_F(DataObjectTest, DuplicatedHandleCopiesDoNotHoldTheCallersReleaseInterface)
{
    // A copied handle belongs to its copy, so ReleaseStgMedium must free it rather than
    // only release the source's keeper.
    CountingUnknown keeper;
    FORMATETC f = Format(CF_UNICODETEXT, TYMED_HGLOBAL);
    STGMEDIUM mine = GlobalMedium("kept by source");
    mine.pUnkForRelease = &keeper;
    // The caller keeps both the block and its keeper; the object must copy the handle and hand out
    // copies with no release interface.
    ASSERT_EQ(object->SetData(&f, &mine, FALSE), S_OK);
    STGMEDIUM out{};
    ASSERT_EQ(object->GetData(&f, &out), S_OK);
    EXPECT_EQ(out.pUnkForRelease, nullptr);
    EXPECT_EQ(GlobalBytes(out.hGlobal), "kept by source");
    ReleaseStgMedium(&out);
    object.Reset();
    EXPECT_EQ(keeper.addRefs.load(), keeper.releases.load());
    EXPECT_EQ(keeper.refs.load(), 1);
    EXPECT_EQ(GlobalBytes(mine.hGlobal), "kept by source");
    GlobalFree(mine.hGlobal);
}

TEST_F(DataObjectTest, RefusedSetDataLeavesTheMediumWithTheCaller)
{
    CountingUnknown keeper;
    FORMATETC asGlobal = Format(CF_UNICODETEXT, TYMED_HGLOBAL);
    STGMEDIUM stream = StreamMedium();
    stream.pUnkForRelease = &keeper;
    keeper.AddRef();
    const ULONG streamRefs = RefCountOf(stream.pstm);

    // A stream offered for an HGLOBAL format is refused with E_FAIL, and null arguments with
    // E_INVALIDARG; in each case no reference is taken and the object stays empty.
    EXPECT_EQ(object->SetData(&asGlobal, &stream, TRUE), E_FAIL);
    EXPECT_EQ(object->SetData(nullptr, &stream, TRUE), E_INVALIDARG);
    EXPECT_EQ(object->SetData(&asGlobal, nullptr, TRUE), E_INVALIDARG);
    EXPECT_EQ(RefCountOf(stream.pstm), streamRefs);
    EXPECT_EQ(keeper.refs.load(), 2);
    EXPECT_EQ(object->QueryGetData(&asGlobal), DV_E_TYMED); // still empty
    // The medium stayed with the caller, so the caller still releases it.
    ReleaseStgMedium(&stream);
    EXPECT_EQ(keeper.refs.load(), 1);
}

TEST_F(DataObjectTest, FollowsTheReferenceRules)
{
    ComPtr<IUnknown> unknown;
    // Asking for IUnknown returns the same pointer with one more reference, so the count reads 2
    // until it is dropped; AddRef and Release return the new count.
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.GetAddressOf())), S_OK);
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(object.Get()));
    EXPECT_EQ(RefCountOf(object.Get()), 2u);
    unknown.Reset();
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);

    // Pre-set to a nonzero value so the test can see the refused QueryInterface clears the output.
    void* other = reinterpret_cast<void*>(static_cast<INT_PTR>(1));
    EXPECT_EQ(object->QueryInterface(IID_IDropTarget, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IDataObject, nullptr), E_POINTER);

    // The last Release reports zero (and destroys the object).
    EXPECT_EQ(object.Detach()->Release(), 0u);
}

// The list is fixed: CF_HDROP then CF_UNICODETEXT, each with content aspect and HGLOBAL, even
// though only text is stored. Asking for 3 yields S_FALSE with 2 fetched.
TEST_F(DataObjectTest, EnumFormatEtcListsFilesAndTextWhateverIsStored)
{
    ASSERT_EQ(SetGlobal(CF_UNICODETEXT, "only text"), S_OK);
    ComPtr<IEnumFORMATETC> formats;
    ASSERT_EQ(object->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    ASSERT_TRUE(formats);
    FORMATETC listed[3]{};
    ULONG fetched = 0;
    EXPECT_EQ(formats->Next(3, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    const CLIPFORMAT expected[2] = {CF_HDROP, CF_UNICODETEXT};
    for (ULONG i = 0; i < fetched; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listed[i].cfFormat, expected[i]);
        EXPECT_EQ(listed[i].ptd, nullptr);
        EXPECT_EQ(listed[i].dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
        EXPECT_EQ(listed[i].lindex, 0);
        EXPECT_EQ(listed[i].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    }
}

// The output is pre-set to a nonzero value so the test can see a refused direction clears it to
// null.
TEST_F(DataObjectTest, EnumFormatEtcRefusesOtherDirectionsAndNullOutput)
{
    IEnumFORMATETC* formats = reinterpret_cast<IEnumFORMATETC*>(static_cast<INT_PTR>(1));
    EXPECT_EQ(object->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
    EXPECT_EQ(formats, nullptr);
    EXPECT_EQ(object->EnumFormatEtc(DATADIR_GET, nullptr), E_INVALIDARG);
}

} // namespace
