#pragma once
// Holds the key-mouse channel's session security settings for the transfer engine.
// Thread-safe. Never logs or prints the values it keeps. The session key is held, and
// handed out, only in SecretString holders, so every copy of it is wiped when dropped.
#include "SecretString.h"

#include <mutex>
#include <string>
#include <string_view>

class SecurityEncryptUtil {
public:
    static SecurityEncryptUtil* GetInstance();

    void SetSessionKey(std::string_view key);
    void SetIsSupportChallengeResponse(bool support);
    void SetRemoteRandomVector(const std::string& vector);
    void SetLocalRandomVector(const std::string& vector);

    SecretString GetSessionKey() const;
    bool IsSupportChallengeResponse() const;
    std::string GetRemoteRandomVector() const;
    std::string GetLocalRandomVector() const;

    void Clear();

private:
    SecurityEncryptUtil() = default;
    mutable std::mutex lock;
    SecretString sessionKey;
    bool supportChallenge = false;
    std::string remoteVector;
    std::string localVector;
};
