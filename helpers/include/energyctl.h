// EnergyCtl's exports as its clients bind them by name ("EnergyCtl.dll").
//
// The power policy it reads and writes is the machine's (platform/power.h):
// the display and disk time-outs and the lid-close actions on mains and
// battery power. A simulated machine keeps it as a model (in the per-user
// registry); on the host a call Linux cannot carry out, or one the user's
// settings do not allow, fails (a non-zero status, or 1) and says why on the
// debugger output. The lid actions a save replaced are kept under
// HKCU\Software\Vastel\EnergyCtl for the restore.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
typedef uint32_t (*EnergyGetVideoTimeoutFn)(int32_t* seconds);
typedef uint32_t (*EnergySetVideoTimeoutFn)(uint32_t seconds);
typedef uint32_t (*EnergySetSpindownTimeoutFn)(uint32_t seconds);
typedef int32_t (*EnergyRestoreSpindownTimeoutFn)(void);
typedef uint32_t (*EnergyPowerPolicyFn)(void);
typedef uint32_t (*EnergyOpenBatteryFn)(void);
typedef uint32_t (*EnergyGetExtBatteryInformationFn)(void* record);
typedef int32_t (*EnergyCloseBatteryFn)(void);
typedef int32_t (*EnergyStopServicesFn)(void);
}

// GetExtBatteryInformation's record, allocated by the caller.
inline constexpr size_t kExtBatteryInformationSize = 1060;
inline constexpr size_t kExtBatteryNameSize = 256;
inline constexpr size_t kExtBatteryInfoOffset = 256;      // BATTERY_INFORMATION, 36 bytes
inline constexpr size_t kExtBatteryChemistryOffset = 264;  // 4 characters
inline constexpr size_t kExtBatteryDesignedOffset = 268;   // milliwatt-hours
inline constexpr size_t kExtBatteryMakerOffset = 292;
inline constexpr size_t kExtBatteryIdOffset = 804;
inline constexpr uint32_t kBatterySystemBattery = 0x80000000u;

inline constexpr const char* kEnergyCtlName = "EnergyCtl.dll";
inline constexpr const char* kEnergyCtlKey = "Software\\Vastel\\EnergyCtl";
inline constexpr uint32_t kPowerActionNone = 0, kPowerActionSleep = 2;
