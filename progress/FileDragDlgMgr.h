#pragma once
// The transfer progress front: starts the progress program (DragFileProgress.exe) after
// checking its publisher, feeds it over IPC and opens the result dialogs on the UI thread.
// Free functions over module-wide state.
//
// Threads: every operation may be called from any thread. DragFileFail and
// WaitProgressWindow block their caller for up to about 2 s; progress reports are posted
// by a short-lived sender thread, in the order they were made.
#include <cstdint>
#include <string>

namespace FileDragDlgMgr {

// Brings up the progress display for a new transfer: tells a running program, or checks
// and starts a new one in progress mode. No program that fails the publisher check is
// ever started, in any mode.
void DragFileStart(uint32_t isPad);
// Queues one progress report of the kind `type` names (the instance's isPad); the final
// one (total == sent) is also posted at once. Each kind's reports wait for that kind's
// ready only.
void DragFileDlg(uint64_t total, uint64_t sent, int32_t type);
// Tells the running program of a failure, or checks and starts one in failure mode; when
// no checked program could be started, the module's own result dialog says it instead.
void DragFileFail(uint32_t isPad);
void DragFileNoSpace(uint32_t isPad);
void DragFileDragEnded(uint32_t isPad);
// Checks the program in the program folder and starts exactly that file with
// `commandLine`, arming a new ready event; whether it was started.
bool StartDragProgress(const std::wstring& commandLine);
// Whether the progress window of this kind exists, looking for up to about 2 s.
bool WaitProgressWindow(uint32_t isPad);

void ShowNoSpaceDialog(uint64_t size, uint32_t direction);
void ShowFolderDialog(bool secondForm);
void ShowResultDialog(uint32_t kind);
// The transfer failed and no progress program can say so.
void ShowTransferFailedDialog();

// The progress program said it is ready to the instance of this kind: releases that
// kind's held reports, never the other kind's. Returns false when the kind has no ready
// event (no program was started for it).
bool SignalProgressReady(uint32_t isPad);

// How the front reaches the suite: posts one message through the running service; false
// when no service runs. The service installs it when it starts.
using SuitePoster = bool (*)(int32_t target, int32_t msgId, const std::string& body, bool flag);
void InstallSuitePoster(SuitePoster poster);
// Posts through the installed poster; false when there is none or no service runs.
bool PostToSuite(int32_t target, int32_t msgId, const std::string& body, bool flag);

// Tests choose the folder the program is checked in and started from; empty restores
// the host program's folder.
void SetProgramFolder(const std::wstring& folder);

} // namespace FileDragDlgMgr
