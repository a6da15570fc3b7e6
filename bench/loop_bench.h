// What the storage benchmarks share: an image file of their own behind a
// read-only loop device (made and removed by the benchmark, so nothing of
// the machine is touched), and fio run on that device in the same run.
#pragma once
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace loopbench {

inline uint32_t EnvNumber(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    return end && *end == '\0' && n > 0 && n < (1ul << 20) ? static_cast<uint32_t>(n) : fallback;
}

inline std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    dirs += ":/usr/bin:/usr/sbin";
    size_t at = 0;
    while (at <= dirs.size()) {
        const size_t end = dirs.find(':', at);
        const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

// An image of `megabytes` MiB filled with a pattern, attached read-only to
// a free loop device with direct I/O on its backing file. Both are removed
// by the destructor. `why` says what failed when path() is empty.
class LoopImage {
public:
    LoopImage(const std::string& dir, uint32_t megabytes) {
        if (geteuid() != 0) {
            why_ = "loop devices need root";
            return;
        }
        image_ = dir + "/vsl-bench-XXXXXX";
        std::vector<char> name(image_.begin(), image_.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            why_ = "cannot create an image in " + dir + ": " + std::strerror(errno);
            image_.clear();
            return;
        }
        image_ = name.data();
        if (!Fill(fd, uint64_t(megabytes) << 20)) {
            close(fd);
            return;
        }
        close(fd);
        Attach();
    }
    ~LoopImage() {
        if (loop_fd_ >= 0) {
            ioctl(loop_fd_, LOOP_CLR_FD, 0);
            close(loop_fd_);
        }
        if (!image_.empty()) unlink(image_.c_str());
    }
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    const std::string& path() const { return loop_; }
    // Drops the loop device's own cached blocks, so that the next reader
    // starts cold (its backing file is read with direct I/O).
    void Flush() const {
        if (loop_fd_ >= 0) ioctl(loop_fd_, BLKFLSBUF, 0);
    }
    const std::string& why() const { return why_; }
    uint64_t bytes() const { return bytes_; }

private:
    bool Fill(int fd, uint64_t bytes) {
        std::vector<uint64_t> chunk((1u << 20) / 8);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint64_t done = 0; done < bytes; done += 1u << 20) {
            for (uint64_t& w : chunk) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                w = x;
            }
            if (write(fd, chunk.data(), 1u << 20) != (1 << 20)) {
                why_ = std::string("cannot write the image: ") + std::strerror(errno);
                return false;
            }
        }
        fsync(fd);
        bytes_ = bytes;
        return true;
    }
    void Attach() {
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            why_ = std::string("no /dev/loop-control: ") + std::strerror(errno);
            return;
        }
        const int n = ioctl(control, LOOP_CTL_GET_FREE);
        close(control);
        if (n < 0) {
            why_ = std::string("no free loop device: ") + std::strerror(errno);
            return;
        }
        const std::string loop = "/dev/loop" + std::to_string(n);
        const int backing = open(image_.c_str(), O_RDONLY | O_CLOEXEC);
        loop_fd_ = open(loop.c_str(), O_RDONLY | O_CLOEXEC);
        if (backing < 0 || loop_fd_ < 0) {
            why_ = "cannot open " + loop + ": " + std::strerror(errno);
            if (backing >= 0) close(backing);
            return;
        }
        loop_config config{};
        config.fd = static_cast<uint32_t>(backing);
        config.block_size = 512;
        config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR | LO_FLAGS_DIRECT_IO;
        int rc = ioctl(loop_fd_, LOOP_CONFIGURE, &config);
        if (rc != 0) {  // older kernels: set the file, then the flags
            rc = ioctl(loop_fd_, LOOP_SET_FD, backing);
            if (rc == 0) {
                loop_info64 info{};
                info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
                ioctl(loop_fd_, LOOP_SET_STATUS64, &info);
                ioctl(loop_fd_, LOOP_SET_DIRECT_IO, 1ul);
            }
        }
        close(backing);
        if (rc != 0) {
            why_ = "cannot attach " + loop + ": " + std::strerror(errno);
            close(loop_fd_);
            loop_fd_ = -1;
            return;
        }
        loop_ = loop;
    }

    std::string image_, loop_, why_;
    int loop_fd_ = -1;
    uint64_t bytes_ = 0;
};

// One fio job on the device, its output captured: the read bandwidth in
// bytes per second, 0 when fio failed. No shell: the arguments go as they are.
inline double FioReadRate(const std::string& fio, const std::vector<std::string>& job) {
    int pipes[2];
    if (pipe(pipes) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    std::vector<std::string> args = {fio, "--output-format=json"};
    args.insert(args.end(), job.begin(), job.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, fio.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; rc == 0 && (n = read(pipes[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(pipes[0]);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    // The job's read section: "read" : { ... "bw_bytes" : N
    const size_t read_at = out.find("\"read\"");
    const size_t bw = read_at == std::string::npos ? std::string::npos : out.find("\"bw_bytes\"", read_at);
    if (bw == std::string::npos) return 0;
    const size_t colon = out.find(':', bw);
    return colon == std::string::npos ? 0 : std::strtod(out.c_str() + colon + 1, nullptr);
}

}  // namespace loopbench
