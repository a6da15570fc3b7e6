// Profile (INI) files. Each file's parsed contents are kept and used again
// while the file is the one read (same identity, size and modification
// time: a stat per call, no read), so every process and thread still sees
// the last completed write. A write edits only the lines it concerns and
// splices them into the original bytes, so comments, order, odd lines and
// line endings survive untouched; it goes to the file at once.
#include "platform/profile.h"

#include <time.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "ascii.h"

namespace plat {
namespace {

// Profile name used when the caller names no file.
constexpr const char* kWindowsProfile = "WIN.INI";

std::mutex& write_mutex() {
    static std::mutex m;
    return m;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

enum class Kind { kBlank, kComment, kSection, kEntry };

struct Line {
    size_t begin = 0;     // offset of the text in the file
    size_t text_end = 0;  // offset where the line ending starts
    size_t end = 0;       // offset after the line ending
    Kind kind = Kind::kBlank;
    // Section name or key, and value (quotes kept), both trimmed; held as
    // offsets so that a Profile can move without leaving views dangling.
    size_t name_pos = 0, name_len = 0;
    size_t value_pos = 0, value_len = 0;
    bool has_value = false; // the entry holds an '='
};

struct Profile {
    std::string text;
    std::vector<Line> lines;
    bool exists = false;
    bool too_large = false;  // larger than kMaxProfileBytes: not read, never written

    std::string_view name(const Line& l) const { return std::string_view(text).substr(l.name_pos, l.name_len); }
    std::string_view value(const Line& l) const { return std::string_view(text).substr(l.value_pos, l.value_len); }

    size_t find_section(std::string_view name, size_t from = 0) const {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].kind == Kind::kSection && ascii::equal_ignoring_case(this->name(lines[i]), name)) return i;
        return npos;
    }
    // One past the section's last line.
    size_t section_end(size_t header) const {
        size_t i = header + 1;
        while (i < lines.size() && lines[i].kind != Kind::kSection) ++i;
        return i;
    }
    size_t find_key(size_t header, std::string_view key) const {
        for (size_t i = header + 1, end = section_end(header); i < end; ++i)
            if (lines[i].kind == Kind::kEntry && ascii::equal_ignoring_case(name(lines[i]), key)) return i;
        return npos;
    }
    // The line ending new lines get: the file's own, LF for a new file.
    std::string_view eol() const {
        size_t nl = text.find('\n');
        if (nl != std::string::npos && nl > 0 && text[nl - 1] == '\r') return "\r\n";
        return "\n";
    }

    static constexpr size_t npos = std::string::npos;
};

Line classify(std::string_view whole, size_t begin, size_t text_end) {
    Line line;
    auto set_name = [&](std::string_view v) { line.name_pos = size_t(v.data() - whole.data()); line.name_len = v.size(); };
    auto set_value = [&](std::string_view v) { line.value_pos = size_t(v.data() - whole.data()); line.value_len = v.size(); };
    line.begin = begin;
    line.text_end = text_end;
    std::string_view raw = whole.substr(begin, text_end - begin);
    // Binary junk: what follows a NUL is not readable as a C string anyway.
    if (size_t nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
    std::string_view t = trim(raw);
    if (t.empty()) {
        line.kind = Kind::kBlank;
    } else if (t.front() == ';') {
        line.kind = Kind::kComment;
    } else if (t.front() == '[' && t.find(']') != std::string_view::npos) {
        line.kind = Kind::kSection;
        set_name(trim(t.substr(1, t.find(']') - 1)));
    } else {
        // Also an unclosed "[name": the original platform reads it as an
        // ordinary line rather than a section.
        line.kind = Kind::kEntry;
        size_t eq = t.find('=');
        if (eq == std::string_view::npos) {
            set_name(t);
        } else {
            set_name(trim(t.substr(0, eq)));
            set_value(trim(t.substr(eq + 1)));
            line.has_value = true;
        }
    }
    return line;
}

void parse(Profile& p) {
    std::string_view whole(p.text);
    p.lines.reserve(static_cast<size_t>(std::count(whole.begin(), whole.end(), '\n')) + 1);
    size_t pos = 0;
    while (pos < whole.size()) {
        size_t nl = whole.find('\n', pos);
        size_t end = nl == std::string_view::npos ? whole.size() : nl + 1;
        size_t text_end = nl == std::string_view::npos ? whole.size() : nl;
        if (text_end > pos && whole[text_end - 1] == '\r' && nl != std::string_view::npos) --text_end;
        Line line = classify(whole, pos, text_end);
        line.end = end;
        p.lines.push_back(line);
        pos = end;
    }
}

std::optional<std::string> resolve_file(const char* file) {
    if (!file) return map_profile_path(kWindowsProfile);
    if (!*file) return std::nullopt;
    return map_profile_path(file);
}

using ProfilePtr = std::shared_ptr<const Profile>;

struct Cached {
    FileStamp stamp;
    ProfilePtr profile;
    // False for a file read within kRacyNs of its last change: a rewrite in
    // place in the same tick of the file system's clock would keep its
    // stamp, so such a file is read again until it is older.
    bool trusted = true;
};
constexpr int64_t kRacyNs = 100'000'000;

int64_t wall_clock_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
// Enough for every file a run uses; past it the oldest are simply forgotten.
constexpr size_t kCachedFiles = 64;

std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<std::string, Cached>& cache() {
    static auto* files = new std::unordered_map<std::string, Cached>;  // outlives every static reader
    return *files;
}

void remember(const std::string& path, const FileStamp& stamp, ProfilePtr profile, bool trusted) {
    std::lock_guard<std::mutex> guard(cache_mutex());
    auto& files = cache();
    if (files.size() >= kCachedFiles && !files.count(path)) files.clear();
    files[path] = {stamp, std::move(profile), trusted};
}

ProfilePtr parsed(std::string text) {
    auto p = std::make_shared<Profile>();
    p->text = std::move(text);
    p->exists = true;
    parse(*p);
    return p;
}

ProfilePtr load(const std::string& path) {
    const FileStamp now = file_stamp(path);
    {
        std::lock_guard<std::mutex> guard(cache_mutex());
        auto it = cache().find(path);
        if (it != cache().end() && it->second.trusted && it->second.stamp == now) return it->second.profile;
    }
    const int64_t started = wall_clock_ns();
    FileStamp stamp;
    bool too_large = false;
    ProfilePtr p;
    if (auto content = now.size >= 0 ? read_file_stamped(path, kMaxProfileBytes, &stamp, &too_large) : std::nullopt) {
        p = parsed(std::move(*content));
    } else {
        auto empty = std::make_shared<Profile>();
        empty->too_large = too_large;
        p = std::move(empty);
        if (!too_large) stamp = now;
    }
    remember(path, stamp, p, stamp.size < 0 || stamp.modified_ns + kRacyNs < started);
    return p;
}

ProfilePtr load_file(const char* file) {
    auto path = resolve_file(file);
    if (!path) return nullptr;
    return load(*path);
}

uint32_t copy_value(char* buffer, uint32_t size, std::string_view value) {
    size_t n = value.size() < size ? value.size() : size - 1;
    value.copy(buffer, n);
    buffer[n] = '\0';
    return uint32_t(n);
}

// Items each NUL-terminated and a second NUL after the last; a list that
// does not fit is cut at size - 2 and still ends with two NULs.
uint32_t copy_list(char* buffer, uint32_t size, const std::vector<std::string>& items) {
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    size_t pos = 0;
    for (const auto& item : items) {
        if (pos + item.size() + 1 + 1 > size) {
            size_t room = pos < size - 2 ? size - 2 - pos : 0;
            item.copy(buffer + pos, room);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        item.copy(buffer + pos, item.size());
        pos += item.size();
        buffer[pos++] = '\0';
    }
    buffer[pos] = '\0';
    if (pos == 0) buffer[1] = '\0';
    return uint32_t(pos);
}

void add_unique(std::vector<std::string>& items, std::string_view name) {
    // An empty item would end the list early.
    if (name.empty()) return;
    for (const auto& have : items)
        if (ascii::equal_ignoring_case(have, name)) return;
    items.emplace_back(name);
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names that would read back as something else are refused.
bool valid_section_name(std::string_view s) { return !has_line_break(s) && s.find(']') == std::string_view::npos; }
bool valid_key_name(std::string_view k) {
    k = trim(k);
    return !k.empty() && !has_line_break(k) && k.find('=') == std::string_view::npos && k.front() != ';' &&
           k.front() != '[';
}

bool store(const std::string& path, const Profile& before, const std::string& after) {
    if (before.exists && after == before.text) return true;
    FileStamp stamp;
    if (!replace_file_stamped(path, after, &stamp)) return false;
    // What this process wrote is known to the byte, in a file of its own.
    remember(path, stamp, parsed(after), true);
    return true;
}

// Text that makes `at` the start of a fresh line: empty unless the file ends
// in a line without its ending.
std::string line_start_at_end(const Profile& p) {
    if (!p.text.empty() && p.text.back() != '\n') return std::string(p.eol());
    return {};
}

std::string new_section_text(const Profile& p, std::string_view section, std::string_view body_lines) {
    std::string out = line_start_at_end(p);
    if (!p.lines.empty() && p.lines.back().kind != Kind::kBlank) out += p.eol();
    out += '[';
    out.append(section);
    out += ']';
    out += p.eol();
    out.append(body_lines);
    return out;
}

}  // namespace

uint32_t profile_get_string(const char* section, const char* key, const char* default_value, char* buffer,
                            uint32_t size, const char* file) {
    if (!buffer || size == 0) return 0;
    auto p = load_file(file);
    if (!section) {
        std::vector<std::string> names;
        if (p)
            for (const auto& line : p->lines)
                if (line.kind == Kind::kSection) add_unique(names, p->name(line));
        return copy_list(buffer, size, names);
    }
    size_t header = p ? p->find_section(trim(section)) : Profile::npos;
    if (!key) {
        std::vector<std::string> keys;
        if (header != Profile::npos)
            for (size_t i = header + 1, end = p->section_end(header); i < end; ++i)
                if (p->lines[i].kind == Kind::kEntry) add_unique(keys, p->name(p->lines[i]));
        return copy_list(buffer, size, keys);
    }
    if (header != Profile::npos) {
        size_t at = p->find_key(header, trim(key));
        if (at != Profile::npos && p->lines[at].has_value) return copy_value(buffer, size, unquote(p->value(p->lines[at])));
    }
    return copy_value(buffer, size, default_value ? default_value : "");
}

bool profile_write_string(const char* section, const char* key, const char* value, const char* file) {
    if (!section && !key && !value) return true;
    if (!section) return false;
    auto path = resolve_file(file);
    if (!path) return false;
    std::string_view sec = trim(section);
    if (!valid_section_name(sec)) return false;
    if (key && !valid_key_name(key)) return false;
    if (value && has_line_break(value)) return false;

    std::lock_guard<std::mutex> guard(write_mutex());
    const ProfilePtr held = load(*path);
    const Profile& p = *held;
    if (p.too_large) return false;
    const std::string& t = p.text;

    if (!key) {
        // Every section of that name goes, so none reappears from behind.
        if (!p.exists) return true;
        std::string out;
        size_t copied = 0;
        for (size_t h = p.find_section(sec); h != Profile::npos; h = p.find_section(sec, h + 1)) {
            size_t end = p.section_end(h);
            out.append(t, copied, p.lines[h].begin - copied);
            copied = end < p.lines.size() ? p.lines[end].begin : t.size();
        }
        out.append(t, copied);
        return store(*path, p, out);
    }

    std::string_view k = trim(key);
    size_t header = p.find_section(sec);
    if (!value) {
        if (header == Profile::npos) return true;
        std::string out;
        size_t copied = 0;
        for (size_t i = header + 1, end = p.section_end(header); i < end; ++i) {
            const Line& line = p.lines[i];
            if (line.kind != Kind::kEntry || !ascii::equal_ignoring_case(p.name(line), k)) continue;
            out.append(t, copied, line.begin - copied);
            copied = line.end;
        }
        out.append(t, copied);
        return store(*path, p, out);
    }

    std::string_view v(value);
    if (header == Profile::npos) {
        std::string body(k);
        body += '=';
        body.append(v);
        body += p.eol();
        return store(*path, p, t + new_section_text(p, sec, body));
    }
    if (size_t at = p.find_key(header, k); at != Profile::npos) {
        const Line& line = p.lines[at];
        // The file's spelling of the key stays.
        std::string text(p.name(line));
        text += '=';
        text.append(v);
        std::string out = t.substr(0, line.begin) + text + t.substr(line.text_end);
        return store(*path, p, out);
    }
    // A new key goes after the section's last entry, so blank lines and
    // comments that lead into the next section stay with it.
    size_t end = p.section_end(header);
    size_t after = header;
    for (size_t i = header + 1; i < end; ++i)
        if (p.lines[i].kind == Kind::kEntry) after = i;
    if (after == header)
        for (size_t i = header + 1; i < end; ++i)
            if (p.lines[i].kind != Kind::kBlank) after = i;
    const Line& anchor = p.lines[after];
    std::string text(k);
    text += '=';
    text.append(v);
    std::string insert;
    if (anchor.end == anchor.text_end) insert = std::string(p.eol()) + text;  // last line, no ending
    else insert = text + std::string(p.eol());
    std::string out = t.substr(0, anchor.end) + insert + t.substr(anchor.end);
    return store(*path, p, out);
}

uint32_t profile_get_section(const char* section, char* buffer, uint32_t size, const char* file) {
    if (!buffer || size == 0) return 0;
    std::vector<std::string> items;
    const ProfilePtr p = section ? load_file(file) : nullptr;
    size_t header = p ? p->find_section(trim(section)) : Profile::npos;
    if (header != Profile::npos) {
        for (size_t i = header + 1, end = p->section_end(header); i < end; ++i) {
            const Line& line = p->lines[i];
            if (line.kind != Kind::kEntry) continue;
            std::string item(p->name(line));
            if (line.has_value) {
                item += '=';
                item.append(p->value(line));
            }
            if (!item.empty()) items.push_back(std::move(item));
        }
    }
    return copy_list(buffer, size, items);
}

bool profile_write_section(const char* section, const char* entries, const char* file) {
    if (!section) return false;
    if (!entries) return profile_write_string(section, nullptr, nullptr, file);
    auto path = resolve_file(file);
    if (!path) return false;
    std::string_view sec = trim(section);
    if (!valid_section_name(sec)) return false;

    std::vector<std::string_view> items;
    for (const char* e = entries; *e; e += std::char_traits<char>::length(e) + 1) {
        std::string_view item(e);
        if (has_line_break(item)) return false;
        items.push_back(item);
    }

    std::lock_guard<std::mutex> guard(write_mutex());
    const ProfilePtr held = load(*path);
    const Profile& p = *held;
    if (p.too_large) return false;
    const std::string& t = p.text;
    std::string_view eol = p.eol();
    std::string body;
    for (auto item : items) {
        body.append(item);
        body.append(eol);
    }

    size_t header = p.find_section(sec);
    if (header == Profile::npos) return store(*path, p, t + new_section_text(p, sec, body));

    // The old body goes, except the blank lines that part it from the next
    // section.
    size_t end = p.section_end(header);
    size_t last = header;
    for (size_t i = header + 1; i < end; ++i)
        if (p.lines[i].kind != Kind::kBlank) last = i;
    const Line& head = p.lines[header];
    std::string out = t.substr(0, head.end);
    if (head.end == head.text_end) out.append(eol);
    out += body;
    if (last != header) out.append(t, p.lines[last].end);
    else out.append(t, head.end);
    return store(*path, p, out);
}

bool profile_file_refused(const char* file) {
    auto path = resolve_file(file);
    return path && file_stamp(*path).size > static_cast<int64_t>(kMaxProfileBytes);
}

std::vector<ProfileOddLine> profile_odd_lines(const char* file) {
    std::vector<ProfileOddLine> odd;
    auto p = load_file(file);
    if (!p) return odd;
    for (size_t i = 0; i < p->lines.size(); ++i) {
        const Line& l = p->lines[i];
        if (l.kind == Kind::kSection) {
            const size_t first = p->find_section(p->name(l));
            if (first < i) odd.push_back({uint32_t(i + 1), uint32_t(first + 1), std::string(p->name(l))});
        } else if (l.kind == Kind::kEntry && l.name_len > 0 && p->text[l.name_pos] == '[') {
            // No key can begin with '[' (writes refuse one), so this was
            // meant as a section.
            const std::string_view whole = trim(std::string_view(p->text).substr(l.begin, l.text_end - l.begin));
            odd.push_back({uint32_t(i + 1), 0, std::string(whole.substr(0, whole.find('\0')))});
        }
    }
    return odd;
}

uint32_t profile_get_section_names(char* buffer, uint32_t size, const char* file) {
    return profile_get_string(nullptr, nullptr, nullptr, buffer, size, file);
}

int32_t profile_get_int(const char* section, const char* key, int32_t default_value, const char* file) {
    if (!section || !key) return default_value;
    auto p = load_file(file);
    if (!p) return default_value;
    size_t header = p->find_section(trim(section));
    if (header == Profile::npos) return default_value;
    size_t at = p->find_key(header, trim(key));
    if (at == Profile::npos || !p->lines[at].has_value) return default_value;
    std::string_view v = trim(unquote(p->value(p->lines[at])));
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || v.front() < '0' || v.front() > '9') return default_value;
    int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > int64_t(INT32_MAX) + 1) n = int64_t(INT32_MAX) + 1;  // saturate
    }
    if (negative) return int32_t(-n);
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

}  // namespace plat
