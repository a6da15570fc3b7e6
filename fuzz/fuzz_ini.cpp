// The INI engine on any file: every section and key it lists reads back, a
// write of a value reads back as written, and every line the write does not
// concern keeps its bytes.
#include <strings.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz_ini_expect.h"
#include "fuzz_support.h"
#include "platform/profile.h"

namespace {

// A "a\0b\0\0" list as strings.
std::vector<std::string> list_of(const char* buffer, uint32_t length) {
    std::vector<std::string> out;
    for (uint32_t at = 0; at < length;) {
        const size_t n = strnlen(buffer + at, length - at);
        if (n == 0) break;
        out.emplace_back(buffer + at, n);
        at += static_cast<uint32_t>(n) + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::setup();
    // Input: the file, then optionally "\n#=\n" and a section, key and
    // value to write (one line each).
    const auto parts = fuzz::split(data, size, "\n#=\n", 2);
    const std::string file = dir + "/FUZZ.INI";
    fuzz::write_file(file, parts[0]);

    static char buffer[1 << 16];
    const uint32_t n = plat::profile_get_section_names(buffer, sizeof buffer, file.c_str());
    FUZZ_CHECK(n < sizeof buffer);
    const std::vector<std::string> sections = list_of(buffer, n);
    for (size_t s = 0; s < sections.size() && s < 16; ++s) {
        const uint32_t k = plat::profile_get_string(sections[s].c_str(), nullptr, "", buffer, sizeof buffer,
                                                   file.c_str());
        FUZZ_CHECK(k < sizeof buffer);
        const std::vector<std::string> keys = list_of(buffer, k);
        for (size_t i = 0; i < keys.size() && i < 16; ++i) {
            const std::string& key = keys[i];
            char value[512];
            const uint32_t v = plat::profile_get_string(sections[s].c_str(), key.c_str(), "", value, sizeof value,
                                                       file.c_str());
            FUZZ_CHECK(v < sizeof value && value[v] == '\0');
            plat::profile_get_int(sections[s].c_str(), key.c_str(), 0, file.c_str());
        }
        char small[8];
        const uint32_t cut = plat::profile_get_section(sections[s].c_str(), small, sizeof small, file.c_str());
        FUZZ_CHECK(cut <= sizeof small - 1);
    }

    if (parts.size() < 2) return 0;
    const auto line = fuzz::split(reinterpret_cast<const uint8_t*>(parts[1].data()), parts[1].size(), "\n", 3);
    if (line.size() < 3) return 0;
    const std::string section = fuzz::c_text(line[0]), key = fuzz::c_text(line[1]), value = fuzz::c_text(line[2]);
    std::string bare = section;
    bare = fuzz::ini_trim(bare);
    const std::string before = fuzz::read_file(file);
    if (!plat::profile_write_string(section.c_str(), key.c_str(), value.c_str(), file.c_str())) {
        FUZZ_CHECK(fuzz::read_file(file) == before, "a refused write changed the file");
        return 0;
    }
    // Read back as written: trimmed, and without a pair of quotes round it.
    const std::string expected = fuzz::ini_reads_as(value);
    char value_read[4096];
    plat::profile_get_string(section.c_str(), key.c_str(), "<none>", value_read, sizeof value_read, file.c_str());
    if (expected.size() < sizeof value_read)
        FUZZ_CHECK(expected == value_read, "[" + section + "] " + key + ": wrote \"" + value + "\", read \"" +
                                               value_read + "\"");
    // Other sections read as before.
    for (size_t s = 0; s < sections.size() && s < 8; ++s) {
        if (strcasecmp(sections[s].c_str(), bare.c_str()) == 0) continue;
        char a[1024], b[1024];
        fuzz::write_file(dir + "/BEFORE.INI", before);
        const uint32_t la = plat::profile_get_section(sections[s].c_str(), a, sizeof a, (dir + "/BEFORE.INI").c_str());
        const uint32_t lb = plat::profile_get_section(sections[s].c_str(), b, sizeof b, file.c_str());
        FUZZ_CHECK(la == lb && std::memcmp(a, b, la) == 0, "section [" + sections[s] + "] changed");
    }
    return 0;
}
