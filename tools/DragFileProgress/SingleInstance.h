#pragma once
// One program per user session and pipe. The module starts DragFileProgress.exe for the
// tablet and for the phone separately, but only one client can hold the progress target
// on the hub: a second program would take every progress message away from the first.
// So the first program to start owns a named mutex and serves both kinds; a later start
// hands its arguments to the owner's control window and ends.
//
// The owner keeps the mutex until it ends; it stops taking handovers before that, so a
// start that finds no one to hand over to waits for the mutex and becomes the owner.
#include "ProgressArgs.h"

#include <windows.h>

#include <string>

namespace DragProgress {

// The name of the program for `pipeName` (pipe names are case-insensitive): the control
// window's title and the mutex's name.
std::wstring InstanceKey(const std::wstring& pipeName);

class InstanceClaim {
public:
    InstanceClaim() = default;
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    enum class Outcome { Owner, HandedOver, Failed };

    // Becomes the owner for `key`, or hands `args` over to the owner; tries for up to
    // `limitMs` while an owner is on its way up or down.
    Outcome ClaimOrHandOver(const std::wstring& key, const ProgressArgs& args, DWORD limitMs);

private:
    HANDLE mutex = nullptr;
    bool owned = false;
};

} // namespace DragProgress
