// EnergyCtl's exports as its clients bind them by name ("EnergyCtl.dll").
//
// The power policy it reads and writes is the library's own: the display
// and disk time-outs and the lid-close actions on mains and battery power,
// kept in the per-user registry under HKCU\Software\Vastel\EnergyCtl, so a
// test can save, change and restore them. The host's real power policy is
// never touched.
#pragma once
#include <cstdint>

extern "C" {
typedef uint32_t (*EnergyGetVideoTimeoutFn)(int32_t* seconds);
typedef uint32_t (*EnergySetVideoTimeoutFn)(uint32_t seconds);
typedef uint32_t (*EnergySetSpindownTimeoutFn)(uint32_t seconds);
typedef int32_t (*EnergyRestoreSpindownTimeoutFn)(void);
typedef uint32_t (*EnergyPowerPolicyFn)(void);
}

inline constexpr const char* kEnergyCtlName = "EnergyCtl.dll";
inline constexpr const char* kEnergyCtlKey = "Software\\Vastel\\EnergyCtl";
inline constexpr uint32_t kPowerActionNone = 0, kPowerActionSleep = 2;
