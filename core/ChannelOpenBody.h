#pragma once
// The channel-open body "<networkType> <localIp> <networkId> <supportChallenge> <sessionKey>
// <localRandomVector> <remoteRandomVector>", read with the body grammar's stream rules
// (a missing or unreadable token leaves its default and so does every later one).
//
// Read in place: the session key is handed back as a view into the caller's body and never
// copied into a stream buffer or a string that would not be wiped. The view lives as long
// as that body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Payload {

struct ChannelOpen {
    int32_t networkType = 0;
    std::string localIp;
    std::string networkId;
    bool supportChallenge = false;
    std::string_view sessionKey;
    std::string localRandomVector;
    std::string remoteRandomVector;
};

ChannelOpen ParseChannelOpen(const char* body, std::size_t size);

} // namespace Payload
