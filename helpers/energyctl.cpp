// EnergyCtl: the display and disk time-outs of the current power policy and
// the lid-close action of the active scheme. A read failure of the policy
// is returned at once and nothing is written.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "energyctl.h"
#include "platform/errors.h"
#include "platform/power.h"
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
// The lid actions a save replaced, kept beside the policy: the library is
// loaded for each call, so nothing of it survives between the two.
constexpr const char* kSavedNames[] = {"SavedLidCloseAc", "SavedLidCloseDc"};

bool saved_lid_actions(uint32_t* ac, uint32_t* dc) {
    plat::HKey k = 0;
    if (plat::reg_create_key(plat::kHkeyCurrentUser, kEnergyCtlKey, &k) != 0) return false;
    uint32_t* out[] = {ac, dc};
    bool found = true;
    for (int i = 0; i < 2; ++i) {
        uint32_t value = 0, type = 0, size = sizeof value;
        if (plat::reg_query_value(k, kSavedNames[i], &type, reinterpret_cast<uint8_t*>(&value), &size) == 0 &&
            type == plat::kRegDword && size == sizeof value)
            *out[i] = value;
        else
            found = false;
    }
    plat::reg_close_key(k);
    return found;
}

uint32_t keep_lid_actions(const uint32_t* ac, const uint32_t* dc) {
    plat::HKey k = 0;
    uint32_t status = plat::reg_create_key(plat::kHkeyCurrentUser, kEnergyCtlKey, &k);
    if (status != 0) return status;
    const uint32_t* values[] = {ac, dc};
    for (int i = 0; i < 2 && status == 0; ++i)
        status = values[i] ? plat::reg_set_value(k, kSavedNames[i], plat::kRegDword, values[i], sizeof(uint32_t))
                           : (plat::reg_delete_value(k, kSavedNames[i]), 0u);
    plat::reg_close_key(k);
    return status;
}
}  // namespace

// The lid-close action becomes "sleep"; the actions it replaced are kept
// (a second save keeps the first ones) for the restore.
ENERGY_EXPORT uint32_t SavePowerPolicy(void) {
    Policy p;
    if (read_policy(&p) != 0) return 1;
    uint32_t ac = 0, dc = 0;
    if (!saved_lid_actions(&ac, &dc) && keep_lid_actions(&p.lidCloseAc, &p.lidCloseDc) != 0) return 1;
    p.lidCloseAc = p.lidCloseDc = kPowerActionSleep;
    return write_policy(p) == 0 ? 0 : 1;
}

// The lid-close actions as they were before the save; 1 when none was saved.
ENERGY_EXPORT uint32_t RestorePowerPolicy(void) {
    Policy p;
    uint32_t ac = 0, dc = 0;
    if (read_policy(&p) != 0 || !saved_lid_actions(&ac, &dc)) return 1;
    p.lidCloseAc = ac, p.lidCloseDc = dc;
    if (write_policy(p) != 0) return 1;
    return keep_lid_actions(nullptr, nullptr) == 0 ? 0 : 1;
}

namespace {

// The first battery of the machine while it is open.
std::optional<plat::BatteryDetails> g_battery;

// UTF-16, zero-ended, in a field of that many bytes.
void put_wide(uint8_t* at, size_t bytes, const std::string& text) {
    std::memset(at, 0, bytes);
    for (size_t i = 0; i < text.size() && 2 * i + 2 < bytes; ++i) at[2 * i] = static_cast<uint8_t>(text[i]);
}

void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, sizeof v); }

}  // namespace

// The first of the machine's batteries (the kernel's power supplies on the
// host, the battery models on a simulated machine).
ENERGY_EXPORT uint32_t OpenBattery(void) {
    g_battery.reset();
    plat::PowerBackend* power = plat::power();
    if (!power) return plat::kErrFileNotFound;
    std::vector<plat::BatteryDetails> all = power->batteries();
    if (all.empty()) return plat::kErrFileNotFound;
    g_battery = all.front();
    return 0;
}

// The record's layout is shared with its callers: the device name, the
// battery information (chemistry at 264, designed capacity at 268), the
// maker and the unique id.
ENERGY_EXPORT uint32_t GetExtBatteryInformation(void* record) {
    if (!g_battery) return plat::kErrInvalidHandle;
    auto* r = static_cast<uint8_t*>(record);
    const plat::BatteryDetails& b = *g_battery;
    put_wide(r, kExtBatteryNameSize, b.name);
    uint8_t* info = r + kExtBatteryInfoOffset;
    put32(info, kBatterySystemBattery);
    info[4] = b.technology;
    std::memset(info + 8, 0, 4);
    std::memcpy(info + 8, b.chemistry.data(), std::min<size_t>(b.chemistry.size(), 4));
    put32(info + 12, b.designed_mwh);
    put32(info + 16, b.full_mwh);
    put32(info + 32, b.cycle_count);
    put_wide(r + kExtBatteryMakerOffset, 256, b.maker);
    put_wide(r + kExtBatteryIdOffset, 256, b.model + b.serial);
    return 0;
}

ENERGY_EXPORT int32_t CloseBattery(void) {
    if (!g_battery) return -1;
    g_battery.reset();
    return 1;
}
