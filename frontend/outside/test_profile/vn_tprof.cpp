// Stand-in of the test-profile library: a loader object with a fixed
// version text, created through "Create", whose profile is a test list.
//
// The list is the plain file "VN_TPROF.TXT" of the working folder (any
// case), read afresh at the start of every record list. One test a line:
//
//   DEVICE, TEST      the device's and the test's keywords of "VN_REM.INI"
//                     (the blank after the comma may be left out)
//
// Blank lines and lines beginning with ';' are skipped. Tests are handed out
// in file order, each with its line number as profile record number; one
// the engine does not know is left out. A missing file, one that cannot be
// read, or one with a line that is not "DEVICE, TEST" or is longer than 255
// characters gives no tests; each case is said once on standard error.
// Every profile status the front end sets is taken as written.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "outside_libs.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "zvx_eng.h"

namespace {

constexpr const char* kListFile = "VN_TPROF.TXT";
constexpr size_t kLineMax = 255;
constexpr int kMaxEntries = 10000;

struct Entry {
    std::string device, test;
    int32_t line = 0;
};

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

void say(const std::string& text) { std::fprintf(stderr, "VN_TPROF.DLL: %s\n", text.c_str()); }

// The list's entries; empty, and said why, when the file is missing or bad.
std::vector<Entry> read_list() {
    const std::string path = plat::map_path(kListFile);
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        say(std::string("no test list ") + kListFile + " in the working folder; no tests");
        return {};
    }
    std::vector<Entry> entries;
    std::string problem;
    char buffer[kLineMax + 2];
    for (int32_t number = 1; problem.empty(); ++number) {
        if (!std::fgets(buffer, sizeof buffer, file)) {
            if (std::ferror(file)) problem = "cannot be read";
            break;
        }
        std::string line(buffer, strnlen(buffer, sizeof buffer));
        const bool whole = !line.empty() && line.back() == '\n';
        if (whole) line.pop_back();
        else if (!std::feof(file) || line.size() > kLineMax) {
            problem = "line " + std::to_string(number) + " is longer than " + std::to_string(kLineMax) + " characters";
            break;
        }
        line = trim(line);
        if (line.empty() || line[0] == ';') continue;
        const size_t comma = line.find(',');
        Entry e;
        if (comma != std::string::npos) {
            e.device = trim(line.substr(0, comma));
            e.test = trim(line.substr(comma + 1));
        }
        if (e.device.empty() || e.test.empty()) {
            problem = "line " + std::to_string(number) + " is not \"DEVICE, TEST\"";
            break;
        }
        if (static_cast<int>(entries.size()) >= kMaxEntries) {
            problem = "more than " + std::to_string(kMaxEntries) + " tests";
            break;
        }
        e.line = number;
        entries.push_back(std::move(e));
    }
    std::fclose(file);
    if (!problem.empty()) {
        say(std::string(kListFile) + ": " + problem + "; no tests");
        return {};
    }
    if (entries.empty()) say(std::string(kListFile) + " lists no test");
    return entries;
}

class StandInLoader : public TransDLLTestProfileLoaderProxy {
public:
    const char* Version() override { return TPROF_VERSION; }
    int32_t IsDiagExecModuleLoaded() override { return 1; }
    // Fills the record at `record` with the first listed test after the
    // place at `index` that the engine knows; answers its place, -1 after
    // the last. A place below 0 starts the list again from the file.
    int32_t GetNextProfiledTest(uint32_t record, uint32_t index, uint32_t recordNumber, uint32_t) override {
        if (!record || !index || !recordNumber) return -1;
        const int32_t after = *plat::from_low_addr<int32_t>(index);
        if (after < 0) entries_ = read_list();
        for (size_t next = after < 0 ? 0 : static_cast<size_t>(after) + 1; next < entries_.size(); ++next) {
            const Entry& e = entries_[next];
            if (GetDeviceTestEx(plat::from_low_addr<TestInfoRecord>(record), e.device.c_str(), e.test.c_str(),
                                0xFFFFFFFFu) == -1) {
                say(std::string(kListFile) + " line " + std::to_string(e.line) + ": no test " + e.device + ", " +
                    e.test + "; left out");
                continue;
            }
            *plat::from_low_addr<int32_t>(recordNumber) = e.line;
            return static_cast<int32_t>(next);
        }
        return -1;
    }
    int32_t SetProfileStatus(uint32_t) override { return 1; }
    int32_t GetStationParameterString(const char* name, char* text) override {
        if (!name || !text || std::strcmp(name, "TestType") != 0) return 0;
        std::snprintf(text, kProfileTextSize, "%s", "Burn");
        return 1;
    }
    void SetErrorEventList(VErrorEventList* list) override { list_ = list; }
    int32_t GetTDF() override { return list_ ? 1 : 0; }

private:
    VErrorEventList* list_ = nullptr;
    std::vector<Entry> entries_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TransDLLTestProfileLoader* Create() {
#ifdef TPROF_THROWS
    throw Exception("No profile station configured");
#else
    return new StandInLoader;
#endif
}
extern "C" __attribute__((visibility("default"))) int32_t Get() { return 1; }
