#pragma once
// Named kernel objects that another process may have made first: whether the module trusts
// one by its owner (only the current user or SYSTEM), and the descriptor with which the
// module makes one itself (owned by the user; the user and SYSTEM only).
#include "platform/Scoped.h"

#include <windows.h>

#include <vector>

namespace KernelObjectOwner {

enum class Kind {
    CurrentUser,
    LocalSystem,
    Other,   // another user, a group such as Administrators, a service
    Unknown, // no owner, or none that could be read
};

// Pure: the kind of `owner` seen by `user`. Null for either gives Unknown.
Kind Classify(PSID owner, PSID user);
// Pure: only the current user's own objects and SYSTEM's are trusted.
bool Trusted(Kind kind);
// A word for the log.
const char* NameOf(Kind kind);

// The current process's user SID; empty when the token cannot be read.
std::vector<BYTE> CurrentUserSid();
// The owner of `object`, which must have been opened with READ_CONTROL, classified against
// the current user.
Kind OwnerOf(HANDLE object);
// "O:<user>D:P(A;;GA;;;<user>)(A;;GA;;;SY)", freed with LocalFree; null on failure. The
// owner is named, since an elevated token would otherwise make Administrators the owner.
UniqueHLocal PrivateDescriptor();

} // namespace KernelObjectOwner
