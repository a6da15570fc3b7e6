/*
 * Runs Run() on a platform thread that can be stopped and created anew. After Create, IsRunning
 * stays false until Resume succeeds. TerminateAndWait, which the destructor also calls, waits
 * without a time limit for the thread to exit.
 */
#include <chrono>
#include <thread>

#include "dl_library.h"
#include "dl_thread.h"
#include "platform/windows.h"

TThread::~TThread() {
    TerminateAndWait();
    if (handle_) plat::close_handle(handle_);
}

plat::Handle TThread::Create() {
    if (IsRunning()) return 0;
    if (handle_) plat::close_handle(handle_);
    handle_ = 0;
    started_ = false;
    // A flag left set for the previous thread would otherwise still stand for the new one.
    terminate_.store(false);
    handle_ = plat::create_thread(
        [this]() -> uint32_t {
            try {
                return Run();
            } catch (...) {
                ShowExceptionBox();
            }
        },
        true);
    return handle_;
}

bool TThread::Resume() {
    if (!handle_ || started_) return false;
    // A failed resume leaves started_ false, so Resume can be called again.
    if (plat::resume_thread(handle_) == 0xFFFFFFFFu) return false;
    started_ = true;
    return true;
}

bool TThread::IsRunning() const {
    uint32_t code = 0;
    return handle_ && started_ && plat::thread_exit_code(handle_, &code) && code == plat::kStillActive;
}

void TThread::TerminateAndWait() {
    if (!IsRunning()) return;
    Terminate();
    // Polled in real time: the platform clock may be a test's manual one,
    // which only the test thread itself moves.
    while (IsRunning()) {
        plat::pump_messages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
