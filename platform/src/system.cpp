/*
 * Answers questions about the system: which Windows version it reports, whether the user is an
 * administrator, its language, environment values and the process id. A profile stored by
 * set_os_profile wins over the environment, and os_version looks up whichever one is in force in
 * the profile table. Both overrides are process-wide atomics where a negative value means none is
 * set, so they can be read from several threads without a lock. The environment is read afresh on
 * each call that needs it.
 */
#include "platform/system.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/debug.h"
#include "platform/machine.h"
#include "ascii.h"

namespace plat {

namespace {

struct ProfileRow {
    OsProfile profile;
    const char* name;
    OsVersion version;
};

// Searched in both directions: by name when parsing, by enum value in os_version. A profile
// without a row can't be chosen by name and reports a version of all zeros.
const ProfileRow kProfiles[] = {
    {OsProfile::Win95, "95", {1, 4, 0, 950, ""}},
    {OsProfile::Win98, "98", {1, 4, 10, 1998, ""}},
    {OsProfile::WinMe, "me", {1, 4, 90, 3000, ""}},
    {OsProfile::Nt4, "nt4", {2, 4, 0, 1381, "Service Pack 6"}},
    {OsProfile::Win2000, "2000", {2, 5, 0, 2195, "Service Pack 4"}},
    {OsProfile::WinXp, "xp", {2, 5, 1, 2600, "Service Pack 2"}},
    {OsProfile::Win2003, "2003", {2, 5, 2, 3790, "Service Pack 1"}},
    {OsProfile::Vista, "vista", {2, 6, 0, 6000, ""}},
};

// An override set by set_os_profile; -1 while $VSLDIAG_OS decides.
std::atomic<int> g_override{-1};

OsProfile profile_from_environment() {
    bool found = false;
    std::string text = env("VSLDIAG_OS", &found);
    OsProfile p = OsProfile::WinXp;
    // Unset and empty text both give xp silently; text that matches no row gives xp too, but is
    // reported.
    if (found && !text.empty() && !parse_os_profile(text, &p)) {
        // Said once per process: the profile is asked for often.
        static std::atomic<bool> told{false};
        // exchange returns the previous value, so if several threads get here together just one of
        // them prints.
        if (!told.exchange(true))
            debug_output(("VSLDIAG_OS: unknown profile \"" + text.substr(0, 40) + "\", using xp").c_str());
        p = OsProfile::WinXp;
    }
    return p;
}

struct LanguageRow {
    const char* locale;  // language, or language_TERRITORY
    uint16_t id;
};

// Looked up by language and territory first, then by the language alone.
const LanguageRow kLanguages[] = {
    {"en_US", 0x0409}, {"de_DE", 0x0407}, {"fr_FR", 0x040C}, {"ja_JP", 0x0411}, {"es_ES", 0x0C0A},
    {"it_IT", 0x0410}, {"nl_NL", 0x0413}, {"pt_BR", 0x0416}, {"sv_SE", 0x041D}, {"zh_CN", 0x0804},
    {"zh_TW", 0x0404}, {"ko_KR", 0x0412}, {"da_DK", 0x0406}, {"fi_FI", 0x040B}, {"no_NO", 0x0414},
    {"nb_NO", 0x0414},
    {"en", 0x0409},    {"de", 0x0407},    {"fr", 0x040C},    {"ja", 0x0411},    {"es", 0x0C0A},
    {"it", 0x0410},    {"nl", 0x0413},    {"pt", 0x0416},    {"sv", 0x041D},    {"zh", 0x0804},
    {"ko", 0x0412},    {"da", 0x0406},    {"fi", 0x040B},    {"no", 0x0414},    {"nb", 0x0414},
};
constexpr uint16_t kEnglishUs = 0x0409;

uint16_t language_of(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));  // "de_DE.UTF-8@euro"
    if (locale.empty()) return 0;
    for (const auto& row : kLanguages)
        if (ascii::equal_ignoring_case(row.locale, locale)) return row.id;
    // "de_AT" has no row of its own, so it is cut to "de" and gives 0x0407.
    std::string_view lang = locale.substr(0, locale.find('_'));
    for (const auto& row : kLanguages)
        if (ascii::equal_ignoring_case(row.locale, lang)) return row.id;
    return 0;
}

}  // namespace

OsProfile os_profile() {
    int o = g_override.load();
    return o >= 0 ? static_cast<OsProfile>(o) : profile_from_environment();
}

void set_os_profile(OsProfile p) { g_override.store(static_cast<int>(p)); }
void reset_os_profile() { g_override.store(-1); }

OsVersion os_version() {
    OsProfile p = os_profile();
    for (const auto& row : kProfiles)
        if (row.profile == p) return row.version;
    return {0, 0, 0, 0, ""};
}

// On failure *out keeps its old value, which lets callers preset a default. A null out just tests
// the name.
bool parse_os_profile(const std::string& text, OsProfile* out) {
    for (const auto& row : kProfiles) {
        if (ascii::equal_ignoring_case(row.name, text)) {
            if (out) *out = row.profile;
            return true;
        }
    }
    return false;
}

// -1: root decides; 0 or 1: a test's answer.
std::atomic<int> g_administrator{-1};

bool is_administrator() {
    const int forced = g_administrator.load();
    return forced < 0 ? machine().user_is_administrator() : forced == 1;
}

void set_administrator_for_test(std::optional<bool> administrator) {
    g_administrator = administrator ? (*administrator ? 1 : 0) : -1;
}

// An unset variable and one set to nothing both return an empty string; found tells them apart.
std::string env(const char* name, bool* found) {
    const char* value = name ? std::getenv(name) : nullptr;
    if (found) *found = value != nullptr;
    return value ? value : "";
}

uint32_t current_process_id() { return static_cast<uint32_t>(getpid()); }

// LC_ALL overrides LANG, as it does for the C library; "C", "POSIX" and
// locales we do not know read as US English.
uint16_t system_language() {
    for (const char* name : {"LC_ALL", "LANG"}) {
        std::string value = env(name);
        // An empty LC_ALL passes the choice on to LANG, but a non-empty one ends the search even
        // when unknown: LC_ALL=C with LANG=de_DE gives 0x0409.
        if (value.empty()) continue;
        uint16_t id = language_of(value);
        return id ? id : kEnglishUs;
    }
    return kEnglishUs;
}

}  // namespace plat
