// String ids of the disk module's string table (resources/mod_disk), its
// error keys and its constants.
#pragma once
#include <cstdint>

inline constexpr const char* kDiskModuleName = "MOD_DISK.DLL";
inline constexpr uint32_t kDiskParameterAreaUnits = 64;

enum : uint32_t {
    kStrHardDrives = 2000,
    kStrDisketteDrives = 2001,
    kStrHardDrive = 2002,
    kStrDisketteDrive = 2003,
    kStrSerialNumber = 2004,
    kStrFirmwareRevision = 2005,
    kStrController = 2006,
    kStrStorageCapacity = 2007,
    kStrMedia120Mb = 2012,
    kStrMedia360Kb = 2013,
    kStrMedia12Mb = 2014,
    kStrMedia720Kb = 2015,
    kStrMedia144Mb = 2016,
    kStrNotInstalled = 2017,
    kStrRemoveReinsert = 2021,
    kStrMByte = 2040,
    kStrPosition = 2041,
    kStrCapacity = 2049,
    kStrInterface = 2050,
    kStrMaster = 2051,
    kStrSlave = 2052,
    kStrPrimary = 2053,
    kStrSecondary = 2054,
    kStrUsbCdDvdDrive = 2060,
    kStrUsbMassStorageDevice = 2061,
    kStrSataConnector1 = 2072,  // to 2075, the fourth
    kStrIdeHardDrive = 2076,    // a hard drive's title: the SCSI module's are "SCSI Hard Drive n"
    kStrUsbFloppyDrive = 2334,
    kStrFloppyWord = 2335,
    kStrMassStorageWord = 2336,
    kStrRemovable = 2338,
    kStrSecurityDrive = 2339,
    kStrName = 2340,
    kStrDiskDriveClass = 2341,
    kStrSmartCardReader = 2342,
    kStrOk = 2411,
    kStrVigilmarkStatus = 2412,
    kStrVigilmarkExceeded = 2525,
    kStrDiskWord = 2707,
    // Test names and keywords.
    kStrSeqReadTest = 2300,
    kStrRandomReadTest = 2301,
    kStrSeqRwrcTest = 2310,
    kStrRandomRwrcTest = 2312,
    kStrSeqVerifyTest = 2316,
    kStrVigilmarkTest = 2321,
    kStrRandomWrcTest = 2327,
    kStrSmartAttributeCheck = 2333,
    kStrDpsTest = 2331,
    kStrKeyDpsTest = 7132,
    kStrBufferCableTest = 2308,
    kStrKeyBufferCableTest = 7116,
    kStrQstTest = 2332,
    kStrKeyQstTest = 7133,
    kStrDpsLogTest = 2344,
    kStrKeyDpsLogTest = 7345,
    kStrKeySeqReadTest = 7100,
    kStrKeyRandomReadTest = 7101,
    kStrKeySeqVerifyTest = 7107,
    kStrKeySeqRwrcTest = 7112,
    kStrKeyRandomRwrcTest = 7113,
    kStrKeyVigilmarkTest = 7121,
    kStrKeyRandomWrcTest = 7129,
    kStrKeySmartAttributeCheck = 7134,
    kStrLedTest = 2302,
    kStrImmediatePowerTest = 2303,
    kStrTimeOutPowerTest = 2304,
    kStrResetTest = 2306,
    kStrPerformanceTest = 2311,
    kStrLedCableTest = 2313,
    kStrSoftErrorTest = 2320,
    kStrRegionTest = 2322,
    kStrDmaTest = 2329,
    kStrUdmaTest = 2330,
    kStrFwrcTest = 2337,
    kStrKeyLedTest = 7102,
    kStrKeyResetTest = 7108,
    kStrKeyPerformanceTest = 7115,
    kStrKeyLedCableTest = 7117,
    kStrKeyTimeOutPowerTest = 7118,
    kStrKeyImmediatePowerTest = 7119,
    kStrKeySoftErrorTest = 7120,
    kStrKeyRegionTest = 7122,
    kStrKeyDmaTest = 7130,
    kStrKeyUdmaTest = 7131,
    kStrKeyFwrcTest = 7136,
    kStrKeyFloppy = 7000,
    kStrKeyHdIde = 7001,
    kStrKeyUsbCdDvd = 7002,
    kStrInterfaceIde = 7126,
    kStrInterfaceSata = 7127,
    kStrCannotOpenDriver = 7302,
    kStrDriverControlFailed = 7303,
    kStrWrongDriverVersion = 7305,
    kStrGetIdBufferFailed = 7306,
    kStrSize144 = 7309,
    kStrSize720 = 7310,
    kStrCfgPrimary = 7312,
    kStrCfgSecondary = 7313,
    kStrCfgMaster = 7315,
    kStrCfgSlave = 7316,
    kStrSataController = 7327,
    kStrAmiRaid = 7328,
    kStrCsb6Raid = 7329,
    kStrPromiseFastTrak = 7330,
    kStrPromiseSata = 7331,
    kStrUdma16 = 7336,  // to 7342 (133 MHz)
    kStrUdmaNotEnabled = 7343,
    kStrAtaRaidController = 7346,
    // Names and keywords of the diskette tests and the surrogate wipe.
    kStrFastLedTest = 2325, kStrKeyFastLedTest = 7125,
    kStrChangeLineTest = 2315, kStrKeyChangeLineTest = 7104,
    kStrWriteProtectTest = 2309, kStrKeyWriteProtectTest = 7106,
    kStrDensityTest = 2307, kStrKeyDensityTest = 7111,
    kStrSeqWrcTest = 2319, kStrKeySeqWrcTest = 7110,
    kStrFormatTest = 2314, kStrKeyFormatTest = 7114,
    kStrRemovedTest = 2318, kStrKeyRemovedTest = 7109,
    kStrThreeModeTest = 2709, kStrKeyThreeModeTest = 7335,
    kStrDisketteLedTest = 2305, kStrKeyDisketteLedTest = 7103,
    kStrKeyDisketteResetTest = 7105,
    kStrDestroySurrogateTest = 2326, kStrKeyDestroySurrogateTest = 7128,
};

// What several tests post, their controls' titles and keywords, and the
// labels of their error items.
enum : uint32_t {
    kStrStartingTest = 2008,
    kStrTrackHeadSector = 2010,
    kStrCompletedTest = 2011,
    kStrEnterBlinks = 2018,
    kStrCountBlinks = 2019,
    kStrTrack = 2024,
    kStrDisketteRetriesTitle = 2038,
    kStrPutDiskette = 2044,
    kStrPutMedia = 2045,
    kStrRangeTitle = 2200,  // to 2209, in DiskRange order
    kStrSelectiveTitle = 2225,
    kStrRwrcError = 2400,
    kStrReadError = 2403,
    kStrSectorText = 2404,
    kStrHeadText = 2406,
    kStrTrackText = 2407,
    kStrBiosText = 2408,
    kStrTaskRegsText = 2410,
    kStrDpsText = 2416,
    kStrTestFailed = 2417,
    kStrNoGeometry = 2501,
    kStrLedBlinkFailed = 2502,
    kStrChangeNotDetected = 2523,
    kStrDisketteMissing = 2526,
    kStrMediaMissing = 2527,
    kStrSmartUnreadable = 2531,
    kStrTestSizeTitle = 2706,
    kStrDriveRetriesTitle = 8062,
    kKeyRange = 7200,  // to 7209
    kKeySelective = 7210,
    kKeyTestSize = 7211,
    kKeyDisketteMaxRetries = 7301,
    kKeyDriveMaxRetries = 8088,
    kLabelSector = 7317,
    kLabelHead = 7318,
    kLabelTrack = 7319,
    kLabelBios = 7320,
    kLabelDps = 7324,
};

// Second and third error keys of the disk tests.
enum : uint16_t {
    kDiskKeyMedia = 0,       // (type, 0, 2) geometry, (type, 0, 3) no medium, (type, 0, 10) compare
    kDiskKeyTransfer = 2,    // (type, 2, 0) read, (type, 2, 12) write, (type, 2, 13) verify
    kDiskKeyLogCheck = 35,   // (17, 35, 2) recorded failure, (17, 35, 3) library missing
    kDiskKeyThreshold = 36,  // (17, 36, 99) attribute past its threshold
    kDiskKeySelfTest = 37,   // (type, 37, code) the drive's self-test
    kDiskKeyAttributes = 38, // (17, 38, 99) raw counts over their limits
    kDiskKeyQualification = 47,  // (17, 47, 10 + failures)
    kDiskKeyDestructive = 60,
};

// Device type codes: the first key of the module's error table.
enum : uint8_t { kDeviceTypeDiskette = 6, kDeviceTypeHardDrive = 17, kDeviceTypeUsbCdDvd = 66 };

inline constexpr uint32_t kStorageCategory = 16;
inline constexpr uint32_t kVigilmarkCategory = 4096;
inline constexpr uint32_t kDiskMultitask = 16;  // the tests that share a drive's channel
inline constexpr int32_t kDiskDetail = 64;      // the developer level's detail lines
