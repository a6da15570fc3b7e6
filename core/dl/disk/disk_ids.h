// String ids of the disk module's string table (resources/mod_disk).
#pragma once
#include <cstdint>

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
};

// Device type codes: the first key of the module's error table.
enum : uint8_t { kDeviceTypeDiskette = 6, kDeviceTypeHardDrive = 17, kDeviceTypeUsbCdDvd = 66 };

inline constexpr uint32_t kStorageCategory = 16;
inline constexpr uint32_t kVigilmarkCategory = 4096;
