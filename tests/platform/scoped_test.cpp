// The scoped owners close exactly what they hold, once, and nothing they handed over.
#include "platform/Scoped.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

namespace {

bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// An event we own outside any scoped owner, to see whether an owner closed its duplicate.
HANDLE DuplicateOf(HANDLE source)
{
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
}

// Counts the releases ReleaseStgMedium makes through pUnkForRelease.
class CountingUnknown final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = riid == IID_IUnknown ? this : nullptr;
        return *object != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ++releases;
        return --references;
    }
    std::atomic<ULONG> references{1};
    std::atomic<int> releases{0};
};

STGMEDIUM MediumReleasedThrough(CountingUnknown& unknown)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 16);
    medium.pUnkForRelease = &unknown;
    return medium;
}

UINT LockCount(HGLOBAL memory)
{
    return GlobalFlags(memory) & GMEM_LOCKCOUNT;
}

} // namespace

TEST(ScopedHandle, ClosesOnScopeEndAndOnResetButNotWhatItHandedOver)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    {
        UniqueHandle owner(event);
        EXPECT_TRUE(owner);
        EXPECT_TRUE(IsOpen(event));
    }
    EXPECT_FALSE(IsOpen(event));

    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE third = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UniqueHandle owner(second);
    owner.Reset(third);
    EXPECT_FALSE(IsOpen(second));
    EXPECT_TRUE(IsOpen(third));
    HANDLE released = owner.Release();
    EXPECT_EQ(released, third);
    EXPECT_FALSE(owner);
    owner.Reset();
    EXPECT_TRUE(IsOpen(third));
    CloseHandle(third);
}

TEST(ScopedHandle, MoveLeavesOneOwner)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UniqueHandle first(event);
    UniqueHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), event);
    UniqueHandle third;
    third = std::move(second);
    EXPECT_EQ(third.Get(), event);
    first.Reset();
    second.Reset();
    EXPECT_TRUE(IsOpen(event));
    third.Reset();
    EXPECT_FALSE(IsOpen(event));
}

TEST(ScopedHandle, EachKindTakesItsOwnEmptyValue)
{
    // A file kind is empty as INVALID_HANDLE_VALUE and a failed open leaves it so.
    UniqueFileHandle missing(CreateFileW(L"Z:\\no\\such\\folder\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(missing);
    EXPECT_EQ(UniqueFileHandle().Get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(UniqueHandle().Get(), nullptr);
    EXPECT_EQ(UniqueFindHandle().Get(), INVALID_HANDLE_VALUE);
    // The current-process pseudo handle is never closed by the null kind.
    { UniqueHandle pseudo(GetCurrentProcess()); EXPECT_FALSE(pseudo); }
    HANDLE process = DuplicateOf(GetCurrentProcess());
    ASSERT_NE(process, nullptr);
    { UniqueHandle real(process); EXPECT_TRUE(real); }
    EXPECT_FALSE(IsOpen(process));
}

TEST(ScopedGlobal, LockGuardUnlocksAndOwnerFrees)
{
    UniqueHGlobal memory(GlobalAlloc(GMEM_MOVEABLE, 32));
    ASSERT_TRUE(memory);
    {
        GlobalLockGuard lock(memory.Get());
        ASSERT_NE(lock.As<char>(), nullptr);
        EXPECT_GE(lock.Size(), 32u);
        EXPECT_EQ(LockCount(memory.Get()), 1u);
    }
    EXPECT_EQ(LockCount(memory.Get()), 0u);
    GlobalLockGuard none(nullptr);
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(none.Size(), 0u);

    HGLOBAL handedOver = memory.Release();
    EXPECT_FALSE(memory);
    // Still ours to free: the owner let go of it.
    EXPECT_EQ(GlobalFree(handedOver), nullptr);
}

TEST(ScopedStgMedium, ReleasesOnceAndNeverAfterHandOver)
{
    CountingUnknown unknown;
    {
        UniqueStgMedium medium(MediumReleasedThrough(unknown));
        EXPECT_FALSE(medium.IsEmpty());
    }
    EXPECT_EQ(unknown.releases, 1);

    {
        UniqueStgMedium medium(MediumReleasedThrough(unknown));
        STGMEDIUM taken = medium.Release();
        EXPECT_TRUE(medium.IsEmpty());
        EXPECT_EQ(unknown.releases, 1);
        ReleaseStgMedium(&taken);
    }
    // Only the explicit release of what was handed over.
    EXPECT_EQ(unknown.releases, 2);

    {
        UniqueStgMedium first(MediumReleasedThrough(unknown));
        UniqueStgMedium second(std::move(first));
        UniqueStgMedium third;
        third = std::move(second);
        EXPECT_TRUE(first.IsEmpty());
        EXPECT_TRUE(second.IsEmpty());
    }
    EXPECT_EQ(unknown.releases, 3);

    UniqueStgMedium reused(MediumReleasedThrough(unknown));
    STGMEDIUM* out = reused.Put();
    EXPECT_EQ(unknown.releases, 4);
    EXPECT_EQ(out->tymed, static_cast<DWORD>(TYMED_NULL));
}

TEST(ScopedStgMedium, OwnsGlobalMemoryItIsGiven)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_NE(memory, nullptr);
    UniqueStgMedium medium;
    medium.ResetGlobal(memory);
    EXPECT_EQ(medium.Get().tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_EQ(medium.Get().hGlobal, memory);
    EXPECT_EQ(medium.Release().hGlobal, memory);
    EXPECT_EQ(GlobalFree(memory), nullptr);
}

TEST(ScopedGdi, DeletesTheObject)
{
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_NE(brush, nullptr);
    {
        UniqueGdiObject owner(brush);
        EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    }
    EXPECT_EQ(GetObjectType(brush), 0u);
}

TEST(ScopedCom, UndoesOnlyWhatItDid)
{
    // This thread's apartment is ours for the test: nobody else initialised it.
    {
        ScopedComInit outer;
        ASSERT_EQ(outer.Result(), S_OK);
        {
            ScopedComInit inner;
            EXPECT_EQ(inner.Result(), S_FALSE);
        }
        // The inner scope's undo left the outer initialisation standing.
        ScopedComInit again;
        EXPECT_EQ(again.Result(), S_FALSE);
    }
    // Both undone: a new initialisation is the first again.
    ScopedComInit fresh;
    EXPECT_EQ(fresh.Result(), S_OK);

    // Another model on an initialised thread fails and must not be undone.
    {
        ScopedComInit other(COINIT_MULTITHREADED);
        EXPECT_EQ(other.Result(), RPC_E_CHANGED_MODE);
        EXPECT_FALSE(other.Succeeded());
    }
    ScopedComInit still;
    EXPECT_EQ(still.Result(), S_FALSE);
}

TEST(ScopedOle, InitialisesOleForTheScopeOnly)
{
    {
        ScopedOleInit ole;
        ASSERT_TRUE(ole.Succeeded());
        // OLE brought COM up on this thread.
        ScopedComInit inside;
        EXPECT_EQ(inside.Result(), S_FALSE);
    }
    ScopedComInit after;
    EXPECT_EQ(after.Result(), S_OK);
}
