#pragma once
// The result dialog: tells the user why a drag transfer did not happen (no space, refused
// files, folders, text too long, a target folder that cannot be written) with one message
// and one button.
//
// Threads and lifetime: created, filled and clicked only on the UI thread (the openers in
// FileDragDlgMgr queue that work through the UI main queue). Each dialog is its own heap
// object that frees itself when its window is destroyed; several may be open at once.
#include "DuiLib.h"

#include <cstdint>
#include <string>

class FileDragDlg : public DuiLib::WindowImplBase {
public:
    // Failure numbers of ShowFailure.
    enum Failure : uint32_t {
        TextTooLong = 0,
        UnsupportedFile = 1,
        UnreadableFiles = 2,
        TargetFolderDenied = 3,
        FileExists = 4,
    };

    // Creates a dialog window (no parent, tool window), centres and shows it. The window owns
    // the returned object; null when the window could not be made.
    static FileDragDlg* Open();
    // The dialog behind a window made by Open on this thread, or null.
    static FileDragDlg* FromHandle(HWND window);

    // The filling operations of the dialog's kinds. Each sets the controls, the title and the
    // message, sizes the dialog to the message and makes it topmost.
    void ShowNoSpace(uint64_t size, uint32_t direction);
    // A number past FileExists leaves the dialog as it was made.
    void ShowFailure(uint32_t failure);
    void ShowFolderNotSupported(bool secondForm);
    // A transfer failed and no progress program is there to say so.
    void ShowTransferFailed();

    // The no-space messages: direction 0 (PC to peer) rounds to the nearest hundredth,
    // direction 1 (peer to PC) cuts down to hundredths and adds one whole unit.
    static DuiLib::CDuiString DragFileSize(uint64_t size);
    static DuiLib::CDuiString DragFileSizePhoneToPc(uint64_t size);

    // Resizes to the message's measured height (Scale(400) wide), optionally centres again,
    // and makes the dialog topmost.
    void FitToMessage(bool centre);

protected:
    const wchar_t* GetWindowClassName() const override;
    ~FileDragDlg() override;
    void InitWindow() override;
    void OnClick(DuiLib::CControlUI* control) override;
    std::wstring GetSkinFile() override;
    LRESULT OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    std::wstring GetSkinFolder() override;
    void OnFinalMessage(HWND window) override;

private:
    FileDragDlg() = default;
    void SetTexts(const wchar_t* titleId, const DuiLib::CDuiString& message);
    // The one-button form (file exists, folders, transfer failed): the message and the
    // acknowledge row, sized and centred.
    void ShowAcknowledged(const wchar_t* titleId, const wchar_t* messageId);
    static void SetShown(DuiLib::CControlUI* control, bool shown);
    void PostDialogChoice(int choice);

    // Set once the window exists, so a window lost inside Create does not free the object
    // that Open still holds.
    bool ownedByWindow = false;

    DuiLib::CTextUI* titleText = nullptr;
    DuiLib::CTextUI* finishSizeText = nullptr;
    DuiLib::CTextUI* messageText = nullptr;
    DuiLib::CControlUI* progressLayout = nullptr;
    DuiLib::CHorizontalLayoutUI* sendingLayout = nullptr;
    DuiLib::CButtonUI* knowButton = nullptr;
    DuiLib::CButtonUI* cancelButton = nullptr;
    DuiLib::CHorizontalLayoutUI* cancelKnowRow = nullptr;
    DuiLib::CHorizontalLayoutUI* tryAgainRow = nullptr;
    DuiLib::CButtonUI* tryAgainCancelButton = nullptr;
    DuiLib::CHorizontalLayoutUI* riskFileLayout = nullptr;
};
