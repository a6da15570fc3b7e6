// The system and processor identification record shared by the processor
// and memory modules, and GetProcessorInfo, which fills its identity part.
//
// The record is the one contract between the two modules: packed,
// little-endian, 1,514 bytes. Table-record references are 32-bit low-arena
// addresses into the utility library's copy of the system-information table.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t kSysTextSize = 81;
inline constexpr size_t kSysSpeedTextSize = 34;
inline constexpr int kSysMaxProcessors = 8;

#pragma pack(push, 1)

struct ProcessorRecord {
    char Name[kSysTextSize];
    uint16_t SocketNumber;
    uint16_t L2CacheKB;    // first cache
    uint16_t L3CacheKB;    // second cache
    uint16_t SpeedMHz;     // 0 or 0xFFFF: no processor
    uint16_t CpuIdWord;    // SMBIOS processor-id low word
    uint8_t Family;        // SMBIOS family code; 0xB3 counts as two logical processors
    uint8_t LogicalPerPackage;
    uint8_t TimeStampCounter;  // 0x10 when present
    uint8_t HyperThreading;
    uint8_t Ia32e;
    uint8_t Reserved;
};

struct SystemInfoRecord {
    char ProductName[kSysTextSize];
    uint16_t RawSystemId;
    uint16_t RawSystemIdCopy;
    uint16_t SystemId;
    uint32_t CpuType;
    uint16_t CpuStep;
    uint16_t ProdType;
    uint8_t Reserved1[4];
    char SpeedText[kSysSpeedTextSize];
    uint16_t SpeedMHz;
    uint16_t EisaCpuId;
    uint8_t BiosSignatureKind;  // 0 none, 1 "EISA", 2 "NVRM"
    uint16_t ProcessorCount;
    ProcessorRecord Processors[kSysMaxProcessors];
    // The memory part, written by the memory module's inventory.
    char MemoryDescription[kSysTextSize];
    uint8_t DimmsPresent;       // 997
    uint8_t MemoryKindFlag;     // 998
    uint8_t MemoryType;         // 999: 4 is RAMBUS
    uint8_t MemoryLayoutCode;   // 1000: the memory organisation
    uint8_t SpdPresent;         // 1001
    uint8_t BoardCount;         // 1002
    uint8_t RowMode;            // 1003
    uint16_t TotalMemoryMB;     // 1004
    uint16_t InstalledMemoryMB; // 1006
    uint16_t LowMemoryBound;    // 1008
    char EisaIdText[kSysTextSize];
    // Texts the caller puts in before the call.
    char AtText[kSysTextSize];
    char MhzText[kSysTextSize];
    char GhzText[kSysTextSize];
    char KbText[kSysTextSize];
    uint8_t L2CacheInstalled;
    uint16_t L2CacheKB;
    uint8_t L3CacheInstalled;
    uint16_t L3CacheKB;
    uint8_t SitType129Present;
    uint8_t Reserved2[24];
    uint32_t SitType6;
    uint8_t Reserved3[4];
    uint32_t SitType8;
    uint8_t Reserved4[12];
    uint32_t SitType12;
    uint32_t SitType13;
    uint8_t Reserved5[8];
    uint32_t SitType16;
    uint8_t Reserved6[16];
    uint32_t SitType129;
    uint32_t SitType255;
};

#pragma pack(pop)

static_assert(sizeof(ProcessorRecord) == 97, "ProcessorRecord layout");
static_assert(offsetof(ProcessorRecord, SocketNumber) == 81 && offsetof(ProcessorRecord, L2CacheKB) == 83 &&
                  offsetof(ProcessorRecord, L3CacheKB) == 85 && offsetof(ProcessorRecord, SpeedMHz) == 87 &&
                  offsetof(ProcessorRecord, CpuIdWord) == 89 && offsetof(ProcessorRecord, Family) == 91 &&
                  offsetof(ProcessorRecord, LogicalPerPackage) == 92 &&
                  offsetof(ProcessorRecord, TimeStampCounter) == 93 &&
                  offsetof(ProcessorRecord, HyperThreading) == 94 && offsetof(ProcessorRecord, Ia32e) == 95,
              "ProcessorRecord layout");
static_assert(sizeof(SystemInfoRecord) == 1514, "SystemInfoRecord layout");
static_assert(offsetof(SystemInfoRecord, RawSystemId) == 81 && offsetof(SystemInfoRecord, RawSystemIdCopy) == 83 &&
                  offsetof(SystemInfoRecord, SystemId) == 85 && offsetof(SystemInfoRecord, CpuType) == 87 &&
                  offsetof(SystemInfoRecord, CpuStep) == 91 && offsetof(SystemInfoRecord, ProdType) == 93 &&
                  offsetof(SystemInfoRecord, SpeedText) == 99 && offsetof(SystemInfoRecord, SpeedMHz) == 133 &&
                  offsetof(SystemInfoRecord, EisaCpuId) == 135 &&
                  offsetof(SystemInfoRecord, BiosSignatureKind) == 137 &&
                  offsetof(SystemInfoRecord, ProcessorCount) == 138 && offsetof(SystemInfoRecord, Processors) == 140,
              "SystemInfoRecord identity layout");
static_assert(offsetof(SystemInfoRecord, Processors) + 83 == 223, "first processor's cache size");
static_assert(offsetof(SystemInfoRecord, MemoryDescription) == 916 &&
                  offsetof(SystemInfoRecord, DimmsPresent) == 997 && offsetof(SystemInfoRecord, MemoryType) == 999 &&
                  offsetof(SystemInfoRecord, SpdPresent) == 1001 && offsetof(SystemInfoRecord, RowMode) == 1003 &&
                  offsetof(SystemInfoRecord, LowMemoryBound) == 1008 &&
                  offsetof(SystemInfoRecord, EisaIdText) == 1010,
              "SystemInfoRecord memory layout");
static_assert(offsetof(SystemInfoRecord, AtText) == 1091 && offsetof(SystemInfoRecord, MhzText) == 1172 &&
                  offsetof(SystemInfoRecord, GhzText) == 1253 && offsetof(SystemInfoRecord, KbText) == 1334 &&
                  offsetof(SystemInfoRecord, L2CacheInstalled) == 1415 &&
                  offsetof(SystemInfoRecord, L2CacheKB) == 1416 &&
                  offsetof(SystemInfoRecord, L3CacheInstalled) == 1418 &&
                  offsetof(SystemInfoRecord, L3CacheKB) == 1419 &&
                  offsetof(SystemInfoRecord, SitType129Present) == 1421,
              "SystemInfoRecord text and cache layout");
static_assert(offsetof(SystemInfoRecord, SitType6) == 1446 && offsetof(SystemInfoRecord, SitType8) == 1454 &&
                  offsetof(SystemInfoRecord, SitType12) == 1470 && offsetof(SystemInfoRecord, SitType13) == 1474 &&
                  offsetof(SystemInfoRecord, SitType16) == 1486 && offsetof(SystemInfoRecord, SitType129) == 1506 &&
                  offsetof(SystemInfoRecord, SitType255) == 1510,
              "SystemInfoRecord table references");

// Processor type codes (CpuType) and their names.
inline constexpr int kCpuTypeNameCount = 29;
extern const char* const kCpuTypeNames[kCpuTypeNameCount];

// Code of a processor signature (0x0FMS): the first row whose key matches
// signature & 0x0FF0, with the refinements for 0x0501 and the 128 KB
// second-cache part; 0 for none.
uint32_t CpuTypeFromSignature(uint16_t signature, uint16_t secondCacheKB);
// The brand name of CPUID leaf 1 EBX bits 0-7, or null.
const char* IntelBrandName(uint8_t index);
// name, at, speed and unit: "%s%s%d%s" below 1,000 MHz, else the speed in
// GHz with three decimals. The name is cut before a first run of three
// characters '.'..'9' that starts after its second character.
void FormatProcessorSpeed(char* out, size_t size, const char* name, uint32_t speedMHz, const char* at,
                          const char* mhz, const char* ghz);

// The processor's signature of a step word (0xTFMS, the low half of the
// signature): the full signature (CPUID leaf 1 EAX, or the SMBIOS processor
// id, which holds the same), with its extended model and family, when it
// names that word (the same family, model and stepping); otherwise the word.
uint32_t ProcessorSignature(uint16_t step, uint32_t signature);
// The CPU ID of a step word as the inventory shows it and "CPUStep" records
// it: its signature (the SMBIOS processor structure's that holds the word,
// else the running processor's), in hex with at least four digits ("0633",
// "800F12" for family 17h, model 1, stepping 2).
inline constexpr size_t kCpuIdTextSize = 16;
void FormatCpuId(char* out, size_t size, uint16_t step);
// "Hyperthreading": "NotSupported" without the several-logical-processors
// bit (htt); "Disable" with it when the package reports one logical
// processor; otherwise "Enable" when its cores run more than one thread
// each, "Disable" when they could (smtPossible) but run one, and
// "NotSupported" for cores with no second thread at all (a multi-core
// processor without hyper-threading sets htt too).
const char* HyperthreadingText(bool htt, uint32_t logicalPerPackage, uint32_t threadsPerCore, bool smtPossible);

extern "C" {
// Fills the identity and processor part of the caller's record (the caller
// zeroes it and puts in the four unit texts first). Not reentrant.
__attribute__((visibility("default"))) void GetProcessorInfo(SystemInfoRecord* record);
}
