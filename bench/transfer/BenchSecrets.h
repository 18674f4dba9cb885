#pragma once
// The session both the engine and the peer process of the benchmark use.
#include "SecurityEncryptUtil.h"
#include "SecureChannel.h"

inline TransferModule::SessionSecrets BenchSecrets()
{
    SecurityEncryptUtil* s = SecurityEncryptUtil::GetInstance();
    s->SetSessionKey("bench-session-key");
    s->SetLocalRandomVector("bench-pc-vector");
    s->SetRemoteRandomVector("bench-peer-vector");
    TransferModule::SessionSecrets secrets;
    secrets.key = s->GetSessionKey();
    secrets.pcVector = s->GetLocalRandomVector();
    secrets.peerVector = s->GetRemoteRandomVector();
    return secrets;
}
