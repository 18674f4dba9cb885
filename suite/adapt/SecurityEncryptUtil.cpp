#include "SecurityEncryptUtil.h"

#include <windows.h>

namespace {

// Overwrites a secret before its memory is released.
void Wipe(std::string& secret)
{
    if (!secret.empty()) {
        SecureZeroMemory(secret.data(), secret.size());
    }
    secret.clear();
}

} // namespace

SecurityEncryptUtil* SecurityEncryptUtil::GetInstance()
{
    static SecurityEncryptUtil instance;
    return &instance;
}

void SecurityEncryptUtil::SetSessionKey(const std::string& key)
{
    std::lock_guard<std::mutex> guard(lock);
    Wipe(sessionKey);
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

std::string SecurityEncryptUtil::GetSessionKey() const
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

void SecurityEncryptUtil::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    Wipe(sessionKey);
    supportChallenge = false;
    remoteVector.clear();
    localVector.clear();
}
