/*
 * Builds SECURITY_ATTRIBUTES whose DACL allows full access only to the current user's SID and the
 * SYSTEM SID; Init fails if either SID is empty or any Win32 step fails. The attributes point at
 * the descriptor, which points into acl, so this object must stay alive and in place while
 * Attributes() is used.
 */
#include "PipeSecurity.h"

#include "PipeIdentity.h"

bool PipeSecurity::Init()
{
    userSid = PipeIdentity::CurrentUserSid();
    systemSid = PipeIdentity::SystemSid();
    if (userSid.empty() || systemSid.empty()) {
        return false;
    }

    // Each ACE's trailing SidStart DWORD is replaced by the SID itself, hence the subtraction.
    DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                    static_cast<DWORD>(userSid.size() + systemSid.size());
    acl.assign(aclSize, 0);
    PACL pacl = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(pacl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(pacl, ACL_REVISION, FILE_ALL_ACCESS, userSid.data()) ||
        !AddAccessAllowedAce(pacl, ACL_REVISION, FILE_ALL_ACCESS, systemSid.data())) {
        return false;
    }
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, pacl, FALSE)) {
        return false;
    }
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
    return true;
}
