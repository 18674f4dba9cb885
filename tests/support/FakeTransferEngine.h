/*
 * A test hands the engine a shared EngineLog and keeps its own copy, so the commands written as
 * text and the "destroyed" entry can still be read after the engine is gone. Add and Snapshot lock
 * the same mutex, so writes from another thread and reads by the test may overlap.
 */
#pragma once
// A transfer engine double that records the commands it is given and its destruction.
#include "TransferService.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct EngineLog {
    std::mutex lock;
    std::vector<std::string> entries; // "cmd <code> <args...>" and "destroyed"
    TransferModule::SimpleFile::Callback callback;

    void Add(std::string entry)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(std::move(entry));
    }
    std::vector<std::string> Snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return entries;
    }
};

class FakeTransferEngine : public TransferModule::SimpleFile::TransferService {
public:
    explicit FakeTransferEngine(std::shared_ptr<EngineLog> log) : log(std::move(log)) {}
    ~FakeTransferEngine() override { log->Add("destroyed"); }
    void DoControl(const TransferModule::ControlCmd& cmd) override
    {
        std::string entry = "cmd " + std::to_string(cmd.code);
        for (const std::wstring& arg : cmd.args) {
            entry += ' ';
            // Each wide character is stored as one char, so ASCII arguments read back unchanged.
            entry.append(arg.begin(), arg.end());
        }
        log->Add(entry);
    }

private:
    std::shared_ptr<EngineLog> log;
};
