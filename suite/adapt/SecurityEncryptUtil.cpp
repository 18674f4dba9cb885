/*
 * Holds one process-wide set of session values: a session key, a challenge-response flag and two
 * random vectors. Every setter and getter takes the same mutex, and each getter returns its value
 * by value. WipeSecretBytes zeroes memory through SecureZeroMemory, whose writes the compiler does
 * not drop as dead stores.
 */
#include "SecurityEncryptUtil.h"

#include <windows.h>

void WipeSecretBytes(void* data, std::size_t length) noexcept
{
    SecureZeroMemory(data, length);
}

SecurityEncryptUtil* SecurityEncryptUtil::GetInstance()
{
    static SecurityEncryptUtil instance;
    return &instance;
}

void SecurityEncryptUtil::SetSessionKey(std::string_view key)
{
    std::lock_guard<std::mutex> guard(lock);
    sessionKey = key;
}

void SecurityEncryptUtil::SetIsSupportChallengeResponse(bool support)
{
    std::lock_guard<std::mutex> guard(lock);
    supportChallenge = support;
}

void SecurityEncryptUtil::SetRemoteRandomVector(const std::string& vector)
{
    std::lock_guard<std::mutex> guard(lock);
    remoteVector = vector;
}

void SecurityEncryptUtil::SetLocalRandomVector(const std::string& vector)
{
    std::lock_guard<std::mutex> guard(lock);
    localVector = vector;
}

SecretString SecurityEncryptUtil::GetSessionKey() const
{
    std::lock_guard<std::mutex> guard(lock);
    return sessionKey;
}

bool SecurityEncryptUtil::IsSupportChallengeResponse() const
{
    std::lock_guard<std::mutex> guard(lock);
    return supportChallenge;
}

std::string SecurityEncryptUtil::GetRemoteRandomVector() const
{
    std::lock_guard<std::mutex> guard(lock);
    return remoteVector;
}

std::string SecurityEncryptUtil::GetLocalRandomVector() const
{
    std::lock_guard<std::mutex> guard(lock);
    return localVector;
}

// Resets all four values under a single lock hold. A reader therefore never sees a mix, such as a
// cleared key while challenge support is still true.
void SecurityEncryptUtil::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    sessionKey.Clear();
    supportChallenge = false;
    remoteVector.clear();
    localVector.clear();
}
