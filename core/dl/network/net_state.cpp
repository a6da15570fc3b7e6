/*
 * Gives the network module its settings file access, its shared value texts and the check for
 * raw-packet rights. The file's path is worked out once per NetSettingsFile, and each read or
 * write then goes to the file by that path.
 */
#include "net_state.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "dl_library.h"
#include "net_ids.h"
#include "zvx_util.h"

namespace {

// While null, the real process rights decide.
bool (*g_admin_check)() = nullptr;

// Bit 13 of the effective set: CAP_NET_RAW.
bool HasNetRawCapability() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        unsigned long long caps = 0;
        // The value is hexadecimal: 0000000000002000 shifted right by 13 leaves 1. The stream
        // skips the tab after the label.
        std::istringstream(line.substr(7)) >> std::hex >> caps;
        return (caps >> 13) & 1;
    }
    return false;
}

}  // namespace

NetSettingsFile::NetSettingsFile() {
    char path[1024] = {};
    GetFullTempPath(kNetSettingsFile, path, sizeof path);
    path_ = path;
}

bool NetSettingsFile::Write(const char* section, const char* key, const char* value) const {
    return WriteIniString(section, key, value, path_.c_str());
}

std::string NetSettingsFile::Read(const char* section, const char* key) const {
    char value[256] = {};
    ReadIniString(section, key, "", value, sizeof value, path_.c_str());
    return value;
}

// The word may stand anywhere in the value and in any case; an empty value is false.
bool NetFlagIsSet(const std::string& value) {
    std::string upper = value;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper.find("YES") != std::string::npos;
}

// The division drops the fraction, so 1000000 gives "100 MBPS" and a 56 kbit/s link, 560, gives "0
// MBPS".
std::string NetSpeedText(uint32_t link_speed) { return std::to_string(link_speed / 10000) + " MBPS"; }

std::string NetCounterText(const DiagnosticLibrary& library, bool known, uint64_t value) {
    if (known) return std::to_string(value);
    char text[kNetTextSize] = {};
    library.LoadModuleString(IDS_NET_NOT_AVAILABLE, text, sizeof text);
    return text;
}

bool NetIsAdministrator() {
    if (g_admin_check) return g_admin_check();
    return geteuid() == 0 || HasNetRawCapability();
}

// Passing null brings back the real check.
void SetNetAdministratorCheck(bool (*check)()) { g_admin_check = check; }
