// Exports of the utility library zvx_util.
//
// C calling convention, integer returns; "bool" is one byte (1 or 0). Texts
// are NUL-terminated; every buffer is filled with a bounded copy that
// terminates within the length given.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "contract/chart_data.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZVX_EXPORT __attribute__((visibility("default")))

// --- initialisation ---------------------------------------------------------
ZVX_EXPORT int32_t InitializeZvxUtilityDLL(uint32_t version, uint32_t reserved);
ZVX_EXPORT void UninitializeZvxUtilityDLL(void);
ZVX_EXPORT void PrepareDriver(const char* service_name, const char* display_name, const char* device_name);

// --- message buffer ---------------------------------------------------------
typedef int32_t MessageHandle;
#define ZVX_FIRST_MESSAGE_HANDLE 10000
ZVX_EXPORT MessageHandle AddMsgEx(const char* text);
ZVX_EXPORT const char* GetMsgEx(MessageHandle handle);
ZVX_EXPORT void FreeGetMsgResourcesEx(void);

// --- saved, remote, factory and configuration items -------------------------
ZVX_EXPORT bool GetSavedZVXItemEx(const char* section, const char* key, char* buffer, uint32_t length);
ZVX_EXPORT bool SaveZVXItemEx(const char* section, const char* key, const char* value);
ZVX_EXPORT bool IsZVXItemSetToYes(const char* section, const char* key);
ZVX_EXPORT bool GetSavedRemoteItem(const char* section, const char* key, char* buffer, uint32_t length, const char* file);
ZVX_EXPORT bool SaveRemoteItem(const char* section, const char* key, const char* value, const char* file);
ZVX_EXPORT bool GetSavedFactoryItem(const char* section, const char* key, char* buffer, uint32_t length);
ZVX_EXPORT bool SaveFactoryItem(const char* section, const char* key, const char* value);
ZVX_EXPORT bool GetSavedCfgVerificationItemEx(const char* section, const char* key, char* buffer, uint32_t length);
ZVX_EXPORT bool SaveCfgVerificationItemEx(const char* section, const char* key, const char* value);
ZVX_EXPORT bool DoesCfgVerificationSectionExist(const char* section);
ZVX_EXPORT bool ReadIniString(const char* section, const char* key, const char* default_value, char* buffer,
                              uint32_t length, const char* file);
ZVX_EXPORT bool WriteIniString(const char* section, const char* key, const char* value, const char* file);
ZVX_EXPORT int32_t GetSavedInt(const char* section, const char* key, int32_t default_value, const char* file);
ZVX_EXPORT uint32_t ReadIniSection(const char* section, char* buffer, uint32_t length, const char* file);
ZVX_EXPORT bool WriteIniSection(const char* section, const char* entries, const char* file);
ZVX_EXPORT uint32_t ReadIniSectionNames(char* buffer, uint32_t length, const char* file);

// --- user levels and components ---------------------------------------------
#define ZVX_UL_END_USER 0x01u
#define ZVX_UL_ADVANCED_USER 0x02u
#define ZVX_UL_FACTORY_LINE 0x04u
#define ZVX_UL_FACTORY_DEBUG 0x08u
#define ZVX_UL_AUDITOR 0x10u
#define ZVX_UL_PRELIMINARY_USER 0x20u
#define ZVX_UL_DEVELOPER 0x40u
#define ZVX_UL_INTERNAL_DEBUG 0x80u
#define ZVX_UL_ALL 0xFFFFFFFFu
ZVX_EXPORT bool ExtractUserLevelsFromINIfileEx(void);
ZVX_EXPORT int32_t LogUserLevelExtractionStatusEx(void);
// The first component whose UserLevel holds a word that is no user level:
// its section and the whole value; false when every value was good.
ZVX_EXPORT bool GetUserLevelErrorEx(char* section, uint32_t section_size, char* value, uint32_t value_size);
ZVX_EXPORT uint32_t GetUserLevelEx(const char* name);
ZVX_EXPORT void SetUserLevelEx(const char* name, uint32_t mask);
ZVX_EXPORT int32_t AddZVXcomponentEx(const char* module_file, uint32_t mask);

// --- log file and device-test trace -----------------------------------------
ZVX_EXPORT int32_t OpenLogFileEx(int32_t create);
ZVX_EXPORT int32_t CreateLogFileEx(void);
ZVX_EXPORT void CloseLogFileEx(void);
ZVX_EXPORT int32_t ResetLogFileEx(void);
ZVX_EXPORT int32_t LogMessageEx(const char* text, const char* source, int32_t level_mask);
ZVX_EXPORT int32_t MarkLogFileEx(void);
ZVX_EXPORT int32_t RewindToMarkInLogFileEx(void);
ZVX_EXPORT int32_t LogFileShutdownDevicesEx(void);
ZVX_EXPORT int32_t LogDeviceTestInfo(const char* first, const char* second, const char* third);

// --- general exports --------------------------------------------------------
#define ZVX_WIN_NT5 0x01u
#define ZVX_WIN_NT4 0x02u
#define ZVX_WIN_98_ME 0x04u
#define ZVX_WIN_95 0x08u
#define ZVX_WIN_NT51 0x10u
#define ZVX_WIN_NT52 0x20u
ZVX_EXPORT int32_t GetWindowsVersion(void);
ZVX_EXPORT bool IsWindowsVersion(uint32_t mask);
ZVX_EXPORT bool IsOrvex(void);
ZVX_EXPORT bool IsVastelBios(void);
ZVX_EXPORT bool IsPlux901Attached(uint16_t port_base);
ZVX_EXPORT bool ReadAudioSenseByteEx(uint8_t* buffer);
ZVX_EXPORT bool GetTestingInterface(void);
ZVX_EXPORT int32_t GetDynamicPerfStatData(int32_t counter, uint32_t* output);
ZVX_EXPORT void FlushWindowsCache(void);
ZVX_EXPORT const char* FindFirstFixedDrive(void);

ZVX_EXPORT int32_t ZVXFormatTime(char* buffer, uint32_t milliseconds);
ZVX_EXPORT int32_t ZVXFormatTimeEx(char* buffer, int32_t hours, int32_t minutes, int32_t seconds);
ZVX_EXPORT void FormatShortDate(char* buffer, int32_t month, int32_t day, int32_t year);
ZVX_EXPORT void FormatTime(char* buffer, int32_t hours, int32_t minutes, int32_t seconds);
ZVX_EXPORT void FloatToString(double value, int32_t decimals, char* buffer, uint32_t length);
ZVX_EXPORT void DelayMilli(uint32_t milliseconds);

ZVX_EXPORT uint16_t SetResourceLanguage(uint16_t language);
ZVX_EXPORT uint16_t GetRegistryLangId(void);
ZVX_EXPORT const char* GetFEResourceString(uint32_t id);
ZVX_EXPORT int32_t GetModuleResourceString(uint32_t module_instance, uint32_t id, char* buffer, uint32_t length);

// Text buffers of GetFrontEndFailure hold at least 101 characters.
#define ZVX_FAILURE_TEXT_MAX 100
ZVX_EXPORT int32_t ReportFrontEndFailure(uint16_t code1, uint16_t code2, uint16_t code3, const char* text1,
                                         const char* text2);
ZVX_EXPORT int32_t GetFrontEndFailure(uint16_t* code1, uint16_t* code2, uint16_t* code3, char* text1, char* text2);
ZVX_EXPORT void OutputDebugStringW95(const char* format, ...) __attribute__((format(printf, 1, 2)));
ZVX_EXPORT uint32_t OutputDebugLastError(const char* text);
ZVX_EXPORT void LogGlobalFlagsInfo(const char* name, uint32_t global_handle);

ZVX_EXPORT void StripExtraSpace(char* text);
ZVX_EXPORT int32_t StripCarriageReturnsAndLineFeeds(char* text, int32_t length);
ZVX_EXPORT void StripTrailingSpaces(char* text, int32_t length);
ZVX_EXPORT bool ByteCompareBuffers(const void* first, const void* second, uint32_t length);
ZVX_EXPORT bool DoesFileExist(const char* path);
ZVX_EXPORT void GetFullTempPath(const char* name, char* buffer, uint32_t length);

ZVX_EXPORT uint32_t GetServiceStatus(const char* service_name);
ZVX_EXPORT int32_t GetDriverStatus(const char* service_name);
ZVX_EXPORT int32_t Zvx_RunProgram(const char* command_line, uint32_t* exit_code);
ZVX_EXPORT void KLGClear(void);

// --- registry helpers -------------------------------------------------------
ZVX_EXPORT int32_t GetRegistryStringEx(uint32_t root, const char* subkey, const char* name, char* buffer,
                                       uint32_t maximum);
ZVX_EXPORT int32_t GetRegistryString(uint32_t root, const char* subkey, const char* name, char* buffer);
ZVX_EXPORT int32_t GetRegistryData(uint32_t root, const char* subkey, const char* name_part, uint32_t* output);
ZVX_EXPORT bool GetNumberOfKeys(uint32_t root, const char* subkey, uint32_t* count);
ZVX_EXPORT int32_t GetRegistryKeyEx(uint32_t root, const char* subkey, uint32_t index, char* buffer, uint32_t length);
ZVX_EXPORT int32_t GetRegistryKey(uint32_t root, const char* subkey, uint32_t index, char* buffer);
ZVX_EXPORT int32_t ZVXWriteRegistryString(uint32_t root, const char* subkey, const char* name, const char* text);

// --- test-parameter dump and text buffers -----------------------------------
// Each appends to a NUL-terminated buffer. `size` (and AddIdToBuffer's
// maximum) is the buffer's whole size in bytes, the NUL included: nothing is
// ever written past it, and a buffer with no NUL within it is left alone.
// A line that does not fit whole is left out.

// Where a test's parameter block is: its module's area handle and the
// block's offset in it, as a test record carries them.
typedef struct TestParameterLocation {
    uint32_t handle;
    uint32_t offset;
} TestParameterLocation;

// level + 1 pairs of blanks; returns level + 1.
ZVX_EXPORT int32_t IndentLine(char* buffer, uint32_t size, int32_t level);
// The level's indentation, the text and, when line_end is set, CR LF; false
// (and nothing appended) when the whole line does not fit.
ZVX_EXPORT bool AddTextToBuffer(char* buffer, uint32_t size, const char* text, int32_t level, bool line_end);
// The text of a message handle (id above 9999) or of the module's string id.
ZVX_EXPORT void AddIdToBuffer(char* buffer, int32_t id, uint32_t module_instance, uint32_t maximum);
// The block as text: every field of every record, or with short_form (low
// byte) one line per control and its current value. Failures are lines of
// the text; the dump stops at the first line that does not fit.
ZVX_EXPORT void DumpTestParametersToBuffer(char* buffer, uint32_t size, const TestParameterLocation* location,
                                           uint32_t module_instance, int32_t level, int32_t short_form);

// --- hardware access layer --------------------------------------------------
// Each function is one request to the hardware access driver (Windows NT) or
// the Windows 9x device, chosen by the platform the library was initialised
// on. A missing driver fails quietly: values read 0 (or keep their presets),
// success flags are false. NT-only functions return 0 or the error code of
// the failed call, and 0 without a call while the NT driver is not open.
#pragma pack(push, 1)
// BCD values as the clock holds them; `done` is set by the driver.
typedef struct RtcTime {
    uint8_t seconds, minutes, hours, day, month, year, century, done;
} RtcTime;
#pragma pack(pop)

ZVX_EXPORT uint8_t Zvx_InportByte(uint16_t port);
ZVX_EXPORT uint16_t Zvx_InportWord(uint16_t port);
ZVX_EXPORT uint32_t Zvx_InportLong(uint16_t port);
ZVX_EXPORT bool Zvx_OutportByte(uint16_t port, uint8_t value);
ZVX_EXPORT bool Zvx_OutportWord(uint16_t port, uint16_t value);
ZVX_EXPORT bool Zvx_OutportLong(uint16_t port, uint32_t value);

ZVX_EXPORT uint8_t Zvx_PeekByte(uint16_t segment, uint16_t offset);
ZVX_EXPORT uint16_t Zvx_PeekWord(uint16_t segment, uint16_t offset);
ZVX_EXPORT bool Zvx_PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
ZVX_EXPORT bool Zvx_PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
// Segment in the high half; served by the Windows 9x device only.
ZVX_EXPORT uint32_t Zvx_PeekLong32Addr(uint32_t far_pointer);

// NT only. Widths 1, 2 or 4. Zvx_Poke32Addr always returns 0.
ZVX_EXPORT uint32_t Zvx_Peek32Addr(uint32_t address, uint32_t width);
ZVX_EXPORT uint32_t Zvx_Poke32Addr(uint32_t address, uint32_t value, uint32_t width);
// The range mapped into the process (below 4 GiB); null when the call failed.
ZVX_EXPORT void* Zvx_MapPhysicalMemory32(uint32_t address, uint32_t length);

ZVX_EXPORT uint8_t Zvx_ReadFlatCMOSByte(uint8_t index);
ZVX_EXPORT bool Zvx_WriteFlatCMOSByte(uint8_t index, uint8_t value);
// The six below are served by the Windows 9x device only.
ZVX_EXPORT uint8_t Zvx_ReadCMOSByte(uint16_t argument);
ZVX_EXPORT bool Zvx_WriteCMOSByte(uint8_t index, uint8_t value);  // always true
ZVX_EXPORT uint8_t Zvx_ReadNVRAMByte(uint8_t index);
ZVX_EXPORT uint8_t Zvx_ReadFlatNVRAMByte(uint8_t index);
ZVX_EXPORT bool Zvx_WriteNVRAMByte(uint8_t index, uint8_t value);
ZVX_EXPORT bool Zvx_WriteFlatNVRAMByte(uint8_t index, uint8_t value);

// NT only; the record is sent and received in place.
ZVX_EXPORT uint32_t Zvx_ReadRTC(RtcTime* time);
ZVX_EXPORT uint32_t Zvx_WriteRTC(RtcTime* time);

// PCI: a location word is bus * 256 + device * 8 + function. The result is
// the PCI BIOS status byte: ZVX_PCI_SUCCESSFUL, ZVX_PCI_NOT_SUPPORTED (the
// call got no answer) or ZVX_PCI_DEVICE_NOT_FOUND; outputs are 0 unless it
// succeeded.
#define ZVX_PCI_SUCCESSFUL 0x00
#define ZVX_PCI_NOT_SUPPORTED 0x81
#define ZVX_PCI_DEVICE_NOT_FOUND 0x86
ZVX_EXPORT bool Zvx_PCIAvailable(void);
ZVX_EXPORT uint8_t Zvx_PCIUnitSearch(uint16_t vendor_id, uint16_t device_id, uint16_t index, uint16_t* location);
// Base class in bits 16-23, sub-class in bits 8-15; the interface is ignored.
ZVX_EXPORT uint8_t Zvx_PCIClassCodeSearch(uint32_t class_code, uint16_t index, uint16_t* location);
ZVX_EXPORT uint8_t Zvx_PCIReadByte(uint16_t location, uint16_t reg, uint8_t* value);
ZVX_EXPORT uint8_t Zvx_PCIReadWord(uint16_t location, uint16_t reg, uint16_t* value);
ZVX_EXPORT uint8_t Zvx_PCIReadLong(uint16_t location, uint16_t reg, uint32_t* value);
ZVX_EXPORT uint8_t Zvx_PCIWriteByte(uint16_t location, uint16_t reg, uint8_t value);
ZVX_EXPORT uint8_t Zvx_PCIWriteWord(uint16_t location, uint16_t reg, uint16_t value);
ZVX_EXPORT uint8_t Zvx_PCIWriteLong(uint16_t location, uint16_t reg, uint32_t value);
// The location of the index-th function on buses 0-15 with all four ids; -1 when none.
ZVX_EXPORT int32_t Zvx_PCIGetAddress(uint16_t vendor_id, uint16_t device_id, uint16_t subsystem_vendor_id,
                                     uint16_t subsystem_id, uint16_t index);

ZVX_EXPORT uint32_t Zvx_GetDriverVersion(void);
ZVX_EXPORT bool Zvx_IsVslzvxLoaded(void);

// --- names of PCI and USB ids -----------------------------------------------
// The maker's own rows (its vendor, its devices, its USB test board) first,
// then the system's id lists, "pci.ids" and "usb.ids" in the folder
// $VSLDIAG_ID_LISTS names (/usr/share/misc unless set), each read at its
// first use, then the library's rows of other makers for ids no list knows;
// the devices of the maker's vendor id only by its rows. Null when none knows
// the id; a name lives as long as the process.
#define ZVX_MAKER_VENDOR_ID 0x1D5A
#define ZVX_TEST_BOARD_VENDOR_ID 0x1D5B
ZVX_EXPORT const char* Zvx_PCIVendorName(uint16_t vendor_id);
ZVX_EXPORT const char* Zvx_PCIDeviceName(uint16_t vendor_id, uint16_t device_id);
ZVX_EXPORT const char* Zvx_USBVendorName(uint16_t vendor_id);

// --- SMBIOS and system information tables -----------------------------------
// Copies of the firmware's tables; the addresses handed out point into them
// and stay valid until the table is uninitialised.
ZVX_EXPORT int32_t InitializeSMBiosInfo(void);
ZVX_EXPORT void UninitializeSMBiosInfo(void);
ZVX_EXPORT uint8_t* FindFirstSMBiosStructure(uint8_t type);
ZVX_EXPORT uint8_t* FindNextSMBiosStructure(uint8_t type, const uint8_t* structure);
// Never null: "" for number 0, a number beyond the strings, or an address
// that is not a structure of the copy.
ZVX_EXPORT const char* GetSMBiosString(const uint8_t* structure, uint8_t number);
ZVX_EXPORT uint16_t GetSMBiosVersion(void);
ZVX_EXPORT int32_t InitializeSITInfo(void);
ZVX_EXPORT void UninitializeSITInfo(void);
ZVX_EXPORT uint8_t* GetSITStructPtr(uint8_t type);
ZVX_EXPORT bool GetSITStatus(void);

// --- system-ROM service calls -----------------------------------------------
#pragma pack(push, 1)
// AL, AH, BL and BH are bytes 0, 1, 4 and 5; eflags bit 0 is the carry flag.
typedef struct BiosCallRegisters {
    uint32_t eax, ebx, ecx, edx, edi, esi;
    uint16_t ds, es;
    uint32_t eflags;
} BiosCallRegisters;
// The driver points EDI and ESI at the data area before it calls the ROM.
typedef struct BiosExtendedCallBlock {
    BiosCallRegisters regs;
    uint8_t data[80];
} BiosExtendedCallBlock;
// For PCI BIOS function B10Eh the driver points EDI and ESI at buffer_size
// and sets buffer_address to the data area.
typedef struct BiosPciCallBlock {
    BiosCallRegisters regs;
    uint16_t buffer_size;
    uint32_t buffer_address;
    uint8_t data[1024];
} BiosPciCallBlock;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(BiosCallRegisters) == 32, "register block");
static_assert(sizeof(BiosExtendedCallBlock) == 112, "extended call block");
static_assert(sizeof(BiosPciCallBlock) == 1062, "PCI call block");
#endif

// The ROM result: 0 success, 0x8000 + AH when the ROM set carry, else the
// error code of the failed call; 0 with the block unchanged without the NT driver.
ZVX_EXPORT uint32_t Zvx_Int15CLM_EX(BiosExtendedCallBlock* block);
ZVX_EXPORT uint32_t Zvx_Int15CRU(BiosExtendedCallBlock* block);
ZVX_EXPORT uint32_t Zvx_Int15PCI_EX(BiosPciCallBlock* block);
// 32-byte calls through the Windows 9x device: 1 with the answer in the
// block, else 0 with the block unchanged.
ZVX_EXPORT int32_t Zvx_Int15(BiosCallRegisters* block, uint32_t code);
ZVX_EXPORT int32_t Zvx_Int15CLM(BiosCallRegisters* block);
ZVX_EXPORT int32_t Zvx_Int15PCI(BiosCallRegisters* block);
// Interrupt 15h in 16-bit mode, the data area passed through the exchange
// buffer: 0 when the call succeeded, else 1.
ZVX_EXPORT int32_t Zvx_Int15_16bit(BiosExtendedCallBlock* block);
// Flags: ZVX_INT15_32BIT allows the configuration service, ZVX_INT15_16BIT
// the 16-bit call (the fallback when both are given). 0 when the call that
// answered succeeded.
#define ZVX_INT15_16BIT 0x1u
#define ZVX_INT15_32BIT 0x2u
ZVX_EXPORT int32_t Zvx_Int15_EX(BiosExtendedCallBlock* block, uint32_t flags);
ZVX_EXPORT uint8_t Zvx_ReadCMOSFeatureByte(uint16_t index);
ZVX_EXPORT bool Zvx_WriteCMOSFeatureByte(uint16_t index, uint8_t value);

// --- factory items written through to disk ----------------------------------
// Rewrites "factory.ini" (in the Windows directory) with the item changed or
// added; the old file is replaced only once the new one is on the disk.
// 1 when the file was rewritten; 0 when it could not be, or for an item that
// would not read back (a line break, '=' in the key, ']' in the section).
ZVX_EXPORT int32_t SaveFactoryItemFlush(const char* section, const char* key, const char* value);

// --- run-time bound helper libraries ----------------------------------------
// The charting, web page fetcher and manufacturing-data libraries are not
// part of the system. Each is bound from the folder this library was loaded
// from, never through a search path; without it every export below fails
// quietly.
// The chart record (contract/chart_data.h) goes to the charting library as it is.
ZVX_EXPORT bool IsChartingAvailable(void);
ZVX_EXPORT void InitializeChartingTab(uint32_t parent_window);
ZVX_EXPORT void Zvx_CreateChart(ZvxChartData* chart);
ZVX_EXPORT void Zvx_InitializeChartDataStructure(ZvxChartData* chart);

// Web page fetcher: 1 success, 0 failure with the reason kept for
// ZvxWebNav_GetErrString. Option values are texts; user names and passwords
// are handed to the fetcher only, never logged.
#define ZVX_WEBNAV_ERROR_SIZE 256
ZVX_EXPORT int32_t ZvxWebNav_SetUserPwOption(const char* value);
ZVX_EXPORT int32_t ZvxWebNav_SetOutputFileOption(const char* value);
ZVX_EXPORT int32_t ZvxWebNav_SetProxyOption(const char* value);
ZVX_EXPORT int32_t ZvxWebNav_SetProxyUserPwOption(const char* value);
ZVX_EXPORT int32_t ZvxWebNav_GetAPage(const char* address, const char* form_data, uint32_t flags);
// Fills `size` bytes: the last error text ("No errors reported." when none),
// cut to size - 1 characters.
ZVX_EXPORT void ZvxWebNav_GetErrString(char* buffer, uint32_t size);
ZVX_EXPORT void ZvxWebNav_CleanUp(void);

// Manufacturing data; 0 when the library or its entry is missing.
#define ZVX_MFG_PROCESS_BYTES 7
ZVX_EXPORT int32_t zvxROMioGetMfgProcessBytes(uint8_t* buffer);
ZVX_EXPORT int32_t zvxROMioSetMfgProcessBytes(const uint8_t* buffer);
ZVX_EXPORT uint32_t zvxROMioGetPciDVID(uint8_t bus, uint8_t device, uint8_t function);
ZVX_EXPORT uint32_t zvxROMioGetPciSubDVID(uint8_t bus, uint8_t device, uint8_t function);
// Copies `length` bytes of physical memory; the length, or 0 when the range
// cannot be mapped.
ZVX_EXPORT uint32_t zvxROMioReadPhysMem(uint32_t address, uint32_t length, void* buffer);

// --- system identity, serial numbers, temperature and SPD -------------------
// Text outputs are emptied first; the serial-number outputs hold at least
// ZVX_SERIAL_NUMBER_SIZE bytes, the asset-tag outputs ZVX_ASSET_TAG_SIZE.
// Firmware strings longer than that are cut.
#define ZVX_SERIAL_NUMBER_SIZE 85
#define ZVX_ASSET_TAG_SIZE 80
#define ZVX_UUID_SIZE 16
// The ROM writes carry at most these many characters; longer texts are refused.
#define ZVX_ROM_SERIAL_MAX 16
#define ZVX_ROM_ASSET_TAG_MAX 78
// One SPD call moves at most this many bytes on Windows NT; a larger count
// is refused with ZVX_SPD_COUNT_REFUSED and nothing is moved.
#define ZVX_SPD_MAX_COUNT 80
#define ZVX_SPD_COUNT_REFUSED 0x8A

ZVX_EXPORT bool Zvx_GetSystemID(uint16_t* id);
ZVX_EXPORT bool Zvx_GetCPUStep(uint16_t* step);
ZVX_EXPORT bool Zvx_GetSystemBoardRevision(uint8_t* revision, uint8_t* variant);
ZVX_EXPORT bool Zvx_GetTemperatureStatus(int16_t* status);
ZVX_EXPORT int32_t Zvx_GetTemperature(uint8_t selector1, uint8_t selector2, int16_t* value, int16_t* second);
// 0 when the 16 bytes were copied, else 1.
ZVX_EXPORT int32_t Zvx_GetUuid(uint8_t* uuid);

// helper_argument goes to the 9x helper as it is: the size of `text` there.
ZVX_EXPORT bool Zvx_GetChassisSerialNumber(char* text, uint32_t helper_argument);
ZVX_EXPORT int32_t Zvx_GetSerialNumber(char* text);  // 0 when found
ZVX_EXPORT bool Zvx_GetSystemIdNumber(char* text);
ZVX_EXPORT int32_t Zvx_GetAssetTag(char* text);  // 0 when found
ZVX_EXPORT bool Zvx_ReadSerialNumberFromCMOS(char* text);
ZVX_EXPORT int32_t Zvx_WriteSerialNumber(const char* text, uint32_t number);  // 0 on success
ZVX_EXPORT bool Zvx_WriteChassisSerialNumber(const char* text);
ZVX_EXPORT bool Zvx_WriteSerialNumberToCMOS(uint32_t value);
ZVX_EXPORT int32_t Zvx_WriteAssetTag(const char* text, uint32_t number);  // 0 on success

// Windows 9x only; on NT the first two answer true and the third 0.
ZVX_EXPORT bool Zvx_MapPhysicalAddress(uint32_t physical, uint32_t length, uint32_t* linear);
ZVX_EXPORT bool Zvx_UnMapPhysicalAddress(uint32_t linear);
ZVX_EXPORT uint32_t Zvx_GetPhysicalAddrFromLinear(uint32_t linear);

// Zvx_ReadSPD and Zvx_WriteSPD: 0 on success, else the ROM's status (NT) or
// 1 (Windows 9x). The ...Bytes forms: non-zero on success.
ZVX_EXPORT uint32_t Zvx_ReadSPD(uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count);
ZVX_EXPORT int32_t Zvx_ReadSPDBytes(uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count);
ZVX_EXPORT uint32_t Zvx_WriteSPD(const uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count);
ZVX_EXPORT int32_t Zvx_WriteSPDBytes(const uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count);

// --- health driver, server event log and BIOS environment strings ----------
// Without the health driver the event-log read returns 2, the environment
// exports 1. Value buffers hold at least ZVX_EV_VALUE_SIZE bytes, name
// buffers ZVX_EV_NAME_SIZE; what the driver reports is cut to fit them.
#define ZVX_KLG_RECORD_SIZE 1052
#define ZVX_EV_VALUE_SIZE 256
#define ZVX_EV_NAME_SIZE 257
ZVX_EXPORT bool Zvx_IsServerHealthDriverAvailable(void);
ZVX_EXPORT bool ServerHealthDriverIoctl(uint32_t code, const void* request, void* reply, uint32_t* returned);
ZVX_EXPORT int32_t Zvx_ReadFirstKLGRecord(void);
ZVX_EXPORT int32_t Zvx_ReadNextKLGRecord(uint8_t* record);
ZVX_EXPORT uint32_t Zvx_GetEvString(const char* name, char* value);
ZVX_EXPORT uint32_t Zvx_GetEvStringByNumber(int32_t number, char* name, char* value);
ZVX_EXPORT uint32_t Zvx_SetEvString(const char* name, const void* data, uint32_t length);

// --- boot-sector restore, diskette prompt, reserved sector, shutdown --------
// Disk writes reach only targets the platform's write gate lets through.
ZVX_EXPORT int32_t KillGhostPartition(int32_t target_sector, int32_t source_sector, int32_t keep_files);
ZVX_EXPORT int32_t PromptForDisketteRemoval(const char* text);
// 512-byte buffers. 0 success; 1 no geometry; 2 read or 3 write failed; 4 no drive.
#define ZVX_SECTOR_SIZE 512
ZVX_EXPORT int32_t Zvx_ReadUiaSector(uint8_t* buffer);
ZVX_EXPORT int32_t Zvx_ReadUia53Sector(uint8_t* buffer);
ZVX_EXPORT int32_t Zvx_WriteUiaSector(const uint8_t* buffer);
ZVX_EXPORT int32_t Zvx_WriteUia53Sector(const uint8_t* buffer);
ZVX_EXPORT bool Zvx_ReadUIA(uint8_t* buffer);
ZVX_EXPORT bool Zvx_WriteUIA(const uint8_t* buffer);
// Records the request; the machine goes down only when the user's settings
// ask for it on a host run.
ZVX_EXPORT bool ShutdownWindows(uint32_t flags);

// --- front panel and server-hardware lights ---------------------------------
// Texts longer than ZVX_LCD_TEXT_SIZE characters are cut in place after 15.
#define ZVX_LCD_TEXT_SIZE 16
ZVX_EXPORT void Zvx_SendLCDText(char* text);
ZVX_EXPORT uint32_t Zvx_CruWriteUidLight(uint8_t state);
ZVX_EXPORT uint32_t Zvx_CruReadUidLight(uint8_t* state);
ZVX_EXPORT uint32_t Zvx_CruWriteHealthLight(uint8_t state);
ZVX_EXPORT uint32_t Zvx_CruReadHealthLight(uint8_t* state);
ZVX_EXPORT uint32_t Zvx_CruReadQboSecurityJumper(void);

// --- device enumeration ----------------------------------------------------
// One process-wide list of the devices the system configured, built on the
// first call that reads it. Indices are zero-based; a bad index gives 0 or
// false and copies nothing.
#pragma pack(push, 1)
typedef struct RegDeviceRecord {
    char Name[256];
    uint8_t IsMotherboard;
    uint8_t IsPhantom;
} RegDeviceRecord;
// Type 0 none, 1 interrupt, 2 DMA channel, 3 I/O range, 4 memory range;
// End (inclusive) only for ranges.
typedef struct RegResourceRecord {
    uint32_t Type;
    uint32_t Reserved;
    uint32_t Start;
    uint32_t End;
} RegResourceRecord;
typedef struct RegDriverRecord {
    char DriverName[256];
    char Description[256];
} RegDriverRecord;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(RegDeviceRecord) == 258, "device record");
static_assert(sizeof(RegResourceRecord) == 16, "resource record");
static_assert(sizeof(RegDriverRecord) == 512, "driver record");
#endif
ZVX_EXPORT uint32_t GetRegDeviceCount(void);
ZVX_EXPORT bool GetRegDevice(uint32_t device, RegDeviceRecord* out);
ZVX_EXPORT uint32_t GetRegResourceCount(uint32_t device);
// Leaves out->End as it was for interrupts and DMA channels.
ZVX_EXPORT bool GetRegResource(uint32_t device, uint32_t resource, RegResourceRecord* out);
ZVX_EXPORT uint32_t GetRegDriverCount(uint32_t device);
ZVX_EXPORT bool GetRegDriver(uint32_t device, uint32_t driver, RegDriverRecord* out);
ZVX_EXPORT uint32_t GetRegStringCount(uint32_t device);
// Both buffers hold `size` bytes; each gets at most size - 1 characters.
ZVX_EXPORT bool GetRegString(uint32_t device, uint32_t index, uint32_t size, char* name, char* value);
// The device's first registry text of that name (ignoring case).
ZVX_EXPORT bool GetRegKeyString(uint32_t device, uint32_t size, const char* name, char* value);
// "Unknown", "IRQ", "DMA", "I/O", "MEM"; "Unknown" for any other kind.
ZVX_EXPORT const char* GetResourceTypeDescr(uint32_t kind);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// --- PCI interrupt routing table --------------------------------------------
// The table is read once per process; slot queries without it fail.
namespace DiagsPCI {
#pragma pack(push, 1)
struct SlotEntry {
    uint8_t bus;
    uint8_t device;  // device number * 8
    uint8_t link_a;
    uint16_t bitmap_a;
    uint8_t link_b;
    uint16_t bitmap_b;
    uint8_t link_c;
    uint16_t bitmap_c;
    uint8_t link_d;
    uint16_t bitmap_d;
    uint8_t slot;
    uint8_t reserved;
};
struct DeviceSlotRelation {
    uint16_t vendor_id;
    uint16_t device_id;
    uint16_t subsystem_vendor_id;
    uint16_t subsystem_id;
    uint8_t slot;
};
#pragma pack(pop)
static_assert(sizeof(SlotEntry) == 16, "slot entry");
static_assert(sizeof(DeviceSlotRelation) == 9, "device slot relation");

class ZVX_EXPORT IRT {
public:
    static constexpr int32_t kMaxRelations = 256;
    static bool ReadIRT();
    static int32_t GetSlotEntryCount();
    static bool GetSlotEntry(int32_t index, SlotEntry& entry);
    static int32_t CreateDeviceSlotList();
    // Ids in this order, not the order of the stored fields.
    static void AddDeviceSlotToList(uint16_t device_id, uint16_t vendor_id, uint16_t subsystem_id,
                                    uint16_t subsystem_vendor_id, uint8_t slot);
    static int32_t GetDeviceSlotCount();
    static bool GetDeviceSlot(int32_t index, DeviceSlotRelation& relation);
    // An id of 0 matches any value.
    static bool GetSlotNumber(uint16_t device_id, uint16_t vendor_id, uint16_t subsystem_id,
                              uint16_t subsystem_vendor_id, uint8_t& slot);
};
}  // namespace DiagsPCI
#endif
