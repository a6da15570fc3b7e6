// The thread object a test is built on: made without running, given a fresh
// platform thread for every launch (created suspended, started once), with a
// termination-requested flag and the thread's handle and priority.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

inline constexpr int32_t kThreadPriorityNormal = 0;

class TThread {
public:
    TThread() = default;
    // Waits for a thread still running (asking it to stop first), then closes
    // the handle. Derived objects end their thread before their own parts go
    // (DiagnosticTest does), so this is the last guard only.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Sets the termination-requested flag.
    void Terminate() { terminate_.store(true); }
    bool ShouldTerminate() const { return terminate_.load(); }

    // A new suspended thread that will call Run; closes the handle of the
    // previous one, which must have ended. 0 when one is still running or
    // the thread could not be made.
    plat::Handle Create();
    // Starts the thread made by Create; false when there is none to start.
    bool Resume();

    plat::Handle GetHandle() const { return handle_; }
    int32_t GetPriority() const { return handle_ ? kThreadPriorityNormal : 0; }
    bool IsRunning() const;
    // Asks the thread to stop and waits until it has ended; handles the
    // calling thread's window messages meanwhile, since a test may be waiting
    // for the front end.
    void TerminateAndWait();

protected:
    // The thread's body; its result is the exit code.
    virtual uint32_t Run() = 0;

private:
    std::atomic<bool> terminate_{false};
    plat::Handle handle_ = 0;
    bool started_ = false;
};
