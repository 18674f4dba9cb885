// The result-dialog openers: callable from any thread, each queues the making of one
// dialog on the UI thread and returns.
#include "progress/FileDragDlg.h"
#include "progress/FileDragDlgMgr.h"

#include "platform/Log.h"

namespace {

// The same tag as the manager's other source files, so these openers log under one name even
// though this file does not include their shared state header.
constexpr const char* kTag = "FileDragDlgMgrExt";

} // namespace

namespace FileDragDlgMgr {

void ShowNoSpaceDialog(uint64_t size, uint32_t direction)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlgMgr::ShowNoSpaceDialog", "DRAGDROP - ShowNoSpaceDialog size: ",
                     size, ", direction: ", direction);
    // The size and direction are captured by value because the call may return before the UI
    // thread runs the lambda; if Open gives no dialog, nothing is shown and nothing is logged.
    DuiLib::UIMainQueue::getInstance().dispatch([size, direction] {
        if (FileDragDlg* dialog = FileDragDlg::Open()) {
            dialog->ShowNoSpace(size, direction);
        }
    });
}

void ShowFolderDialog(bool secondForm)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlgMgr::ShowFolderDialog", "DRAGDROP - ShowFolderDialog: ",
                     secondForm);
    // The same queued pattern: only the flag travels to the UI thread, where the dialog is opened
    // and filled.
    DuiLib::UIMainQueue::getInstance().dispatch([secondForm] {
        if (FileDragDlg* dialog = FileDragDlg::Open()) {
            dialog->ShowFolderNotSupported(secondForm);
        }
    });
}

void ShowResultDialog(uint32_t kind)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlgMgr::ShowResultDialog", "DRAGDROP - ShowResultDialog type: ",
                     kind);
    DuiLib::UIMainQueue::getInstance().dispatch([kind] {
        if (FileDragDlg* dialog = FileDragDlg::Open()) {
            dialog->ShowFailure(kind);
        }
    });
}

void ShowTransferFailedDialog()
{
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlgMgr::ShowTransferFailedDialog",
                     "DRAGDROP - ShowTransferFailedDialog");
    // This lambda captures nothing, since the failure notice takes no arguments.
    DuiLib::UIMainQueue::getInstance().dispatch([] {
        if (FileDragDlg* dialog = FileDragDlg::Open()) {
            dialog->ShowTransferFailed();
        }
    });
}

} // namespace FileDragDlgMgr
