#include "platform/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/clock.h"
#include "platform/system.h"

namespace plat {

namespace {

struct DebugState {
    std::mutex mu;
    std::function<void(const std::string&)> capture;
    std::atomic<bool> captured{false};  // capture is set; read without the lock
    MessageBoxHook box_hook;
    // The destination file stays open while its name does not change: one
    // write a line, not an open and close (long runs write many thousands).
    std::string file;
    int fd = -1;
};

DebugState& state() {
    static DebugState* s = new DebugState;  // used from threads that outlive main
    return *s;
}

bool write_all(int fd, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool debug_output_heard() {
    const char* dest = std::getenv("VSLDIAG_DEBUG_OUTPUT");
    return (dest && *dest) || state().captured.load(std::memory_order_relaxed);
}

void debug_output(const char* text) {
    if (!debug_output_heard()) return;
    std::string line = text ? text : "";
    DebugState& s = state();
    std::function<void(const std::string&)> capture;
    {
        std::lock_guard lock(s.mu);
        capture = s.capture;
    }
    if (capture) capture(line);  // outside the lock: a sink may write debug output itself

    // Read on every call, so that a destination set while running is honoured.
    std::string dest = env("VSLDIAG_DEBUG_OUTPUT");
    if (dest.empty()) return;
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    std::lock_guard lock(s.mu);  // lines of several threads stay whole
    if (dest == "stderr") {
        write_all(STDERR_FILENO, line);
        return;
    }
    if (s.fd < 0 || s.file != dest) {
        if (s.fd >= 0) ::close(s.fd);
        s.fd = ::open(dest.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        s.file = s.fd >= 0 ? dest : std::string();
        if (s.fd < 0) return;  // the debugger output has nobody to tell
    }
    write_all(s.fd, line);
}

void set_debug_capture(std::function<void(const std::string&)> sink) {
    DebugState& s = state();
    std::lock_guard lock(s.mu);
    s.capture = std::move(sink);
    s.captured = static_cast<bool>(s.capture);
}

void set_message_box_hook(MessageBoxHook hook) {
    DebugState& s = state();
    std::lock_guard lock(s.mu);
    s.box_hook = std::move(hook);
}

int message_box(uint32_t owner, const char* text, const char* caption, uint32_t flags) {
    std::string body = text ? text : "";
    std::string title = caption ? caption : "";
    MessageBoxHook hook;
    {
        DebugState& s = state();
        std::lock_guard lock(s.mu);
        hook = s.box_hook;
    }
    if (hook) return hook(owner, body, title, flags);
    debug_output(("MessageBox [" + title + "] " + body).c_str());
    return default_answer(flags);
}

int default_answer(uint32_t flags) {
    // A default button beyond the box's last one falls back to the first.
    const uint32_t def = (flags >> 8) & 0xF;
    auto pick = [def](std::initializer_list<int> buttons) {
        return def < buttons.size() ? buttons.begin()[def] : *buttons.begin();
    };
    switch (flags & 0xF) {
    case kMbOkCancel: return pick({kIdOk, kIdCancel});
    case kMbAbortRetryIgnore: return pick({kIdAbort, kIdRetry, kIdIgnore});
    case kMbYesNoCancel: return pick({kIdYes, kIdNo, kIdCancel});
    case kMbYesNo: return pick({kIdYes, kIdNo});
    case kMbRetryCancel: return pick({kIdRetry, kIdCancel});
    default: return kIdOk;
    }
}

void beep(uint32_t frequency_hz, uint32_t duration_ms) {
    char line[64];
    std::snprintf(line, sizeof line, "Beep %u Hz, %u ms\n", frequency_hz, duration_ms);
    debug_output(line);
    sleep_ms(duration_ms);
}

}  // namespace plat
