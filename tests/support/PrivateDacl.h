/*
 * Reads the caller's user SID from the process token, then the object's DACL, and fails unless the
 * list holds two access-allowed entries, one naming that user and one naming SYSTEM. Each failure
 * message names the check that failed.
 */
#pragma once
// Whether a kernel object's DACL allows exactly two entries, the current user and SYSTEM
// (the object's handle must carry READ_CONTROL).
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <vector>

inline ::testing::AssertionResult GrantsOnlyTheUserAndSystem(HANDLE object)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return ::testing::AssertionFailure() << "no token";
    }
    DWORD size = 0;
    // Asks only for the needed size; this first call is expected to fail.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // A size of 0 still yields one byte, so data() is not null; the second call then fails and the
    // result is "no user in the token".
    std::vector<BYTE> user(size == 0 ? 1 : size);
    const BOOL read = GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!read) {
        return ::testing::AssertionFailure() << "no user in the token";
    }
    const PSID userSid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return ::testing::AssertionFailure() << "no security information";
    }
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    bool sawUser = false;
    bool sawSystem = false;
    // A null DACL grants everyone access, so it fails here like any other count.
    if (dacl == nullptr || dacl->AceCount != 2) {
        result = ::testing::AssertionFailure() << "not two entries";
    } else {
        for (WORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
                result = ::testing::AssertionFailure() << "entry " << i << " allows nothing";
                break;
            }
            PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
            sawUser = sawUser || EqualSid(sid, userSid);
            // Both flags only ever turn on, so two entries for the user leave sawSystem false and
            // fail below.
            sawSystem = sawSystem || IsWellKnownSid(sid, WinLocalSystemSid);
        }
        if (result && !(sawUser && sawSystem)) {
            result = ::testing::AssertionFailure() << "user " << sawUser << ", SYSTEM " << sawSystem;
        }
    }
    // The DACL lives inside this descriptor, so it is freed only after the last use of dacl.
    LocalFree(descriptor);
    return result;
}
