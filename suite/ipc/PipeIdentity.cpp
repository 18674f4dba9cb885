/*
 * Finds the user SIDs of this process, of SYSTEM and of a pipe's server process, and classifies
 * the server by them. An installed lookup replaces the server query; it is copied out under
 * lookupLock as a shared_ptr, so replacing it during a check never frees the one in use.
 */
#include "PipeIdentity.h"

#include "PipeIo.h"

#include <mutex>

namespace PipeIdentity {
namespace {

std::mutex lookupLock;
std::shared_ptr<const ServerLookup> installed;

Sid TokenUserSid(HANDLE token)
{
    DWORD size = 0;
    // The first call only reports the size needed; a size of zero means the query failed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    std::vector<BYTE> info(size);
    if (!GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        return {};
    }
    PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    if (!IsValidSid(user)) {
        return {};
    }
    // The SID is copied out because it points into `info`, which is freed on return.
    Sid out(GetLengthSid(user));
    if (!CopySid(static_cast<DWORD>(out.size()), out.data(), user)) {
        return {};
    }
    return out;
}

Sid ProcessUserSid(HANDLE process)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken)) {
        return {};
    }
    PipeIo::UniqueHandle token(rawToken);
    return TokenUserSid(token.Get());
}

// A lookup may hand back any bytes: the SID must be well formed and lie within them.
bool WellFormed(const Sid& sid)
{
    // Eight bytes cover the header, and sid[1] is the sub-authority count, so the length is
    // checked against the buffer before IsValidSid reads the whole SID.
    if (sid.size() < 8) {
        return false;
    }
    PSID p = const_cast<BYTE*>(sid.data());
    return GetSidLengthRequired(sid[1]) <= sid.size() && IsValidSid(p) && GetLengthSid(p) <= sid.size();
}

bool SameSid(const Sid& a, const Sid& b)
{
    return WellFormed(a) && WellFormed(b) && EqualSid(const_cast<BYTE*>(a.data()), const_cast<BYTE*>(b.data()));
}

} // namespace

Sid CurrentUserSid()
{
    return ProcessUserSid(GetCurrentProcess());
}

Sid SystemSid()
{
    DWORD size = SECURITY_MAX_SID_SIZE;
    // Sized for the largest SID, then shrunk to the length written.
    Sid sid(size);
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, sid.data(), &size)) {
        return {};
    }
    sid.resize(size);
    return sid;
}

Sid ServerUserSid(HANDLE pipe)
{
    ULONG pid = 0;
    // A process id of zero is treated as failure.
    if (!GetNamedPipeServerProcessId(pipe, &pid) || pid == 0) {
        return {};
    }
    PipeIo::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.Valid()) {
        return {};
    }
    return ProcessUserSid(process.Get());
}

void InstallServerLookup(ServerLookup lookup)
{
    // An empty function is stored as null, so CheckServer falls back to ServerUserSid.
    std::shared_ptr<const ServerLookup> next = lookup ? std::make_shared<const ServerLookup>(std::move(lookup)) : nullptr;
    std::lock_guard<std::mutex> g(lookupLock);
    installed = std::move(next);
}

Verdict CheckServer(HANDLE pipe)
{
    std::shared_ptr<const ServerLookup> lookup;
    {
        std::lock_guard<std::mutex> g(lookupLock);
        lookup = installed;
    }
    const Sid server = lookup ? (*lookup)(pipe) : ServerUserSid(pipe);
    // An empty or malformed SID, from either lookup, gives Unknown.
    if (!WellFormed(server)) {
        return Verdict::Unknown;
    }
    // Same user is tested first, so a client that itself runs as SYSTEM gets SameUser.
    if (SameSid(server, CurrentUserSid())) {
        return Verdict::SameUser;
    }
    if (SameSid(server, SystemSid())) {
        return Verdict::System;
    }
    return Verdict::OtherUser;
}

} // namespace PipeIdentity
