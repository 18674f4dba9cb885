// The engine behind the TransferService contract. DoControl only records the commands;
// code 1 starts one job with its own thread, which opens the endpoint, waits for one
// authenticated peer, moves the files and delivers every event. A cancelled job is
// silenced at once (no event after DoControl(5) returns) and joined later.
#include "TransferService.h"

#include "FileStreaming.h"
#include "PartJournal.h"
#include "PeerWait.h"
#include "SafeNames.h"
#include "SecureChannel.h"
#include "SecurityEncryptUtil.h"
#include "TransferErrors.h"
#include "TransferLog.h"
#include "Transport.h"
#include "WireFormat.h"

#include <atomic>
#include <algorithm>
#include <mutex>
#include <sstream>
#include <thread>

namespace TransferModule::SimpleFile {
namespace {

constexpr const wchar_t* kTag = L"TransferService";
// Handshakes that may run at once, and how soon a connection must say its first word.
constexpr uint32_t kMaxHandshakes = 4;
constexpr uint32_t kFirstMessageMs = 3000;

void Log(int level, const std::wstring& message, const wchar_t* function)
{
    TransferLog(level, kTag, message, function);
}

std::wstring Hex(uint32_t value)
{
    std::wstringstream s;
    s << L"0x" << std::hex << value;
    return s.str();
}

bool ParseDecimal(const std::wstring& text, uint64_t maxValue, uint64_t* out)
{
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    if (value == 0 || value > maxValue) return false;
    *out = value;
    return true;
}

struct JobSettings {
    bool socket = true;
    std::wstring address;
    uint16_t port = 0;
    std::wstring pipeName;
    bool sending = false;
    std::vector<OutgoingFile> files;
    std::wstring folder;
    uint32_t blockSize = Wire::kMaxBlock;
    bool closeAfter = true;
    uint32_t setupError = 0;  // reported as ServerFailed when non-zero
    SessionSecrets secrets;
};

class Job : public TransferObserver {
public:
    Job(Callback callback, JobSettings settings) : callback(std::move(callback)), settings(std::move(settings)) {}

    void Start(const std::shared_ptr<Job>& self)
    {
        thread = std::thread([self] {
            try {
                self->Run();
            } catch (...) {
                // Out of memory or a failing thread primitive: report it rather than end the process.
                Log(LogError, L"transfer stopped by an exception", L"Job::Start");
                self->EmitSimple(Error, ERROR_NOT_ENOUGH_MEMORY);
            }
            self->done = true;
        });
    }

    // After this returns no event of this job is delivered. Safe from the job's own callback.
    void SignalCancel() { cancel.Set(); }

    void Silence()
    {
        cancel.Set();
        std::lock_guard<std::recursive_mutex> guard(emitLock);
        silenced = true;
    }

    void Join()
    {
        if (!thread.joinable()) return;
        if (thread.get_id() == std::this_thread::get_id()) {
            // Destroyed from inside our own callback: the thread ends by itself right after.
            thread.detach();
        } else {
            thread.join();
        }
    }

    bool Done() const { return done; }

    void OnProgress(int64_t total, int64_t doneBytes) override
    {
        CallbackParam p;
        p.kind = Progress;
        p.totalBytes = total;
        p.doneBytes = doneBytes;
        Emit(p);
    }

    void OnFileArrived(const std::wstring& path) override
    {
        CallbackParam p;
        p.kind = FileArrived;
        p.filePath = path;
        // 1: written straight under its final name (no cache-typed name to retract).
        p.fileFlag = 1;
        Emit(p);
    }

private:
    void Emit(const CallbackParam& p)
    {
        std::lock_guard<std::recursive_mutex> guard(emitLock);
        if (silenced || !callback) return;
        try {
            callback(p);
        } catch (...) {
            Log(LogError, L"callback threw on event " + std::to_wstring(p.kind), L"Job::Emit");
        }
    }

    void EmitSimple(uint32_t kind, uint32_t errorCode, uint32_t statusValue = 0)
    {
        CallbackParam p;
        p.kind = kind;
        p.errorCode = errorCode;
        p.statusValue = statusValue;
        Emit(p);
    }

    void Fail(uint32_t error, const wchar_t* what)
    {
        if (error == ErrCancelled || cancel.IsSet()) return;
        Log(LogError, std::wstring(what) + L" failed, error " + Hex(error), L"Job::Run");
        EmitSimple(Error, error);
    }

    void Run()
    {
        if (settings.setupError) {
            Log(LogError, L"cannot open the endpoint, error " + Hex(settings.setupError), L"Job::Run");
            EmitSimple(ServerFailed, settings.setupError);
            return;
        }
        std::unique_ptr<Listener> listener;
        const uint32_t openError = settings.socket ? ListenSocket(settings.address, settings.port, cancel, &listener)
                                                   : ListenPipe(settings.pipeName, cancel, &listener);
        if (openError) {
            Log(LogError, L"listen failed, error " + Hex(openError), L"Job::Run");
            EmitSimple(ServerFailed, openError);
            return;
        }
        Log(LogInfo, L"endpoint open, port " + std::to_wstring(listener->Port()), L"Job::Run");
        EmitSimple(ServerStarted, 0, listener->Port());

        const uint8_t direction = settings.sending ? Wire::EngineSends : Wire::EngineReceives;
        const PeerWaitLimits limits{TransferTuning::PeerWaitMs(), TransferTuning::HandshakeMs(),
                                    std::min(TransferTuning::HandshakeMs(), kFirstMessageMs), kMaxHandshakes};
        uint32_t waitError = 0;
        std::unique_ptr<SecureChannel> channel =
            AwaitPeer(*listener, settings.secrets, direction, cancel, limits, &waitError);
        if (!channel) return Fail(waitError, L"waiting for the peer");
        // One peer per transfer: stop listening once it is in.
        listener.reset();
        Log(LogInfo, L"peer authenticated", L"Job::Run");

        const uint32_t result = settings.sending ? SendFileSet(*channel, settings.files, settings.blockSize, *this)
                                                 : ReceiveFileSet(*channel, settings.folder, *this);
        if (result) {
            // Cut at once unless an Abort is on its way out: a peer that never hears of the
            // cancel, or no longer reads, must not be left blocked on this connection.
            if (!TellsPeer(result) || cancel.IsSet()) {
                channel->CloseNow();
            } else {
                channel->Close();
            }
            return Fail(result, settings.sending ? L"send" : L"receive");
        }
        Log(LogInfo, L"transfer finished", L"Job::Run");
        EmitSimple(Finished, 0);
        // The sender has read the last record and may close at once; the receiver lets
        // the sender read Done before the connection goes.
        if (settings.sending) {
            channel->Close();
        } else {
            channel->CloseAfterPeer(TransferTuning::HandshakeMs());
        }
    }

    Callback callback;
    JobSettings settings;
    CancelSignal cancel;
    std::recursive_mutex emitLock;
    bool silenced = false;
    std::atomic<bool> done{false};
    std::thread thread;
};

} // namespace

struct TransferService::Engine {
    Callback callback;
    std::mutex lock;
    std::wstring receiveDir;
    std::vector<std::wstring> sendFiles;
    bool sending = false;
    uint32_t blockSize = Wire::kMaxBlock;
    bool closeAfter = true;
    std::shared_ptr<Job> current;
    std::vector<std::shared_ptr<Job>> retired;

    // Caller holds lock. Joins only jobs whose thread has already ended.
    void ReapRetired()
    {
        for (auto it = retired.begin(); it != retired.end();) {
            if ((*it)->Done()) {
                (*it)->Join();
                it = retired.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Caller holds lock; the returned job must be silenced once the lock is released, so
    // that a callback running on that job's thread can itself call DoControl.
    std::shared_ptr<Job> CancelCurrent()
    {
        std::shared_ptr<Job> job = std::move(current);
        current.reset();
        if (job) {
            job->SignalCancel();
            retired.push_back(job);
        }
        return job;
    }

    std::shared_ptr<Job> Open(const std::vector<std::wstring>& args)
    {
        JobSettings s;
        if (args.empty()) {
            s.setupError = ErrBadCommand;
        } else if (args[0] == L"SOCKET") {
            uint64_t port = 0;
            if (args.size() < 3 || args[1].empty() || !ParseDecimal(args[2], 65535, &port)) {
                s.setupError = ErrBadCommand;
            } else {
                s.address = args[1];
                s.port = TransferTuning::ListenPort(static_cast<uint16_t>(port));
            }
        } else if (args[0] == L"LINKBUS") {
            s.socket = false;
            if (args.size() < 3 || args[1].empty() || args[2].empty()) {
                s.setupError = ErrBadCommand;
            } else {
                s.pipeName = LinkBusPipeName(args[1], args[2]);
            }
        } else {
            s.setupError = ErrBadCommand;
        }
        s.sending = sending;
        if (sending) {
            for (const std::wstring& path : sendFiles) s.files.push_back({path, LeafOf(path)});
            if (s.files.empty() && !s.setupError) s.setupError = ErrBadCommand;
        } else {
            s.folder = receiveDir;
            if (s.folder.empty() && !s.setupError) s.setupError = ErrBadCommand;
        }
        s.blockSize = blockSize;
        s.closeAfter = closeAfter;
        SecurityEncryptUtil* security = SecurityEncryptUtil::GetInstance();
        s.secrets.key = security->GetSessionKey();
        s.secrets.pcVector = security->GetLocalRandomVector();
        s.secrets.peerVector = security->GetRemoteRandomVector();
        if (s.secrets.key.empty() && !s.setupError) s.setupError = ErrNoSessionKey;
        // Each vector goes into the handshake with a 16-bit length: a longer one is refused
        // rather than cut, so both sides always hash the same bytes.
        if ((s.secrets.pcVector.size() > 0xFFFF || s.secrets.peerVector.size() > 0xFFFF) && !s.setupError) {
            s.setupError = ErrBadCommand;
        }
        // The files belong to this transfer; the next one names its own.
        sendFiles.clear();

        std::shared_ptr<Job> previous = CancelCurrent();
        ReapRetired();
        current = std::make_shared<Job>(callback, std::move(s));
        current->Start(current);
        return previous;
    }
};

TransferService::TransferService() = default;

TransferService::TransferService(Callback callback, bool /*flag*/) : engine(std::make_unique<Engine>())
{
    engine->callback = std::move(callback);
    // Temporaries of a receive that a killed host could not delete.
    const size_t removed = SweepAbandonedParts(PartJournalFolder());
    if (removed) Log(LogInfo, L"removed " + std::to_wstring(removed) + L" abandoned temporary files", L"TransferService");
}

TransferService::~TransferService()
{
    if (!engine) return;
    std::vector<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard<std::mutex> guard(engine->lock);
        (void)engine->CancelCurrent();
        jobs.swap(engine->retired);
    }
    for (auto& job : jobs) {
        job->Silence();
        job->Join();
    }
}

void TransferService::DoControl(const ControlCmd& cmd)
{
    if (!engine) return;
    std::shared_ptr<Job> stopped;
    try {
        std::unique_lock<std::mutex> guard(engine->lock);
        switch (cmd.code) {
        case CmdOpen:
            stopped = engine->Open(cmd.args);
            break;
        case CmdReceiveDir:
            if (cmd.args.empty() || cmd.args[0].empty()) {
                Log(LogError, L"receive folder missing", L"TransferService::DoControl");
                break;
            }
            engine->receiveDir = cmd.args[0];
            engine->sending = false;
            break;
        case CmdSendFiles:
            engine->sendFiles = cmd.args;
            engine->sending = true;
            break;
        case CmdCancel:
            Log(LogInfo, L"cancel", L"TransferService::DoControl");
            stopped = engine->CancelCurrent();
            engine->ReapRetired();
            break;
        case CmdBlockSize: {
            uint64_t size = 0;
            if (!cmd.args.empty() && ParseDecimal(cmd.args[0], Wire::kMaxBlock, &size)) {
                engine->blockSize = static_cast<uint32_t>(size);
            } else {
                Log(LogError, L"block size refused", L"TransferService::DoControl");
            }
            break;
        }
        case CmdCloseMode:
            if (!cmd.args.empty() && (cmd.args[0] == L"close" || cmd.args[0] == L"no_close")) {
                engine->closeAfter = cmd.args[0] == L"close";
            } else {
                Log(LogError, L"close mode refused", L"TransferService::DoControl");
            }
            break;
        default:
            Log(LogError, L"unknown command " + std::to_wstring(cmd.code), L"TransferService::DoControl");
            break;
        }
    } catch (...) {
        Log(LogError, L"command " + std::to_wstring(cmd.code) + L" failed", L"TransferService::DoControl");
    }
    if (stopped) stopped->Silence();
}

} // namespace TransferModule::SimpleFile
