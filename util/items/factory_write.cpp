// Factory items written through to disk: the whole "factory.ini" is read,
// the one item changed, and the file rewritten so that it is on the disk when
// the call returns. The rewrite goes to a new file that is flushed and
// renamed over the old one (then the folder is flushed), so a power cut at
// any moment leaves the old file or the new one, never an empty or torn one.
#include <string>
#include <string_view>
#include <vector>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "text.h"
#include "zvx_util.h"

namespace {

constexpr const char* kFactoryIni = "factory.ini";
// Names and values keep at most this many bytes, cut on a character boundary.
constexpr size_t kFieldMax = 255;

struct Entry {
    std::string key, value;
};
struct Section {
    std::string name;
    std::vector<Entry> entries;
};

std::string cut(std::string_view text) {
    std::string s(text);
    if (s.size() > kFieldMax) s.resize(zvx::utf8_cut(s.c_str(), kFieldMax));
    return s;
}

// Lines are taken whole however long they are, so an over-long line never
// turns into extra entries.
std::vector<Section> parse(std::string_view text) {
    std::vector<Section> sections;
    bool in_section = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) {
                in_section = false;
                continue;
            }
            sections.push_back(Section{cut(line.substr(1, close - 1)), {}});
            in_section = true;
            continue;
        }
        if (!in_section) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        sections.back().entries.push_back(Entry{cut(line.substr(0, eq)), cut(line.substr(eq + 1))});
    }
    return sections;
}

std::string render(const std::vector<Section>& sections) {
    std::string out;
    for (size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += "[" + sections[i].name + "]\r\n";
        for (const Entry& e : sections[i].entries) out += e.key + "=" + e.value + "\r\n";
    }
    return out;
}

// An item that would not read back as itself is refused rather than written.
// A key opening with "[" would read back as a section line and take the
// entries after it with it.
bool writable(const char* section, const char* key, const char* value) {
    const std::string_view s(section), k(key), v(value);
    const auto breaks = [](std::string_view t) { return t.find_first_of("\r\n") != std::string_view::npos; };
    return !breaks(s) && !breaks(k) && !breaks(v) && s.find(']') == std::string_view::npos &&
           k.find('=') == std::string_view::npos && !k.empty() && k.front() != '[';
}

}  // namespace

extern "C" {

int32_t SaveFactoryItemFlush(const char* section, const char* key, const char* value) {
    if (!section || !key || !value || !writable(section, key, value)) {
        plat::debug_output("SaveFactoryItemFlush: item refused\n");
        return 0;
    }
    const std::string path = plat::map_profile_path(kFactoryIni);
    std::vector<Section> sections = parse(plat::read_file(path).value_or(std::string()));

    const std::string name = cut(section), entry_key = cut(key), entry_value = cut(value);
    Section* target = nullptr;
    for (Section& s : sections)
        if (zvx::equals_ignore_case(s.name.c_str(), name.c_str())) {
            target = &s;
            break;
        }
    if (!target) target = &sections.emplace_back(Section{name, {}});
    Entry* found = nullptr;
    for (Entry& e : target->entries)
        if (zvx::equals_ignore_case(e.key.c_str(), entry_key.c_str())) {
            found = &e;
            break;
        }
    if (found) found->value = entry_value;
    else target->entries.push_back(Entry{entry_key, entry_value});

    if (!plat::replace_file(path, render(sections))) {
        plat::debug_output(zvx::format("SaveFactoryItemFlush: cannot create %s\n", path.c_str()).c_str());
        return 0;
    }
    return 1;
}

}  // extern "C"
