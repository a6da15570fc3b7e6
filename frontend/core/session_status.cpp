/*
 * Collects what happened during the session and turns it into the process exit status. Start-up
 * and the run note refusals, requests and results in one process-wide record, while the signal
 * handler stores its signal in a separate atomic. SessionExitStatus weighs both at the end, so the
 * notes must be made before it is called.
 */
#include "session_status.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "run_host.h"
#include "zvx_util.h"

namespace fe {
namespace {

struct Outcome {
    bool couldNotRun = false;
    bool runRequested = false;
    bool runEnded = false;
    // Read only once runEnded is set, so this initial 1 never makes a session without a run count
    // as passed.
    int32_t lastResult = 1;
    bool lastTested = false;
    int32_t lastAborted = 0;
};

Outcome& outcome() {
    static Outcome o;
    return o;
}

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

void on_cancel_signal(int signal) {
    // The first signal replaces the 0 and is left for the run loop. A second one finds a value
    // there, the exchange fails, and the process ends at once without cleanup.
    int none = 0;
    // Only async-signal-safe calls here: the run loop sees the flag.
    if (!g_signal.compare_exchange_strong(none, signal)) _exit(kStatusCancelled);
}

}  // namespace

void CouldNotRun(const std::string& reason) {
    outcome().couldNotRun = true;
    std::fprintf(stderr, "vsldiag: %s\n", reason.c_str());
    std::fflush(stderr);
    LogMessageEx(reason.c_str(), "VSLDIAG.EXE", -1);
    if (RunHost* host = CurrentRunHost()) host->ShowFatalError(reason);
}

// Unlike CouldNotRun, this writes no log entry and opens no box on the host.
void CouldNotStart(const std::string& reason) {
    outcome().couldNotRun = true;
    std::fprintf(stderr, "vsldiag: %s\n", reason.c_str());
    std::fflush(stderr);
}

void Warning(const std::string& text) {
    std::fprintf(stderr, "vsldiag: warning: %s\n", text.c_str());
    std::fflush(stderr);
    LogMessageEx(text.c_str(), "VSLDIAG.EXE", -1);
}

void NoteRunRequested() { outcome().runRequested = true; }

void NoteRunEnded(int32_t runResult, bool tested, int32_t aborted) {
    Outcome& o = outcome();
    o.runEnded = true;
    o.lastResult = runResult;
    o.lastTested = tested;
    o.lastAborted = aborted;
}

int SessionExitStatus(int32_t /*quitCode*/) {
    // The order ranks the causes: a refusal outweighs a signal, and a signal outweighs a finished
    // run. A tested run with result 1 and two aborted tests is cancelled; with none aborted it has
    // passed.
    const Outcome& o = outcome();
    if (o.couldNotRun) return kStatusCouldNotRun;
    if (g_signal.load() != 0) return kStatusCancelled;
    if (o.runEnded) {
        if (o.lastResult == -1 || !o.lastTested) return kStatusCancelled;
        if (o.lastResult == 1 && o.lastAborted > 0) return kStatusCancelled;
        return o.lastResult == 1 ? kStatusPassed : kStatusFailed;
    }
    // Asked for a run and none ended (refused before it began, or the
    // session ended for a power cycle): nothing was tested to the end.
    return o.runRequested ? kStatusCancelled : kStatusPassed;
}

void ResetSessionStatus() {
    outcome() = Outcome{};
    g_signal = 0;
}

void InstallCancelSignals() {
    struct sigaction action {};
    action.sa_handler = on_cancel_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int CancelSignal() { return g_signal.load(); }

void SetCancelSignal(int signal) { g_signal = signal; }

}  // namespace fe
