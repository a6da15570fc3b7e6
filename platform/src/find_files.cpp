// Wildcard file search with the matching rules of the original platform:
// '*' any run of characters, '?' one character, case ignored, "*.*" every
// name, "name.*" also the name without an extension, a trailing '.' only
// names without one.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"
#include "ascii.h"

namespace plat {
namespace {

// Iterative glob with one back-track point per '*': linear in practice and
// no recursion depth to exhaust on long patterns.
bool glob_match(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    // star remembers the last '*' passed and resume the name position up to which that '*' has
    // swallowed characters; npos means there is nothing to fall back to.
    size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || ascii::lower(pattern[p]) == ascii::lower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last '*' takes one more character and matching restarts just
            // behind it. With "*ab" and "aab", 'b' fails against the second 'a', so the '*' takes
            // the first 'a' and "ab" then fits.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    // A pattern made only of dots is left to the plain glob, since stripping it would leave an
    // empty stem.
    if (pattern.size() > 1 && pattern.back() == '.' && pattern.find_first_not_of('.') != std::string_view::npos) {
        std::string_view stem = pattern;
        while (!stem.empty() && stem.back() == '.') stem.remove_suffix(1);
        // The test for an extension applies only if the stem has no dot itself: "read*." refuses
        // "read.me", while "a.b." still finds "a.b".
        if (stem.find('.') == std::string_view::npos && name.find('.') != std::string_view::npos) return false;
        return glob_match(stem, name);
    }
    if (glob_match(pattern, name)) return true;
    // "read*.*" must also find "readme", which has no dot for the glob to match, so the ".*" is
    // cut off and "read*" tried.
    if (pattern.size() > 2 && pattern.substr(pattern.size() - 2) == ".*")
        return name.find('.') == std::string_view::npos && glob_match(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

}  // namespace

std::vector<std::string> find_files(const std::string& pattern) {
    std::vector<std::string> found;
    size_t cut = pattern.find_last_of("\\/");
    // With a drive but no separator, as in "c:*.txt", the colon ends the folder part, giving "c:"
    // and "*.txt".
    if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
    std::string folder_part = cut == std::string::npos ? std::string(".") : pattern.substr(0, cut + 1);
    std::string_view last = cut == std::string::npos ? std::string_view(pattern)
                                                     : std::string_view(pattern).substr(cut + 1);
    if (last.empty()) return found;

    std::string folder = map_path(folder_part);
    DIR* d = ::opendir(folder.c_str());
    if (!d) return found;
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == ".." || !wildcard_match(last, name)) continue;
        std::string path = folder;
        if (path.empty() || path.back() != '/') path += '/';
        path.append(name);
        struct stat st;
        // stat follows links, so a link to a folder is skipped like a folder, and so is an entry
        // that can't be examined.
        if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) found.push_back(std::move(path));
    }
    ::closedir(d);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace plat
