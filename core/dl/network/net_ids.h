// String ids, names and fixed values of the network module.
#pragma once
#include <cstdint>

constexpr const char* kNetModuleName = "MOD_NET.DLL";
constexpr const char* kNetSettingsFile = "MOD_NET.INI";
constexpr const char* kNetAddressFile = "MACADDR.TXT";
constexpr uint32_t kNetCategory = 8;       // Communication
// Sixteen units for 32 KB puts one unit at 2 KB: 16 * 2,048 = 32,768 bytes.
constexpr uint32_t kNetAreaUnits = 16;     // 32 KB parameter area
constexpr uint16_t kNetErrorFamily = 60;
constexpr uint32_t kNetTextSize = 256;
// 0x0C is 1100 in binary, so a mask test against it succeeds when either factory bit is set.
// kNetFactoryMask below holds the same bits as a signed 12; keep the two equal.
constexpr uint32_t kFactoryLevels = 0x0C;  // user-level bits 2 and 3

// Each id has its value written out, so an entry can be added or removed without moving the ones
// after it. The enumerators are unscoped and global, so a name must be unique over all the enums
// here.
enum : uint32_t {
    IDS_NET_ROOT = 2000,
    IDS_NET_CONTROLLER = 2001,
    IDS_NET_MANUFACTURER = 2002,
    IDS_NET_ROM_TEST = 2102,
    IDS_NET_IRQ_TEST = 2103,
    IDS_NET_BIST_TEST = 2104,
    IDS_NET_MP_TEST = 2109,
    IDS_NET_PING_TEST = 2111,
    IDS_NET_LED_TEST = 2112,
    IDS_NET_CABLE_TEST = 2113,
    IDS_NET_SPEED_TEST = 2114,
    IDS_NET_ETHERNET = 2619,
    IDS_NET_TOKEN_RING = 2620,
    IDS_NET_FDDI = 2621,
    IDS_NET_IO = 2622,
    IDS_NET_IRQ = 2623,
    IDS_NET_DMA = 2624,
    IDS_NET_ADDRESS = 2625,
    IDS_NET_MEMORY = 2626,
    IDS_NET_IP = 2629,
    IDS_NET_MASK = 2630,
    IDS_NET_GATEWAY = 2631,
    IDS_NET_DHCP_SERVER = 2632,
    IDS_NET_DHCP_ENABLED = 2633,
    IDS_NET_WINS1 = 2634,
    IDS_NET_WINS2 = 2635,
    IDS_NET_DNS = 2638,
    IDS_NET_DOMAIN = 2640,
    IDS_NET_ECHO_SERVER = 2641,
    IDS_NET_PROTOCOLS = 2642,
    IDS_NET_DRIVER = 2643,
    IDS_NET_DRIVER_VERSION = 2644,
    IDS_NET_BUS = 2645,
    IDS_NET_YES = 2646,
    IDS_NET_NO = 2647,
    IDS_NET_BROADCAST = 2648,
    IDS_NET_PEER = 2649,
    IDS_NET_MIXED = 2650,
    IDS_NET_HYBRID = 2651,
    IDS_NET_OTHER = 2652,
    IDS_NET_ADAPTER_TYPE = 2653,
    IDS_NET_NODE_TYPE = 2654,
    IDS_NET_SPEED = 2655,
    // Only the first id of the run is named: the 13 counters take 2656 + 0 to 2656 + 12 = 2668. A
    // new id inside the run would collide with a counter's text.
    IDS_NET_COUNTER_FIRST = 2656,  // 2656-2668 the Ethernet counters
    IDS_NET_SOCKETS = 2669,
    // Nine numbers are taken though one is named; 2670, just before them, belongs to
    // IDS_NET_CATC_CHECK further down.
    IDS_NET_TR_FIRST = 2671,       // 2671-2679 the Token Ring counters after the first three
    IDS_NET_CONNECTED = 2680,
    IDS_NET_NOT_AVAILABLE = 2683,
    IDS_NET_CFG_TYPE = 7000,
    IDS_NET_CFG_TOTAL = 7001,
    // The test keys are the test names' ids plus 5000: 2102 gives 7102 and 2114 gives 7114.
    IDS_KEY_NET_ROM = 7102,
    IDS_KEY_NET_IRQ = 7103,
    IDS_KEY_NET_BIST = 7104,
    IDS_KEY_NET_MP = 7109,
    IDS_KEY_NET_PING = 7111,
    IDS_KEY_NET_LED = 7112,
    IDS_KEY_NET_CABLE = 7113,
    IDS_KEY_NET_SPEED = 7114,
};

enum : uint32_t {
    IDS_NET_TEST_RETRIES = 2500,
    IDS_NET_TEST_REPEATS = 2501,
    IDS_NET_SPEED_TITLE = 2531,
    IDS_NET_TESTING = 2601,
    IDS_NET_COMPLETE = 2602,
    IDS_NET_ABORTED = 2603,
    IDS_NET_LED_QUESTION = 2617,
    // 2681 and 2682 fill the gap the first enum leaves between 2680 and 2683, so a free number has
    // to be looked for across all the enums, not just the one being extended.
    IDS_NET_LED_WATCH = 2681,
    IDS_NET_ATTACH_CABLE = 2682,
    IDS_NET_PARAM_RETRIES = 7200,
    IDS_NET_PARAM_REPEATS = 7201,
};
// As a mask, -1 has every bit set and so takes in every user level, where kNetFactoryMask takes in
// bits 2 and 3 alone.
constexpr int32_t kNetAllLevels = -1;
constexpr int32_t kNetCheckAborted = 2;  // a check's result: the run ends aborted
constexpr int32_t kNetFactoryMask = 12;
constexpr int32_t kNetAnswerNo = 10;
constexpr int32_t kNetLedEchoes = 20;

enum : uint32_t {
    IDS_NET_PING_ADDRESS_TITLE = 2514,
    IDS_NET_DHCP_PING_TITLE = 2526,
    IDS_NET_ZID_PING_TITLE = 2527,
    IDS_NET_LOCAL_PING_TITLE = 2528,
    IDS_NET_NO_ADDRESS = 2612,
    IDS_KEY_NET_ADDRESS = 7216,
    IDS_KEY_NET_DHCP_PING = 7228,
    IDS_KEY_NET_ZID_PING = 7229,
    IDS_KEY_NET_LOCAL_PING = 7230,
    IDS_NET_CATC_PING_TITLE = 2529,
    IDS_NET_CATC_CHECK = 2670,
    IDS_KEY_NET_CATC_PING = 7231,
};
// Fifteen characters of zero-padded address and one space make 16; the terminating null brings it
// to the 17 of kNetPingAddressWidth.
constexpr const char* kNetInitialPingAddress = "127.000.000.001 ";
constexpr size_t kNetPingAddressWidth = 17;

enum : uint32_t {
    IDS_NET_MP_RETRIES_TITLE = 2504,
    IDS_NET_MP_WAIT_TITLE = 2505,
    IDS_NET_MP_DELAY_TITLE = 2506,
    IDS_NET_SHUTTING_DOWN = 2615,
    IDS_KEY_NET_MP_RETRY = 7208,
    IDS_KEY_NET_MP_DELAY = 7209,
    IDS_KEY_NET_MP_WAIT = 7210,
    IDS_NET_CATC_WOL_TITLE = 2532,
    IDS_KEY_NET_CATC_WOL = 7233,
};
// The adapter's wake status byte: bit 7 clear after a wake-up; 0xFF clears it.
constexpr uint16_t kNetWakeStatusOffset = 0x1B;

enum : uint32_t {
    IDS_NET_VERIFY_MAC_TITLE = 2522,
    IDS_NET_VERIFY_RANGE_TITLE = 2530,
    IDS_KEY_NET_VERIFY_MAC = 7224,
    IDS_KEY_NET_VERIFY_RANGE = 7232,
};
// The ROM test's log: what it checked, and what it could not.
enum : uint32_t {
    IDS_NET_ROM_ADDRESS_CHECKED = 2684,
    IDS_NET_ROM_EEPROM_CHECKED = 2685,
    IDS_NET_ROM_EEPROM_WRONG = 2686,
    IDS_NET_ROM_NO_EEPROM = 2687,
    IDS_NET_ROM_NO_RULE = 2688,
    IDS_NET_ROM_EEPROM_UNREAD = 2689,
    IDS_NET_ROM_EEPROM_9X = 2690,
    IDS_NET_ROM_STATION_CHECKED = 2691,
    IDS_NET_ROM_RANGE_CHECKED = 2692,
    IDS_NET_ROM_NOTHING = 2693,
};
constexpr const char* kNetMacFile = "NE_DLMAC.INI";
constexpr int32_t kNetDefaultMaxMac = 4000;
// The PCI vendor of the adapters whose EEPROM checksum the ROM test checks.
constexpr uint16_t kNetEepromMakerVendorId = 0x8086;
// The write gate's name for the unit's manufacturing record.
constexpr const char* kNetMfgRecordTarget = "vsldiag:mfg-record";
