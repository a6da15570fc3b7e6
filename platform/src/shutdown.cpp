/*
 * Records requests to end the session or shut down, and runs the host's command only where both
 * the machine object and an environment variable allow it. A request copies the privilege flag and
 * handler under the mutex, runs the command and writes a debug line unlocked, stores its record
 * and calls the handler last.
 */
#include "platform/shutdown.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/debug.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/system.h"

namespace plat {
namespace {

struct ShutdownState {
    std::mutex mutex;
    std::vector<ShutdownRecord> records;
    bool privilege = false;
    std::function<void(uint32_t)> handler;
};

ShutdownState& state() {
    static ShutdownState* s = new ShutdownState;
    return *s;
}

bool allowed_on_this_machine() { return machine().may_shut_down() && env("VSLDIAG_ALLOW_SHUTDOWN") == "1"; }

// The host's own command for the request; empty for a log-off, which ends
// only this program's session.
std::vector<std::string> host_command(uint32_t flags) {
    // The first match wins, so power-off together with reboot powers the host off.
    if (flags & kExitPowerOff) return {"/usr/bin/systemctl", "poweroff"};
    if (flags & kExitReboot) return {"/usr/bin/systemctl", "reboot"};
    if (flags & kExitShutdown) return {"/usr/bin/systemctl", "poweroff"};
    return {};
}

}  // namespace

bool enable_shutdown_privilege() {
    ShutdownState& s = state();
    std::lock_guard lock(s.mutex);
    s.privilege = true;  // the recorded request stands in for the real one
    return true;
}

bool exit_windows(uint32_t flags) {
    ShutdownState& s = state();
    ShutdownRecord record;
    record.flags = flags;
    // The handler is copied and called after the lock is released, so it may call back into these
    // functions without deadlock.
    std::function<void(uint32_t)> handler;
    {
        std::lock_guard lock(s.mutex);
        record.privilege_enabled = s.privilege;
        handler = s.handler;
    }
    const std::vector<std::string> command = host_command(flags);
    if (allowed_on_this_machine() && !command.empty()) {
        uint32_t code = 0;
        // A failed launch or a nonzero exit code leaves this false; the request is recorded and
        // reported as successful either way.
        record.carried_out = run_program(command, &code) && code == 0;
    }
    char line[128];
    std::snprintf(line, sizeof line, "ExitWindowsEx(0x%X): request recorded%s\n", flags,
                  record.carried_out ? " and passed to the host" : "");
    debug_output(line);
    {
        std::lock_guard lock(s.mutex);
        s.records.push_back(record);
    }
    if (handler) handler(flags);
    return true;
}

std::vector<ShutdownRecord> shutdown_requests() {
    ShutdownState& s = state();
    std::lock_guard lock(s.mutex);
    return s.records;
}

void clear_shutdown_requests() {
    ShutdownState& s = state();
    std::lock_guard lock(s.mutex);
    // Clears the records and the privilege flag but keeps the session-end handler.
    s.records.clear();
    s.privilege = false;
}

void set_session_end_handler(std::function<void(uint32_t flags)> handler) {
    ShutdownState& s = state();
    std::lock_guard lock(s.mutex);
    s.handler = std::move(handler);
}

}  // namespace plat
