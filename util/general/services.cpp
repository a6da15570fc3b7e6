// Service queries, starting programs and clearing the server event log.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hw/devices.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/services.h"
#include "zvx_util.h"

namespace {

// What GetServiceStatus returns for a null name or a failed query, in place of a state.
constexpr uint32_t kServiceUnknown = 0x40000000;
constexpr uint32_t kEventLogControl = 0x721DC;
constexpr uint32_t kClearLogCommand = 0xE803;
constexpr size_t kEventLogBlockSize = 32;

// The format must contain exactly one %d, as the error is the only argument. Lines are cut at 79
// characters.
void debug_line(const char* format, uint32_t error) {
    char line[80];
    snprintf(line, sizeof line, format, static_cast<int>(error));
    plat::debug_output(line);
}

}  // namespace

extern "C" {

uint32_t GetServiceStatus(const char* service_name) {
    uint32_t state = 0;
    if (!service_name || plat::service_query(service_name, &state) != plat::kErrSuccess) return kServiceUnknown;
    return state;
}

// Unlike GetServiceStatus, this reports a stopped service as a failure too: -1 stands for a null
// name, a failed query or a stopped service, and the debug line tells which.
int32_t GetDriverStatus(const char* service_name) {
    uint32_t state = 0;
    uint32_t rc = service_name ? plat::service_query(service_name, &state) : plat::kErrInvalidParameter;
    if (rc != plat::kErrSuccess) {
        debug_line("OpenService error: %d\n", rc);
        return -1;
    }
    // An interrogate control reaches only a service that runs or is changing
    // state; a stopped one refuses it.
    if (state == plat::kServiceStopped) {
        debug_line("ControlService error: %d\n", plat::kErrServiceNotActive);
        return -1;
    }
    return static_cast<int32_t>(state);
}

// The return value says only whether the program could be run; its own result goes to exit_code,
// which is left untouched on failure.
int32_t Zvx_RunProgram(const char* command_line, uint32_t* exit_code) {
    if (!command_line) return 0;
    std::vector<std::string> argv = plat::split_command_line(command_line);
    if (argv.empty()) return 0;
    uint32_t code = 0;
    if (!plat::run_program(argv, &code)) return 0;
    if (exit_code) *exit_code = code;
    return 1;
}

void KLGClear(void) {
    plat::debug_output("About to clear the KLG.\n");
    plat::Handle driver = zvx::open_device("\\\\.\\VslHlth");
    if (driver == plat::kInvalidHandle) {
        plat::message_box(0, "Unable to open health driver.", "ERROR", plat::kMbOk | plat::kMbIconError);
        return;
    }
    uint8_t request[kEventLogBlockSize] = {};
    uint8_t reply[kEventLogBlockSize] = {};
    const uint32_t command = kClearLogCommand;
    // Puts 03 E8 00 00 at the start of the request; the other 28 bytes stay zero.
    std::memcpy(request, &command, sizeof command);  // little-endian at offset 0
    uint32_t returned = 0;
    // A refused request is reported but does not return early, so the driver handle is closed
    // either way.
    if (!zvx::device_control(driver, kEventLogControl, request, sizeof request, reply, sizeof reply, &returned))
        plat::message_box(0, "Unable to clear KLG log.", "ERROR", plat::kMbOk);
    zvx::close_device(driver);
}

}  // extern "C"
