// Initialisation of the utility library and the driver service.
//
// The first successful call settles the operating-system kind and binds the
// drivers; later calls return at once. A call with bad arguments binds no
// driver but still makes the table copies and reads the working directory,
// so a later call does the rest.
#include <string>

#include "devenum/devenum.h"
#include "helpers/helper_libs.h"
#include "hw/binding.h"
#include "hw/pending_services.h"
#include "hw/smbios_lookup.h"
#include "internal.h"
#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "text.h"
#include "zvx_scsi.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kInterfaceVersion = 2;
constexpr uint32_t kKernelDriver = 1;
constexpr uint32_t kDemandStart = 3;

void debug_line(const std::string& text) { plat::debug_output((text + "\n").c_str()); }

// A seek that found no table (no driver yet, or bad arguments) is tried
// again, so a later initialisation still gets the copies.
void copy_firmware_tables() {
    if (!zvx::hw::smbios_table_held()) {
        UninitializeSMBiosInfo();
        InitializeSMBiosInfo();
    }
    InitializeSITInfo();
}

}  // namespace

extern "C" {

int32_t InitializeZvxUtilityDLL(uint32_t version, uint32_t reserved) {
    zvx::create_profile_lock();
    zvx::create_log_object();
    if (zvx::hw::os_kind() != zvx::hw::kKindUnknown) return 0;
    zvx::devenum::fill_device_keys();

    int32_t result = 0;
    if ((version & 0xFF) > kInterfaceVersion) {
        result = 1;
    } else if ((reserved & 0xFF) != 0) {
        result = 2;
    } else {
        const int32_t kind = GetWindowsVersion();
        if (kind == zvx::hw::kKind9x) {
            zvx::hw::set_os_kind(kind);
            result = zvx::hw::bind_9x();
        } else if (kind == zvx::hw::kKindNt) {
            zvx::hw::set_os_kind(kind);
            ExtractUserLevelsFromINIfileEx();
            result = zvx::hw::bind_nt() ? 0 : 5;
        } else {
            zvx::hw::set_os_kind(zvx::hw::kKindUnknown);
            result = 3;
        }
        zvx::hw::open_front_panel();
    }

    zvx::hw::open_health_driver();
    copy_firmware_tables();
    zvx::hw::bind_charting_library();
    zvx::load_working_directory();
    if (IsZVXItemSetToYes("Diagnostics", "DumpAllEvStrings") && zvx::hw::health_driver() != plat::kInvalidHandle)
        zvx::hw::dump_health_environment_strings();
    return result;
}

void UninitializeZvxUtilityDLL(void) {
    zvx::close_profile_lock();
    zvx::hw::release_all();
    zvx::hw::release_charting_library();
    zvx::helpers::release_manufacturing_library();
    UninitializeSMBiosInfo();
    UninitializeSITInfo();
    zvx::destroy_log_object();
    zvx::hw::set_os_kind(zvx::hw::kKindUnknown);
}

void PrepareDriver(const char* service_name, const char* display_name, const char* device_name) {
    if (!service_name || !service_name[0] || !display_name || !device_name) {
        debug_line("PrepareDriver: missing service, display or device name");
        return;
    }
    bool created = false;
    std::string target;
    uint32_t link_error = plat::kErrSuccess;
    if (IsAdministrator() && (link_error = plat::query_dos_device(device_name, &target)) != plat::kErrSuccess) {
        debug_line(zvx::format("QueryDosDevice(%s) failed: %d", device_name, static_cast<int>(link_error)));
        plat::ServiceConfig cfg;
        cfg.name = service_name;
        cfg.display_name = display_name;
        cfg.image_path = std::string("system32\\drivers\\") + service_name + ".sys";
        cfg.type = kKernelDriver;
        cfg.start_type = kDemandStart;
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
