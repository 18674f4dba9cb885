#pragma once
// The transfer progress front: feeds the progress program over IPC and opens the result
// dialogs on the UI thread. Free functions over module-wide state.
#include <cstdint>
#include <string>

namespace FileDragDlgMgr {
void DragFileStart(uint32_t isPad);
void DragFileDlg(uint64_t total, uint64_t sent, int32_t type);
void DragFileFail(uint32_t isPad);
void DragFileNoSpace(uint32_t isPad);
void DragFileDragEnded(uint32_t isPad);
void ShowNoSpaceDialog(uint64_t size, uint32_t direction);
void ShowFolderDialog(bool secondForm);
void ShowResultDialog(uint32_t kind);

// The progress program said it is ready: signal the ready event if there is one.
// Returns false when no ready event exists.
bool SignalProgressReady();
}
