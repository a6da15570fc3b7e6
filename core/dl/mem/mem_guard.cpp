/*
 * Turns a hardware fault inside a piece of work into a return code. RunGuarded publishes its jump
 * buffer in a thread-local pointer, and on_fault jumps back through it, so a fault finds only the
 * guard of its own thread. Guards nest, because each puts the outer pointer back.
 */
#include "mem_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <cstring>
#include <mutex>

namespace {

thread_local sigjmp_buf* t_guard = nullptr;
struct sigaction g_previous[3];
constexpr int kSignals[3] = {SIGSEGV, SIGBUS, SIGFPE};

void on_fault(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* guard = t_guard) {
        // Cleared before the jump, so a further fault does not reuse this buffer.
        t_guard = nullptr;
        siglongjmp(*guard, signal == SIGFPE ? 2 : 1);
    }
    // Not ours: hand it to whoever handled it before, or die as by default.
    for (int i = 0; i < 3; ++i) {
        if (kSignals[i] != signal) continue;
        const struct sigaction& old = g_previous[i];
        // The flag tells which of the two handler members the earlier owner filled in.
        if (old.sa_flags & SA_SIGINFO) {
            if (old.sa_sigaction) return old.sa_sigaction(signal, info, context);
        } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
            return old.sa_handler(signal);
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void install() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

}  // namespace

uint32_t RunGuarded(const std::function<void()>& work) {
    static std::once_flag once;
    // A second install would record on_fault as its own predecessor.
    std::call_once(once, install);
    sigjmp_buf buffer;
    sigjmp_buf* const outer = t_guard;
    // Answers 0 at first, then 1 or 2 when on_fault jumps back. The saved signal mask is restored
    // with the jump.
    const int fault = sigsetjmp(buffer, 1);
    if (fault == 0) {
        t_guard = &buffer;
        work();
        t_guard = outer;
        return 0;
    }
    t_guard = outer;
    return fault == 2 ? kExceptionIntegerDivideByZero : kExceptionAccessViolation;
}
