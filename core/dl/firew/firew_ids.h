// String ids and error keys of the IEEE 1394 module (resources/mod_firew).
#pragma once
#include <cstdint>

// Holds the constants the 1394 module's sources share: its file name, string ids, result keys,
// error codes and the class code of its controllers.
inline constexpr const char* kFirewModuleName = "MOD_FIREW.DLL";

enum : uint32_t {
    IDS_FW_DEVICES = 2000,
    IDS_FW_ADAPTER = 2001,
    IDS_FW_HOST_ADAPTER = 2002,
    IDS_FW_HOST_ADAPTER_TEST = 2050,
    IDS_FW_PORT_COUNT_TEST = 2051,
    IDS_FW_RETRIES_TITLE = 2100,
    IDS_FW_MIN_PORTS_TITLE = 2101,
    IDS_FW_VERIFY_EQUIPMENT = 2150,
    IDS_FW_REGISTERS_WITHHELD = 2151,
    IDS_FW_KEYWORD = 7000,
    IDS_FW_HOST_ADAPTER_KEY = 7100,
    IDS_FW_PORT_COUNT_KEY = 7101,
    IDS_FW_RETRIES_KEY = 7200,
    IDS_FW_MIN_PORTS_KEY = 7201,
};

inline constexpr uint16_t kFirewErrorFamily = 15;
inline constexpr uint16_t kFirewHostAdapterKey = 1, kFirewPortCountKey = 2;
inline constexpr uint16_t kFirewBaseAddressError = 1, kFirewNotEnoughPorts = 2, kFirewIdError = 3,
                          kFirewNotResponding = 4;
inline constexpr uint32_t kFirewCategory = 8;  // Communication
// Base class 0x0C, subclass 0x00 and programming interface 0x10 (OHCI), as they stand in the PCI
// class register once the revision byte is shifted out.
inline constexpr uint32_t kOhciClassCode = 0x0C0010;
