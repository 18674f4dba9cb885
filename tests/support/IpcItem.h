#pragma once
// A message to send: `body` must outlive the item (an empty body goes as none).
#include "IPCMessageClient.h"

#include <cstdint>
#include <string>

inline TagIPCMessageItem IpcItem(int32_t target, int32_t msgId, const std::string& body)
{
    TagIPCMessageItem item;
    item.target = target;
    item.msgId = msgId;
    item.body = body.empty() ? nullptr : body.data();
    item.bodyLength = static_cast<int32_t>(body.size());
    return item;
}
