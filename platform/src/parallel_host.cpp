// The host's parallel ports: the kernel's parport devices through ppdev.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/debug.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/parallel.h"
#include "platform/printing.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// The signal that ends a claim which waits too long; its handler does
// nothing, so the claim's wait returns EINTR.
int claim_signal() { return SIGRTMIN + 4; }

void on_claim_signal(int) {}

// Runs on the first claim that reaches the wait. Without a handler the default action of a
// real-time signal would end the process.
void install_claim_signal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa{};
        sa.sa_handler = on_claim_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: the claim must come back
        ::sigaction(claim_signal(), &sa, nullptr);
    });
}

void log(const std::string& text) { debug_output(("parallel: " + text + "\n").c_str()); }

std::string first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// The path a device URI names ("parallel:/dev/lp0", "file:///dev/lp0"),
// without its options.
std::string uri_path(const std::string& uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string::npos) return {};
    std::string path = uri.substr(colon + 1);
    // Without a '?' find gives npos, which min turns into the path's end, so nothing is erased.
    path.erase(std::min(path.find('?'), path.size()));
    if (path.rfind("//", 0) == 0) path.erase(0, 2);
    return path;
}

class HostParallel : public ParallelBackend {
public:
    // root goes in front of the sysfs, proc and dev paths that are opened, with "/" for an empty
    // one. printing is kept and called at claim time.
    HostParallel(std::string root, std::function<PrintBackend*()> printing)
        : root_(root.empty() ? "/" : std::move(root)), printing_(std::move(printing)) {}
    ~HostParallel() override {
        for (auto& [base, held] : open_) close_port(held.fd);
    }

    std::vector<ParallelPortInfo> ports() override {
        std::lock_guard g(mu_);
        scan();
        std::vector<ParallelPortInfo> out;
        for (const auto& p : found_) out.push_back({p.base, p.node});
        return out;
    }

    // Checks from cheap to costly: the port exists, this process holds it, another driver is
    // active, a print job waits; after that it opens the node and waits for the claim. mu_ is held
    // throughout, so f, which points into found_, stays valid.
    ParallelClaim claim(uint16_t base, uint32_t timeout_ms) override {
        std::lock_guard g(mu_);
        scan();
        const Found* f = find(base);
        if (!f) return ParallelClaim::absent;
        // Tests of this process share a claim they already hold.
        if (auto it = open_.find(base); it != open_.end()) {
            ++it->second.users;
            return ParallelClaim::claimed;
        }
        // Another holder shows as the port's active device: the printer
        // driver while it prints, or another program's ppdev claim.
        const std::string active = first_line(root_ / "proc/sys/dev/parport" / f->name / "devices/active");
        if (!active.empty() && active != "none") {
            log(f->node + " is held by " + active);
            return ParallelClaim::busy;
        }
        // A waiting job prints once the port is free: the port is the spooler's.
        if (const std::string queue = queue_with_jobs(*f); !queue.empty()) {
            log(f->node + " has jobs waiting in the print queue " + queue);
            return ParallelClaim::busy;
        }
        const int fd = ::open(f->node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            log(f->node + " cannot be opened: " + std::strerror(errno));
            return ParallelClaim::absent;
        }
        if (!timed_claim(fd, timeout_ms)) {
            // Kept at once, because close and the log may change errno.
            const int e = errno;
            ::close(fd);
            log(f->node + " was not claimed: " + std::strerror(e));
            // EINTR means the timer ended the wait, so someone else has the port; other errors
            // count as absent.
            return e == EINTR ? ParallelClaim::busy : ParallelClaim::absent;
        }
        open_[base] = Held{fd, 1};
        return ParallelClaim::claimed;
    }

    void release(uint16_t base) override {
        std::lock_guard g(mu_);
        auto it = open_.find(base);
        // The count drops inside the condition: with two users the first release returns here and
        // the second goes on to close the port.
        if (it == open_.end() || --it->second.users > 0) return;
        close_port(it->second.fd);
        open_.erase(it);
    }

    // With host writes allowed the register is read through the machine at its own address, 0x379
    // for base 0x378 and offset 1, and no claim is looked up. Otherwise the port must have been
    // claimed. On failure *value is 0xFF.
    bool read(uint16_t base, uint16_t offset, uint8_t* value) override {
        *value = 0xFF;
        if (host_writes_allowed()) {
            uint32_t v = 0;
            if (!machine().port_read(static_cast<uint16_t>(base + offset), 1, &v)) return false;
            *value = static_cast<uint8_t>(v);
            return true;
        }
        std::lock_guard g(mu_);
        auto it = open_.find(base);
        if (it == open_.end()) return false;
        unsigned long request = 0;
        switch (offset) {
        case kLptData: request = PPRDATA; break;
        case kLptStatus: request = PPRSTATUS; break;
        case kLptControl: request = PPRCONTROL; break;
        default: return false;  // the EPP and ECP registers are the port layer's only
        }
        unsigned char v = 0;
        if (::ioctl(it->second.fd, request, &v) != 0) return false;
        *value = v;
        return true;
    }

    // Takes the same two ways as read(). Through ppdev just the data and control registers can be
    // written.
    bool write(uint16_t base, uint16_t offset, uint8_t value) override {
        if (host_writes_allowed()) return machine().port_write(static_cast<uint16_t>(base + offset), 1, value);
        std::lock_guard g(mu_);
        auto it = open_.find(base);
        if (it == open_.end()) return false;
        unsigned char v = value;
        switch (offset) {
        case kLptData: return ::ioctl(it->second.fd, PPWDATA, &v) == 0;
        case kLptControl: {
            // ppdev keeps the direction apart from the control byte.
            int reverse = (value & 0x20) ? 1 : 0;
            ::ioctl(it->second.fd, PPDATADIR, &reverse);
            // Bits 0 to 3 are the control lines; the direction in bit 5 has gone out above. A
            // value of 0x2C sets reverse to 1 and sends 0x0C.
            v &= 0x0F;
            return ::ioctl(it->second.fd, PPWCONTROL, &v) == 0;
        }
        default: return false;
        }
    }

    // True while read() goes to the machine's port access, false while it asks ppdev.
    bool control_reads_hardware(uint16_t) override { return host_writes_allowed(); }

private:
    struct Found {
        std::string name;  // parport0
        std::string node;  // /dev/parport0
        uint16_t base = 0;
    };

    // Rebuilds found_, so the caller must hold mu_ and drop pointers that find() gave before.
    // Without a ppdev folder the list is empty.
    void scan() {
        found_.clear();
        std::error_code ec;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_ / "sys/class/ppdev", ec)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("parport", 0) == 0 && n.size() > 7) names.push_back(n);
        }
        // Shorter names go first, which puts parport2 ahead of parport10.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const auto& n : names) {
            const std::string text = first_line(root_ / "proc/sys/dev/parport" / n / "base-addr");
            char* end = nullptr;
            const unsigned long base = std::strtoul(text.c_str(), &end, 10);
            // A text of "888 1912" gives 888, which is 0x378. Ports without a usable address are
            // left out, and the upper limit keeps base + 7 within 16 bits.
            if (end == text.c_str() || base == 0 || base > 0xFFF8) continue;
            found_.push_back({n, (root_ / "dev" / n).string(), static_cast<uint16_t>(base)});
        }
    }

    // The device nodes a print queue names the port by: its ppdev node and
    // the printer driver's nodes whose device is the port's.
    std::vector<std::string> queue_nodes(const Found& f) const {
        // Spelled without root_, since these names are compared with the paths in the queues'
        // URIs.
        std::vector<std::string> nodes{"/dev/" + f.name};
        std::error_code ec;
        // Both device links are resolved to real paths, so equal paths mean the same device. If
        // the port's link cannot be resolved, the ppdev node alone is returned.
        const fs::path port = fs::canonical(root_ / "sys/class/ppdev" / f.name / "device", ec);
        if (ec) return nodes;
        for (const auto& e : fs::directory_iterator(root_ / "sys/class/printer", ec)) {
            std::error_code e2;
            if (fs::canonical(e.path() / "device", e2) == port && !e2) nodes.push_back("/dev/" + e.path().filename().string());
        }
        return nodes;
    }

    // The first queue on the port that holds unfinished jobs, "" for none
    // (or no spooler to ask).
    std::string queue_with_jobs(const Found& f) const {
        PrintBackend* spooler = printing_ ? printing_() : nullptr;
        if (!spooler) return {};
        const std::vector<std::string> nodes = queue_nodes(f);
        for (const PrinterInfo& q : spooler->printers()) {
            const std::string path = uri_path(q.port);
            if (std::find(nodes.begin(), nodes.end(), path) != nodes.end() && spooler->unfinished_jobs(q.name) > 0)
                return q.name;
        }
        return {};
    }

    const Found* find(uint16_t base) const {
        for (const auto& f : found_)
            if (f.base == base) return &f;
        return nullptr;
    }

    // ppdev's claim waits for the holder without a limit; a timer signal to
    // this thread ends the wait.
    static bool timed_claim(int fd, uint32_t timeout_ms) {
        install_claim_signal();
        struct sigevent sev{};
        sev.sigev_notify = SIGEV_THREAD_ID;
        sev.sigev_signo = claim_signal();
        // The signal has to reach the thread that waits in the ioctl; sent to the process, it
        // could be handled by another thread and leave the wait running.
        sev._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        timer_t timer{};
        const bool timed = ::timer_create(CLOCK_MONOTONIC, &sev, &timer) == 0;
        if (timed) {
            struct itimerspec its{};
            its.it_value.tv_sec = timeout_ms / 1000;
            // The extra nanosecond matters for a timeout of 0, because an all-zero time would
            // disarm the timer. 1500 ms becomes 1 s and 500000001 ns.
            its.it_value.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L + 1;
            ::timer_settime(timer, 0, &its, nullptr);
        }
        const int rc = ::ioctl(fd, PPCLAIM);
        // timer_delete may change errno, so the claim's own value is put back after it.
        const int e = errno;
        if (timed) ::timer_delete(timer);
        errno = e;
        return rc == 0;
    }

    static void close_port(int fd) {
        ::ioctl(fd, PPRELEASE);
        ::close(fd);
    }

    std::mutex mu_;
    fs::path root_;
    std::function<PrintBackend*()> printing_;
    std::vector<Found> found_;
    // An open, claimed descriptor and the number of claim() calls not yet released. The entry owns
    // fd until the last release or the destructor closes it.
    struct Held {
        int fd;
        unsigned users;
    };
    std::map<uint16_t, Held> open_;
};

}  // namespace

std::unique_ptr<ParallelBackend> make_host_parallel(const std::string& root, std::function<PrintBackend*()> printing) {
    return std::make_unique<HostParallel>(root, std::move(printing));
}

ParallelBackend* parallel() { return machine().parallel(); }

}  // namespace plat
