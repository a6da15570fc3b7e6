// A per-thread guard that turns an access violation (SIGSEGV, SIGBUS) or an
// integer division by zero (SIGFPE) inside a guarded call into an exception
// code instead of ending the process.
//
// The process's handlers are installed while at least one guard is active on
// any thread and the previous ones restored after the last; a fault outside
// every guard goes on to the previous handler. The guarded call is left by
// siglongjmp, so it must hold no object with a non-trivial destructor and
// must not throw.
#pragma once
#include <csetjmp>
#include <cstdint>

namespace memk {

struct FaultGuardFrame {
    sigjmp_buf env;
    volatile int signal = 0;
    FaultGuardFrame* outer = nullptr;
};

// Link and unlink the frame of the calling thread (used by RunFaultGuarded).
void EnterFaultGuard(FaultGuardFrame* frame);
void LeaveFaultGuard(FaultGuardFrame* frame);
// kExceptionAccessViolation or kExceptionIntegerDivide for a caught signal.
uint32_t FaultSignalToException(int signal);

// Runs body(); 0 when it returned, else the exception code that left it.
template <class Body>
uint32_t RunFaultGuarded(Body& body) {
    FaultGuardFrame frame;
    if (sigsetjmp(frame.env, 1) == 0) {
        EnterFaultGuard(&frame);
        body();
        LeaveFaultGuard(&frame);
        return 0;
    }
    // The handler unlinked the frame before jumping back here.
    LeaveFaultGuard(nullptr);
    return FaultSignalToException(frame.signal);
}

}  // namespace memk
