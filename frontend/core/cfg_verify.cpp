/*
 * Checks the machine's configuration through a library loaded on demand and keeps the verdict in
 * result_. Verify binds the library's functions, derives a configuration code from the serial
 * number and chooses between validating at once and going through PrepareOrdered, which looks for
 * an ordered configuration file first. A failed Validate can pass the decision to an operator
 * through Override. The bound functions last just as long as Verify runs, so the steps below it
 * depend on being called from there. KeepActualConfiguration stands apart and copies the actual
 * configuration file under a station's extension.
 */
#include "cfg_verify.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cto_parser.h"
#include "contract/error_stream.h"
#include "outside_libs.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "zvx_util.h"

namespace {

constexpr const char* kSection = "Configuration Verification";
constexpr const char* kMainIni = "VSLDIAG.INI";
constexpr const char* kVerifyLibrary = "VN_CFGV.DLL";
constexpr const char* kOperatorLibrary = "VN_OPCFG.DLL";
constexpr const char* kOrderLibrary = "ORDMAKE.DLL";
constexpr const char* kFrontEnd = "VSLDIAG.EXE";
constexpr const char* kActualFile = "ACT_CFG.INI";
constexpr const char* kKeptActualFile = "C:\\WINDOWS\\ACT_CFG.INI";

constexpr uint32_t kMissingFunctionsString = 20163;
constexpr uint32_t kReinstallString = 20248;
constexpr uint32_t kErrorCaption = 20236;
constexpr uint32_t kNoOrderLibraryString = 25017;
constexpr uint32_t kNoShowCtoString = 25018;
constexpr uint32_t kNoOperatorLibraryString = 25032;
constexpr uint32_t kNoOperatorFunctionString = 25033;

constexpr size_t kStationTextSize = 81;  // station parameters: 80 characters

// A setting of three characters ("Yes") read whole, any case.
bool is_yes(const char* value) { return strcasecmp(value, "Yes") == 0; }

// The default is empty, so a missing key reads as no.
bool main_ini_yes(const char* key) {
    char value[4] = {};
    ReadIniString(kSection, key, "", value, sizeof value, kMainIni);
    return is_yes(value);
}

bool factory_yes(const char* section, const char* key) {
    char value[4] = {};
    GetSavedFactoryItem(section, key, value, sizeof value);
    return is_yes(value);
}

void log_line(const std::string& text, const char* source) { LogOutsideLibraryLine(text, source); }

// The profile status text travels as a 32-bit address: it lives in the low
// arena for the rest of the program.
uint32_t started_status() {
    // The static text is made once, so repeated calls return the same address. A failed allocation
    // gives 0.
    static char* text = plat::low_strdup("Cfg Started");
    return text ? plat::low_addr(text) : 0;
}

// A function that is not found has to show up as a null slot, because the callers test the slot
// before they use it.
template <typename Fn>
void bind(plat::Instance module, const char* name, Fn* slot) {
    *slot = reinterpret_cast<Fn>(plat::module_symbol(module, name));
}

// Copies the file, failing when the target exists. The copy is written
// aside and linked into place, so it appears whole or not at all.
bool copy_keeping_existing(const std::string& from, const std::string& to) {
    const std::optional<std::string> content = plat::read_file(from);
    // This test saves needless work; the guarantee comes from link below, which also fails when
    // the target appears in the meantime.
    if (!content || plat::file_exists(to)) return false;
    std::string temp = to + ".XXXXXX";
    // mkstemp writes the chosen name back into temp. The file lies beside the target because a
    // hard link cannot cross file systems.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from done. Empty content skips it
    // and still yields an empty copy.
    for (size_t done = 0; ok && done < content->size();) {
        const ssize_t n = ::write(fd, content->data() + done, content->size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // The data is flushed before the file gets its final name, so the name does not appear ahead
    // of its content.
    if (ok && ::fsync(fd) != 0) ok = false;
    ::close(fd);
    // link refuses an existing name, where rename would replace it. Afterwards the temporary name
    // is removed in either case; a linked file lives on under the target name.
    if (ok && ::link(temp.c_str(), to.c_str()) != 0) ok = false;
    ::unlink(temp.c_str());
    return ok;
}

}  // namespace

ConfigurationVerification::~ConfigurationVerification() = default;

// A loader set on this object comes before the active one. The result may be null, so callers test
// it.
TransDLLTestProfileLoader* ConfigurationVerification::Profile() const {
    return loader_ ? loader_ : ActiveProfileLoader();
}

// Fills path completely or leaves it empty and returns false. A length equal to kPathSize is
// refused too, since the terminator needs the last byte.
bool ConfigurationVerification::WindowsFile(const std::string& name, char (&path)[kPathSize]) const {
    const std::string full = plat::map_path(plat::windows_directory() + "/" + name);
    if (full.size() >= kPathSize) {
        log_line("Path too long, refused: " + full, kFrontEnd);
        path[0] = '\0';
        return false;
    }
    std::snprintf(path, kPathSize, "%s", full.c_str());
    return true;
}

uint8_t ConfigurationVerification::Verify() {
    // library_ keeps its value after the module is freed, so the check runs once and later calls
    // return the stored verdict. After a failed load it is still unset and the next call tries
    // again.
    if (library_) return result_;

    log_line("attempting to load", kVerifyLibrary);
    char wanted[10] = {};
    plat::Instance module = 0;
    // The library is loaded when the LoadDLL setting says yes; without it the method takes the
    // same way out as a failed load, with result_ unchanged.
    if (GetSavedZVXItemEx(kSection, "LoadDLL", wanted, sizeof wanted) && is_yes(wanted))
        module = LoadOutsideLibrary(kVerifyLibrary);
    if (!module) {
        char text[64];
        std::snprintf(text, sizeof text, "unable to load (HINSTANCE=%d)", 0);
        log_line(text, kVerifyLibrary);
        return result_;
    }
    library_ = module;
    log_line("successfully loaded", kVerifyLibrary);

    bind(module, "_GetConfigVerificationDLLVersion", &getVersion_);
    bind(module, "_FreeConfigVerificationResources", &freeResources_);
    bind(module, "_IsConfigurationValid", &isConfigurationValid_);
    bind(module, "_IsCTOConfig", &isCtoConfig_);
    bind(module, "_ConfigVerSetErrorEventList", &setErrorEventList_);

    if (!getVersion_ || !freeResources_ || !isConfigurationValid_ || !isCtoConfig_ || !setErrorEventList_) {
        std::string text = GetFEResourceString(kMissingFunctionsString);
        if (!freeResources_) text += "_FreeConfigVerificationResources() ";
        if (!isConfigurationValid_) text += "_IsConfigurationValid() ";
        if (!isCtoConfig_) text += "_IsCTOConfig() ";
        text += ".\n\n";
        text += GetFEResourceString(kReinstallString);
        plat::message_box(0, text.c_str(), GetFEResourceString(kErrorCaption), plat::kMbOk | plat::kMbIconError);
        log_line(text, kVerifyLibrary);
    } else {
        // The error list is handed over before the library is asked to check anything.
        setErrorEventList_(errors_);
        if (TransDLLTestProfileLoader* profile = Profile(); profile && profile->IsDiagExecModuleLoaded())
            profile->SetProfileStatus(started_status());

        // The code is characters 5 to 8 of the serial number; shorter serials
        // give a shorter code.
        char serial[16] = {};
        GetSavedFactoryItem("GENERAL", "SerialNumber", serial, sizeof serial);
        serial[sizeof serial - 1] = '\0';
        // Serial 7X12K3AB99 gives the code K3AB. With four characters or fewer the code is empty.
        dlerr::copy_text(configCode_, sizeof configCode_, std::strlen(serial) > 4 ? serial + 4 : "");

        if (!IsSafeFileNamePart(configCode_)) {
            // The code names files: one that could leave the folder fails the
            // check instead.
            log_line(std::string("Configuration code refused: *") + configCode_ + "*", kFrontEnd);
            configCode_[0] = '\0';
            result_ = 0;
        } else if (!isCtoConfig_()) {
            Validate();
        } else {
            // SkipCTOTrans leads straight to validation. Otherwise PrepareOrdered is passed over
            // when BuildSCF and CtoPassConfig both say yes; if either does not, it runs first.
            const bool buildScf = main_ini_yes("BuildSCF");
            const bool skipTranslation = main_ini_yes("SkipCTOTrans");
            const bool ctoPass = factory_yes("GENERAL", "CtoPassConfig");
            if (skipTranslation) Validate();
            else if (!buildScf || !ctoPass) PrepareOrdered();
            else Validate();
        }
    }

    // The library's own cleanup must run while its code is still loaded, so it precedes
    // module_free.
    if (freeResources_) freeResources_();
    plat::module_free(module);  // library_ stays recorded: the verdict is kept
    // These pointers lead into the unloaded module. Cleared, they cannot be called by mistake, and
    // Validate checks its pointer for null.
    getVersion_ = nullptr;
    freeResources_ = nullptr;
    isConfigurationValid_ = nullptr;
    isCtoConfig_ = nullptr;
    setErrorEventList_ = nullptr;
    log_line("freed", kVerifyLibrary);
    return result_;
}

void ConfigurationVerification::PrepareOrdered() {
    if (!WindowsFile(std::string(configCode_) + ".SCF", orderedPath_)) {
        result_ = 0;
        return;
    }
    if (DoesFileExist(orderedPath_)) {
        // The verdict is set to failed before parsing, so a parser result other than 1 leaves it
        // that way and validation is skipped.
        result_ = 0;
        const int32_t parsed = RunCtoParser(configCode_);
        char text[64];
        std::snprintf(text, sizeof text, "CTO Parser = %d.", static_cast<int>(parsed));
        log_line(text, kFrontEnd);
        if (parsed == 1) Validate();
        return;
    }
    const bool buildScf = main_ini_yes("BuildSCF");
    const bool ctoPass = factory_yes("GENERAL", "CtoPassConfig");
    // Reached when the .SCF file is absent. Without BuildSCF the missing file is reported as a
    // failure; with it, and without CtoPassConfig, the order library is shown the code before
    // validation.
    if (!buildScf) {
        ReportFrontEndFailure(90, 1, 55, "", "");
        result_ = 0;
    } else if (!ctoPass) {
        ShowCto();
        Validate();
    }
}

// Gives no verdict: a missing library or function is logged, and PrepareOrdered validates all the
// same.
void ConfigurationVerification::ShowCto() {
    const plat::Instance module = LoadOutsideLibrary(kOrderLibrary);
    if (!module) {
        log_line(GetFEResourceString(kNoOrderLibraryString), kFrontEnd);
        return;
    }
    using ShowCtoFn = void (*)(const char*);
    ShowCtoFn show = nullptr;
    bind(module, "ShowCto", &show);
    if (!show) log_line(GetFEResourceString(kNoShowCtoString), kFrontEnd);
    else show(configCode_);
    plat::module_free(module);
}

// Suffix and add-in start empty and the serial flag at 0, so without a profile the library is
// called with these defaults.
void ConfigurationVerification::Validate() {
    char suffix[kStationTextSize] = {};
    char addIn[kStationTextSize] = {};
    uint8_t skipSerial = 0;
    if (TransDLLTestProfileLoader* profile = Profile()) {
        // The library fills up to a profile buffer; 80 characters are kept.
        char text[kProfileTextSize] = {};
        if (profile->GetStationParameterString("CfgSuffix", text)) {
            text[sizeof text - 1] = '\0';
            dlerr::copy_text(suffix, sizeof suffix, text);
        }
        // Clears the suffix text so that nothing of it can be taken for the add-in.
        std::memset(text, 0, sizeof text);
        if (profile->GetStationParameterString("AddIn", text)) {
            text[sizeof text - 1] = '\0';
            dlerr::copy_text(addIn, sizeof addIn, text);
        }
        uint8_t flag = 0;
        if (profile->GetStationParameterBool("SkipSN", &flag)) skipSerial = flag ? 1 : 0;
    }
    if (!isConfigurationValid_) return;  // only while Verify holds the library
    // Any nonzero answer is stored as 1. A pass returns on the next line, before the override and
    // its setting are touched.
    result_ = isConfigurationValid_(suffix, addIn, skipSerial) ? 1 : 0;
    if (result_) return;

    if (!main_ini_yes("StopOveride")) Override();
    // Runs after every failed check, whether or not the operator was asked.
    WriteIniString(kSection, "StopOveride", nullptr, kMainIni);
}

// The operator's answer replaces the failed verdict. If the library or its function is missing,
// the verdict stays failed and the reason is logged.
void ConfigurationVerification::Override() {
    const plat::Instance module = LoadOutsideLibrary(kOperatorLibrary);
    if (!module) {
        log_line(GetFEResourceString(kNoOperatorLibraryString), kFrontEnd);
        return;
    }
    using OperatorFn = uint8_t (*)();
    OperatorFn ask = nullptr;
    bind(module, "OperatorConfigurationVerification", &ask);
    if (!ask) {
        log_line(GetFEResourceString(kNoOperatorFunctionString), kFrontEnd);
        plat::module_free(module);
        return;
    }
    result_ = ask() ? 1 : 0;
    if (result_) {
        char station[4] = {};
        // The station text, at most three characters, serves as the section name in OVERRIDE.INI,
        // so copying is switched per station.
        GetSavedFactoryItem("Vastel Manufacturing", "TestStation", station, sizeof station);
        station[sizeof station - 1] = '\0';
        char copyActual[4] = {};
        ReadIniString(station, "CopyActCfg", "", copyActual, sizeof copyActual, "OVERRIDE.INI");
        // The paths are built after the setting says yes, and a refused path skips the copy
        // without changing the operator's verdict.
        if (is_yes(copyActual) && WindowsFile(std::string(configCode_) + ".INI", expectedPath_) &&
            WindowsFile(kActualFile, actualPath_)) {
            // The actual configuration replaces the expected file named after the code. A failed
            // copy is logged and the acceptance still stands.
            const std::optional<std::string> actual = plat::read_file(actualPath_);
            if (!actual || !plat::replace_file(expectedPath_, *actual))
                log_line(std::string("Override copy failed: ") + actualPath_, kVerifyLibrary);
            std::string text = "Override-cc.ini=*";
            text += expectedPath_;
            text += "*, act_cfg.ini=*";
            text += actualPath_;
            text += "*";
            log_line(text, kVerifyLibrary);
        }
        WriteIniString(kSection, "OverideResult", "Accepted", kMainIni);
    } else {
        WriteIniString(kSection, "OverideResult", nullptr, kMainIni);
        ReportFrontEndFailure(90, 1, 70, "", "");
    }
    // The module is held until here because ask points into it.
    plat::module_free(module);
}

// A null station is treated as empty and refused.
bool ConfigurationVerification::KeepActualConfiguration(const char* station) {
    const std::string text = station ? station : "";
    // The station text becomes an extension: it may not name another folder.
    if (text.empty() || !IsSafeFileNamePart(text)) {
        log_line("Station text refused as extension: *" + text + "*", kFrontEnd);
        return false;
    }
    const std::string whole = kKeptActualFile;
    // Splits the name at its last dot into C:\WINDOWS\ACT_CFG and .INI. The station text takes the
    // place of the extension, with or without its own dot: both A1 and .A1 give ACT_CFG.A1.
    const size_t dot = whole.rfind('.');
    keepName_ = whole.substr(0, dot);
    keepExtension_ = whole.substr(dot);
    const std::string source = plat::map_path(keepName_ + keepExtension_);
    const std::string target = plat::map_path(keepName_ + (text[0] == '.' ? text : "." + text));
    if (source.size() >= kPathSize || target.size() >= kPathSize) {
        log_line("Path too long, refused: " + target, kFrontEnd);
        return false;
    }
    // An existing target is left alone and the result is false, so the copy kept first for a
    // station survives later calls.
    return copy_keeping_existing(source, target);
}
