// Initialisation of the utility library and the driver service.
//
// The hardware access driver, the 9x driver and helper library, the front
// panel, the health driver, the SMBIOS and SIT copies and the charting library
// are bound by the hardware layer; here the process-wide services come up and
// the operating-system kind is settled, so later calls return at once.
#include <atomic>
#include <string>

#include "internal.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "platform/system.h"
#include "text.h"
#include "zvx_util.h"

namespace {

constexpr int32_t kKindUnknown = -1;
constexpr int32_t kKind9x = 1;
constexpr int32_t kKindNt = 2;
constexpr uint32_t kInterfaceVersion = 2;

std::atomic<int32_t> g_os_kind{kKindUnknown};

// There is no device namespace to ask yet, so the driver's device never has a
// link and an administrator always (re)creates the service.
bool has_device_link(const char* /*device_name*/, uint32_t* error) {
    *error = plat::kErrFileNotFound;
    return false;
}

void debug_line(const std::string& text) { plat::debug_output((text + "\n").c_str()); }

}  // namespace

extern "C" {

int32_t InitializeZvxUtilityDLL(uint32_t version, uint32_t reserved) {
    zvx::create_profile_lock();
    zvx::create_log_object();
    if (g_os_kind.load() != kKindUnknown) return 0;

    int32_t result = 0;
    if ((version & 0xFF) > kInterfaceVersion) {
        result = 1;
    } else if ((reserved & 0xFF) != 0) {
        result = 2;
    } else {
        int32_t kind = GetWindowsVersion();
        if (kind == kKindNt) {
            g_os_kind = kind;
            ExtractUserLevelsFromINIfileEx();
        } else if (kind == kKind9x) {
            g_os_kind = kind;
        } else {
            result = 3;
        }
    }
    zvx::load_working_directory();
    return result;
}

void UninitializeZvxUtilityDLL(void) {
    zvx::close_profile_lock();
    zvx::destroy_log_object();
    g_os_kind = kKindUnknown;
}

void PrepareDriver(const char* service_name, const char* display_name, const char* device_name) {
    if (!service_name || !service_name[0] || !display_name || !device_name) {
        debug_line("PrepareDriver: missing service, display or device name");
        return;
    }
    bool created = false;
    uint32_t link_error = 0;
    if (plat::is_administrator() && !has_device_link(device_name, &link_error)) {
        debug_line(zvx::format("QueryDosDevice(%s) failed: %d", device_name, static_cast<int>(link_error)));
        plat::ServiceConfig cfg;
        cfg.name = service_name;
        cfg.display_name = display_name;
        cfg.image_path = std::string("system32\\drivers\\") + service_name + ".sys";
        cfg.type = 1;
        cfg.start_type = 3;
        uint32_t err = plat::service_create(cfg);
        if (err == plat::kErrSuccess) created = true;
        else debug_line(zvx::format("CreateService error %d", static_cast<int>(err)));
    }
    if (!created) {
        uint32_t state = 0;
        uint32_t err = plat::service_query(service_name, &state);
        if (err != plat::kErrSuccess) {
            debug_line(zvx::format("OpenService error %d", static_cast<int>(err)));
            return;
        }
    }
    uint32_t err = plat::service_start(service_name);
    if (err != plat::kErrSuccess && err != plat::kErrServiceAlreadyRunning)
        debug_line(zvx::format("StartService error %d", static_cast<int>(err)));
}

}  // extern "C"
