/*
 * Shared fixture for service tests: SetUp points g_dragDropWindow at the member window and
 * installs a transfer factory; Init creates the service and records its IPC posts; TearDown undoes
 * these steps in reverse order.
 */
#pragma once
// A service with a recording engine and a recording IPC channel; the drop window object
// exists but has no native window (creating the service needs only the object).
#include "support/FakeTransferEngine.h"

#include "service/DragDropService.h"
#include "shell/DragDropWindow.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

// Equality compares every field, so a whole expected vector can be matched with one EXPECT_EQ.
struct Posted {
    int32_t target;
    int32_t msgId;
    std::string body;
    bool flag;
    bool operator==(const Posted& other) const
    {
        return target == other.target && msgId == other.msgId && body == other.body && flag == other.flag;
    }
};

// Prints the ids in hex and switches back to decimal before the body, so gtest failure messages
// stay readable.
inline std::ostream& operator<<(std::ostream& out, const Posted& p)
{
    return out << std::hex << "{0x" << p.target << ", 0x" << p.msgId << std::dec << ", \"" << p.body << "\", " << p.flag
               << "}";
}

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_dragDropWindow = &window;
        engineLog = std::make_shared<EngineLog>();
        std::shared_ptr<EngineLog> log = engineLog;
        // Captures a copy of the log pointer and keeps the callback the service hands over, so
        // tests can fire events; it returns a fake engine that shares the same log.
        DragDropService::SetTransferFactory([log](TransferModule::SimpleFile::Callback callback) {
            log->callback = std::move(callback);
            return std::unique_ptr<TransferModule::SimpleFile::TransferService>(new FakeTransferEngine(log));
        });
    }

    void TearDown() override
    {
        DragDropService::Teardown();
        DragDropService::SetTransferFactory(nullptr);
        g_dragDropWindow = nullptr;
    }

    std::shared_ptr<DragDropService> Init(uint32_t isPad, uint32_t networkType = 0)
    {
        DragDropService::BasicModeInit("127.0.0.1", isPad, networkType, "net-1");
        std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
        if (service) {
            // Records each post under postLock and reports success; if GetInstance returns null,
            // no callback is installed and the caller's ASSERT catches it.
            service->SetPostIpcCb([this](int32_t target, int32_t msgId, const std::string& body, bool flag) {
                std::lock_guard<std::mutex> guard(postLock);
                posts.push_back({target, msgId, body, flag});
                return true;
            });
        }
        return service;
    }

    std::vector<Posted> Posts()
    {
        std::lock_guard<std::mutex> guard(postLock);
        // Returns a copy taken under the lock, so callers compare against a stable snapshot.
        return posts;
    }

    DragDropWindow window;
    std::shared_ptr<EngineLog> engineLog;
    std::mutex postLock;
    std::vector<Posted> posts;
};
