#pragma once
// Holds the key-mouse channel's session security settings for the transfer engine.
// Thread-safe. Never logs or prints the values it keeps.
#include <mutex>
#include <string>

class SecurityEncryptUtil {
public:
    static SecurityEncryptUtil* GetInstance();

    void SetSessionKey(const std::string& key);
    void SetIsSupportChallengeResponse(bool support);
    void SetRemoteRandomVector(const std::string& vector);
    void SetLocalRandomVector(const std::string& vector);

    std::string GetSessionKey() const;
    bool IsSupportChallengeResponse() const;
    std::string GetRemoteRandomVector() const;
    std::string GetLocalRandomVector() const;

    void Clear();

private:
    SecurityEncryptUtil() = default;
    mutable std::mutex lock;
    std::string sessionKey;
    bool supportChallenge = false;
    std::string remoteVector;
    std::string localVector;
};
