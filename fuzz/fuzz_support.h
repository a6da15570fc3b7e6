// What every fuzz target shares: a private folder for the files a parser
// reads (working directory, Windows directory, registry file), a check that
// stops the run with a message, and a way to cut the input into parts.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <iterator>

namespace fuzz {

// A finding: libFuzzer saves the input that led here.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}
#define FUZZ_CHECK(cond, ...) \
    do {                      \
        if (!(cond)) ::fuzz::fail(#cond, ##__VA_ARGS__); \
    } while (0)

// The process's own folder under the temporary directory, made the working
// and Windows directory, with the per-user registry file inside it; removed
// at exit. Returns the folder.
inline std::string& folder_path() {
    static std::string path;
    return path;
}
inline const std::string& setup() {
    static const bool done = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string& path = folder_path();
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vslfuzz." + std::to_string(::getpid());
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
        setenv("windir", path.c_str(), 1);
        setenv("VSLDIAG_REGISTRY", (path + "/registry").c_str(), 1);
        setenv("VSLDIAG_LOCK_DIR", path.c_str(), 1);
        // The utility library copies the firmware tables when it starts; the
        // simulated machine answers at once (and this machine is left alone).
        setenv("VSLDIAG_MACHINE", "sim:reference", 0);
        unsetenv("VSLDIAG_DEBUG_OUTPUT");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::current_path("/", ec);
            std::filesystem::remove_all(folder_path(), ec);
        });
        return true;
    }();
    (void)done;
    return folder_path();
}

// A file the target lays stands for one made long before the code reads it,
// as a user's files are: each write gets a modification time of its own, an
// hour and more in the past, so a cache keyed on the file's stamp trusts it
// as it trusts a real one (a file changed in the last moments is read again
// at every use, lest a rewrite within one tick of the clock go unseen).
inline void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    static int64_t modified_ns = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return (static_cast<int64_t>(now.tv_sec) - 3600) * 1000000000;
    }();
    modified_ns += 1000;  // a microsecond apart: no two writes share a stamp
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified_ns / 1000000000), modified_ns % 1000000000}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts libFuzzer flags of the target's own before those of the command
// line, which win over them. Called from LLVMFuzzerInitialize, which runs
// before the flags are read.
inline void default_flags(int* argc, char*** argv, std::initializer_list<const char*> flags) {
    static std::vector<char*> args;
    args.assign(*argv, *argv + 1);
    for (const char* flag : flags) args.push_back(const_cast<char*>(flag));
    args.insert(args.end(), *argv + 1, *argv + *argc);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
}

// Splits the input at each occurrence of the separator (seeds use it to
// give a target several files or arguments); at most `most` parts.
inline std::vector<std::string> split(const uint8_t* data, size_t size, std::string_view separator, size_t most) {
    std::vector<std::string> parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (parts.size() + 1 < most) {
        const size_t at = rest.find(separator);
        if (at == std::string_view::npos) break;
        parts.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + separator.size());
    }
    parts.emplace_back(rest);
    return parts;
}

// Whether the bytes at `p` begin with `text`. Compared in place: scans of
// thousands of paragraphs through the intercepted memcmp cost more than the
// code they check.
inline bool holds(const uint8_t* p, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (p[i] != static_cast<uint8_t>(text[i])) return false;
    return true;
}

// A text without NULs (C-string parameters stop at the first).
inline std::string c_text(std::string s) {
    for (char& c : s)
        if (c == '\0') c = ' ';
    return s;
}

}  // namespace fuzz
