// What the network module's library, devices and tests share: the module's
// settings file "MOD_NET.INI", its flag and speed texts, and whether the
// process may send raw packets.
#pragma once
#include <cstdint>
#include <string>

// "MOD_NET.INI" beside the module's other temporary files.
class NetSettingsFile {
public:
    NetSettingsFile();
    bool Write(const char* section, const char* key, const char* value) const;
    std::string Read(const char* section, const char* key) const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// True when the upper-cased value holds "YES".
bool NetFlagIsSet(const std::string& value);

// "%d MBPS" of a speed in units of 100 bit/s.
std::string NetSpeedText(uint32_t link_speed);

class DiagnosticLibrary;
// A frame counter in decimal, or "Not Available" where the driver does not
// report it: a missing counter never reads as 0.
std::string NetCounterText(const DiagnosticLibrary& library, bool known, uint64_t value);

// Whether the caller may send raw packets: root or CAP_NET_RAW. A property
// of the process, not of a library: tests replace the check for the whole
// process as they replace the platform's Windows family.
bool NetIsAdministrator();
void SetNetAdministratorCheck(bool (*check)());
