// User levels: the component table and its masks from "VSLDIAG.INI".
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "reset_hooks.h"
#include "text.h"
#include "zvx_util.h"

namespace zvx {

namespace {

constexpr int kMaxRows = 49;      // a 50th row always ends the table
constexpr size_t kNameMax = 80;
constexpr size_t kStatusMax = 255;
constexpr uint32_t kValueBuffer = 200;
constexpr const char* kDeveloper = "DEVELOPER";
constexpr const char* kAddedSection = "Dumy";

struct Keyword {
    const char* word;
    uint32_t mask;
};

// Words combine by OR. NoUser adds no bits but still counts as a known word, so on its own it
// gives mask 0 without an error.
constexpr Keyword kKeywords[] = {
    {"EndUser", ZVX_UL_END_USER},
    {"AdvancedUser", ZVX_UL_ADVANCED_USER},
    {"FactoryLine", ZVX_UL_FACTORY_LINE},
    {"FactoryDebug", ZVX_UL_FACTORY_DEBUG},
    {"Developer", ZVX_UL_DEVELOPER},
    {"Internal_Debug", ZVX_UL_INTERNAL_DEBUG},
    {"Auditor", ZVX_UL_AUDITOR},
    {"PreliminaryUser", ZVX_UL_PRELIMINARY_USER},
    {"NoUser", 0x00},
};

struct Component {
    char section[kNameMax + 1];
    char module[kNameMax + 1];
    uint32_t mask;
    bool bad_keyword;
};

// Order matters, because a lookup stops at the first row whose section or module matches. "Dumy"
// therefore finds the "3rd Party" row, even after added rows have taken the same text as their
// section.
constexpr const char* kPresets[][2] = {
    {"Audio", "MOD_AUDIO.DLL"},
    {"SCSI", "MOD_SCSI.DLL"},
    {"CPU", "MOD_CPU.DLL"},
    {"Disk", "MOD_DISK.DLL"},
    {"Health", "MOD_HLTH.DLL"},
    {"Input", "MOD_INPUT.DLL"},
    {"Inspect", "MOD_INSP.DLL"},
    {"Memory", "MOD_MEM.DLL"},
    {"Modem", "MOD_MODEM.DLL"},
    {"Network", "MOD_NET.DLL"},
    {"Parallel", "MOD_PAR.DLL"},
    {"USB", "MOD_USB.DLL"},
    {"Serial", "MOD_SER.DLL"},
    {"Spawn", "MOD_SPAWN.DLL"},
    {"Printer", "MOD_PRINT.DLL"},
    {"Firewire", "MOD_FIREW.DLL"},
    {"Misc", "MOD_MISC.DLL"},
    {"Super", "MOD_SUPER.DLL"},
    {"Video", "MOD_VIDEO.DLL"},
    {"3rd Party", "Dumy"},
    {"Front End", "VSLDIAG.EXE"},
    {"Data Collection", "VN_DCOL.DLL"},
    {"Configuration Verification", "VN_CFGV.DLL"},
    {"Process", "MOD_PROC.DLL"},
    {"Power Cycle", "MOD_PC.DLL"},
};
static_assert(sizeof(kPresets) / sizeof(kPresets[0]) == 25);

// Written on the front end's thread while modules load, read from any thread
// (every log line asks for its source's mask).
class ComponentTable {
public:
    ComponentTable() { reset(); }

    // Brings back the preset rows and clears the extraction flag, so the next extract() reads the
    // INI values again.
    void reset() {
        std::lock_guard lock(mutex_);
        rows_.clear();
        for (const auto& preset : kPresets) rows_.push_back(make_row(preset[0], preset[1], ZVX_UL_END_USER));
        extracted_ = false;
        status_.clear();
        bad_section_.clear();
        bad_value_.clear();
    }

    // Returns true only when a keyword was bad. The values are read once: a later call returns
    // false at once, even if the first one found an error.
    bool extract() {
        std::vector<std::string> sections;
        {
            std::lock_guard lock(mutex_);
            if (extracted_) return false;
            // Set before the lock is released for the reads, so a second caller cannot start them
            // again. That caller may return before the new masks are in place.
            extracted_ = true;
            for (const auto& row : rows_) sections.emplace_back(row.section);
        }
        // The reads log, and a log line asks this table for a mask: read
        // without holding the table.
        std::vector<std::pair<uint32_t, bool>> masks;
        std::vector<std::string> values(sections.size());
        // Keeps masks and values in step with sections, so one index serves all three and the
        // rows.
        for (size_t i = 0; i < sections.size(); ++i) masks.push_back(parse_level(sections[i].c_str(), &values[i]));

        std::lock_guard lock(mutex_);
        const char* first_bad = nullptr;
        bad_section_.clear();
        bad_value_.clear();
        // The table was unlocked during the reads. Rows are only appended or reset, so an index
        // still names the same component; rows added meanwhile keep their mask, and the size check
        // covers a reset that shortened the table.
        for (size_t i = 0; i < masks.size() && i < rows_.size(); ++i) {
            // Replaces whatever set() or add() stored earlier. Added rows share one section, so
            // they all take their mask from that section's entry.
            rows_[i].mask = masks[i].first;
            rows_[i].bad_keyword = masks[i].second;
            if (masks[i].second && !first_bad) {
                // Points into rows_, which is valid here because the lock is held until the status
                // text is built.
                first_bad = rows_[i].section;
                bad_section_ = rows_[i].section;
                bad_value_ = values[i];
            }
        }
        char status[kStatusMax + 1];
        if (first_bad)
            std::snprintf(status, sizeof(status), "%s %s [%s]", "UserLevel extraction status=",
                          "ERROR! Bad INI keyword in", first_bad);
        else
            std::snprintf(status, sizeof(status), "%s %s", "UserLevel extraction status=", "OK");
        status_ = status;
        return first_bad != nullptr;
    }

    // Works on copies because logging asks this table for a mask, which would lock the mutex
    // again. The result is that of the last row's log call; earlier results are dropped.
    int32_t log_status() {
        std::string status;
        std::vector<Component> rows;
        {
            std::lock_guard lock(mutex_);
            status = status_;
            rows = rows_;
        }
        int32_t result = LogMessageEx(status.c_str(), kFrontEndSource, -1);
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string line = format("ZVXComponentTable:[%d] (%s) (%s) (0x%X)", static_cast<int>(i), rows[i].section,
                                      rows[i].module, rows[i].mask);
            result = LogMessageEx(line.c_str(), kDeveloper, -1);
        }
        return result;
    }

    bool bad_entry(std::string* section, std::string* value) {
        std::lock_guard lock(mutex_);
        // An empty section name means that no bad keyword is recorded.
        if (bad_section_.empty()) return false;
        *section = bad_section_;
        *value = bad_value_;
        return true;
    }

    // The developer name gets the full mask before any lookup, so no row can change it. A null or
    // unknown name gets the end user mask.
    uint32_t get(const char* name) {
        if (equals_ignore_case(name, kDeveloper)) return ZVX_UL_ALL;
        std::lock_guard lock(mutex_);
        const Component* row = find(name);
        return row ? row->mask : ZVX_UL_END_USER;
    }

    // An unknown name is ignored; no row is created for it.
    void set(const char* name, uint32_t mask) {
        std::lock_guard lock(mutex_);
        if (Component* row = find(name)) row->mask = mask;
    }

    // Returns 0 if the name is in the table afterwards and 1 if it was refused. A name already
    // present keeps its old mask, and it may match a section as well as a module.
    int32_t add(const char* module, uint32_t mask) {
        std::lock_guard lock(mutex_);
        // The 25 presets leave room for 24 more rows. This test comes first, so a full table
        // returns 1 even for a name it already holds.
        if (rows_.size() >= kMaxRows) return 1;
        if (find(module)) return 0;
        // An empty name would read as the end of the table, and a cut one
        // would never be found again.
        if (!module || !module[0] || std::strlen(module) > kNameMax) return 1;
        rows_.push_back(make_row(kAddedSection, module, mask));
        return 0;
    }

private:
    static Component make_row(const char* section, const char* module, uint32_t mask) {
        Component row{};
        copy_text(row.section, sizeof(row.section), section);
        copy_text(row.module, sizeof(row.module), module);
        row.mask = mask;
        return row;
    }

    // The caller must hold mutex_, and may use the pointer only while holding it, since an added
    // row can move the others.
    Component* find(const char* name) {
        if (!name) return nullptr;
        for (auto& row : rows_)
            if (equals_ignore_case(row.section, name) || equals_ignore_case(row.module, name)) return &row;
        return nullptr;
    }

    // The mask named by [section] UserLevel, and whether a word was no keyword.
    static std::pair<uint32_t, bool> parse_level(const char* section, std::string* text) {
        char value[kValueBuffer] = "";
        // A failed read gives the end user mask and no error, and leaves the caller's text
        // untouched.
        if (!GetSavedZVXItemEx(section, "UserLevel", value, sizeof(value))) return {ZVX_UL_END_USER, false};
        *text = value;
        uint32_t mask = 0;
        bool bad = false;
        const char* p = value;
        while (*p) {
            while (*p == ' ' || *p == '\t') ++p;
            const char* start = p;
            while (*p && *p != ' ' && *p != '\t') ++p;
            // Trailing blanks lead here with nothing left to read; without the break, an empty
            // word would be reported as bad.
            if (p == start) break;
            std::string word(start, p);
            const Keyword* hit = nullptr;
            for (const auto& k : kKeywords)
                if (equals_ignore_case(k.word, word.c_str())) {
                    hit = &k;
                    break;
                }
            // A bad word does not discard the good ones: "EndUser Foo Auditor" gives the EndUser
            // and Auditor bits together with the bad flag.
            if (hit) mask |= hit->mask;
            else bad = true;
        }
        return {mask, bad};
    }

    // Guards all the fields below. It is not recursive, so no method may log or call another
    // locking method while holding it.
    std::mutex mutex_;
    std::vector<Component> rows_;
    bool extracted_ = false;
    std::string status_;
    std::string bad_section_, bad_value_;
};

ComponentTable& table() {
    // Built on first use, and the language makes that safe when several threads arrive together.
    static ComponentTable instance;
    return instance;
}

}  // namespace

void reset_user_levels_for_test() { table().reset(); }

}  // namespace zvx

using zvx::table;

extern "C" {

bool ExtractUserLevelsFromINIfileEx(void) { return table().extract(); }

int32_t LogUserLevelExtractionStatusEx(void) { return table().log_status(); }

bool GetUserLevelErrorEx(char* section, uint32_t section_size, char* value, uint32_t value_size) {
    std::string s, v;
    if (!table().bad_entry(&s, &v)) return false;
    // Either buffer may be left out by passing null or size 0; text too long for its buffer is
    // shortened.
    if (section && section_size) zvx::copy_text(section, section_size, s.c_str());
    if (value && value_size) zvx::copy_text(value, value_size, v.c_str());
    return true;
}

uint32_t GetUserLevelEx(const char* name) { return table().get(name); }

void SetUserLevelEx(const char* name, uint32_t mask) { table().set(name, mask); }

int32_t AddZVXcomponentEx(const char* module_file, uint32_t mask) { return table().add(module_file, mask); }

}  // extern "C"
