// Exports of the utility library zvx_util.
//
// C calling convention, integer returns; "bool" is one byte (1 or 0). Texts
// are NUL-terminated; every buffer is filled with a bounded copy that
// terminates within the length given.
#pragma once
#include <stdbool.h>
#include <stdint.h>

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

// --- hardware access used by the general exports (filled in by the hardware layer)
ZVX_EXPORT uint8_t Zvx_InportByte(uint16_t port);

#ifdef __cplusplus
}
#endif
