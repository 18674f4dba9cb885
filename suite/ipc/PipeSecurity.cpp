#include "PipeSecurity.h"

#include "PipeIo.h"

bool PipeSecurity::Init()
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        return false;
    }
    PipeIo::UniqueHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return false;
    }
    std::vector<BYTE> info(size);
    if (!GetTokenInformation(token.Get(), TokenUser, info.data(), size, &size)) {
        return false;
    }
    PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    userSid.resize(GetLengthSid(user));
    if (!CopySid(static_cast<DWORD>(userSid.size()), userSid.data(), user)) {
        return false;
    }

    DWORD sysSize = SECURITY_MAX_SID_SIZE;
    systemSid.resize(sysSize);
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid.data(), &sysSize)) {
        return false;
    }
    systemSid.resize(sysSize);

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
