#pragma once
// A read-only view of what the progress window shows, for tests and diagnostics.
//
// Send WM_DRAGPROGRESS_REPORT to the window with wParam = a window of yours; before the
// call returns, that window receives WM_COPYDATA (dwData kDragProgressReportTag) holding
// UTF-16 lines "key=value\n":
//   state=waiting|running|complete|failed|nospace, percent=N, notice=0|1 (drag ended while
//   transferring), closing=0|1, ready=0|1 (MSG_PROGRESS_READY sent), pad=0|1, handled=N
//   (messages taken from the module, ignored ones included),
//   and for every named control of the layout: shown.<name>=0|1, and when shown
//   text.<name>=<its text>, fits.<name>=0|1 (the text shows whole, not cut or clipped)
//   and rect.<name>=left,top,right,bottom (client pixels).
// The call returns 1 when the report was delivered.
#include <windows.h>

constexpr UINT WM_DRAGPROGRESS_REPORT = WM_APP + 0x150;
constexpr ULONG_PTR kDragProgressReportTag = 0x44465052;
