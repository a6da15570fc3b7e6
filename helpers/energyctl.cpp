// EnergyCtl: the display and disk time-outs of the current power policy and
// the lid-close action of the active scheme. A read failure of the policy
// is returned at once and nothing is written.
#include <cstdint>

#include "energyctl.h"
#include "platform/errors.h"
#include "platform/registry.h"

#define ENERGY_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) int32_t lSpindownTimeout = 0;
__attribute__((visibility("default"))) int32_t lVideoTimeout = 0;
}

class __attribute__((visibility("default"))) CEnergyCtl {
public:
    CEnergyCtl();
    CEnergyCtl& operator=(const CEnergyCtl&);
};
CEnergyCtl::CEnergyCtl() = default;
CEnergyCtl& CEnergyCtl::operator=(const CEnergyCtl&) = default;

namespace {

// The policy's fields with the defaults of a fresh scheme.
struct Policy {
    uint32_t videoTimeout = 1200, spindownTimeout = 3600;
    uint32_t lidCloseAc = 1, lidCloseDc = 1;
};

constexpr const char* kNames[] = {"VideoTimeout", "SpindownTimeout", "LidCloseAc", "LidCloseDc"};

uint32_t* field(Policy& p, int i) {
    uint32_t* fields[] = {&p.videoTimeout, &p.spindownTimeout, &p.lidCloseAc, &p.lidCloseDc};
    return fields[i];
}

uint32_t read_policy(Policy* p) {
    plat::HKey k = 0;
    uint32_t status = plat::reg_create_key(plat::kHkeyCurrentUser, kEnergyCtlKey, &k);
    if (status != 0) return status;
    for (int i = 0; i < 4; ++i) {
        uint32_t value = 0, type = 0, size = sizeof value;
        if (plat::reg_query_value(k, kNames[i], &type, reinterpret_cast<uint8_t*>(&value), &size) == 0 &&
            type == plat::kRegDword && size == sizeof value)
            *field(*p, i) = value;
    }
    plat::reg_close_key(k);
    return 0;
}

uint32_t write_policy(Policy& p) {
    plat::HKey k = 0;
    uint32_t status = plat::reg_create_key(plat::kHkeyCurrentUser, kEnergyCtlKey, &k);
    if (status != 0) return status;
    for (int i = 0; i < 4 && status == 0; ++i)
        status = plat::reg_set_value(k, kNames[i], plat::kRegDword, field(p, i), sizeof(uint32_t));
    plat::reg_close_key(k);
    return status;
}

uint32_t clamp(uint32_t seconds) { return seconds == 1 ? 2 : seconds; }

bool g_spindownSaved = false;

}  // namespace

ENERGY_EXPORT uint32_t SetVideoTimeout(uint32_t seconds) {
    Policy p;
    if (const uint32_t status = read_policy(&p)) return status;
    p.videoTimeout = clamp(seconds);
    return write_policy(p);
}

ENERGY_EXPORT uint32_t GetVideoTimeout(int32_t* seconds) {
    Policy p;
    if (const uint32_t status = read_policy(&p)) return status;
    if (seconds) *seconds = static_cast<int32_t>(p.videoTimeout);
    return 0;
}

ENERGY_EXPORT uint32_t SetSpindownTimeout(uint32_t seconds) {
    Policy p;
    if (const uint32_t status = read_policy(&p)) return status;
    lSpindownTimeout = static_cast<int32_t>(p.spindownTimeout);
    g_spindownSaved = true;
    p.spindownTimeout = clamp(seconds);
    return write_policy(p);
}

ENERGY_EXPORT int32_t RestoreSpindownTimeout(void) {
    if (!g_spindownSaved) return -1;
    Policy p;
    if (const uint32_t status = read_policy(&p)) return static_cast<int32_t>(status);
    p.spindownTimeout = static_cast<uint32_t>(lSpindownTimeout);
    p.videoTimeout = static_cast<uint32_t>(lVideoTimeout);
    return static_cast<int32_t>(write_policy(p));
}

namespace {
uint32_t set_lid_action(uint32_t action) {
    Policy p;
    if (read_policy(&p) != 0) return 1;
    p.lidCloseAc = p.lidCloseDc = action;
    return write_policy(p) == 0 ? 0 : 1;
}
}  // namespace

ENERGY_EXPORT uint32_t SavePowerPolicy(void) { return set_lid_action(kPowerActionSleep); }
ENERGY_EXPORT uint32_t RestorePowerPolicy(void) { return set_lid_action(kPowerActionNone); }

// No battery interface is offered on this system: the battery test module
// finds none and registers none.
ENERGY_EXPORT uint32_t OpenBattery(void) { return plat::kErrFileNotFound; }
ENERGY_EXPORT uint32_t GetExtBatteryInformation(void*) { return plat::kErrInvalidHandle; }
ENERGY_EXPORT int32_t CloseBattery(void) { return -1; }
