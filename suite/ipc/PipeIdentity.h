#pragma once
// Who is on the other end of a pipe. A client trusts a pipe server only when the server
// process runs as the client's own user or as SYSTEM: the pipe name is fixed for the
// machine, so another account that created it first would otherwise read every message.
//
// Threads: every operation may be called from any thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

namespace PipeIdentity {

// A SID as bytes; empty when unknown.
using Sid = std::vector<BYTE>;

// The token user of this process.
Sid CurrentUserSid();
// The local SYSTEM account.
Sid SystemSid();

// The token user of the process that serves `pipe` (GetNamedPipeServerProcessId, the
// process, its token, TokenUser); empty when any step fails.
Sid ServerUserSid(HANDLE pipe);

// Tests replace the lookup of the server's user (Wine runs every process as one user).
using ServerLookup = std::function<Sid(HANDLE pipe)>;
// Installs `lookup`; null restores ServerUserSid.
void InstallServerLookup(ServerLookup lookup);

enum class Verdict { SameUser, System, OtherUser, Unknown };
// Looks up the server of `pipe` through the installed lookup and compares it with this
// process's user and SYSTEM. Only SameUser and System may be trusted.
Verdict CheckServer(HANDLE pipe);
inline bool Trusted(Verdict v)
{
    return v == Verdict::SameUser || v == Verdict::System;
}

} // namespace PipeIdentity
