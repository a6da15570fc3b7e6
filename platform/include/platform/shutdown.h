// Shut-down, restart and power-off requests (ExitWindowsEx).
//
// Every request is recorded, and a debugger-output line reports it. The
// machine is really shut down, restarted or powered off only when the active
// machine is the host and the user's setting $VSLDIAG_ALLOW_SHUTDOWN is "1";
// otherwise the request ends at the record. Either way the session-end
// handler runs next, as the end of a session ends the programs in it.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace plat {

enum : uint32_t {
    kExitLogoff = 0x0,
    kExitShutdown = 0x1,
    kExitReboot = 0x2,
    kExitForce = 0x4,
    kExitPowerOff = 0x8,
};

struct ShutdownRecord {
    uint32_t flags = 0;
    bool privilege_enabled = false;  // the shut-down privilege was enabled first
    bool carried_out = false;        // the host was asked to do it
};

// Enables the shut-down privilege for the process (root stands for it):
// true when the process holds it.
bool enable_shutdown_privilege();
// ExitWindowsEx: records the request and returns true once it is accepted.
bool exit_windows(uint32_t flags);

// The requests of this process, oldest first (tests read them).
std::vector<ShutdownRecord> shutdown_requests();
void clear_shutdown_requests();
// What runs after a request is accepted (the front end ends its loop); none
// by default.
void set_session_end_handler(std::function<void(uint32_t flags)> handler);

}  // namespace plat
