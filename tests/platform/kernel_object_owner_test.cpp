// Which owners of a named kernel object the module trusts (a table over SIDs; Wine does not
// enforce other accounts), and that an object made with the private descriptor is owned by
// the user and closed to others (Wine keeps owners and DACLs of named objects).
#include "platform/KernelObjectOwner.h"
#include "support/PrivateDacl.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace {

using KernelObjectOwner::Kind;

std::vector<BYTE> SidOf(const wchar_t* text)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) {
        return {};
    }
    std::vector<BYTE> bytes(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(bytes.size()), bytes.data(), sid);
    LocalFree(sid);
    return bytes;
}

TEST(KernelObjectOwner, OnlyTheUserAndSystemAreTrusted)
{
    std::vector<BYTE> user = KernelObjectOwner::CurrentUserSid();
    ASSERT_FALSE(user.empty());
    struct Case {
        const wchar_t* owner; // null: the current user
        Kind kind;
    };
    const Case cases[] = {
        {nullptr, Kind::CurrentUser},
        {L"S-1-5-18", Kind::LocalSystem},           // SYSTEM
        {L"S-1-5-32-544", Kind::Other},             // Administrators
        {L"S-1-5-19", Kind::Other},                 // LOCAL SERVICE
        {L"S-1-5-20", Kind::Other},                 // NETWORK SERVICE
        {L"S-1-1-0", Kind::Other},                  // Everyone
        {L"S-1-5-21-11-22-33-1001", Kind::Other},   // another user
        {L"S-1-5-80-1-2-3-4-5", Kind::Other},       // a service
    };
    for (const Case& c : cases) {
        const std::vector<BYTE> owner = c.owner ? SidOf(c.owner) : user;
        ASSERT_FALSE(owner.empty());
        const Kind kind = KernelObjectOwner::Classify(const_cast<BYTE*>(owner.data()), user.data());
        EXPECT_EQ(kind, c.kind) << (c.owner ? std::wstring(c.owner) : L"the user").c_str();
        EXPECT_EQ(KernelObjectOwner::Trusted(kind), c.kind == Kind::CurrentUser || c.kind == Kind::LocalSystem);
    }
    EXPECT_EQ(KernelObjectOwner::Classify(nullptr, user.data()), Kind::Unknown);
    EXPECT_FALSE(KernelObjectOwner::Trusted(Kind::Unknown));
    // Without the user's SID only SYSTEM can still be told.
    EXPECT_EQ(KernelObjectOwner::Classify(SidOf(L"S-1-5-18").data(), nullptr), Kind::LocalSystem);
    EXPECT_EQ(KernelObjectOwner::Classify(user.data(), nullptr), Kind::Other);
}

TEST(KernelObjectOwner, TheUsersOwnEventIsTrustedAndGrantsNobodyElse)
{
    UniqueHLocal descriptor = KernelObjectOwner::PrivateDescriptor();
    ASSERT_TRUE(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.Get(), FALSE};
    const UniqueHandle event(CreateEventW(&attributes, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    EXPECT_EQ(KernelObjectOwner::OwnerOf(event.Get()), Kind::CurrentUser);

    EXPECT_TRUE(GrantsOnlyTheUserAndSystem(event.Get()));
}

} // namespace
