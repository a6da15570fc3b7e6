/*
 * Checks the settings files and values before start-up relies on them. The problem functions
 * return an empty string when all is well and otherwise a text for the user, and they stop at the
 * first problem found. File sizes are checked apart from the values, and OwlMain's settings check
 * asks for the files first. Odd lines only produce warnings, which do not stop the start.
 */
#include "settings_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/paths.h"
#include "platform/profile.h"
#include "session_status.h"
#include "zvx_util.h"

namespace fe {
namespace {

constexpr const char* kMainIni = "VSLDIAG.INI";
// Read at start by their bare names, in the Windows directory.
constexpr const char* kStartFiles[] = {kMainIni, "factory.ini", "ACT_CFG.INI"};
constexpr const char* kRemoteList = "VN_RTEST.INI";  // in the working folder

// A VSLDIAG.INI value as the modules read it: "" when absent or empty.
std::string main_ini_value(const char* section, const char* key) {
    char text[257] = {};
    if (!GetSavedZVXItemEx(section, key, text, sizeof text)) return {};
    return text;
}

std::string memory_limit_problem() {
    const std::string value = main_ini_value("Memory", "TestMemoryLimitMB");
    if (value.empty()) return {};
    // Checked before the conversion because strtoull also takes leading spaces and signs: "-5"
    // would wrap round to a huge number instead of failing.
    const bool digits = value.find_first_not_of("0123456789") == std::string::npos;
    // strtoull reports overflow only through errno, which it does not clear on success, so an
    // older error must not be left in it.
    errno = 0;
    const unsigned long long mb = digits ? std::strtoull(value.c_str(), nullptr, 10) : 0;
    if (digits && errno == 0 && mb >= 1 && mb <= kMaxTestMemoryMB) return {};
    return std::string(kMainIni) + " [Memory] TestMemoryLimitMB=" + value +
           ": not a whole number of megabytes from 1 to " + std::to_string(kMaxTestMemoryMB) +
           " (leave it out to test the memory the test may take)";
}

void warn_odd_lines(const std::string& name, const std::string& path) {
    for (const plat::ProfileOddLine& odd : plat::profile_odd_lines(path.c_str())) {
        // A nonzero first_line marks a repeated section; zero marks a line without its closing
        // bracket.
        if (odd.first_line)
            Warning(name + ": section [" + odd.text + "] appears again at line " + std::to_string(odd.line) +
                    " (first at line " + std::to_string(odd.first_line) + "); only the first is read");
        else
            Warning(name + ": line " + std::to_string(odd.line) + " \"" + odd.text.substr(0, 80) +
                    "\" has no closing ']'; it is read as a key of the section before it");
    }
}

}  // namespace

// Gives only the reason, without the path; SettingsFileProblem puts the path in front.
std::string RefusedSettingsFile(const std::string& path) {
    if (!plat::profile_file_refused(path.c_str())) return {};
    return "larger than " + std::to_string(plat::kMaxProfileBytes) + " bytes, the most a settings file may hold; not read";
}

// Returns "" for a folder that can be used. Anything that exists but is not a directory is
// refused, even where the path is a drive's root.
std::string MissingFolder(const std::string& value) {
    const std::string folder = plat::map_path(value);
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return folder + " is not a folder";
    }
    // A drive's folder of a fresh working folder is made when first used.
    const std::string root = value.size() >= 2 && value[1] == ':' ? plat::drive_root(value[0])
                             : !value.empty() && value[0] == '\\' ? plat::drive_root('C')
                                                                   : std::string();
    // Only a value that maps to the drive's root itself passes here; a missing folder below it is
    // still reported.
    if (!root.empty() && folder == root) return {};
    return "no such folder " + folder;
}

std::string SettingsFileProblem() {
    for (const char* name : kStartFiles) {
        const std::string path = plat::map_profile_path(name);
        if (std::string why = RefusedSettingsFile(path); !why.empty()) return path + ": " + why;
    }
    return {};
}

std::string SettingValueProblem() {
    if (std::string why = memory_limit_problem(); !why.empty()) return why;
    const std::string usb = main_ini_value("USB", "Folder");
    // An absent or empty entry is no problem; the folder is looked up only when one is named.
    if (!usb.empty())
        if (std::string why = MissingFolder(usb); !why.empty())
            return std::string(kMainIni) + " [USB] Folder=" + usb + ": " + why;
    return {};
}

void WarnOddSettingsLines(bool remote) {
    for (const char* name : kStartFiles) warn_odd_lines(name, plat::map_profile_path(name));
    // Found through map_path, not map_profile_path, because this list belongs to the working
    // folder and not to the Windows directory.
    if (remote) warn_odd_lines(kRemoteList, plat::map_path(kRemoteList));
}

}  // namespace fe
