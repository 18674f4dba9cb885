#pragma once
// The folder view of the Windows desktop, found through the shell's window collection, in
// which the desktop's icons are positioned.
//
// Threads: call on a thread with COM initialised; each call makes its own lookup.
#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <functional>

// The desktop's folder view from the shell; false (with `view` empty) when any step fails.
bool FindDesktopFolderView(Microsoft::WRL::ComPtr<IFolderView>& view);

// The view the icon placement uses: the installed finder's, or the shell's.
bool GetDesktopFolderView(Microsoft::WRL::ComPtr<IFolderView>& view);

// Tests choose the view; an empty finder restores the shell lookup.
using DesktopFolderViewFinder = std::function<bool(Microsoft::WRL::ComPtr<IFolderView>& view)>;
void InstallDesktopFolderViewFinder(DesktopFolderViewFinder finder);
