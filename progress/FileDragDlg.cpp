// The result dialog's window: its controls, the kinds' filling, sizing and the buttons.
#include "progress/FileDragDlg.h"

#include "messages/MessageIds.h"
#include "platform/Log.h"
#include "progress/FileDragDlgMgr.h"

#include <windowsx.h>

#include <new>
#include <sstream>

namespace {

constexpr const char* kTag = "FileDragDlg";
// Window property that leads from the native window back to its dialog.
constexpr const wchar_t* kDialogProp = L"BasicDrag.FileDragDlg";

// WS_POPUP | WS_BORDER | WS_SYSMENU | WS_MINIMIZEBOX
constexpr DWORD kDialogStyle = 0x808A0000;
// Width of the dialog and of its message, and the height around the message, before scaling.
constexpr int kDialogWidth = 400;
constexpr int kMessageWidth = 352;
constexpr int kChromeHeight = 152;
// Tall enough for any message the dialog shows.
constexpr int kMeasureHeight = 9999;

// Null both when no control has the name and when that control is not a T, so each pointer this
// fills must be checked before use.
template <typename T>
T* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name)
{
    return dynamic_cast<T*>(pm.FindControl(name));
}

} // namespace

// Allocated without exceptions. If Create fails, the object is deleted here, because ownedByWindow
// is still false and OnFinalMessage, had it run inside Create, left the object alone.
FileDragDlg* FileDragDlg::Open()
{
    FileDragDlg* dialog = new (std::nothrow) FileDragDlg;
    if (dialog == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDragDlg::Open", "DRAGDROP - new FileDragDlg failed, return!");
        return nullptr;
    }
    if (dialog->Create(nullptr, nullptr, kDialogStyle, WS_EX_TOOLWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                       CW_USEDEFAULT, nullptr) == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDragDlg::Open", "DRAGDROP - create dialog failed, err = ",
                         static_cast<unsigned long>(GetLastError()));
        delete dialog;
        return nullptr;
    }
    // From here on, OnFinalMessage frees the object when the window goes, so the caller must not
    // delete it.
    dialog->ownedByWindow = true;
    dialog->CenterWindow();
    dialog->ShowWindow(true, true);
    return dialog;
}

FileDragDlg* FileDragDlg::FromHandle(HWND window)
{
    // The property holds an address in the process and thread that made the window.
    if (window == nullptr || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
        return nullptr;
    }
    // Null when the window carries no such property, for example a window of this thread whose
    // InitWindow never ran.
    return static_cast<FileDragDlg*>(GetPropW(window, kDialogProp));
}

const wchar_t* FileDragDlg::GetWindowClassName() const
{
    return L"FileDragDlg";
}

FileDragDlg::~FileDragDlg() = default;

void FileDragDlg::InitWindow()
{
    // The window is marked with this object's address before anything else, so FromHandle finds
    // the dialog for the window's whole life. Each lookup below may leave its field null when the
    // layout lacks that name or type, and the filling code checks each one before use.
    SetPropW(GetHWND(), kDialogProp, this);
    titleText = Find<DuiLib::CTextUI>(m_pm, L"drag_percent");
    finishSizeText = Find<DuiLib::CTextUI>(m_pm, L"drag_file_finishsize");
    messageText = Find<DuiLib::CTextUI>(m_pm, L"drag_nospace");
    progressLayout = m_pm.FindControl(L"progress_layout");
    sendingLayout = Find<DuiLib::CHorizontalLayoutUI>(m_pm, L"drag_sending");
    knowButton = Find<DuiLib::CButtonUI>(m_pm, L"drag_know");
    cancelButton = Find<DuiLib::CButtonUI>(m_pm, L"drag_cancel");
    cancelKnowRow = Find<DuiLib::CHorizontalLayoutUI>(m_pm, L"drag_cancel_know");
    tryAgainRow = Find<DuiLib::CHorizontalLayoutUI>(m_pm, L"dragfile_tryagain");
    tryAgainCancelButton = Find<DuiLib::CButtonUI>(m_pm, L"dragfile_tryagain_cancel");
    riskFileLayout = Find<DuiLib::CHorizontalLayoutUI>(m_pm, L"open_risk_file");
}

std::wstring FileDragDlg::GetSkinFile()
{
    return L"layout\\dragfile_transfer_dialog.xml";
}

std::wstring FileDragDlg::GetSkinFolder()
{
    return L"res/";
}

void FileDragDlg::OnFinalMessage(HWND window)
{
    // The property is removed before any delete, so FromHandle can no longer lead from this window
    // to a freed object.
    RemovePropW(window, kDialogProp);
    if (ownedByWindow) {
        delete this;
    }
}

void FileDragDlg::OnClick(DuiLib::CControlUI* control)
{
    if (control == nullptr) {
        return;
    }
    const std::wstring& name = control->GetName();
    // All five dismissing buttons, the try-again button among them, only close the dialog: nothing
    // is retried or reported from here.
    if (name == L"drag_know" || name == L"drag_cancel" || name == L"drag_close" || name == L"dragfile_tryagain_cancel" ||
        name == L"dragfile_tryagain_btn") {
        Close(1);
    } else if (name == L"open_risk_file_continue") {
        PostDialogChoice(1);
        Close(1);
    } else if (name == L"open_risk_file_cancel") {
        PostDialogChoice(0);
        Close(1);
    }
}

// Sends the choice as decimal text plus a newline (2 becomes "2\n") to the mirror notify target.
// When PostToSuite returns false because there is no poster or no service, the choice is logged
// and dropped.
void FileDragDlg::PostDialogChoice(int choice)
{
    std::ostringstream body;
    body << choice << '\n';
    if (body.str().empty()) {
        return;
    }
    if (!FileDragDlgMgr::PostToSuite(Msg::TARGET_NOTIFY_MIRROR, Msg::MSG_DIALOG_CHOICE, body.str(), false)) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDragDlg::PostDialogChoice",
                         "DRAGDROP - DragDropService is null, choice not sent, return!");
        return;
    }
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlg::PostDialogChoice", "DRAGDROP - dialog choice: ", choice);
}

// OnNcPreHitTest answers first, and any non-zero result wins. Otherwise the screen point is turned
// into client coordinates. A control marked as a drag area is reported as caption, so the
// borderless popup can be moved by it. Empty space and all other controls stay client.
LRESULT FileDragDlg::OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    handled = TRUE;
    BOOL preHandled = FALSE;
    const LRESULT answer = OnNcPreHitTest(msg, wParam, lParam, preHandled);
    if (answer != 0) {
        return answer;
    }
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(GetHWND(), &pt);
    const DuiLib::CControlUI* control = m_pm.FindControl(pt);
    if (control == nullptr) {
        return HTCLIENT;
    }
    return control->IsDragArea() ? HTCAPTION : HTCLIENT;
}

void FileDragDlg::SetShown(DuiLib::CControlUI* control, bool shown)
{
    if (control != nullptr) {
        control->SetVisible(shown);
    }
}

// The title is resolved from a string id, but the message arrives already as text, so a caller may
// pass text it built itself.
void FileDragDlg::SetTexts(const wchar_t* titleId, const DuiLib::CDuiString& message)
{
    if (titleText != nullptr) {
        titleText->SetText(UIEx::UIStringLocale::GetString(titleId).str());
    }
    if (messageText != nullptr) {
        messageText->SetText(message.str());
    }
}

void FileDragDlg::ShowNoSpace(uint64_t size, uint32_t direction)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlg::ShowNoSpace", "DRAGDROP - no space, size: ", size,
                     ", direction: ", direction);
    // The acknowledge form: message, know button and its row shown; sending area, progress area
    // and cancel button hidden.
    SetShown(messageText, true);
    SetShown(knowButton, true);
    SetShown(cancelKnowRow, true);
    SetShown(sendingLayout, false);
    SetShown(progressLayout, false);
    SetShown(cancelButton, false);
    if (titleText != nullptr) {
        titleText->SetText(UIEx::UIStringLocale::GetString(L"IDS_HF_DRAG_NOSPACE_TITLE").str());
    }
    // Any other direction leaves the message as the layout has it.
    if (messageText != nullptr) {
        // The title is set for every direction; only 0 and 1 pick a size formatter for the
        // message.
        if (direction == 0) {
            messageText->SetText(DragFileSize(size).str());
        } else if (direction == 1) {
            messageText->SetText(DragFileSizePhoneToPc(size).str());
        }
    }
    FitToMessage(true);
}

void FileDragDlg::ShowFailure(uint32_t failure)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlg::ShowFailure", "DRAGDROP - failure type: ", failure);
    struct Texts {
        const wchar_t* title;
        const wchar_t* message;
    };
    // Indexed by the Failure value, so the order must match the enum, TextTooLong at 0 through
    // FileExists at 4. Adding a failure needs a row here and the bound below moved.
    static constexpr Texts kFailures[] = {
        {L"IDS_HF_DRAG_FILE_FAILED", L"IDS_HF_DRAG_FILE_WORD_EXCEED_LIMIT"},
        {L"IDS_FILETRANSFER_STATE_STRING_FAILED", L"IDS_DRAG_DENY_ACCESS_3"},
        {L"IDS_DRAG_DENY_ACCESS_2", L"IDS_DRAG_DENY_ACCESS"},
        {L"IDS_FILETRANSFER_STATE_STRING_FAILED", L"IDS_DRAG_DENY_ACCESS_4"},
        {L"IDS_FILETRANSFER_STATE_STRING_FAILED", L"IDS_HF_DRAG_EXIST"},
    };
    // The failure is unsigned, so this single test keeps every index within the five rows; larger
    // values return with nothing changed.
    if (failure > FileExists) {
        return;
    }
    const Texts& texts = kFailures[failure];
    // FileExists uses the one-button acknowledge form. The other four show the try-again row with
    // its cancel button hidden, and also hide the acknowledge row.
    if (failure == FileExists) {
        ShowAcknowledged(texts.title, texts.message);
        return;
    }
    SetShown(messageText, true);
    SetShown(tryAgainRow, true);
    SetShown(sendingLayout, false);
    SetShown(progressLayout, false);
    SetShown(cancelButton, false);
    SetShown(cancelKnowRow, false);
    SetShown(tryAgainCancelButton, false);
    SetTexts(texts.title, UIEx::UIStringLocale::GetString(texts.message));
    // These stay where the first centring put the unsized dialog.
    FitToMessage(false);
}

// Both forms share the failed title; secondForm only picks the second message id.
void FileDragDlg::ShowFolderNotSupported(bool secondForm)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlg::ShowFolderNotSupported", "DRAGDROP - folder, second form: ",
                     secondForm);
    ShowAcknowledged(L"IDS_FILETRANSFER_STATE_STRING_FAILED",
                     secondForm ? L"IDS_HF_DRAG_FILE_NOT_SUPOOT_FOLDER_2" : L"IDS_HF_DRAG_FILE_NOT_SUPOOT_FOLDER");
}

void FileDragDlg::ShowTransferFailed()
{
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlg::ShowTransferFailed", "DRAGDROP - transfer failed");
    // The texts the progress program shows for a failure.
    ShowAcknowledged(L"IDS_DRAGPROGRESS_TITLE_FAILED", L"IDS_DRAGPROGRESS_FAILED");
}

void FileDragDlg::ShowAcknowledged(const wchar_t* titleId, const wchar_t* messageId)
{
    // The same controls as ShowNoSpace, but both texts come from string ids. The dialog is always
    // re-centred after sizing.
    SetShown(cancelKnowRow, true);
    SetShown(messageText, true);
    SetShown(knowButton, true);
    SetShown(sendingLayout, false);
    SetShown(progressLayout, false);
    SetShown(cancelButton, false);
    SetTexts(titleId, UIEx::UIStringLocale::GetString(messageId));
    FitToMessage(true);
}

// Measures the message with DT_CALCRECT at the scaled message width, in the label's own font and
// style, so the window grows with each wrapped line. The huge height only bounds the measurement.
// Without a message control the height is the chrome alone. For example, if Scale doubles its
// input, a 60-pixel message gives a window 800 wide and 60 + 304 = 364 high.
void FileDragDlg::FitToMessage(bool centre)
{
    const DuiLib::CPaintManagerUI* scale = &m_pm;
    int height = 0;
    if (messageText != nullptr) {
        RECT rc{0, 0, scale->Scale(kMessageWidth), kMeasureHeight};
        DuiLib::CRenderEngine::DrawText(m_pm.GetPaintDC(), &m_pm, rc, messageText->GetText().c_str(),
                                        messageText->GetTextColor(), messageText->GetFont(),
                                        messageText->GetTextStyle() | DT_CALCRECT);
        height = rc.bottom - rc.top;
    }
    // The toolkit's Resize scales what it is given; the measured height is already in
    // device pixels, so the final size is set here as it is.
    SetWindowPos(GetHWND(), nullptr, 0, 0, scale->Scale(kDialogWidth), height + scale->Scale(kChromeHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (centre) {
        CenterWindow();
    }
    // Made topmost last, once size and position are final; SWP_NOSIZE and SWP_NOMOVE keep both as
    // they are.
    SetWindowPos(GetHWND(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}
