// The operating system the program believes it runs on, and the user's rights.
//
// The profile is Windows XP (NT 5.1) unless $VSLDIAG_OS or set_os_profile
// selects another; tests select the 9x family or NT 4 to run those branches.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace plat {

enum class OsProfile { Win95, Win98, WinMe, Nt4, Win2000, WinXp, Win2003, Vista, Unknown };

struct OsVersion {
    uint32_t platform_id;  // 1 the 9x family, 2 the NT family, 0 unknown
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    std::string service_pack;
};

OsVersion os_version();
OsProfile os_profile();
// Overrides $VSLDIAG_OS for the process; reset_os_profile goes back to it.
void set_os_profile(OsProfile p);
void reset_os_profile();
// Parses "xp", "95", "98", "me", "nt4", "2000", "2003", "vista".
bool parse_os_profile(const std::string& text, OsProfile* out);

// Root stands for an administrator.
bool is_administrator();
// Tests decide who counts as an administrator; nullopt goes back to root.
void set_administrator_for_test(std::optional<bool> administrator);
// An environment variable, or "" (found false) when unset.
std::string env(const char* name, bool* found = nullptr);
uint32_t current_process_id();
// The system's default language id (from $LANG: "de_DE" gives 0x0407);
// 0x0409 when unknown.
uint16_t system_language();

}  // namespace plat
