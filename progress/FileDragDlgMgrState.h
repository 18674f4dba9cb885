#pragma once
// State the progress manager's source files share: the ready handshake with the
// progress program, the post to it and the folder it lives in.
#include "platform/Scoped.h"

#include <cstdint>
#include <memory>
#include <string>

namespace FileDragDlgMgr::Detail {

constexpr const char* kTag = "FileDragDlgMgrExt";
constexpr const wchar_t* kProgramFile = L"DragFileProgress.exe";

// The tablet's and the phone's transfers each have their own ready handshake and report
// queue: the two instances may transfer at once, and the program says ready to each
// instance for its own window, so one's ready must never release the other's reports.
constexpr size_t KindSlot(uint32_t isPad)
{
    return isPad != 0 ? 1 : 0;
}
// The kind a command line of the progress program names ("DragFileProgress.exe <isPad>
// <mode>"); a tablet unless the word is 0, as everywhere else.
uint32_t KindOfCommandLine(const std::wstring& commandLine);

// The ready event is shared: the sender thread keeps its own reference while it waits,
// so replacing or dropping the event never closes a handle under a waiter; the handle is
// closed when its last holder lets go.
using ReadyEvent = std::shared_ptr<const UniqueHandle>;

struct ReadySnapshot {
    ReadyEvent event;
    bool ready = false;
};

// A new unsignalled event for a program being started for this kind; its ready flag goes
// false.
void ArmReadyEvent(uint32_t isPad);
// Forgets the kind's current event (no more ready signals until its next start).
void DropReadyEvent(uint32_t isPad);
ReadySnapshot CurrentReady(uint32_t isPad);

void PostToProgress(int32_t msgId, const std::string& body, bool flag);
// isPad in decimal and a newline: the body of every notice but the progress report.
std::string PadBody(uint32_t isPad);

// The folder a test chose, or empty.
std::wstring ChosenProgramFolder();
// `folder` and `leaf` joined by exactly one backslash, with '/' in `leaf` turned into '\'.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& leaf);
// The progress program's command line: its file name, `isPad` in decimal and the mode word.
std::wstring CommandLine(uint32_t isPad, const wchar_t* mode);
// The one start of the progress program, in every mode: the program file in the program
// folder is opened and held against change, its publisher is checked on that open file,
// and only then is that file started with `commandLine` (with a new ready event). False,
// with an error logged under `function`, when the path is too long, the check fails or the
// start fails.
bool StartChecked(const char* function, const std::wstring& commandLine);

} // namespace FileDragDlgMgr::Detail
