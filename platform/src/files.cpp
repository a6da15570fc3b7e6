#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace plat {

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool make_directories(const std::string& path) {
    if (path.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

namespace {

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void sync_directory(const std::string& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether this process looked for the file's orphaned temporaries within
// the last second, and if not, notes that it does now. A process that
// rewrites a file many times a second reads its folder once a second, not
// at every write; an orphan left meanwhile goes at a later replace.
bool scanned_lately(const std::string& path) {
    constexpr int64_t kRescanNs = 1'000'000'000;
    constexpr size_t kRemembered = 256;  // past it, every file is scanned afresh
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t now = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    static std::mutex m;
    static auto* last = new std::unordered_map<std::string, int64_t>;  // outlives static writers
    std::lock_guard<std::mutex> guard(m);
    if (last->size() >= kRemembered && !last->count(path)) last->clear();
    auto [it, fresh] = last->try_emplace(path, now);
    if (!fresh && now - it->second < kRescanNs) return true;
    it->second = now;
    return false;
}

// A writer killed between creating its temporary file and the rename leaves
// "<name>.tmp.<pid>.<n>" behind; a later replace of the same file removes
// those of processes that no longer run.
void remove_orphaned_temporaries(const std::filesystem::path& target) {
    if (scanned_lately(target.string())) return;
    const std::string prefix = target.filename().string() + ".tmp.";
    std::error_code ec;
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const char* p = name.c_str() + prefix.size();
        char* stop = nullptr;
        errno = 0;
        const long pid = std::strtol(p, &stop, 10);
        if (stop == p || *stop != '.' || errno == ERANGE || pid <= 0 || pid == ::getpid()) continue;
        const char* serial = stop + 1;
        if (*serial == '\0' || std::strspn(serial, "0123456789") != std::strlen(serial)) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        std::filesystem::remove(it->path(), ec);
        ec.clear();
    }
}

}  // namespace

namespace {

FileStamp stamp_of(const struct stat& st) {
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = static_cast<int64_t>(st.st_size);
    s.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

}  // namespace

FileStamp file_stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return stamp_of(st);
}

std::optional<std::string> read_file_stamped(const std::string& path, uint64_t limit, FileStamp* stamp,
                                             bool* too_large) {
    *stamp = {};
    *too_large = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The stamp before the read: a writer meanwhile leaves the file with
    // another one, so the next reader reads it again.
    *stamp = stamp_of(st);
    if (static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        *too_large = true;
        return std::nullopt;
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
        // A file that grew past the limit while it was read counts as too large.
        if (text.size() > limit) {
            ::close(fd);
            *too_large = true;
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

bool replace_file(const std::string& path, std::string_view content) {
    FileStamp ignored;
    return replace_file_stamped(path, content, &ignored);
}

bool replace_file_stamped(const std::string& path, std::string_view content, FileStamp* stamp) {
    *stamp = {};
    static std::atomic<unsigned> serial{0};
    const std::filesystem::path target(path);
    const std::string dir = target.parent_path().string();

    const std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial++);
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = ::open(temp.c_str(), kCreate, 0644);
    // The folders are made only when missing: most files are rewritten where
    // they stand.
    if (fd < 0 && errno == ENOENT && make_directories(dir)) fd = ::open(temp.c_str(), kCreate, 0644);
    if (fd < 0) return false;
    // Keep the old file's permissions so a rewrite never widens access.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    bool ok = write_all(fd, content) && ::fsync(fd) == 0;
    struct stat written {};
    ok = ok && ::fstat(fd, &written) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    *stamp = stamp_of(written);
    sync_directory(dir);
    remove_orphaned_temporaries(target);
    return true;
}

}  // namespace plat
