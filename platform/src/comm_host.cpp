// The host's serial ports: the kernel's ttyS ports over termios. A port is
// listed only with a UART behind it (the kernel's type not "unknown"); one
// that the console writes through or another program holds (a live lock
// file, another process's open descriptor, the exclusive mode) is listed as
// such and never opened, so a test never writes to it.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/comm.h"
#include "platform/debug.h"

namespace plat {
namespace {

// The kernel's TIOCM_LOOP, which glibc's headers leave out.
constexpr int kTiocmLoop = 0x8000;

namespace fs = std::filesystem;

constexpr uint32_t kErrorFileNotFound = 2, kErrorAccessDenied = 5, kErrorGenFailure = 31;

// A missing or unreadable file gives an empty string, which number_of turns into -1, so callers
// need no check of their own.
std::string first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// stol throws when the text has no digits or the value does not fit, and both become -1. Base 16
// takes an optional 0x, so "0x3F8" gives 1016.
long number_of(const std::string& text, int base) {
    try {
        return std::stol(text, nullptr, base);
    } catch (...) {
        return -1;
    }
}

// The kernel's UART type numbers (linux/serial_core.h), 0 unknown.
std::string type_name(long type) {
    static const char* const names[] = {"unknown", "8250",   "16450",  "16550",   "16550A", "Cirrus",
                                        "16650",   "16650V2", "16750", "Startech", "16C950", "16654",
                                        "16850",   "RSA"};
    // The table covers 0 to 13, and type 14 comes out as "type 14".
    if (type >= 0 && type < long(std::size(names))) return names[type];
    return "type " + std::to_string(type);
}

// Signal 0 delivers nothing and just checks the pid. EPERM means the process exists under another
// user, so it counts as alive. 0 and negative values are kept out because kill takes them for
// process groups.
bool pid_alive(long pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// B0 here means that the rate has no constant. On a real line it means hang up, so configure
// replaces it before setting the speed.
speed_t speed_of(uint32_t baud) {
    switch (baud) {
    case 50: return B50;       case 75: return B75;       case 110: return B110;   case 134: return B134;
    case 150: return B150;     case 200: return B200;     case 300: return B300;   case 600: return B600;
    case 1200: return B1200;   case 1800: return B1800;   case 2400: return B2400; case 4800: return B4800;
    case 9600: return B9600;   case 19200: return B19200; case 38400: return B38400;
    case 57600: return B57600; case 115200: return B115200;
    default: return B0;
    }
}

// A rate without a Bxxx constant (56000) is set through termios2's BOTHER;
// the kernel's header for it clashes with <termios.h>, so its layout is
// spelled here.
struct Termios2 {
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
// The request numbers carry sizeof(Termios2), so a change in the structure's size makes requests
// the kernel does not know.
constexpr unsigned long kTcGets2 = _IOR('T', 0x2A, Termios2), kTcSets2 = _IOW('T', 0x2B, Termios2);
constexpr tcflag_t kCbaud = 0010017, kBother = 0010000;

// Reads the settings back and changes the rate alone, so it must run after configure's tcsetattr.
// A baud of 0 would break the division below; configure's lower limit of 50 keeps it out.
bool set_other_rate(int fd, uint32_t baud) {
    Termios2 t{};
    if (::ioctl(fd, kTcGets2, &t) != 0) return false;
    t.c_cflag = (t.c_cflag & ~kCbaud) | kBother;
    t.c_ispeed = t.c_ospeed = baud;
    if (::ioctl(fd, kTcSets2, &t) != 0) return false;
    // An 8250-family UART divides 115200: it runs at the nearest divisor.
    const uint32_t divisor = std::max<uint32_t>(1, (115200 + baud / 2) / baud);
    // For 56000 the divisor is (115200 + 28000) / 56000 = 2, which gives 57600 bps and so a
    // message. Above 230400 the quotient is 0 and max makes it 1.
    if (115200 / divisor != baud)
        debug_output(("comm: " + std::to_string(baud) + " bps has no divisor of its own; an 8250-family UART runs at " +
                      std::to_string(115200 / divisor) + " bps")
                         .c_str());
    return true;
}

// Owns the descriptor, which must be non-blocking: read and write try first and, when nothing
// moves, let wait() poll up to a deadline.
class HostLine : public CommLine {
public:
    explicit HostLine(int fd) : fd_(fd) {}
    ~HostLine() override {
        ::tcflush(fd_, TCIOFLUSH);
        ::close(fd_);
    }

    bool configure(const CommDcb& dcb) override {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return false;
        const speed_t known = speed_of(dcb.baud);
        // Other rates go through BOTHER after the rest is set.
        const speed_t speed = known == B0 ? B38400 : known;
        if (known == B0 && (dcb.baud < 50 || dcb.baud > 4000000)) return false;
        ::cfmakeraw(&t);
        // CLOCAL ignores carrier detect, so the line works with no modem raising it; CREAD turns
        // the receiver on.
        t.c_cflag |= CLOCAL | CREAD;
        // The fields below are OR-ed in, so the old ones must go first: cfmakeraw leaves CS8,
        // whose bits would swallow CS7 or CS5.
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        t.c_cflag |= dcb.data_bits == 5 ? CS5 : dcb.data_bits == 6 ? CS6 : dcb.data_bits == 7 ? CS7 : CS8;
        if (dcb.parity) t.c_cflag |= PARENB | (dcb.parity == 1 ? PARODD : 0);
        if (dcb.stop_bits) t.c_cflag |= CSTOPB;
        // The kernel pairs RTS with CTS; DSR output flow has no termios form.
        if (dcb.cts_flow) t.c_cflag |= CRTSCTS;
        // cfmakeraw clears IXON but not IXOFF or IXANY, which could be left from an earlier
        // setting.
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (dcb.xon_out) t.c_iflag |= IXON;
        if (dcb.xon_in) t.c_iflag |= IXOFF;
        // With both at 0 a read returns at once with whatever has arrived; the waiting is done in
        // read() and wait().
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) return false;
        if (known == B0 && !set_other_rate(fd_, dcb.baud)) return false;
        // TIOCMBIS and TIOCMBIC change just the named lines and leave the rest, such as loopback,
        // as they are.
        int set = 0, clear = 0;
        (dcb.dtr_control != kDtrDisable ? set : clear) |= TIOCM_DTR;
        // Under CTS flow control the driver moves RTS itself, so it goes into neither mask.
        if (!dcb.cts_flow) (dcb.rts_control != kRtsDisable ? set : clear) |= TIOCM_RTS;
        if (set) ::ioctl(fd_, TIOCMBIS, &set);
        if (clear) ::ioctl(fd_, TIOCMBIC, &clear);
        return true;
    }

    // Polls for room until one deadline for the whole call, not one per chunk; a time-out of 0
    // stands for one second. *written is set on failure too.
    bool write(const uint8_t* data, uint32_t length, uint32_t timeout_ms, uint32_t* written) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms ? timeout_ms : 1000);
        uint32_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(fd_, data + done, length - done);
            if (n > 0) {
                done += uint32_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            if (!wait(POLLOUT, end)) break;
        }
        ::tcdrain(fd_);
        *written = done;
        return done == length;
    }

    // Running out of time is not a failure: the result is true and *got, which may be 0, tells how
    // much arrived.
    bool read(uint8_t* data, uint32_t length, const CommTimeouts& t, uint32_t* got) override {
        // With a constant of 100, a multiplier of 2 and a length of 50 the whole read gets 200 ms.
        // With a total of 0 it takes what is already queued and does not wait.
        const uint32_t total = t.read_constant + t.read_multiplier * length;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(total);
        uint32_t done = 0;
        while (done < length) {
            const ssize_t n = ::read(fd_, data + done, length - done);
            if (n > 0) {
                done += uint32_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            // Between bytes the interval time-out ends the read too.
            auto until = end;
            // The interval starts after the first bytes and is counted anew from the latest ones.
            // With 150 ms left in all and an interval of 20, the wait ends after 20.
            if (done && t.read_interval)
                until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(t.read_interval));
            if (!wait(POLLIN, until)) break;
        }
        *got = done;
        return true;
    }

    uint32_t queued_in() override {
        int n = 0;
        return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? uint32_t(n) : 0;
    }
    void purge(bool tx, bool rx) override {
        if (tx || rx) ::tcflush(fd_, tx && rx ? TCIOFLUSH : tx ? TCOFLUSH : TCIFLUSH);
    }
    uint32_t modem_status() override {
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) != 0) return 0;
        return (bits & TIOCM_CTS ? kMsCts : 0) | (bits & TIOCM_DSR ? kMsDsr : 0) | (bits & TIOCM_RNG ? kMsRing : 0) |
               (bits & TIOCM_CAR ? kMsRlsd : 0);
    }
    // The 8250 driver keeps TIOCM_LOOP among the lines it owns, so the mode
    // stays through later line settings. A driver without the mode accepts
    // the bit and drops it: only one that reports it back has it.
    bool set_loopback(bool on) override {
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) != 0) return false;
        // TIOCMSET sets the lines as a whole, so the others are passed back as they were read.
        bits = on ? bits | kTiocmLoop : bits & ~kTiocmLoop;
        if (::ioctl(fd_, TIOCMSET, &bits) != 0 || ::ioctl(fd_, TIOCMGET, &bits) != 0) return false;
        // If the driver dropped the bit, on is true but the bit reads 0, and the result is false.
        // Switching off succeeds on such a driver.
        return ((bits & kTiocmLoop) != 0) == on;
    }

private:
    bool wait(short events, std::chrono::steady_clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, events, 0};
        return ::poll(&p, 1, int(left.count())) > 0;
    }
    int fd_;
};

// Nothing is cached: ports() scans the directories anew and open() goes through it, so console and
// holder are judged at the time of the call.
class HostComm : public CommBackend {
public:
    HostComm(std::string sysfs, std::string dev, std::string proc, std::string lock_dir)
        : sysfs_(std::move(sysfs)), dev_(std::move(dev)), proc_(std::move(proc)), lock_dir_(std::move(lock_dir)) {}

    std::vector<CommPortInfo> ports() override {
        std::vector<CommPortInfo> out;
        std::error_code ec;
        const std::string consoles = first_line(fs::path(sysfs_) / "class/tty/console/active");
        for (const auto& e : fs::directory_iterator(fs::path(sysfs_) / "class/tty", ec)) {
            const std::string name = e.path().filename().string();
            // ttyS needs digits and nothing but digits after it: ttyS0 passes, ttyS and ttySAC0 do
            // not.
            if (name.rfind("ttyS", 0) != 0 || name.size() < 5 ||
                !std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            const long index = number_of(name.substr(4), 10);
            const long type = number_of(first_line(e.path() / "type"), 10);
            // An index up to 254 keeps the port number, which is one higher, within 1 to 255. A
            // missing type file gives -1 and is skipped as well.
            if (index < 0 || index > 254 || type <= 0) continue;  // no UART behind it
            CommPortInfo p;
            p.number = unsigned(index + 1);
            p.device = dev_ + "/" + name;
            const long port = number_of(first_line(e.path() / "port"), 16);
            // A port has eight registers, and 0xFFF8 is the last base whose eighth, 0xFFFF, still
            // fits in 16 bits. Anything else gets 0.
            p.base = port > 0 && port <= 0xFFF8 ? uint16_t(port) : 0;
            const long irq = number_of(first_line(e.path() / "irq"), 10);
            p.irq = irq > 0 ? unsigned(irq) : 0;
            p.type = type_name(type);
            std::istringstream words(consoles);
            // Whole words are compared, so a console on ttyS10 does not mark ttyS1.
            for (std::string w; words >> w;) p.console = p.console || w == name;
            p.held = held(name, p.device);
            out.push_back(std::move(p));
        }
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
        return out;
    }

    std::unique_ptr<CommLine> open(unsigned number, uint32_t* error) override {
        CommPortInfo port;
        bool found = false;
        for (auto& p : ports())
            if (p.number == number) port = p, found = true;
        if (!found) {
            *error = kErrorFileNotFound;
            return nullptr;
        }
        if (port.console || port.held) {
            debug_output(("comm: " + port.device + (port.console ? " is the console's" : " is held by another program") +
                          ", not opened\n").c_str());
            *error = kErrorAccessDenied;
            return nullptr;
        }
        // O_NONBLOCK keeps the open from waiting for carrier and gives HostLine the descriptor it
        // needs; O_NOCTTY keeps the port from becoming the program's controlling terminal.
        const int fd = ::open(port.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *error = errno == EBUSY || errno == EACCES || errno == EPERM ? kErrorAccessDenied
                   : errno == ENOENT                                  ? kErrorFileNotFound
                                                                      : kErrorGenFailure;
            return nullptr;
        }
        // Root opens a port another program made exclusive; it is theirs all the same.
        int exclusive = 0;
        serial_struct info{};
        // A kernel that does not know TIOCGEXCL leaves exclusive at 0, and the port then counts as
        // not exclusive.
        if ((::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) || ::ioctl(fd, TIOCGSERIAL, &info) != 0 ||
            info.type == PORT_UNKNOWN) {
            ::close(fd);
            *error = exclusive ? kErrorAccessDenied : kErrorGenFailure;
            return nullptr;
        }
        // No other program may open it while a test has it.
        ::ioctl(fd, TIOCEXCL);
        return std::make_unique<HostLine>(fd);
    }

private:
    // A live lock file (UUCP form, the holder's pid inside) or an open
    // descriptor of another process.
    bool held(const std::string& name, const std::string& device) {
        std::vector<std::string> dirs = {"/var/lock", "/run/lock"};
        if (!lock_dir_.empty()) dirs = {lock_dir_};
        for (const auto& d : dirs) {
            std::ifstream in(fs::path(d) / ("LCK.." + name));
            long pid = 0;
            if (in >> pid && pid != long(::getpid()) && pid_alive(pid)) return true;
        }
        std::error_code ec;
        // The links under /proc show resolved paths, so the device name is resolved too before
        // they are compared.
        const auto target = fs::weakly_canonical(device, ec);
        const std::string self = std::to_string(::getpid());
        for (const auto& p : fs::directory_iterator(proc_, ec)) {
            const std::string pid = p.path().filename().string();
            if (pid == self || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            std::error_code fe;
            // A process that has ended, or whose descriptors this user may not list, gives an
            // empty loop.
            for (const auto& fd : fs::directory_iterator(p.path() / "fd", fe)) {
                std::error_code le;
                const auto link = fs::read_symlink(fd.path(), le);
                if (!le && (link == target || link == fs::path(device))) return true;
            }
        }
        return false;
    }

    std::string sysfs_, dev_, proc_, lock_dir_;
};

}  // namespace

std::unique_ptr<CommBackend> make_host_comm(const std::string& sysfs, const std::string& dev, const std::string& proc,
                                            const std::string& lock_dir) {
    return std::make_unique<HostComm>(sysfs, dev, proc, lock_dir);
}

}  // namespace plat
