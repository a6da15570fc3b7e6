// EnergyCtl: the display and disk time-outs of the current power policy,
// the lid-close action of the active scheme, the first battery and the
// services. The policy is the machine's (plat::PowerBackend): a call the
// system cannot carry out, or the user's settings do not allow, fails and
// says why on the debugger output. A read failure of the policy is
// returned at once and nothing is written.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "energyctl.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/machine.h"
#include "platform/power.h"
#include "platform/registry.h"
#include "platform/services.h"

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

using plat::PolicySetting;

void say_why(const char* call, const std::string& why) {
    plat::debug_output(("EnergyCtl: " + std::string(call) + ": " + why + "\n").c_str());
}

// One setting of the machine's policy; false (said) when it has none.
bool get(const char* call, PolicySetting setting, uint32_t* value) {
    plat::PowerBackend* power = plat::power();
    std::string why = "this machine has no power policy";
    if (power && power->get_policy(setting, value, &why)) return true;
    say_why(call, why);
    return false;
}

bool set(const char* call, PolicySetting setting, uint32_t value) {
    plat::PowerBackend* power = plat::power();
    std::string why = "this machine has no power policy";
    if (power && power->set_policy(setting, value, &why)) return true;
    say_why(call, why);
    return false;
}

uint32_t status(bool done) { return done ? plat::kStatusSuccess : plat::kStatusNotSupported; }

uint32_t clamp(uint32_t seconds) { return seconds == 1 ? 2 : seconds; }

bool g_spindownSaved = false;

}  // namespace

ENERGY_EXPORT uint32_t SetVideoTimeout(uint32_t seconds) {
    uint32_t now = 0;
    if (!get("SetVideoTimeout", PolicySetting::display_timeout, &now)) return status(false);
    return status(set("SetVideoTimeout", PolicySetting::display_timeout, clamp(seconds)));
}

ENERGY_EXPORT uint32_t GetVideoTimeout(int32_t* seconds) {
    uint32_t now = 0;
    if (!get("GetVideoTimeout", PolicySetting::display_timeout, &now)) return status(false);
    if (seconds) *seconds = static_cast<int32_t>(now);
    return status(true);
}

ENERGY_EXPORT uint32_t SetSpindownTimeout(uint32_t seconds) {
    uint32_t now = 0;
    if (!get("SetSpindownTimeout", PolicySetting::spindown_timeout, &now)) return status(false);
    lSpindownTimeout = static_cast<int32_t>(now);
    g_spindownSaved = true;
    return status(set("SetSpindownTimeout", PolicySetting::spindown_timeout, clamp(seconds)));
}

ENERGY_EXPORT int32_t RestoreSpindownTimeout(void) {
    if (!g_spindownSaved) return -1;
    uint32_t spindown = 0, video = 0;
    if (!get("RestoreSpindownTimeout", PolicySetting::spindown_timeout, &spindown) ||
        !get("RestoreSpindownTimeout", PolicySetting::display_timeout, &video))
        return static_cast<int32_t>(status(false));
    const bool done = set("RestoreSpindownTimeout", PolicySetting::spindown_timeout, static_cast<uint32_t>(lSpindownTimeout)) &&
                      set("RestoreSpindownTimeout", PolicySetting::display_timeout, static_cast<uint32_t>(lVideoTimeout));
    return static_cast<int32_t>(status(done));
}

namespace {
// The lid actions a save replaced, kept in the per-user registry: the
// library is loaded for each call, so nothing of it survives between the two.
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

bool set_lid_actions(const char* call, uint32_t ac, uint32_t dc) {
    return set(call, PolicySetting::lid_close_ac, ac) && set(call, PolicySetting::lid_close_dc, dc);
}
}  // namespace

// The lid-close action becomes "sleep"; the actions it replaced are kept
// (a second save keeps the first ones) for the restore.
ENERGY_EXPORT uint32_t SavePowerPolicy(void) {
    uint32_t ac = 0, dc = 0, savedAc = 0, savedDc = 0;
    if (!get("SavePowerPolicy", PolicySetting::lid_close_ac, &ac) || !get("SavePowerPolicy", PolicySetting::lid_close_dc, &dc))
        return 1;
    if (!saved_lid_actions(&savedAc, &savedDc) && keep_lid_actions(&ac, &dc) != 0) return 1;
    return set_lid_actions("SavePowerPolicy", kPowerActionSleep, kPowerActionSleep) ? 0 : 1;
}

// The lid-close actions as they were before the save; 1 when none was saved.
ENERGY_EXPORT uint32_t RestorePowerPolicy(void) {
    uint32_t ac = 0, dc = 0;
    if (!saved_lid_actions(&ac, &dc)) return 1;
    if (!set_lid_actions("RestorePowerPolicy", ac, dc)) return 1;
    return keep_lid_actions(nullptr, nullptr) == 0 ? 0 : 1;
}

namespace {

// The buffer the service list is read into, and one entry's fixed part
// (two 32-bit text addresses and the service's status).
constexpr size_t kServiceBuffer = 16384, kServiceEntry = 36;

bool starts_with(const std::string& name, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

// Every active service and driver of the service manager but the system's
// own ("vn..." and "vsl...", any case) is asked to stop; none is waited for.
// A list larger than the buffer the call reads it into stops nothing.
ENERGY_EXPORT int32_t StopServices(void) {
    std::vector<plat::ServiceStatus> active;
    size_t bytes = 0;
    for (plat::ServiceStatus& s : plat::service_list()) {
        if (s.state == plat::kServiceStopped) continue;
        bytes += kServiceEntry + s.cfg.name.size() + 1 + s.cfg.display_name.size() + 1;
        active.push_back(std::move(s));
    }
    if (bytes > kServiceBuffer) return 0;
    for (const plat::ServiceStatus& s : active)
        if (!starts_with(s.cfg.name, "vn") && !starts_with(s.cfg.name, "vsl")) plat::service_stop(s.cfg.name);
    return 0;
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
