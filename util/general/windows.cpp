// Which Windows is running, and a few checks of the machine.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hw/smbios_lookup.h"
#include "internal.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/disks.h"
#include "platform/errors.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace {

constexpr int32_t kPlatform9x = 1;
constexpr int32_t kPlatformNt = 2;
constexpr uint32_t kCacheFlushLimitMs = 10000;
constexpr uint32_t kMaxPhysicalDrives = 20;

// The mask bits that hold on the running system.
uint32_t version_bits() {
    plat::OsVersion v = plat::os_version();
    if (v.platform_id == kPlatformNt) {
        if (v.major == 5) {
            uint32_t bits = ZVX_WIN_NT5;
            if (v.minor >= 1) bits |= ZVX_WIN_NT51;
            if (v.minor >= 2) bits |= ZVX_WIN_NT52;
            return bits;
        }
        return v.major == 4 ? ZVX_WIN_NT4 : 0;  // 6 and later satisfy nothing
    }
    if (v.platform_id == kPlatform9x) {
        if (v.major == 4 && v.minor == 0) return ZVX_WIN_95;
        if (v.major >= 4) return ZVX_WIN_98_ME;
    }
    return 0;
}

std::mutex g_drive_mutex;
std::string g_fixed_drive;  // remembered once found

}  // namespace

extern "C" {

int32_t GetWindowsVersion(void) {
    uint32_t id = plat::os_version().platform_id;
    return id == static_cast<uint32_t>(kPlatformNt) ? kPlatformNt : kPlatform9x;
}

bool IsWindowsVersion(uint32_t mask) { return (version_bits() & mask) != 0; }

bool IsOrvex(void) {
    if (plat::env("Cpu").find("ALPHA") != std::string::npos) return true;
    zvx::ProfileLock lock;
    return plat::profile_get_int("System", "CpuType", 0, zvx::kMainIni) == 255;
}

bool IsVastelBios(void) {
    std::string vendor;
    return zvx::smbios_bios_vendor(&vendor) && strcasecmp(vendor.c_str(), "vastel") == 0;
}

bool IsPlux901Attached(uint16_t port_base) {
    return (Zvx_InportByte(static_cast<uint16_t>(port_base + 1)) & 0x80) != 0;
}

// The firmware's sense service is reached only from the 9x family; the
// machine's sound back end stands in for it. Its bits (0 headphone, 1
// microphone) become the firmware's (02h headphone, 01h microphone).
// False once the byte was read.
bool ReadAudioSenseByteEx(uint8_t* buffer) {
    if (!buffer || GetWindowsVersion() == kPlatformNt) return true;
    uint8_t jacks = 0;
    if (!plat::sound().jack_sense(&jacks)) return true;
    *buffer = static_cast<uint8_t>(((jacks & 1) ? 0x02 : 0) | ((jacks & 2) ? 0x01 : 0));
    return false;
}

bool GetTestingInterface(void) { return IsZVXItemSetToYes("Diagnostics", "FactoryPrompts"); }

int32_t GetDynamicPerfStatData(int32_t counter, uint32_t* output) {
    const char* wanted;
    switch (counter) {
    case 0: wanted = "VFAT\\DirtyData"; break;
    case 1: wanted = "KERNEL\\CPUUsage"; break;
    default: return -1;
    }
    plat::HKey key = 0;
    uint32_t rc = plat::reg_open_key(plat::kHkeyDynData, "PerfStats\\StatData", &key);
    if (rc != plat::kErrSuccess) return static_cast<int32_t>(rc);

    for (uint32_t index = 0;; ++index) {
        char name[260];
        uint32_t name_len = sizeof name;
        uint32_t type = 0, data_len = 0;
        rc = plat::reg_enum_value(key, index, name, &name_len, &type, nullptr, &data_len);
        if (rc == plat::kErrMoreData) continue;  // a name too long to be ours
        if (rc != plat::kErrSuccess) break;
        if (std::strcmp(name, wanted) != 0) continue;
        // The answer is the enumeration's: found is 0, even if the read fails.
        std::vector<uint8_t> data(std::max<uint32_t>(data_len, 4), 0);
        uint32_t size = static_cast<uint32_t>(data.size());
        if (plat::reg_query_value(key, name, &type, data.data(), &size) == plat::kErrSuccess && output) {
            uint32_t value = 0;
            std::memcpy(&value, data.data(), sizeof value);  // little-endian, zero-extended
            *output = value;
        }
        break;
    }
    plat::reg_close_key(key);
    return static_cast<int32_t>(rc);
}

void FlushWindowsCache(void) {
    if (GetWindowsVersion() == kPlatformNt) return;
    // Polls without pause on the real clock; a test's manual clock is moved on
    // by each poll so the limit is reached instead of spinning for ever.
    const bool manual = plat::clock().is_manual();
    const uint64_t start = plat::tick_count64();
    for (;;) {
        uint32_t dirty = 1;
        if (GetDynamicPerfStatData(0, &dirty) == 0 && dirty == 0) return;
        if (plat::tick_count64() - start >= kCacheFlushLimitMs) return;
        if (manual) plat::sleep_ms(1);
    }
}

const char* FindFirstFixedDrive(void) {
    std::lock_guard<std::mutex> lock(g_drive_mutex);
    if (!g_fixed_drive.empty()) return g_fixed_drive.c_str();

    std::vector<plat::PhysicalDrive> drives = plat::physical_drives();
    for (uint32_t n = 0; n < kMaxPhysicalDrives; ++n) {
        const plat::PhysicalDrive* drive = nullptr;
        for (const auto& d : drives)
            if (d.index == n) drive = &d;
        if (!drive) break;  // numbering ends at the first missing drive
        if (drive->geometry_error != 0) {
            char line[160];
            snprintf(line, sizeof line, "FindFirstFixedDrive: %s Couldn't get drive geometry: %d\n",
                     drive->name.c_str(), static_cast<int>(drive->geometry_error));
            plat::debug_output(line);
            continue;
        }
        if (drive->media_type == plat::kMediaFixed) {
            g_fixed_drive = "\\\\.\\" + drive->name;
            return g_fixed_drive.c_str();
        }
    }
    return nullptr;
}

}  // extern "C"
