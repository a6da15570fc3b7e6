// Saved, remote, factory and configuration items, the plain profile calls and
// the profile lock that serialises every one of them.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/sync.h"
#include "text.h"
#include "reset_hooks.h"
#include "zvx_util.h"

namespace zvx {

namespace {

constexpr uint32_t kProfileLockWaitMs = 180000;
constexpr const char* kFactoryIni = "factory.ini";
constexpr const char* kCfgIni = "ACT_CFG.INI";
// Our own reads of a value never need more than this, whatever length a
// caller claims for its buffer.
constexpr uint32_t kMaxValue = 65536;
// Counts the terminator, so a joined path of 255 characters passes and one of 256 is refused.
constexpr size_t kRemotePathMax = 256;

// Holds kInvalidHandle before creation and after closing; a ProfileLock taken then goes on without
// waiting.
std::atomic<plat::Handle> g_profile_lock{plat::kInvalidHandle};
// Stays true after close_profile_lock, so a later create_profile_lock does nothing until
// reset_profile_lock_for_test clears it.
std::atomic<bool> g_profile_lock_made{false};

std::string g_working_directory;

struct DefaultItem {
    const char* section;  // "" matches any section
    const char* key;
    const char* value;
};

// Fallbacks used by GetSavedZVXItemEx alone; the remote, factory and configuration reads do not
// consult them. The first matching row wins, so a row for one section must stand before a "" row
// with the same key.
constexpr DefaultItem kDefaults[] = {
    {"Diagnostics", "PromptOnLoad", "No"},
    {"Diagnostics", "NumberOfThreads", "4"},
    {"Diagnostics", "ShortCircuitId", "No"},
    {"Diagnostics", "RequireClearErrorTabToStartTesting", "No"},
    {"Diagnostics", "MessageFileDirectory", ""},
    {"Diagnostics", "FactoryPrompts", "No"},
    {"Diagnostics", "DisableTestTabIfTDFLoaded", "No"},
    {"Diagnostics", "KillGhostPartitionWhenDone", "No"},
    {"Diagnostics", "EnableVideoCalibration", "No"},
    {"Diagnostics", "CreateLogFile", "No"},
    {"Test Profiler", "CheckCMOSPreviousTestStatus", "No"},
    {"", "LoadDL", "Yes"},
    {"", "LoadDLL", "No"},
    {"", "UserLevel", "EndUser"},
};
// Adding or removing a row means changing this count too, or the build stops.
static_assert(sizeof(kDefaults) / sizeof(kDefaults[0]) == 14);

const DefaultItem* find_default(const char* section, const char* key) {
    for (const auto& row : kDefaults) {
        if (equals_ignore_case(row.key, key) && (row.section[0] == '\0' || equals_ignore_case(row.section, section)))
            return &row;
    }
    return nullptr;
}

// Reads a value with an empty default into the caller's buffer only when it
// is found: a value present but empty counts as absent, and a miss leaves the
// buffer as it was.
bool read_item(const char* section, const char* key, char* buffer, uint32_t length, const char* file) {
    if (!section || !key || !buffer || length == 0) return false;
    // A few bytes beyond the caller's length, so that the cut is made by
    // copy_text, which never splits a character.
    std::vector<char> value(std::min(length, kMaxValue) + 4, '\0');
    uint32_t n;
    {
        // The inner block limits the lock to the profile read; the copy to the caller's buffer
        // runs after its release.
        ProfileLock lock;
        // For a length of 81 the vector has 85 bytes, so the text can arrive longer than the
        // caller's limit, and copy_text then cuts it to at most 80 characters.
        n = plat::profile_get_string(section, key, "", value.data(), static_cast<uint32_t>(value.size()), file);
    }
    if (n == 0 || value[0] == '\0') return false;
    copy_text(buffer, length, value.data());
    return true;
}

// A null key (and value) deletes the whole section.
bool write_item(const char* section, const char* key, const char* value, const char* file) {
    if (!section) return false;
    ProfileLock lock;
    bool ok = plat::profile_write_string(section, key, value, file);
    // A write with all names null asks the profile API to flush its cached copy of the file. It
    // runs under the same lock as the write, and its result does not affect the one returned.
    plat::profile_write_string(nullptr, nullptr, nullptr, file);
    return ok;
}

// The remote file is a plain name inside the working directory; anything
// that could reach elsewhere is refused.
bool remote_path(const char* file, std::string* path) {
    // The null test must come first, since the other two read the name.
    if (!file || !plat::is_plain_file_name(file) || std::strstr(file, "..")) {
        plat::debug_output(format("Remote item file name refused: %s\n", or_empty(file)).c_str());
        return false;
    }
    // Uses the directory as last loaded by load_working_directory, so a changed setting takes
    // effect only after the next initialisation.
    std::string joined = g_working_directory + "\\" + file;
    if (joined.size() >= kRemotePathMax) {
        plat::debug_output(format("Remote item path too long: %s\n", joined.c_str()).c_str());
        return false;
    }
    *path = std::move(joined);
    // *path is assigned only on success; callers chain on the result with && and so never use an
    // unset path.
    return true;
}

}  // namespace

// Takes its own copy of the handle, which the destructor releases even if g_profile_lock has been
// swapped out by then. On a timeout held_ stays false and the destructor releases nothing.
ProfileLock::ProfileLock() : lock_(g_profile_lock.load()) {
    if (lock_ == plat::kInvalidHandle) return;
    uint32_t r = plat::wait_for(lock_, kProfileLockWaitMs);
    // An abandoned lock is ours now; it must be released like any other hold,
    // or every later caller would wait out the full time.
    held_ = r == plat::kWaitObject0 || r == plat::kWaitAbandoned;
}

ProfileLock::~ProfileLock() {
    if (held_) plat::release_mutex(lock_);
}

void create_profile_lock() {
    // The exchange lets exactly one caller through, even when several initialise at once.
    if (g_profile_lock_made.exchange(true)) return;
    plat::Handle h = plat::create_mutex(false);
    // A null handle is stored as kInvalidHandle, so the constructor needs only one test for "no
    // lock".
    g_profile_lock.store(h ? h : plat::kInvalidHandle);
}

void close_profile_lock() {
    // Swapping the handle out first means that a second close finds nothing to close and that new
    // ProfileLock objects no longer pick up the old handle.
    plat::Handle h = g_profile_lock.exchange(plat::kInvalidHandle);
    if (h != plat::kInvalidHandle) plat::close_handle(h);
}

void reset_profile_lock_for_test() {
    close_profile_lock();
    g_profile_lock_made = false;
}

const std::string& working_directory() { return g_working_directory; }

void load_working_directory() {
    // Must start empty: a miss leaves the buffer untouched, and the old directory is then replaced
    // by an empty one. At most 255 characters are kept.
    char dir[256] = "";
    GetSavedZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir, sizeof(dir));
    g_working_directory = dir;
}

// The level is read once per process, on the first call; a later edit of the INI file has no
// effect until restart. It reads the profile directly, so neither the default table nor its log
// messages come into play.
bool IsUtilityTraceEnabled() {
    static std::once_flag once;
    static bool enabled = false;
    std::call_once(once, [] {
        char level[256] = "";
        {
            ProfileLock lock;
            plat::profile_get_string("ZVX_UTIL", "UserLevel", "", level, sizeof(level), kMainIni);
        }
        // A case-sensitive substring test: "Developer2" switches tracing on, "developer" does not.
        enabled = std::strstr(level, "Auditor") || std::strstr(level, "Developer");
    });
    return enabled;
}

}  // namespace zvx

using namespace zvx;

extern "C" {

// Looks in the main INI file first, then in kDefaults, so true does not prove that the file holds
// the item. When both miss, the buffer keeps its old contents. Logging happens after read_item has
// released the profile lock, and only when the file gave no value.
bool GetSavedZVXItemEx(const char* section, const char* key, char* buffer, uint32_t length) {
    if (!section || !key || !buffer || length == 0) return false;
    if (read_item(section, key, buffer, length, kMainIni)) return true;
    if (const DefaultItem* row = find_default(section, key)) {
        copy_text(buffer, length, row->value);
        LogMessageEx(format("INI Item found: Section:%s Entry:%s Item:%s", section, key, row->value).c_str(),
                     kFrontEndSource, -1);
        return true;
    }
    LogMessageEx(format("INI Item not in table: Section:%s Entry:%s", section, key).c_str(), kFrontEndSource, -1);
    return false;
}

bool SaveZVXItemEx(const char* section, const char* key, const char* value) {
    return write_item(section, key, value, kMainIni);
}

bool IsZVXItemSetToYes(const char* section, const char* key) {
    // Preset so that the comparison below has a valid string even after a miss.
    char value[81] = "";
    bool found = GetSavedZVXItemEx(section, key, value, sizeof(value));
    // The log file stays off whatever the settings say.
    if (equals_ignore_case(key, "CreateLogFile")) return false;
    // Defaults count as found: with LoadDL absent from the file, its table row makes this true,
    // while LoadDLL gives false.
    return found && equals_ignore_case(value, "Yes");
}

// A refused file name ends the call before any profile access. There is no default table here, so
// a missing item returns false and leaves the buffer alone.
bool GetSavedRemoteItem(const char* section, const char* key, char* buffer, uint32_t length, const char* file) {
    std::string path;
    return remote_path(file, &path) && read_item(section, key, buffer, length, path.c_str());
}

bool SaveRemoteItem(const char* section, const char* key, const char* value, const char* file) {
    std::string path;
    return remote_path(file, &path) && write_item(section, key, value, path.c_str());
}

bool GetSavedFactoryItem(const char* section, const char* key, char* buffer, uint32_t length) {
    return read_item(section, key, buffer, length, kFactoryIni);
}

// Goes through the profile call, unlike SaveFactoryItemFlush, which rewrites the same INI name as
// a whole file.
bool SaveFactoryItem(const char* section, const char* key, const char* value) {
    return write_item(section, key, value, kFactoryIni);
}

bool GetSavedCfgVerificationItemEx(const char* section, const char* key, char* buffer, uint32_t length) {
    return read_item(section, key, buffer, length, kCfgIni);
}

bool SaveCfgVerificationItemEx(const char* section, const char* key, const char* value) {
    return write_item(section, key, value, kCfgIni);
}

bool DoesCfgVerificationSectionExist(const char* section) {
    if (!section) return false;
    // Truncation does no harm, as only a count above 0 matters; a section without entries is
    // reported as not existing.
    char entries[1024];
    ProfileLock lock;
    return plat::profile_get_section(section, entries, sizeof(entries), kCfgIni) > 0;
}

// Unlike read_item, this writes straight into the caller's buffer, so a miss replaces its contents
// with the default. The result tells whether any text was delivered: a default of "abc" gives true
// for an absent key, and an empty value gives false. Section and key are passed on unchecked.
bool ReadIniString(const char* section, const char* key, const char* default_value, char* buffer, uint32_t length,
                   const char* file) {
    if (!buffer || length == 0 || !file) return false;
    ProfileLock lock;
    return plat::profile_get_string(section, key, or_empty(default_value), buffer, length, file) > 0;
}

// Follows write_item's write and flush, but hands a null section on to the profile call instead of
// refusing it.
bool WriteIniString(const char* section, const char* key, const char* value, const char* file) {
    if (!file) return false;
    ProfileLock lock;
    bool ok = plat::profile_write_string(section, key, value, file);
    plat::profile_write_string(nullptr, nullptr, nullptr, file);
    return ok;
}

int32_t GetSavedInt(const char* section, const char* key, int32_t default_value, const char* file) {
    if (!section || !key || !file) return default_value;
    ProfileLock lock;
    // The value is read before the lock's destructor runs, so the whole read is covered.
    return plat::profile_get_int(section, key, default_value, file);
}

uint32_t ReadIniSection(const char* section, char* buffer, uint32_t length, const char* file) {
    if (!section || !buffer || length == 0 || !file) return 0;
    ProfileLock lock;
    return plat::profile_get_section(section, buffer, length, file);
}

bool WriteIniSection(const char* section, const char* entries, const char* file) {
    if (!section || !file) return false;
    ProfileLock lock;
    return plat::profile_write_section(section, entries, file);
}

uint32_t ReadIniSectionNames(char* buffer, uint32_t length, const char* file) {
    if (!buffer || length == 0 || !file) return 0;
    ProfileLock lock;
    return plat::profile_get_section_names(buffer, length, file);
}

// The SCSI library binds these two spellings by name.
bool _ReadIniString(const char* section, const char* key, const char* default_value, char* buffer, uint32_t length,
                    const char* file) __attribute__((alias("ReadIniString"), visibility("default")));
// An alias needs its target defined in this same source file under the exact unmangled name, so
// renaming or moving WriteIniString, or taking it out of extern "C", breaks the build. Both names
// enter the same code, so the parameter lists must be kept identical.
bool _WriteIniString(const char* section, const char* key, const char* value, const char* file)
    __attribute__((alias("WriteIniString"), visibility("default")));

}  // extern "C"
