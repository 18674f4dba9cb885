#pragma once
// Placing named items of the desktop's folder view around a point of its list view: the items
// are laid on a grid of the view's own spacing, centred on the point, never stacked; nothing
// is moved when the view arranges its icons itself. Items that the shell has not listed yet
// (it learns of new files asynchronously) are waited for a short while.
//
// Threads: call on a thread with COM initialised that may block for the settle time.
#include <windows.h>
#include <shobjidl.h>

#include <string>
#include <vector>

namespace DesktopIcons {

// How long the placement waits for every name to be listed, and how often it looks again.
constexpr DWORD kSettleMs = 2000;
constexpr DWORD kRelookMs = 100;

// The top-left corners of `count` cells of `spacing` laid row by row on a near-square grid
// (ceil(sqrt(count)) columns) whose centre is `centre`. A zero spacing stacks them on the
// centre.
std::vector<POINT> GridAround(POINT centre, POINT spacing, size_t count);

enum class Outcome {
    Placed,       // every matched item was positioned
    AutoArranged, // the view arranges its icons itself; nothing was positioned
    NoItems,      // the view could not list its items
    NoneMatched,  // no name was listed within the settle time
};

// Positions the items of `view` whose parsing names equal entries of `names` (exactly, case
// included) on a grid centred on `centre`, in list-view client pixels. The cells follow the
// view's item order; a name given twice puts its item once, at its own cell.
Outcome PlaceNamedItems(IFolderView* view, const std::vector<std::wstring>& names, POINT centre,
                        DWORD settleMs = kSettleMs);

} // namespace DesktopIcons
