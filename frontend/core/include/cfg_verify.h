// ConfigurationVerification: before a factory profile run, checks through the
// optional verification library "VN_CFGV.DLL" that the unit is built as
// ordered ("ACT_CFG.INI" against "<code>.INI"), prepares the expected file for
// a unit built to order, and offers the operator an override through
// "VN_OPCFG.DLL". Without the library (or with [Configuration Verification]
// LoadDLL not "Yes") the check passes and only the log tells.
#pragma once
#include <cstdint>
#include <string>

#include "contract/error_list.h"
#include "platform/modules.h"

class TransDLLTestProfileLoader;

class ConfigurationVerification {
public:
    static constexpr size_t kPathSize = 260;

    ConfigurationVerification() = default;
    ~ConfigurationVerification();
    ConfigurationVerification(const ConfigurationVerification&) = delete;
    ConfigurationVerification& operator=(const ConfigurationVerification&) = delete;

    // The verdict: 1 passed, 0 failed. The check runs once; later calls
    // return its verdict without loading the library again.
    uint8_t Verify();
    // The unit was built to order: translate or build its expected file.
    void PrepareOrdered();
    // The library's verdict with the station's parameters; a failed unit is
    // offered the override unless [Configuration Verification] StopOveride
    // says "Yes" (the key is deleted either way).
    void Validate();
    void Override();
    // "ORDMAKE.DLL" ShowCto (code).
    void ShowCto();
    // Copies "C:\WINDOWS\ACT_CFG.INI" to the same name with the station text
    // as extension, keeping an existing copy. False when nothing was copied
    // (source missing, copy present, or a station text that is no plain
    // extension).
    bool KeepActualConfiguration(const char* station);

    uint8_t Result() const { return result_; }
    const char* ConfigCode() const { return configCode_; }
    plat::Instance Library() const { return library_; }

    // The list handed to the library (the front end's error event list).
    void SetErrorEventList(VErrorEventList* list) { errors_ = list; }
    // The profile loader asked for station parameters; null: the active one.
    void SetProfileLoader(TransDLLTestProfileLoader* loader) { loader_ = loader; }

private:
    using VersionFn = int32_t (*)();
    using FreeFn = void (*)();
    using IsValidFn = uint8_t (*)(const char* suffix, const char* addIn, uint8_t skipSerial);
    using IsCtoFn = uint8_t (*)();
    using SetListFn = void (*)(VErrorEventList*);

    TransDLLTestProfileLoader* Profile() const;
    // The file of the Windows directory; false when the name would not fit
    // a path buffer (refused, never cut).
    bool WindowsFile(const std::string& name, char (&path)[kPathSize]) const;

    uint8_t result_ = 1;
    char configCode_[5] = {};
    plat::Instance library_ = 0;
    char orderedPath_[kPathSize] = {};
    char expectedPath_[kPathSize] = {};
    char actualPath_[kPathSize] = {};
    std::string keepName_;
    std::string keepExtension_;
    VersionFn getVersion_ = nullptr;
    FreeFn freeResources_ = nullptr;
    IsValidFn isConfigurationValid_ = nullptr;
    IsCtoFn isCtoConfig_ = nullptr;
    SetListFn setErrorEventList_ = nullptr;

    VErrorEventList* errors_ = nullptr;
    TransDLLTestProfileLoader* loader_ = nullptr;
};
