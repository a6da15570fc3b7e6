// The parallel module's string ids, error keys and constants.
#pragma once
#include <cstdint>

// Holds the numbers the parallel module's code shares: string ids, error keys, board ports and
// masks. A failed test is reported by a family, kParErrorFamily, a second key for the test and a
// third for the step that failed. The string ids are used to load text from the module, so each
// number must match the string stored under it.
inline constexpr const char* kParModuleName = "MOD_PAR.DLL";
inline constexpr uint32_t kParAreaUnits = 16;
inline constexpr uint16_t kParErrorFamily = 4;
inline constexpr uint32_t kParCategory = 8;
inline constexpr uint32_t kParPortCategory = 0x08000000;
// The size of the buffers module strings are loaded into; a port number appended to a title or
// keyword has to fit in it as well.
inline constexpr size_t kParTextSize = 80;
// As a signed value, -1 has every bit set, so it covers each level bit.
inline constexpr int32_t kParAllLevels = -1;
inline constexpr int32_t kParDetailLevels = 128;
// Tested as a mask against the user level, where either bit, 4 or 8, is enough.
inline constexpr uint32_t kParFactoryLevels = 0x0C;
// Bits 0 and 1 are clear, so levels 1 and 2 are left out, while 4 and 8 are in.
inline constexpr uint32_t kParFixtureUserLevels = 0xFFFFFFFCu;
// How long a test waits for a port another program holds.
inline constexpr uint32_t kParClaimTimeoutMs = 2000;

// The restoring writes put back the control byte read at identification
// without the direction and interrupt bits.
inline constexpr uint8_t kControlRestoreMask = 0x1F;

// The bases a port may have; any other value means no port.
inline constexpr uint16_t kParBases[] = {0x278, 0x378, 0x3BC};
// Positions 0 to 2 become ports 1 to 3. The base at a position comes from the search or the
// registry, not from the order of kParBases.
inline constexpr int kParPortIndexes = 3;

// Board ports.
inline constexpr uint16_t kCableSenseControl = 0xFA31;
inline constexpr uint16_t kCableSenseStatus = 0xFA39;
// Set to 0x80 while the internal loop-back test checks the data latch, then given back.
inline constexpr uint16_t kBoardLatch = 0x65;
inline constexpr uint16_t kBoardLatch2 = 0x102;
inline constexpr uint16_t kDelayPort = 0x84;

// The card bridges whose presence is recorded.
inline constexpr uint16_t kTiVendor = 0x104C, kTi1620 = 0xAC54, kTi1520 = 0xAC55;

// Each id has its number written out, so adding one does not shift the others.
enum : uint32_t {
    IDS_PARALLEL_PORT = 2000,
    IDS_PARALLEL_GROUP = 2001,
    IDS_LPT = 2002,
    IDS_CFG_CABLE_SECTION = 2003,
    IDS_CFG_CABLE_KEY = 2004,
    IDS_CTRL_REG_TEST = 2100,
    IDS_DATA_REG_TEST = 2101,
    IDS_EXT_LOOPBACK_TEST = 2102,
    IDS_LINES_TEST = 2103,
    IDS_MODES_TEST = 2105,
    IDS_STATUS_LINES_TEST = 2106,
    IDS_BIDIR_TEST = 2107,
    IDS_INT_LOOPBACK_TEST = 2108,
    IDS_LPT_PORTS = 2200,
    // This string is used as a printf format for the base address, so it must hold exactly one
    // integer conversion.
    IDS_ADDRESS = 2201,
    IDS_TEST_RETRIES = 2500,
    IDS_TEST_REPEATS = 2501,
    IDS_STANDARD_MODE = 2504,
    IDS_ENHANCED_MODE = 2505,
    IDS_EXTENDED_MODE = 2506,
    IDS_CONTROL_LINES = 2507,
    IDS_STATUS_LINES = 2508,
    IDS_DATA_LINES = 2509,
    IDS_REMOVAL_PROMPT = 2510,
    IDS_ATTACH_LOOPBACK = 2600,
    IDS_ATTACH_537 = 2601,
    IDS_ATTACH_901 = 2602,
    IDS_TESTING_STANDARD = 2605,
    IDS_TESTING_ENHANCED = 2606,
    IDS_TESTING_EXTENDED = 2607,
    IDS_TESTING_CONTROL = 2608,
    IDS_TESTING_STATUS = 2609,
    IDS_TESTING_DATA = 2610,
    IDS_REMOVE_LOOPBACK = 2611,
    IDS_REMOVE_537 = 2612,
    IDS_REMOVE_901 = 2613,
    IDS_VERIFYING_901 = 2614,
    IDS_VERIFYING_537 = 2615,
    IDS_ATTENTION = 2616,
    IDS_NOTHING_ATTACHED = 2617,
    IDS_INVALID_DATA = 2700,
    // These ids do not follow the order of the status bits (bit 4 is 2727, bit 5 is 2726), so a
    // text has to be looked up, not computed from the bit.
    IDS_SHORT_ERROR = 2724,
    IDS_SHORT_SELECT = 2727,
    IDS_SHORT_PE = 2726,
    IDS_SHORT_ACK = 2725,
    IDS_SHORT_BUSY = 2728,
    IDS_EXPECTED_FF = 2730,
    IDS_EXPECTED_00 = 2731,
    IDS_EXPECTED_3F = 2735,
    IDS_CFG_PCMCIA = 2736,
    IDS_TI_1620 = 2737,
    IDS_TI_1520 = 2738,
    IDS_CFG_CARD_NAME = 2739,
    IDS_PORT_BUSY_NOTE = 2740,
    IDS_CONTROL_COPY_NOTE = 2741,
    IDS_PORT_UNREACHABLE_NOTE = 2742,
    IDS_CFG_PORT_COUNT = 7000,
    IDS_CFG_PARALLEL = 7001,
    IDS_KEY_LPT = 7002,
    IDS_KEY_CTRL_REG = 7100,
    IDS_KEY_DATA_REG = 7101,
    IDS_KEY_EXT_LOOPBACK = 7102,
    IDS_KEY_LINES = 7103,
    IDS_KEY_MODES = 7105,
    IDS_KEY_STATUS_LINES = 7106,
    IDS_KEY_BIDIR = 7107,
    IDS_KEY_INT_LOOPBACK = 7108,
    IDS_PARAM_RETRIES = 7200,
    IDS_PARAM_REPEATS = 7201,
    IDS_PARAM_STANDARD = 7202,
    IDS_PARAM_ENHANCED = 7203,
    IDS_PARAM_EXTENDED = 7204,
    IDS_PARAM_CONTROL = 7205,
    IDS_PARAM_STATUS = 7206,
    IDS_PARAM_DATA = 7207,
    IDS_PARAM_REMOVAL = 7208,
};

// Second keys: the test.
enum : uint16_t {
    kKeyCtrlReg = 1,
    kKeyDataReg = 2,
    kKeyExtLoopback = 3,
    kKeyLines = 4,
    kKeyBidir = 5,
    kKeyModes = 6,
    kKeyStatusLines = 7,
    kKeyIntLoopback = 9,
};

// Third keys shared by several tests.
enum : uint16_t {
    // The register tests compute their third keys instead of naming them: 8 to 15 for the data
    // bits and 16 to 19 for the control bits.
    kErrPrinterBusy = 27,
    kErrDataCompare = 28,
    kErrBusyLine = 20,
    kErrAckLine = 21,
    kErrPeLine = 22,
    kErrSelectLine = 23,
    kErrErrorLine = 24,
    kErrNo901 = 25,
    kErrNo537 = 26,
};
