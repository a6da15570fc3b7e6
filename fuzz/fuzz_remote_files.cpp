// The remote-control test list "VN_RTEST.INI", the run status "VN_RSTAT.INI"
// and the factory file "factory.ini" as the front end and the utility
// library read and update them: list entries split into device and test
// without loss, and an update reads back while the file's other items stay.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "fuzz_ini_expect.h"
#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "zvx_util.h"

namespace {

std::vector<std::pair<std::string, std::string>> section_items(const char* section, const std::string& file) {
    static char buffer[1 << 16];
    const uint32_t n = plat::profile_get_section(section, buffer, sizeof buffer, file.c_str());
    std::vector<std::pair<std::string, std::string>> out;
    for (uint32_t at = 0; at < n;) {
        const size_t len = strnlen(buffer + at, n - at);
        if (len == 0) break;
        const std::string line(buffer + at, len);
        const size_t eq = line.find('=');
        out.emplace_back(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
        at += static_cast<uint32_t>(len) + 1;
    }
    return out;
}

std::string read_remote(const char* section, const char* key, const char* file) {
    char value[1024] = {};
    if (!GetSavedRemoteItem(section, key, value, sizeof value, file)) return "<none>";
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::setup();
    static const bool started = [&] {
        SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir.c_str());
        plat::set_clock(std::make_shared<plat::ManualClock>());
        InitializeZvxUtilityDLL(2, 0);
        plat::set_clock(nullptr);
        return true;
    }();
    (void)started;
    // Input: the test list, the status file, the factory file, then a
    // section, key and value to update them with (one line each).
    const auto parts = fuzz::split(data, size, "#SPLIT#", 4);
    fuzz::write_file(dir + "/VN_RTEST.INI", parts[0]);
    fuzz::write_file(dir + "/VN_RSTAT.INI", parts.size() > 1 ? parts[1] : "");
    fuzz::write_file(dir + "/factory.ini", parts.size() > 2 ? parts[2] : "");

    // The list.
    read_remote("Remote Tests", "NumberOfTests", "VN_RTEST.INI");
    read_remote("Remote Tests", "TestType", "VN_RTEST.INI");
    for (const auto& [key, value] : section_items("Remote Tests", dir + "/VN_RTEST.INI")) {
        std::string device, test;
        SplitRemoteTestName(value, &device, &test);
        FUZZ_CHECK(device.size() + test.size() <= value.size());
        if (!test.empty()) {
            // device, the comma, any blanks, test
            const size_t gap = value.size() - device.size() - test.size();
            FUZZ_CHECK(gap >= 1 && value.compare(0, device.size(), device) == 0 && value[device.size()] == ',', value);
            FUZZ_CHECK(value.find_first_not_of(' ', device.size() + 1) == device.size() + gap, value);
            FUZZ_CHECK(value.compare(device.size() + gap, std::string::npos, test) == 0, value);
        }
    }

    if (parts.size() < 4) return 0;
    const auto item = fuzz::split(reinterpret_cast<const uint8_t*>(parts[3].data()), parts[3].size(), "\n", 3);
    if (item.size() < 3) return 0;
    const std::string section = fuzz::c_text(item[0]), key = fuzz::c_text(item[1]), value = fuzz::c_text(item[2]);

    // The status file: an update reads back; other sections stay.
    const std::string status = dir + "/VN_RSTAT.INI";
    const auto overall = section_items("Overall", status);
    if (SaveRemoteItem(section.c_str(), key.c_str(), value.c_str(), "VN_RSTAT.INI")) {
        // An empty value reads as absent.
        std::string expected = fuzz::ini_reads_as(value);
        if (expected.empty()) expected = "<none>";
        if (expected.size() < 255)
            FUZZ_CHECK(read_remote(section.c_str(), key.c_str(), "VN_RSTAT.INI") == expected, value);
        if (strcasecmp(fuzz::ini_trim(section).c_str(), "Overall") != 0)
            FUZZ_CHECK(section_items("Overall", status) == overall, "another section changed");
    }

    // The factory file, written through: the item reads back, and the
    // items before it keep their values.
    // The rewrite keeps only what its own format holds (sections and
    // "key=value" lines; it drops comments, lines without '=', and the
    // lines after an unclosed "[" up to the next section, which the profile
    // reader takes for items), so neighbours are compared on such files.
    bool plain = true;
    for (std::string line : fuzz::split(reinterpret_cast<const uint8_t*>(parts[2].data()), parts[2].size(), "\n",
                                         1u << 20)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.find('\0') != std::string::npos || fuzz::ini_trim(line) != line) plain = false;
        else if (line.front() == '[') plain = plain && line.find(']') != std::string::npos;
        else {
            const size_t eq = line.find('=');
            // Blanks round the key: the writer matches keys as they stand,
            // the reader trimmed.
            plain = plain && line.front() != ';' && eq != std::string::npos && eq > 0 &&
                    line[eq - 1] != ' ' && line[eq - 1] != '\t';
        }
    }
    std::vector<std::pair<std::string, std::string>> before;
    char text[1024];
    if (plain)
        for (const auto& [k, v] : section_items("Power Cycle", dir + "/factory.ini"))
            if (GetSavedFactoryItem("Power Cycle", k.c_str(), text, sizeof text)) before.emplace_back(k, text);
    if (SaveFactoryItemFlush(section.c_str(), key.c_str(), value.c_str())) {
        const std::string expected = fuzz::ini_reads_as(value.substr(0, 255));
        if (plain && GetSavedFactoryItem(section.c_str(), key.c_str(), text, sizeof text) && value.size() < 255 &&
            fuzz::ini_trim(key) == key && fuzz::ini_trim(section) == section)
            FUZZ_CHECK(expected == text, "factory item " + section + "/" + key + " = \"" + value + "\" read \"" +
                                             text + "\"");
        if (strcasecmp(section.c_str(), "Power Cycle") != 0)
            for (const auto& [k, v] : before) {
                FUZZ_CHECK(GetSavedFactoryItem("Power Cycle", k.c_str(), text, sizeof text), k);
                FUZZ_CHECK(v == text, "factory item Power Cycle/" + k + " changed");
            }
    }
    return 0;
}
