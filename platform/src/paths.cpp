#include "platform/paths.h"
#include "ascii.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace plat {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out.append(name);
    return out;
}

// Components between separators, without empty ones.
std::vector<std::string> split_components(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The spelling of `name` inside `dir`: the exact one when it exists, else the
// first (in byte order, so the answer is stable) entry equal ignoring case,
// else `name` itself.
std::string find_spelling(const std::string& dir, const std::string& name) {
    struct stat st;
    if (::lstat(join(dir, name).c_str(), &st) == 0) return name;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return name;
    std::string best;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (ascii::equal_ignoring_case(entry, name) && (!found || entry < best)) {
            best = std::string(entry);
            found = true;
        }
    }
    ::closedir(d);
    return found ? best : name;
}

// Appends the components to `base`, each looked up ignoring case. Once one
// is missing the rest cannot exist, so they keep their spelling unsearched.
std::string resolve(std::string base, const std::vector<std::string>& parts) {
    // Most names exist as spelled, or all but their last component does (a
    // file about to be made): one look-up answers those as the walk would.
    if (!parts.empty()) {
        std::string parent = base;
        for (size_t i = 0; i + 1 < parts.size(); ++i) parent = join(parent, parts[i]);
        const std::string whole = join(parent, parts.back());
        struct stat st;
        if (::lstat(whole.c_str(), &st) == 0) return whole;
        if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return join(parent, find_spelling(parent, parts.back()));
    }
    bool searching = true;
    for (const auto& part : parts) {
        if (part == "..") {
            base = join(base, part);
            continue;
        }
        std::string spelled = searching ? find_spelling(base, part) : part;
        base = join(base, spelled);
        if (searching) {
            struct stat st;
            searching = ::stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
    }
    return base;
}

}  // namespace

std::string working_directory() {
    // Most paths fit the stack; longer ones get a growing buffer.
    char small[4096];
    if (::getcwd(small, sizeof small)) return std::string(small);
    if (errno != ERANGE) return ".";
    std::vector<char> buf(2 * sizeof small);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
        if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
        buf.resize(buf.size() * 2);
    }
}

std::string windows_directory() {
    std::string dir = env_or_empty("windir");
    return dir.empty() ? working_directory() : dir;
}

std::string drive_root(char letter) {
    if (!is_drive_letter(letter)) return {};
    char upper = char(std::toupper(static_cast<unsigned char>(letter)));
    std::string var = std::string("VSLDIAG_DRIVE_") + upper;
    std::string dir = env_or_empty(var.c_str());
    if (!dir.empty()) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    return join(join(working_directory(), "drives"), std::string(1, ascii::lower(letter)));
}

namespace {

// An absolute path already spelled as the walk below would join it: no
// backslash, no empty or "." component, no trailing separator.
bool is_clean_absolute(const std::string& name) {
    if (name.size() < 2 || name[0] != '/' || name.back() == '/') return false;
    if (name.find('\\') != std::string::npos || name.find("//") != std::string::npos) return false;
    if (name.find("/./") != std::string::npos) return false;
    return name.compare(name.size() - 2, 2, "/.") != 0;
}

}  // namespace

std::string map_path(const std::string& name) {
    // Most calls name a file that exists as spelled; one look-up answers
    // them without splitting and joining the path again.
    struct stat st;
    if (is_clean_absolute(name) && ::lstat(name.c_str(), &st) == 0) return name;
    // A Linux absolute path: only separators and case are normalised; ".."
    // is left to the kernel, which knows about symbolic links.
    if (!name.empty() && name[0] == '/') {
        std::vector<std::string> parts;
        for (auto& part : split_components(name))
            if (part != ".") parts.push_back(std::move(part));
        return resolve("/", parts);
    }

    std::string_view rest(name);
    std::string base;
    bool rooted = false;
    if (rest.size() >= 2 && is_drive_letter(rest[0]) && rest[1] == ':') {
        base = drive_root(rest[0]);
        rest.remove_prefix(2);
        rooted = true;
    } else if (!rest.empty() && rest[0] == '\\') {
        base = drive_root('C');
        rooted = true;
    } else {
        base = working_directory();
    }

    std::vector<std::string> parts;
    for (auto& part : split_components(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(std::move(part));
            // Rooted: stays at the drive root, as Windows does at "C:\".
            continue;
        }
        parts.push_back(std::move(part));
    }
    return resolve(base, parts);
}

std::string map_profile_path(const std::string& name) {
    if (is_plain_file_name(name)) return resolve(windows_directory(), {name});
    return map_path(name);
}

bool is_plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("\\/:") == std::string::npos;
}

std::string temp_directory() {
    std::string dir = env_or_empty("TMPDIR");
    if (dir.empty()) return "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace plat
