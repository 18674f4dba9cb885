// The transfer headers need winsock2 ahead of windows.h.
#include <winsock2.h>

#include "PeerDrag.h"

#include "Shadow.h"
#include "platform/StringConv.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

namespace Emu {

// The high bit of GetAsyncKeyState means the left button of this machine's real mouse is down at
// the moment of the call.
bool ButtonHeld()
{
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

// Posts the type-5 "drag coming" notification with empty name and shadow fields. It then polls the
// real left button every 20 ms for up to 5 s and returns false with *failure set if no press
// comes. After a press it posts the list start, carrying the first name and the file count. files
// must not be empty, because files.front() is read.
bool StartPeerDragOntoPc(PeerLink& source, int32_t hash, const std::vector<PeerFile>& files, std::string* firstName,
                         std::string* failure)
{
    source.Post(Msg::MSG_DRAG_FILE, PeerFileBody(Payload::NotifyDragComing, hash, "", 0, "", 0),
                "drag file: a drag comes onto the PC (type 5)");
    const ULONGLONG end = GetTickCount64() + 5000;
    while (!ButtonHeld()) {
        if (GetTickCount64() >= end) {
            *failure = std::string("the ") + (source.Pad() ? "tablet" : "phone") +
                       " instance did not press the button on its window";
            return false;
        }
        Sleep(20);
    }
    // The press must reach the drop window before the drag starts on it.
    Sleep(400);
    *firstName = Payload::Base64Encode(StringConv::WideToUtf8(files.front().name));
    return source.Post(Msg::MSG_DRAG_FILE,
                       PeerFileBody(Payload::NotifyListStart, hash, *firstName, static_cast<int64_t>(files.size()),
                                    Payload::Base64Encode(ShadowImage()), 0),
                       "drag file: list start with its shadow (type 0)");
}

HWND ShownDropWindow(bool pad)
{
    // Only the visible pad or phone drop window found by this class and title counts.
    HWND window = FindWindowW(L"basic_drag_drop_window", pad ? L"DragDropWindow" : L"DragDropWindowPhone");
    RECT rect{};
    // A window that exists but is hidden, or whose width is 1 pixel or less, counts as not shown.
    // The height is not checked.
    return window != nullptr && IsWindowVisible(window) && GetWindowRect(window, &rect) && rect.right - rect.left > 1
               ? window
               : nullptr;
}

} // namespace Emu
