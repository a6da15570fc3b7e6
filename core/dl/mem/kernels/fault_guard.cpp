#include "fault_guard.h"

#include <signal.h>

#include <mutex>

#include "kernel_context.h"

namespace memk {
namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE};
constexpr int kSignalCount = sizeof kGuardedSignals / sizeof kGuardedSignals[0];

// Constant-initialised, and written by EnterFaultGuard before any guarded
// access, so the handler never makes the thread's first use of it.
thread_local FaultGuardFrame* t_frame = nullptr;

std::mutex g_install_lock;
int g_active_guards = 0;
struct sigaction g_previous[kSignalCount];

int SignalSlot(int signal) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kGuardedSignals[i] == signal) return i;
    return -1;
}

void OnFault(int signal, siginfo_t* info, void* context) {
    FaultGuardFrame* frame = t_frame;
    if (frame) {
        t_frame = frame->outer;
        frame->signal = signal;
        siglongjmp(frame->env, 1);
    }
    // Not ours: hand the fault to whoever had it before.
    int slot = SignalSlot(signal);
    const struct sigaction& previous = g_previous[slot];
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // Default action: the faulting instruction runs again and ends the process.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

void InstallHandlers() {
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kGuardedSignals[i], &action, &g_previous[i]);
}

void RestoreHandlers() {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kGuardedSignals[i], &g_previous[i], nullptr);
}

}  // namespace

void EnterFaultGuard(FaultGuardFrame* frame) {
    {
        std::lock_guard<std::mutex> lock(g_install_lock);
        if (g_active_guards++ == 0) InstallHandlers();
    }
    frame->outer = t_frame;
    t_frame = frame;
}

void LeaveFaultGuard(FaultGuardFrame* frame) {
    // After a fault the handler has unlinked the frame already (null here).
    if (frame && t_frame == frame) t_frame = frame->outer;
    std::lock_guard<std::mutex> lock(g_install_lock);
    if (--g_active_guards == 0) RestoreHandlers();
}

uint32_t FaultSignalToException(int signal) {
    return signal == SIGFPE ? kExceptionIntegerDivide : kExceptionAccessViolation;
}

}  // namespace memk
