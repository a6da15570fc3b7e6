#include <cstdint>

#include "disk_device.h"
#include "dl_library.h"
#include "disk_drive_commands.h"
#include "platform/devices.h"

namespace {

constexpr uint8_t kFailed = 0x55;
constexpr uint8_t kCheckPowerMode = 0xE5, kStandbyImmediate = 0xE0, kIdleWithTimer = 0xE3;

// One command without data; the registers the drive left in regs.
bool ide_command(plat::Handle drive, plat::IdeRegs& regs) {
    IdePassThrough13 b{};
    b.regs = regs;
    if (DoDeviceControl(drive, plat::kIoctlIdePassThrough, &b, sizeof b, &b, sizeof b, nullptr) != 0) return false;
    regs = b.regs;
    return (regs.command & 0x01) == 0;  // the status register's error bit
}

}  // namespace

uint8_t DiskDeviceNT::DoCheckPwrMode() {
    Trace("DoCheckPwrMode", true);
    plat::IdeRegs r{0, 0, 0, 0, 0, static_cast<uint8_t>((driveNumber_ & 1) ? 0xB0 : 0xA0), kCheckPowerMode, 0};
    const bool ok = ide_command(driveHandle_, r);
    Trace("DoCheckPwrMode", false);
    return ok ? r.sector_count : kFailed;
}

uint8_t DiskDeviceNT::DoStandbyImmediate() {
    Trace("DoStandbyImmediate", true);
    plat::IdeRegs r{0, 0, 0, 0, 0, static_cast<uint8_t>((driveNumber_ & 1) ? 0xB0 : 0xA0), kStandbyImmediate, 0};
    const bool ok = ide_command(driveHandle_, r);
    Trace("DoStandbyImmediate", false);
    return ok ? 0 : kFailed;
}

// IDLE with the timer rather than STANDBY: the timer is set without
// spinning the drive down first.
uint8_t DiskDeviceNT::DoStandbyTimer(uint8_t timer) {
    Trace("DoStandbyTimer", true);
    plat::IdeRegs r{0, timer, 0, 0, 0, static_cast<uint8_t>((driveNumber_ & 1) ? 0xB0 : 0xA0), kIdleWithTimer, 0};
    const bool ok = ide_command(driveHandle_, r);
    Trace("DoStandbyTimer", false);
    return ok ? 0 : kFailed;
}
