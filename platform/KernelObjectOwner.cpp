/*
 * Sorts the owner of a kernel object into the current user, SYSTEM, another account or unknown,
 * and builds a security descriptor private to the current user. OwnerOf reads an object's owner
 * and compares it with CurrentUserSid through Classify, whose result Trusted and NameOf turn into
 * a decision and a log word. PrivateDescriptor also starts from CurrentUserSid and writes its SID
 * into an SDDL string.
 */
#include "platform/KernelObjectOwner.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace KernelObjectOwner {

Kind Classify(PSID owner, PSID user)
{
    // The owner is checked first, so an unreadable owner is Unknown even when the user SID is
    // missing too.
    if (owner == nullptr || !IsValidSid(owner)) {
        return Kind::Unknown;
    }
    // Matching the user comes before the SYSTEM test, so a process running as SYSTEM sees its own
    // objects as CurrentUser.
    if (user != nullptr && IsValidSid(user) && EqualSid(owner, user)) {
        return Kind::CurrentUser;
    }
    if (IsWellKnownSid(owner, WinLocalSystemSid)) {
        return Kind::LocalSystem;
    }
    return Kind::Other;
}

bool Trusted(Kind kind)
{
    return kind == Kind::CurrentUser || kind == Kind::LocalSystem;
}

const char* NameOf(Kind kind)
{
    switch (kind) {
    case Kind::CurrentUser:
        return "the current user";
    case Kind::LocalSystem:
        return "SYSTEM";
    case Kind::Other:
        return "another account";
    case Kind::Unknown:
        break;
    }
    return "unknown";
}

std::vector<BYTE> CurrentUserSid()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return {};
    }
    const UniqueHandle token(raw);
    DWORD size = 0;
    // A sizing call: it fails by design and only reports the bytes TOKEN_USER needs; a size of 0
    // means the token could not be read.
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) {
        return {};
    }
    // The SID points into buffer, which is freed on return, so it is copied into a vector of
    // exactly its own length.
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    const DWORD length = GetLengthSid(sid);
    std::vector<BYTE> copy(length);
    if (!CopySid(length, copy.data(), sid)) {
        return {};
    }
    return copy;
}

Kind OwnerOf(HANDLE object)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &raw) != ERROR_SUCCESS) {
        return Kind::Unknown;
    }
    // owner points into this descriptor, so the descriptor is held until Classify has read it.
    const UniqueHLocal descriptor(raw);
    std::vector<BYTE> user = CurrentUserSid();
    return Classify(owner, user.empty() ? nullptr : user.data());
}

UniqueHLocal PrivateDescriptor()
{
    std::vector<BYTE> user = CurrentUserSid();
    if (user.empty()) {
        return UniqueHLocal();
    }
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(user.data(), &text)) {
        return UniqueHLocal();
    }
    const UniqueHLocal sidText(text);
    // P protects the DACL from inherited entries; GA grants generic-all to the user's SID and to
    // SYSTEM (SY), and nobody else gets an entry.
    const std::wstring sddl = std::wstring(L"O:") + text + L"D:P(A;;GA;;;" + text + L")(A;;GA;;;SY)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return UniqueHLocal();
    }
    return UniqueHLocal(descriptor);
}

} // namespace KernelObjectOwner
