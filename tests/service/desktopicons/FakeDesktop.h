/*
 * FakeFolderView hands out its own FakeItems and FakeFolder through Items and GetFolder. A caller
 * therefore goes from the view to item ids to names as it would with the shell's objects. Every id
 * decodes back to the same index that names, listings and placements use. Each call to Items
 * starts the next listing, and the listing decides which items Next returns.
 * SelectAndPositionItems stores each call and signals an event the test can wait on. Nothing here
 * frees itself on its last Release.
 */
#pragma once
// A desktop folder view double: a fixed list of named items (enumerated in order, each from
// a chosen listing on, as the shell learns of new files late), the folder that names them,
// the view's spacing and auto-arrange answers, and a record of what was listed, selected and
// positioned. Each object counts its references; all three live on the test's stack.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Item ids carry the item's index.
inline PITEMID_CHILD MakeItemId(int index)
{
    // Layout: a cb of 6 (the USHORT itself plus the int index), the index, then a zero USHORT that
    // ends the list, 8 bytes in all.
    const USHORT size = sizeof(USHORT) + sizeof(int);
    // CoTaskMemAlloc because whoever receives an id from IEnumIDList::Next frees it with
    // CoTaskMemFree.
    auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(size + sizeof(USHORT)));
    if (bytes == nullptr) {
        return nullptr;
    }
    memcpy(bytes, &size, sizeof(size));
    // memcpy because the int after the 2-byte count is not aligned.
    memcpy(bytes + sizeof(USHORT), &index, sizeof(index));
    const USHORT end = 0;
    memcpy(bytes + size, &end, sizeof(end));
    return reinterpret_cast<PITEMID_CHILD>(bytes);
}

inline int IndexOfItemId(PCUITEMID_CHILD id)
{
    int index = -1;
    // Reads the index back from behind cb; this is meaningful only for ids made by MakeItemId.
    memcpy(&index, reinterpret_cast<const BYTE*>(id) + sizeof(USHORT), sizeof(index));
    return index;
}

template <typename Interface>
class CountedFake : public Interface {
public:
    // These only count and never delete, so objects on the test's stack outlive their last
    // Release; the count starts at 1 for the owner.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        // Answers only IUnknown and the wrapped interface, adding a reference for the pointer it
        // hands out.
        if (riid == IID_IUnknown || riid == __uuidof(Interface)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::atomic<long> refs{1};
};

class FakeItems : public CountedFake<IEnumIDList> {
public:
    // Every item is listed from the first listing on until ListFrom changes it.
    explicit FakeItems(size_t count) : count(count), listedFrom(count, 1) {}
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, PITEMID_CHILD* ids, ULONG* fetched) override
    {
        ULONG given = 0;
        // Items not yet listed are passed over without using a slot. Example: with three items and
        // item 1 listed from listing 2, listing 1 returns ids 0 and 2, and listing 2 returns all
        // three.
        while (given < wanted && next < count) {
            const size_t index = next++;
            if (listedFrom[index] <= listing) {
                ids[given++] = MakeItemId(static_cast<int>(index));
            }
        }
        if (fetched != nullptr) {
            *fetched = given;
        }
        // S_FALSE means fewer ids than asked for, which is how a caller sees the end of the list.
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG skip) override
    {
        // Skip counts positions, including items the current listing leaves out.
        next += skip;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        next = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumIDList**) override { return E_NOTIMPL; }

    // The listing (1 = the first) from which item `index` is enumerated; 0 never.
    void ListFrom(size_t index, int first) { listedFrom[index] = first > 0 ? first : INT_MAX; }
    // Items() starts listing number `number`.
    void StartListing(int number)
    {
        listing = number;
        next = 0;
    }

private:
    size_t count;
    size_t next = 0;
    std::vector<int> listedFrom;
    int listing = 1;
};

class FakeFolder : public CountedFake<IShellFolder> {
public:
    explicit FakeFolder(std::vector<std::wstring> names) : names(std::move(names)) {}
    HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD id, SHGDNF flags, STRRET* name) override
    {
        {
            // Flags are recorded under the lock so NameFlags can read them from the test thread
            // while another thread asks for names.
            std::lock_guard<std::mutex> guard(lock);
            nameFlags.push_back(flags);
        }
        const int index = IndexOfItemId(id);
        // An id whose index has no name gets E_INVALIDARG, and no string is allocated.
        if (index < 0 || static_cast<size_t>(index) >= names.size()) {
            return E_INVALIDARG;
        }
        const std::wstring& text = names[static_cast<size_t>(index)];
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        if (copy == nullptr) {
            return E_OUTOFMEMORY;
        }
        memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        // Hands over the CoTaskMemAlloc'd copy as STRRET_WSTR; the caller frees it.
        name->uType = STRRET_WSTR;
        name->pOleStr = copy;
        return S_OK;
    }
    std::vector<SHGDNF> NameFlags()
    {
        std::lock_guard<std::mutex> guard(lock);
        // Returns a copy, so the caller inspects it without holding the lock.
        return nameFlags;
    }

    HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, IBindCtx*, LPWSTR, ULONG*, PIDLIST_RELATIVE*, ULONG*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumObjects(HWND, SHCONTF, IEnumIDList**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM, PCUIDLIST_RELATIVE, PCUIDLIST_RELATIVE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateViewObject(HWND, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT, PCUITEMID_CHILD_ARRAY, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY, REFIID, UINT*, void**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD*) override
    {
        return E_NOTIMPL;
    }

private:
    std::vector<std::wstring> names;
    std::mutex lock;
    std::vector<SHGDNF> nameFlags;
};

struct Placement {
    std::vector<int> items;
    std::vector<POINT> points;
    DWORD flags = 0;
};

class FakeFolderView : public CountedFake<IFolderView> {
public:
    // folder and items are built from the same names, so indexes agree. The event is manual-reset
    // and starts unsignaled.
    explicit FakeFolderView(std::vector<std::wstring> names)
        : folder(names), items(names.size()), placed(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~FakeFolderView() { CloseHandle(placed); }

    HRESULT STDMETHODCALLTYPE Items(UINT flags, REFIID riid, void** out) override
    {
        itemsFlags = flags;
        // Each call begins the next listing and rewinds the one shared enumerator, so a later call
        // also sees items made listable from that listing on.
        items.StartListing(++listings);
        // The same FakeItems object is handed out each time, with one more reference.
        return items.QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE GetFolder(REFIID riid, void** out) override { return folder.QueryInterface(riid, out); }
    HRESULT STDMETHODCALLTYPE SelectAndPositionItems(UINT count, PCUITEMID_CHILD_ARRAY ids, POINT* points,
                                                     DWORD flags) override
    {
        Placement placement;
        for (UINT i = 0; i < count; ++i) {
            placement.items.push_back(IndexOfItemId(ids[i]));
            placement.points.push_back(points[i]);
        }
        placement.flags = flags;
        {
            std::lock_guard<std::mutex> guard(lock);
            placements.push_back(placement);
        }
        // The event is manual-reset, so once anything has been placed it stays signaled.
        SetEvent(placed);
        return S_OK;
    }
    std::vector<Placement> Placements()
    {
        std::lock_guard<std::mutex> guard(lock);
        return placements;
    }
    // True once any placement has been recorded, false if none arrives within the timeout.
    bool WaitPlaced(DWORD milliseconds) { return WaitForSingleObject(placed, milliseconds) == WAIT_OBJECT_0; }

    HRESULT STDMETHODCALLTYPE GetCurrentViewMode(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetCurrentViewMode(UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Item(int, PITEMID_CHILD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ItemCount(UINT, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSelectionMarkedItem(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFocusedItem(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetItemPosition(PCUITEMID_CHILD, POINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSpacing(POINT* out) override
    {
        ++spacingAsked;
        // Zero spacing leaves out unchanged and answers E_NOTIMPL; the call is counted either way.
        if (spacing.x == 0 && spacing.y == 0) {
            return E_NOTIMPL;
        }
        *out = spacing;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultSpacing(POINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAutoArrange() override
    {
        ++autoArrangeAsked;
        // S_OK means auto-arrange is on and S_FALSE off, so the caller can tell the two apart.
        return autoArrange ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SelectItem(int, DWORD) override { return E_NOTIMPL; }

    FakeFolder folder;
    FakeItems items;
    // Holds the flags of the latest Items call only.
    std::atomic<UINT> itemsFlags{0};
    std::atomic<int> listings{0};
    // The view's cell size in its own pixels; zero answers "not implemented".
    POINT spacing{0, 0};
    bool autoArrange = false;
    // Counts calls, so a test can check whether the placement asked for spacing or auto-arrange at
    // all.
    std::atomic<int> spacingAsked{0};
    std::atomic<int> autoArrangeAsked{0};

private:
    HANDLE placed;
    std::mutex lock;
    std::vector<Placement> placements;
};
