// The serial module's string ids, error keys and fixed values.
#pragma once
#include <cstdint>

inline constexpr const char* kSerModuleName = "MOD_SER.DLL";
inline constexpr uint32_t kSerParameterAreaUnits = 16;
inline constexpr uint16_t kSerErrorFamily = 11;
inline constexpr uint32_t kSerCategory = 8;
inline constexpr uint32_t kSerPortLineCategory = 0x8000000;
// All bits set, for calls that take a mask or level and should exclude none, as in the
// PostProgress call of the internal loop-back test.
inline constexpr int32_t kSerAllLevels = -1;
// Every bit but bit 0. The external loop-back and infrared tests register with it as their user
// levels.
inline constexpr uint32_t kSerAllButEndUser = 0xFFFFFFFEu;
inline constexpr int32_t kSerLogMask = 0x80;
// Counts the terminating null: a folder path copied into a buffer of this size keeps at most 255
// characters.
inline constexpr size_t kSerTextSize = 256;
inline constexpr int kSerComPorts = 15;

// Second error keys: the test.
enum : uint16_t { kKeyRegisterTest = 1, kKeyInternalLoopback = 2, kKeyExternalLoopback = 3, kKeyInfraredTest = 5 };

enum : uint32_t {
    IDS_SERIAL_PORTS = 2000,
    IDS_SERIAL_PORT = 2002,
    IDS_COM = 2003,
    IDS_PCI_SERIAL_PORT = 2004,
    // Test names, test keywords and second error keys run in step: 2100, 7050 and 1 belong
    // together, as do 2104, 7054 and 5. Keep the offsets equal when adding a test.
    IDS_REGISTER_TEST = 2100,
    IDS_INTERNAL_LOOPBACK = 2101,
    IDS_EXTERNAL_LOOPBACK = 2102,
    IDS_INFRARED_TEST = 2104,
    IDS_COM_PORTS = 2200,
    IDS_ADDRESS = 2201,
    IDS_ADDRESS_VIRTUAL = 2202,
    IDS_PORT = 2204,
    IDS_COM_N = 2205,
    IDS_INFRARED_COM_N = 2206,
    IDS_VIRTUAL_INFRARED_COM_N = 2207,
    IDS_IN_USE = 2209,
    IDS_TEST_RETRIES = 2500,
    IDS_REMOVAL_PROMPT = 2501,
    // Nine consecutive ids, one per rate; the next value is already IDS_DATA_BYTES, so a tenth
    // rate does not fit here.
    IDS_BAUD_300 = 2502,  // to 2510: 300 to 57600 Baud
    IDS_DATA_BYTES = 2511,
    IDS_ATTACH_LOOPBACK = 2601,
    IDS_TESTING_BAUD = 2603,
    IDS_TESTING_LCR = 2605,
    IDS_TESTING_MCR = 2606,
    IDS_REMOVE_LOOPBACK = 2609,
    IDS_VERIFY_IR_RANGE = 2611,
    IDS_PORT_NOT_OPENED = 2612,
    IDS_NO_DRIVER_LOOPBACK = 2613,
    IDS_INFRARED = 2704,
    IDS_INFRARED_PORT = 2705,
    IDS_KEY_COMM = 7000,
    IDS_KEY_REGISTER_TEST = 7050,
    IDS_KEY_INTERNAL_LOOPBACK = 7051,
    IDS_KEY_EXTERNAL_LOOPBACK = 7052,
    IDS_KEY_INFRARED_TEST = 7054,
    // Parameter keywords pair with the labels from 2500 on: 7100 with 2500, 7111 with 2511.
    IDS_PARAM_RETRIES = 7100,
    IDS_PARAM_REMOVAL = 7101,
    IDS_PARAM_BAUD_300 = 7102,  // to 7110: "300Baud" to "57600Baud"
    IDS_PARAM_DATA_BYTES = 7111,
    // Has no label of its own in the 2500 range; the external loop-back test passes this id as
    // both keyword and label.
    IDS_PARAM_NOCD = 7112,
    IDS_CFG_NUMBER_OF_PORTS = 7200,
    IDS_CFG_SERIAL = 7201,
    IDS_MODEM_COMMAND = 7202,
    IDS_MODEM_RESPONSE = 7203,
    IDS_CFG_PCI_SERIAL_CARD = 7205,
    IDS_CFG_PCI_SERIAL_PORT = 7206,
    IDS_CFG_LEGACY_PCI_CARD = 7207,
    IDS_CFG_PCI_PARALLEL_PORT = 7208,
    IDS_CFG_INFRARED_PORT = 7209,
    IDS_KEY_INFRA = 7210,
};
