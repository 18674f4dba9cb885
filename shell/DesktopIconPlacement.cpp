/*
 * Moves desktop items, named by parsing name, onto a grid around a point. PlaceNamedItems gives up
 * at once when the view auto-arranges. Otherwise it lists the view's items with ListMatches,
 * sleeping kRelookMs between passes until every distinct name has matched or settleMs has passed.
 * It then takes one GridAround cell per matched item at ViewSpacing and makes a single
 * SelectAndPositionItems call. Each Match owns its item id list, and these lists must outlive that
 * call because the selection array only borrows them.
 */
#include "shell/DesktopIconPlacement.h"

#include "platform/Log.h"

#include <shlwapi.h>
#include <wrl/client.h>

#include <memory>
#include <set>

namespace DesktopIcons {

namespace {

constexpr const char* kTag = "DragDropService";
constexpr const char* kFunction = "DragDropService::SetIconPos";

// Frees an item id list from the shell's allocator.
struct PidlDeleter {
    void operator()(ITEMIDLIST* pidl) const { CoTaskMemFree(pidl); }
};
using UniquePidl = std::unique_ptr<ITEMIDLIST, PidlDeleter>;

// A listed item that was named, and how many times it was named.
struct Match {
    UniquePidl item;
    // Counts the entries of names equal to this item's name, so a name listed twice gives times 2
    // for one item.
    size_t times = 0;
};

std::wstring ParsingName(IShellFolder* folder, PCUITEMID_CHILD item)
{
    STRRET strret{};
    if (FAILED(folder->GetDisplayNameOf(item, SHGDN_FORPARSING | SHGDN_INFOLDER, &strret))) {
        return {};
    }
    PWSTR text = nullptr;
    // StrRetToStrW returns a CoTaskMemAlloc copy, freed here once it is copied into the wstring.
    if (FAILED(StrRetToStrW(&strret, item, &text)) || text == nullptr) {
        return {};
    }
    std::wstring name(text);
    CoTaskMemFree(text);
    return name;
}

// One pass over the view's items, in the view's order; false when the view lists nothing.
bool ListMatches(IFolderView* view, const std::vector<std::wstring>& names, std::vector<Match>& matches)
{
    using Microsoft::WRL::ComPtr;
    matches.clear();
    ComPtr<IEnumIDList> items;
    ComPtr<IShellFolder> folder;
    if (FAILED(view->Items(SVGIO_ALLVIEW, IID_PPV_ARGS(&items))) || !items ||
        FAILED(view->GetFolder(IID_PPV_ARGS(&folder))) || !folder) {
        return false;
    }
    for (;;) {
        PITEMID_CHILD raw = nullptr;
        ULONG fetched = 0;
        // A short or failed fetch ends the pass. CoTaskMemFree accepts null, so raw is freed
        // whatever Next left in it.
        if (items->Next(1, &raw, &fetched) != S_OK || fetched != 1) {
            CoTaskMemFree(raw);
            return true;
        }
        UniquePidl item(raw);
        const std::wstring itemName = ParsingName(folder.Get(), item.get());
        size_t times = 0;
        for (const std::wstring& name : names) {
            // An item whose name could not be read comes back empty and never matches, not even an
            // empty entry of names.
            times += !itemName.empty() && name == itemName ? 1 : 0;
        }
        if (times > 0) {
            matches.push_back(Match{std::move(item), times});
        }
    }
}

// The view's cell size; zero (the items share the point) when it tells none.
POINT ViewSpacing(IFolderView* view)
{
    POINT spacing{};
    // The view's own spacing is tried first. A failure or a non-positive answer falls back to the
    // default spacing, and then to zero.
    if (SUCCEEDED(view->GetSpacing(&spacing)) && spacing.x > 0 && spacing.y > 0) {
        return spacing;
    }
    if (SUCCEEDED(view->GetDefaultSpacing(&spacing)) && spacing.x > 0 && spacing.y > 0) {
        return spacing;
    }
    return POINT{0, 0};
}

} // namespace

std::vector<POINT> GridAround(POINT centre, POINT spacing, size_t count)
{
    std::vector<POINT> cells;
    if (count == 0) {
        return cells;
    }
    size_t columns = 1;
    // This is the smallest column count whose square covers count. For example, count 5 gives
    // columns 3 and rows 2.
    while (columns * columns < count) {
        ++columns;
    }
    const size_t rows = (count + columns - 1) / columns;
    // For example, centre (500,300), spacing (80,100) and count 5 give left 380 and top 200. Cell
    // i=4 is then (460,300). The corners are offset by half the block, so the block is centred,
    // not each icon.
    const LONG left = centre.x - static_cast<LONG>(columns) * spacing.x / 2;
    const LONG top = centre.y - static_cast<LONG>(rows) * spacing.y / 2;
    cells.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        cells.push_back(POINT{left + static_cast<LONG>(i % columns) * spacing.x,
                              top + static_cast<LONG>(i / columns) * spacing.y});
    }
    return cells;
}

Outcome PlaceNamedItems(IFolderView* view, const std::vector<std::wstring>& names, POINT centre, DWORD settleMs)
{
    // Positions are ignored while the view arranges itself; waiting for the items is then pointless.
    if (view->GetAutoArrange() == S_OK) {
        ModuleLog::Write(ModuleLog::Info, kTag, kFunction, "DRAGDROP - SetIconPos desktop auto-arranges, not moved");
        return Outcome::AutoArranged;
    }
    // Duplicate names count once, because each listed item yields at most one Match.
    const size_t wanted = std::set<std::wstring>(names.begin(), names.end()).size();
    // The deadline uses GetTickCount64, which does not wrap the way GetTickCount does.
    const ULONGLONG until = GetTickCount64() + settleMs;
    std::vector<Match> matches;
    for (;;) {
        // Each pass rebuilds matches from scratch, because ListMatches clears it first.
        if (!ListMatches(view, names, matches)) {
            ModuleLog::Write(ModuleLog::Info, kTag, kFunction, "DRAGDROP - SetIconPos desktop items unavailable");
            return Outcome::NoItems;
        }
        // A settleMs of zero makes exactly one pass. An empty names gives wanted 0, so the loop
        // breaks at once and ends in NoneMatched.
        if (matches.size() >= wanted || GetTickCount64() >= until) {
            break;
        }
        Sleep(kRelookMs);
    }
    if (matches.empty()) {
        return Outcome::NoneMatched;
    }
    // There is one cell per matched item, taken in the view's listing order.
    const std::vector<POINT> cells = GridAround(centre, ViewSpacing(view), matches.size());
    std::vector<PCUITEMID_CHILD> selection;
    std::vector<POINT> points;
    for (size_t i = 0; i < matches.size(); ++i) {
        // An item named several times is pushed that many times, each time at its own cell, so all
        // copies land on the same point.
        for (size_t n = 0; n < matches[i].times; ++n) {
            selection.push_back(matches[i].item.get());
            points.push_back(cells[i]);
        }
    }
    const HRESULT placed = view->SelectAndPositionItems(static_cast<UINT>(selection.size()), selection.data(),
                                                        points.data(), SVSI_POSITIONITEM);
    if (FAILED(placed)) {
        ModuleLog::Write(ModuleLog::Info, kTag, kFunction, "DRAGDROP - SelectAndPositionItems failed, hr ",
                         static_cast<long>(placed));
    }
    return Outcome::Placed;
}

} // namespace DesktopIcons
