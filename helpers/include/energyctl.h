// EnergyCtl's exports as its clients bind them by name ("EnergyCtl.dll").
//
// The power policy it reads and writes is the library's own: the display
// and disk time-outs and the lid-close actions on mains and battery power,
// kept in the per-user registry under HKCU\Software\Vastel\EnergyCtl, so a
// test can save, change and restore them. The host's real power policy is
// never touched.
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
