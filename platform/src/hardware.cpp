#include "platform/hardware.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/system.h"
#include "sim/sim_machine.h"

#ifndef VSL_SIM_MACHINES_DIR
// A relative default, so it resolves against the working directory of the process unless the build
// defines another.
#define VSL_SIM_MACHINES_DIR "sim/machines"
#endif

namespace plat {

namespace {

void debug_line(const std::string& text) { debug_output((text + "\n").c_str()); }

bool valid_width(unsigned width) { return width == 1 || width == 2 || width == 4; }

// Every call fails: the machine when none could be built.
class AbsentMachine : public Machine {
public:
    // The reason is kept because it is repeated in the debug line of each call that goes through
    // no().
    explicit AbsentMachine(std::string why) : why_(std::move(why)) {}
    std::string name() const override { return "none"; }
    bool port_read(uint16_t, unsigned, uint32_t*) override { return no(); }
    bool port_write(uint16_t, unsigned, uint32_t) override { return no(); }
    bool mem_read(uint32_t, void*, size_t) override { return no(); }
    bool mem_write(uint32_t, const void*, size_t) override { return no(); }
    // The comma operator logs through no() first, then yields the null pointer; gdt_allocate uses
    // the same form.
    void* mem_map(uint32_t, size_t) override { return no(), nullptr; }
    void mem_unmap(void*, size_t) override {}
    bool mem_physical_of(const void*, uint32_t*) override { return false; }
    bool mem_allocate(size_t, uint32_t*) override { return no(); }
    bool pci_read(unsigned, unsigned, unsigned, unsigned, unsigned, uint32_t*) override { return no(); }
    bool pci_write(unsigned, unsigned, unsigned, unsigned, unsigned, uint32_t) override { return no(); }
    bool cmos_read(unsigned, uint8_t*) override { return no(); }
    bool cmos_write(unsigned, uint8_t) override { return no(); }
    // Stays at 1 rather than 0, so that callers who loop or divide by the count still work.
    unsigned processor_count() override { return 1; }
    uint32_t gdt_allocate(uint16_t*) override { return no(), kStatusNotSupported; }
    uint32_t gdt_release(uint16_t) override { return kStatusNotSupported; }
    uint32_t gdt_get(uint16_t, uint8_t*) override { return kStatusNotSupported; }
    uint32_t gdt_set(uint16_t, const uint8_t*) override { return kStatusNotSupported; }
    bool bios_call32(uint32_t, BiosRegs&) override { return no(); }
    bool bios_call16(uint32_t, BiosRegs&) override { return no(); }
    bool bios_call_pnp(uint32_t, const uint8_t*, size_t, uint16_t*) override { return no(); }

private:
    bool no() {
        debug_line("hardware: no machine (" + why_ + ")");
        return false;
    }
    std::string why_;
};

// ---------------------------------------------------------------------------
// The host: what Linux lets a process see, read-only unless allowed.

constexpr uint32_t kOneMiB = 0x100000;
// A table is cut to 0xFFFF bytes before it is placed, so from here it ends below 0xB0000, well
// inside the first MiB.
constexpr uint32_t kHostTableFallback = 0xA0000;  // the legacy video window: no table of the firmware's lives there

// Packs two decimal digits into nibbles: 59 gives 5 << 4 | 9 = 0x59. Hundreds are dropped, so 123
// gives 0x23.
uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

// Byte sum modulo 256, the form SMBIOS checksums use: a block is valid when its sum is 0.
uint8_t sum8(const uint8_t* p, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + p[i]);
    return s;
}

// Reads at most limit bytes and drops the rest. A file that can't be opened gives an empty vector,
// the same as an empty file, so callers test only for emptiness.
std::vector<uint8_t> read_file(const std::string& path, size_t limit) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::vector<uint8_t> out;
    char buf[4096];
    while (out.size() < limit) {
        f.read(buf, sizeof buf);
        // The last read usually comes up short and sets the fail state, but gcount still tells how
        // many bytes arrived; the following round gets 0 and ends the loop.
        auto n = static_cast<size_t>(f.gcount());
        if (n == 0) break;
        out.insert(out.end(), buf, buf + std::min(n, limit - out.size()));
    }
    return out;
}

// Counts structures and the largest one of an SMBIOS structure table,
// never reading past it; *used gets the bytes the whole structures take.
void walk_smbios(const std::vector<uint8_t>& t, uint16_t* count, uint16_t* largest, size_t* used) {
    // A structure is a formatted part, whose length stands in its second byte, followed by strings
    // up to a double zero. With a length of 4 and the bytes 00 00 right after it, the structure
    // takes 6 bytes and the next one starts at pos 6.
    size_t pos = 0;
    *count = 0;
    *largest = 0;
    *used = 0;
    while (pos + 4 <= t.size()) {
        size_t start = pos;
        uint8_t len = t[pos + 1];
        // The formatted part includes its own 4-byte header, so a smaller length is malformed;
        // stopping here keeps the totals of the structures before it.
        if (len < 4 || pos + len > t.size()) break;
        size_t p = pos + len;
        while (p + 1 < t.size() && !(t[p] == 0 && t[p + 1] == 0)) ++p;
        // No double zero before the end means the structure is cut off, so it is neither counted
        // nor included in *used.
        if (p + 1 >= t.size()) break;
        pos = p + 2;
        ++*count;
        *largest = static_cast<uint16_t>(std::max<size_t>(*largest, std::min<size_t>(pos - start, 0xFFFF)));
        *used = pos;
        // Type 127 marks the end of the table. It is counted itself, but bytes behind it are
        // ignored.
        if (t[start] == 127) break;
    }
}

// The machine the process runs on. mu_ guards the caches and mappings; the private helpers
// scan_pci, load_low and lay_smbios take no lock and expect the caller to hold it. Refusals go
// through refuse(), which logs the reason and returns false.
class HostMachine : public Machine {
public:
    explicit HostMachine(HostPaths paths) : paths_(std::move(paths)) {}
    ~HostMachine() override {
        // Mappings that were never given back end with the machine, so pointers from mem_map must
        // not outlive it.
        for (auto& [addr, len] : maps_) ::munmap(reinterpret_cast<void*>(addr), len);
    }

    std::string name() const override { return "host"; }

    bool port_read(uint16_t port, unsigned width, uint32_t* value) override {
        if (!valid_width(width)) return false;
#if defined(__x86_64__) || defined(__i386__)
        std::lock_guard g(mu_);
        // Access is opened for just the ports of this transfer and closed again afterwards. The
        // call fails without the needed privilege, and also when the range runs past port 0xFFFF;
        // *value is then left untouched.
        if (::ioperm(port, width, 1) != 0) return refuse("port read: the kernel grants no port access");
        *value = width == 1 ? ::inb(port) : width == 2 ? ::inw(port) : ::inl(port);
        ::ioperm(port, width, 0);
        return true;
#else
        (void)port;
        (void)value;
        return refuse("port read: no ports on this processor");
#endif
    }

    bool port_write(uint16_t port, unsigned width, uint32_t value) override {
        if (!valid_width(width)) return false;
        // Asked on each write and before the kernel is involved, so a refused write has no effect
        // on the hardware.
        if (!host_writes_allowed()) return refuse("port write refused (hardware writes are not allowed)");
#if defined(__x86_64__) || defined(__i386__)
        std::lock_guard g(mu_);
        if (::ioperm(port, width, 1) != 0) return refuse("port write: the kernel grants no port access");
        if (width == 1) ::outb(static_cast<uint8_t>(value), port);
        else if (width == 2) ::outw(static_cast<uint16_t>(value), port);
        else ::outl(value, port);
        ::ioperm(port, width, 0);
        return true;
#else
        (void)port;
        (void)value;
        return refuse("port write: no ports on this processor");
#endif
    }

    // Reads come from the snapshot made by load_low(), not from live memory: what changes there
    // after the first use shows up only if it was written through mem_write.
    bool mem_read(uint32_t phys, void* buf, size_t len) override {
        std::lock_guard g(mu_);
        if (!in_low(phys, len)) return refuse("physical memory above 1 MiB is not read");
        load_low();
        if (len) std::memcpy(buf, low_.data() + phys, len);
        return true;
    }

    bool mem_write(uint32_t phys, const void* buf, size_t len) override {
        std::lock_guard g(mu_);
        if (!host_writes_allowed()) return refuse("physical memory write refused (hardware writes are not allowed)");
        if (!in_low(phys, len)) return refuse("physical memory above 1 MiB is not written");
        // The snapshot must exist before the write, since the copy at the end goes into low_,
        // which is empty until loaded.
        load_low();
        int fd = ::open(paths_.dev_mem.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return refuse("physical memory write: " + paths_.dev_mem + " cannot be opened");
        ssize_t n = ::pwrite(fd, buf, len, phys);
        ::close(fd);
        // A short write counts as a failure, and the snapshot is then not updated.
        if (n != static_cast<ssize_t>(len)) return refuse("physical memory write: the kernel refused it");
        std::memcpy(low_.data() + phys, buf, len);
        return true;
    }

    // Hands out a private copy of the snapshot, not the physical pages: what the caller stores
    // there reaches neither the hardware nor later mem_read calls. The byte at phys sits at the
    // start of the returned page even when phys is not page-aligned.
    void* mem_map(uint32_t phys, size_t len) override {
        std::lock_guard g(mu_);
        if (len == 0 || !in_low(phys, len)) return refuse("physical mapping outside the first MiB refused"), nullptr;
        load_low();
        // Rounds up to whole pages: 1 becomes 4096 and 4097 becomes 8192. The rounded length is
        // the one recorded, because munmap and mem_physical_of work with it.
        size_t pages = (len + 4095) / 4096 * 4096;
        // MAP_32BIT keeps the address low enough to fit in 32 bits.
        void* p = ::mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (p == MAP_FAILED) return refuse("physical mapping: no memory below 4 GiB"), nullptr;
        std::memcpy(p, low_.data() + phys, len);
        maps_[reinterpret_cast<uintptr_t>(p)] = pages;
        map_phys_[reinterpret_cast<uintptr_t>(p)] = phys;
        return p;
    }

    void mem_unmap(void* addr, size_t) override {
        std::lock_guard g(mu_);
        // The address must be exactly one that mem_map returned; others are ignored. The recorded
        // length is used instead of the caller's.
        auto it = maps_.find(reinterpret_cast<uintptr_t>(addr));
        if (it == maps_.end()) return;
        ::munmap(addr, it->second);
        // This has to come first, as erasing from maps_ invalidates the iterator that supplies the
        // key.
        map_phys_.erase(it->first);
        maps_.erase(it);
    }

    bool mem_physical_of(const void* addr, uint32_t* phys) override {
        std::lock_guard g(mu_);
        auto a = reinterpret_cast<uintptr_t>(addr);
        // upper_bound finds the first mapping that starts beyond the address, so the one before it
        // is the only candidate. For a copy of 0xF0000 at p, the address p + 0x20 yields 0xF0020.
        auto it = maps_.upper_bound(a);
        if (it == maps_.begin()) return false;
        --it;
        if (a >= it->first + it->second) return false;
        *phys = static_cast<uint32_t>(map_phys_[it->first] + (a - it->first));
        return true;
    }

    bool mem_allocate(size_t, uint32_t*) override { return refuse("no physical memory is handed out on the host"); }

    bool pci_read(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t* value) override {
        // The last test keeps an access within one aligned dword: two bytes at offset 2 pass (2 +
        // 2 = 4), two at offset 3 do not (3 + 2 = 5).
        if (bus > 255 || dev > 31 || fn > 7 || offset > 255 || !valid_width(width) || (offset & 3) + width > 4)
            return false;
        std::lock_guard g(mu_);
        scan_pci();
        auto it = pci_.find(static_cast<uint16_t>(bus << 8 | dev << 3 | fn));
        // An empty slot is a successful read of all ones, as on a real bus, so that callers
        // probing for devices see absence and not an error. A width of 2 gives 0xFFFF.
        if (it == pci_.end()) {
            *value = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;  // nobody answers
            return true;
        }
        int fd = ::open(it->second.c_str(), O_RDONLY | O_CLOEXEC);
        // Zeroed so that a read of 1 or 2 bytes leaves the upper part of *value at 0.
        uint8_t b[4] = {};
        ssize_t n = fd >= 0 ? ::pread(fd, b, width, offset) : -1;
        if (fd >= 0) ::close(fd);
        // sysfs may show an unprivileged process only the start of the configuration space; a
        // short read is reported as a failure, not filled up.
        if (n != static_cast<ssize_t>(width)) return refuse("PCI configuration read beyond what the kernel shows");
        *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }

    bool pci_write(unsigned, unsigned, unsigned, unsigned, unsigned, uint32_t) override {
        return refuse("PCI configuration write refused (read-only on the host)");
    }

    // The clock registers are composed from the local time in the format that register 0x0B
    // announces, BCD and 24 hours. The year is split over two registers: 2024 gives 0x24 in 0x09
    // and 0x20 in 0x32.
    bool cmos_read(unsigned index, uint8_t* value) override {
        LocalTime t = local_time();
        switch (index) {
        case 0x00: *value = bcd(t.second); return true;
        case 0x02: *value = bcd(t.minute); return true;
        case 0x04: *value = bcd(t.hour); return true;
        case 0x06: *value = bcd(t.weekday + 1); return true;
        case 0x07: *value = bcd(t.day); return true;
        case 0x08: *value = bcd(t.month); return true;
        case 0x09: *value = bcd(t.year % 100); return true;
        case 0x32: *value = bcd(t.year / 100); return true;
        // The alarm registers and the interrupt flags read as 0: no alarm set, nothing pending.
        case 0x01: case 0x03: case 0x05: case 0x0C: *value = 0; return true;
        case 0x0A: *value = 0x26; return true;  // no update in progress
        case 0x0B: *value = 0x02; return true;  // BCD, 24 hours
        case 0x0D: *value = 0x80; return true;  // time valid
        default: return refuse("CMOS byte outside the clock registers");
        }
    }

    bool cmos_write(unsigned, uint8_t) override { return refuse("CMOS write refused (read-only on the host)"); }

    unsigned processor_count() override {
        long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf returns -1 on failure; the count never drops below 1.
        return n > 0 ? static_cast<unsigned>(n) : 1;
    }

    uint32_t gdt_allocate(uint16_t*) override { return refuse("no descriptor table on the host"), kStatusNotSupported; }
    uint32_t gdt_release(uint16_t) override { return kStatusNotSupported; }
    uint32_t gdt_get(uint16_t, uint8_t*) override { return kStatusNotSupported; }
    uint32_t gdt_set(uint16_t, const uint8_t*) override { return kStatusNotSupported; }
    bool bios_call32(uint32_t, BiosRegs&) override { return refuse("no BIOS calls on the host"); }
    bool bios_call16(uint32_t, BiosRegs&) override { return refuse("no BIOS calls on the host"); }
    bool bios_call_pnp(uint32_t, const uint8_t*, size_t, uint16_t*) override {
        return refuse("no BIOS calls on the host");
    }

private:
    // Returns false so that callers can log and fail in one statement; those with another return
    // type append their value after a comma.
    bool refuse(const std::string& what) {
        debug_line("host: " + what);
        return false;
    }

    // Subtracting from the limit instead of adding to phys keeps the test free of overflow.
    // 0xFFFFF with length 1 passes, with length 2 it fails since 0xFFFFF > 0xFFFFE.
    static bool in_low(uint32_t phys, size_t len) { return len <= kOneMiB && phys <= kOneMiB - len; }

    // Functions of PCI domain 0 as sysfs lists them.
    void scan_pci() {
        if (pci_scanned_) return;
        // Set before the scan, so a failed scan is not repeated and devices that appear later are
        // not noticed.
        pci_scanned_ = true;
        // With the error code, a missing directory gives an empty range instead of an exception;
        // pci_ stays empty and each slot then reads as unoccupied.
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::path(paths_.sysfs) / "bus/pci/devices";
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            unsigned domain, bus, dev, fn;
            char extra;
            std::string name = e.path().filename().string();
            // The trailing %c catches leftovers: a name with more text after the function number
            // converts five fields and is skipped, so only a result of exactly 4 is a location.
            if (std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%c", &domain, &bus, &dev, &fn, &extra) != 4) continue;
            if (domain != 0 || bus > 255 || dev > 31 || fn > 7) continue;
            // The key packs the location as pci_read does: 02:1f.3 becomes 0x0200 | 0xF8 | 3 =
            // 0x02FB.
            pci_[static_cast<uint16_t>(bus << 8 | dev << 3 | fn)] = (e.path() / "config").string();
        }
    }

    // The first MiB: /dev/mem where readable, with the kernel's SMBIOS
    // tables laid over it.
    void load_low() {
        // A filled vector means loaded, so the work below runs once for the life of the machine.
        if (!low_.empty()) return;
        // Sized and zeroed before the open, so the snapshot has its full length even if the device
        // can't be opened.
        low_.assign(kOneMiB, 0);
        int fd = ::open(paths_.dev_mem.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            size_t done = 0;
            while (done < kOneMiB) {
                ssize_t n = ::pread(fd, low_.data() + done, kOneMiB - done, static_cast<off_t>(done));
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
            if (done < kOneMiB) {
                // A partial read is thrown away whole, so the snapshot is never a mixture of real
                // bytes and a silently missing rest.
                std::fill(low_.begin(), low_.end(), 0);
                debug_line("host: " + paths_.dev_mem + " is not readable; the first MiB reads as zeros");
            }
        }
        // Must come last: the zero fill above would wipe the tables again.
        lay_smbios();
    }

    void lay_smbios() {
        std::string dir = paths_.sysfs + "/firmware/dmi/tables/";
        std::vector<uint8_t> ep = read_file(dir + "smbios_entry_point", 64);
        std::vector<uint8_t> table = read_file(dir + "DMI", 0x10000);
        // 0x18 bytes are the least the 64-bit entry point needs, whose table address fills 0x10 to
        // 0x17. The 32-bit form is longer and has its own check.
        if (ep.size() < 0x18 || table.empty()) return;
        uint8_t major = 0, minor = 0;
        uint64_t address = 0;
        if (ep.size() >= 0x1F && std::memcmp(ep.data(), "_SM_", 4) == 0) {
            major = ep[6];
            minor = ep[7];
            address = uint32_t(ep[0x18]) | uint32_t(ep[0x19]) << 8 | uint32_t(ep[0x1A]) << 16 | uint32_t(ep[0x1B]) << 24;
        } else if (std::memcmp(ep.data(), "_SM3_", 5) == 0) {
            major = ep[7];
            minor = ep[8];
            // The address is little-endian, so the bytes are shifted in from the highest down.
            for (int i = 7; i >= 0; --i) address = address << 8 | ep[0x10 + i];
        } else {
            return;
        }
        uint16_t count = 0, largest = 0;
        size_t used = 0;
        walk_smbios(table, &count, &largest, &used);
        if (used == 0) return;
        // The entry point built below has a 16-bit length field; 0x10000 would be stored there as
        // 0.
        table.resize(std::min<size_t>(used, 0xFFFF));
        // A 64-bit address near the top must not wrap round into the first MiB.
        uint32_t at = address <= kOneMiB && table.size() <= kOneMiB - address ? static_cast<uint32_t>(address)
                                                                                : kHostTableFallback;

        // The 32-bit form is built whichever form was read, because its length, count and address
        // must describe the table as placed here. Both checksum bytes stay 0 until the other
        // fields are filled in.
        std::vector<uint8_t> e(0x1F, 0);
        std::memcpy(e.data(), "_SM_", 4);
        e[5] = 0x1F;
        e[6] = major;
        e[7] = minor;
        e[8] = uint8_t(largest);
        e[9] = uint8_t(largest >> 8);
        std::memcpy(e.data() + 0x10, "_DMI_", 5);
        e[0x16] = uint8_t(table.size());
        e[0x17] = uint8_t(table.size() >> 8);
        for (int i = 0; i < 4; ++i) e[0x18 + i] = uint8_t(at >> (8 * i));
        e[0x1C] = uint8_t(count);
        e[0x1D] = uint8_t(count >> 8);
        // The revision as two nibbles: 2.8 gives 0x28. A minor version of 10 or more does not fit
        // a decimal digit, so the field stays 0 and the version bytes above carry it.
        e[0x1E] = static_cast<uint8_t>(minor < 10 ? (major << 4 | minor) : 0);
        // The inner checksum covers the 0x0F bytes from 0x10 and must be set before the outer one,
        // which covers all 0x1F bytes including it. A sum of 0x34 stores 0xCC, and the two add up
        // to 0x100, which is 0 in a byte.
        e[0x15] = static_cast<uint8_t>(0x100 - sum8(e.data() + 0x10, 0x0F));
        e[4] = static_cast<uint8_t>(0x100 - sum8(e.data(), 0x1F));

        // In place of the firmware's own entry point, else in the first free
        // paragraphs of the system ROM area outside the table.
        std::memcpy(low_.data() + at, table.data(), table.size());
        uint32_t spot = 0;
        for (uint32_t p = 0xF0000; p + 0x20 <= kOneMiB && !spot; p += 16)
            if (std::memcmp(low_.data() + p, "_SM_", 4) == 0) spot = p;
        for (uint32_t p = 0xF0000; p + 0x20 <= kOneMiB && !spot; p += 16) {
            // Skips paragraphs whose 0x20 bytes overlap the table, which may itself contain blank
            // stretches. With 0x100 bytes at 0xF0000, the first candidate is 0xF0100.
            if (p < at + table.size() && at < p + 0x20) continue;
            const uint8_t* b = low_.data() + p;
            bool zero = std::all_of(b, b + 0x20, [](uint8_t x) { return x == 0; });
            bool ones = std::all_of(b, b + 0x20, [](uint8_t x) { return x == 0xFF; });
            if (zero || ones) spot = p;
        }
        if (!spot) spot = 0xF0000;
        std::memcpy(low_.data() + spot, e.data(), e.size());
    }

    HostPaths paths_;
    std::mutex mu_;
    bool pci_scanned_ = false;
    std::map<uint16_t, std::string> pci_;     // location -> config file
    std::vector<uint8_t> low_;                // the first MiB, loaded at first use
    std::map<uintptr_t, size_t> maps_;        // private copies handed out -> length
    std::map<uintptr_t, uint32_t> map_phys_;  // -> physical address they copy
};

// ---------------------------------------------------------------------------

struct Active {
    std::mutex mu;
    std::unique_ptr<Machine> machine;
    std::string error;
};

// Allocated once and never freed, so the machine stays usable while other static objects are being
// destroyed at exit.
Active& active() {
    static Active* a = new Active;
    return *a;
}

// A name containing a slash is taken as a path as it stands. Otherwise it is looked up in
// VSLDIAG_SIM_DIR, or in the built-in directory if that is unset or empty.
std::string sim_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    bool found = false;
    std::string dir = env("VSLDIAG_SIM_DIR", &found);
    if (!found || dir.empty()) dir = VSL_SIM_MACHINES_DIR;
    return dir + "/" + name;
}

}  // namespace

// Only the exact value "1" allows writes; the variable is looked up again on each call.
bool host_writes_allowed() { return env("VSLDIAG_ALLOW_HW_WRITES") == "1"; }

std::unique_ptr<Machine> make_host_machine(const HostPaths& paths) { return std::make_unique<HostMachine>(paths); }

// Returns null on failure and writes *error only then; error may be null. An empty setting means
// the host.
std::unique_ptr<Machine> make_machine(const std::string& setting, std::string* error) {
    std::string err;
    std::unique_ptr<Machine> m;
    if (setting.empty() || setting == "host") {
        m = make_host_machine();
    } else if (setting.rfind("sim:", 0) == 0 && setting.size() > 4) {
        m = sim::SimMachine::load(sim_path(setting.substr(4)), &err);
    } else {
        err = "VSLDIAG_MACHINE: \"" + setting.substr(0, 80) + "\" is neither host nor sim:<description file>";
    }
    if (!m && error) *error = err;
    return m;
}

// Builds the machine on the first call. The lock covers only the choice, not the use of the
// returned reference, which stays valid until install_machine replaces the object.
Machine& machine() {
    Active& a = active();
    std::lock_guard g(a.mu);
    if (!a.machine) {
        std::string err;
        a.machine = make_machine(env("VSLDIAG_MACHINE"), &err);
        a.error = err;
        if (!a.machine) {
            debug_line("hardware: " + err);
            a.machine = std::make_unique<AbsentMachine>(err);
        }
    }
    return *a.machine;
}

std::string machine_error() {
    // Makes sure a choice has been made, so there is an error to report. It must run before the
    // lock below, because machine() takes the same non-recursive mutex.
    machine();
    Active& a = active();
    std::lock_guard g(a.mu);
    return a.error;
}

// Destroys the previous machine, so references obtained earlier must no longer be in use. Passing
// null makes the next machine() call build one from the environment again.
void install_machine(std::unique_ptr<Machine> m) {
    Active& a = active();
    std::lock_guard g(a.mu);
    a.machine = std::move(m);
    a.error.clear();
}

}  // namespace plat
