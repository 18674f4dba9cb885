#pragma once
// The drags of the soak, each played by one run of the peer emulator against a host that
// keeps running: PC to peer (this program drags onto the host's drop window) and peer to
// PC (this program's window takes the drop), files and text, a peer's cancel, a refusal,
// and a drop whose transfer server cannot open (this program holds the engine's port).
#include <windows.h>

#include <string>

#include "DropTarget.h"
#include "OleDragThread.h"

namespace Soak {

enum class DragKind { PcFiles, PcText, PeerFiles, PeerText, PeerCancel, PeerRefused, PeerServerFails };
constexpr int kDragKinds = 7;

const char* KindName(DragKind kind);

class SoakDrags {
public:
    // root: a scratch folder this object fills and empties.
    bool Prepare(const std::wstring& root);
    // Plays one drag for the tablet (pad) or the phone; false with a reason when it did not
    // go as the scenario demands.
    bool Play(DragKind kind, bool pad, std::string& why);

private:
    std::wstring EmulatorLine(bool pad, const std::wstring& args) const;
    bool DragOntoHost(bool pad, const std::wstring& args, bool text, std::string& why);
    bool DropFromPeer(bool pad, const std::wstring& args, std::string& why);

    Fixture::DropTargetWindow target;
    OleDragThread dragThread;
    std::wstring sourceDir;
    std::wstring bigDir;
    std::wstring receiveDir;
    std::wstring textFile;
    std::wstring sourceFile;
};

} // namespace Soak
