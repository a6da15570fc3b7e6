// The host machine: this computer, as far as Linux lets a process see it,
// read-only unless the user allows hardware writes.
#include "platform/hardware.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#include <x86intrin.h>
#endif

#include <cerrno>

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
#include "platform/comm.h"
#include "platform/debug.h"
#include "platform/disk_port.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/parallel.h"
#include "platform/network.h"
#include "platform/power.h"
#include "platform/printing.h"
#include "platform/sound.h"
#include "platform/storage.h"
#include "platform/system.h"

namespace plat {

namespace {

// Appends the line break itself, so callers pass bare text and each message stands on its own line
// in the debug output.
void debug_line(const std::string& text) { debug_output((text + "\n").c_str()); }

// These are the operand sizes of the x86 port instructions: byte, word and doubleword. Callers
// test it first, so later code may shift by 8 * width without meeting a width of 0 or 3.
bool valid_width(unsigned width) { return width == 1 || width == 2 || width == 4; }


// Bound of the low area that is kept as a snapshot in low_; ranges reaching past it are read from
// /dev/mem directly.
constexpr uint32_t kOneMiB = 0x100000;
constexpr size_t kMaxMapCopy = 64u << 20;  // a mapping is a copy: no larger than this
constexpr uint16_t kCmosIndex = 0x70, kCmosData = 0x71, kCmosIndex2 = 0x72, kCmosData2 = 0x73;
constexpr uint16_t kPciAddressPort = 0xCF8, kPciDataPort = 0xCFC;
// A table capped at FFFFh bytes and laid here ends by AFFFFh, clear of the F0000h area where the
// entry point is put.
constexpr uint32_t kHostTableFallback = 0xA0000;  // the legacy video window: no table of the firmware's lives there

// Packs the last two decimal digits into one byte, tens in the high half: 59 becomes 59h and 7
// becomes 07h. A hundreds digit is dropped, so the caller splits a year into century and year
// first.
uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

// Adds bytes modulo 256. lay_smbios() stores 100h minus this sum in a checksum byte that was zero
// while summing, which makes the whole range add up to zero.
uint8_t sum8(const uint8_t* p, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + p[i]);
    return s;
}

// Returns at most limit bytes. A file that cannot be opened and an empty one both give an empty
// vector, so the caller has a single case to test.
std::vector<uint8_t> read_file(const std::string& path, size_t limit) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::vector<uint8_t> out;
    char buf[4096];
    // Reads until the stream yields nothing instead of asking for the file's size, and the last
    // block is cut so that the result stops exactly at limit.
    while (out.size() < limit) {
        f.read(buf, sizeof buf);
        auto n = static_cast<size_t>(f.gcount());
        if (n == 0) break;
        out.insert(out.end(), buf, buf + std::min(n, limit - out.size()));
    }
    return out;
}

// Counts structures and the largest one of an SMBIOS structure table,
// never reading past it; *used gets the bytes the whole structures take.
void walk_smbios(const std::vector<uint8_t>& t, uint16_t* count, uint16_t* largest, size_t* used) {
    // A structure is a formatted part whose length is its second byte, followed by strings that
    // end with two zero bytes. With length 4 at position 0 and zeros at 4 and 5, p stops at 4 and
    // the next structure starts at 6.
    size_t pos = 0;
    *count = 0;
    *largest = 0;
    *used = 0;
    while (pos + 4 <= t.size()) {
        size_t start = pos;
        uint8_t len = t[pos + 1];
        // A length below 4 cannot even cover the structure's own header, and one past the end
        // would lead p outside the table. Either way the walk stops and keeps the totals of the
        // structures before it.
        if (len < 4 || pos + len > t.size()) break;
        size_t p = pos + len;
        while (p + 1 < t.size() && !(t[p] == 0 && t[p + 1] == 0)) ++p;
        // The table ended before the closing pair of zeros, so this last structure is incomplete
        // and is left out of all three results.
        if (p + 1 >= t.size()) break;
        pos = p + 2;
        ++*count;
        *largest = static_cast<uint16_t>(std::max<size_t>(*largest, std::min<size_t>(pos - start, 0xFFFF)));
        *used = pos;
        // Type 127 is SMBIOS's end-of-table structure. It is counted itself, but bytes after it
        // are not taken for structures.
        if (t[start] == 127) break;
    }
}

// The kernel's numbers of the processors the process may run on, as its
// first thread sees them (a pinned test thread must not narrow the answer),
// at most 32: processor masks are 32 bits.
std::vector<int> usable_cpus_now() {
    std::vector<int> out;
    cpu_set_t set;
    CPU_ZERO(&set);
    // On Linux the process id is also the thread id of the first thread, so this asks for that
    // thread's mask whichever thread calls.
    if (::sched_getaffinity(::getpid(), sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE && out.size() < 32; ++cpu)
            if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
    // If the mask cannot be read, the processor running now stands in, or 0 when that is unknown
    // too. The list is therefore never empty, and masks and counts built from it are never zero.
    if (out.empty()) out.push_back(std::max(::sched_getcpu(), 0));
    return out;
}

// A function's memory window mapped from its sysfs resource file; the
// buffers it reaches as a bus master are RAM, which /dev/mem shows only where
// the kernel allows it (not at all on a kernel that keeps RAM to itself).
class HostWindow : public RegisterWindow {
public:
    HostWindow(const uint8_t* base, size_t size, std::string dev_mem)
        : base_(base), size_(size), dev_mem_(std::move(dev_mem)) {}
    ~HostWindow() override { ::munmap(const_cast<uint8_t*>(base_), size_); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool read32(uint32_t offset, uint32_t* value) override {
        // The offset must be a multiple of 4 and the whole register must lie inside the window.
        // Testing size_ < 4 first keeps size_ - 4 from wrapping round to a huge bound.
        if (offset & 3 || size_ < 4 || offset > size_ - 4) return false;
        *value = *reinterpret_cast<const volatile uint32_t*>(base_ + offset);  // one access, as the device expects
        return true;
    }

    // Reads len bytes at a physical address through the memory device, opened afresh for each
    // call. When it returns withheld, buf may already hold the bytes read before the failure, and
    // *why tells the address and the error; on success *why is left alone.
    WindowAccess read_bus_memory(uint32_t phys, void* buf, size_t len, std::string* why) override {
        const int fd = ::open(dev_mem_.c_str(), O_RDONLY | O_CLOEXEC);
        size_t done = 0;
        int e = fd < 0 ? errno : 0;
        while (fd >= 0 && done < len) {
            // A read may return fewer bytes than asked for, so the loop goes on from where the
            // last one ended until len is reached.
            const ssize_t n = ::pread(fd, static_cast<uint8_t*>(buf) + done, len - done, static_cast<off_t>(phys) + done);
            if (n <= 0) {
                // A read that returns 0 sets no errno, so EFAULT is put in its place to give the
                // message below a reason.
                e = n < 0 ? errno : EFAULT;
                break;
            }
            done += static_cast<size_t>(n);
        }
        // The error was saved in e before this, since close() may change errno.
        if (fd >= 0) ::close(fd);
        if (done == len) return WindowAccess::done;
        char at[16];
        std::snprintf(at, sizeof at, "%08Xh", phys);
        *why = std::string("the memory at ") + at + " is the system's RAM, which " + dev_mem_ + " does not show (" +
               std::strerror(e) + ")";
        return WindowAccess::withheld;
    }

private:
    const uint8_t* base_;
    size_t size_;
    std::string dev_mem_;
};

// Port, physical memory and PCI configuration calls take mu_ and then use the private helpers,
// which expect it to be held. Reads go to kernel files or port instructions; each write that
// changes hardware first asks host_writes_allowed(). Two things are emulated here: the PCI address
// register, kept in pci_address_, and the first MiB, kept as a snapshot in low_. The back ends are
// built at first use and owned by the machine, except the sound one, which the process shares.
class HostMachine : public Machine {
public:
    explicit HostMachine(HostPaths paths) : paths_(std::move(paths)) {}
    ~HostMachine() override {
        // Copies from mem_map() that were not given back are unmapped here, so pointers to them
        // end with the machine.
        for (auto& [addr, len] : maps_) ::munmap(reinterpret_cast<void*>(addr), len);
    }

    std::string name() const override { return "host"; }

    // The copy keeps its storage: the next load fills it again.
    void reread_firmware() {
        // Only the flag is cleared. The memory is read again by the next mem_read, mem_write or
        // mem_map that falls in the first MiB.
        std::lock_guard g(mu_);
        low_loaded_ = false;
    }

    // Tries its cases in order: the emulated PCI address register, the PCI data window, the
    // keyboard controller's ports, and last the real port. A refusal returns false with a line in
    // the debug output; a bad width returns false silently.
    bool port_read(uint16_t port, unsigned width, uint32_t* value) override {
        if (!valid_width(width)) return false;
        std::lock_guard g(mu_);
        // Configuration mechanism 1 uses its address register as a doubleword. Narrower accesses
        // to CF8h are not part of it and go on to the real ports.
        if (port == kPciAddressPort && width == 4) {
            *value = pci_address_;
            return true;
        }
        if (pci_data_port(port, width)) return pci_data(port, width, value, nullptr);
        if (kbc_held(port)) return refuse("port read refused (the kernel's i8042 driver holds the keyboard controller)");
        return raw_in(port, width, value);
    }

    // The PCI address register and the CMOS index are handled before the permission check because
    // they only select something. A write through the PCI data window is checked inside
    // pci_write().
    bool port_write(uint16_t port, unsigned width, uint32_t value) override {
        if (!valid_width(width)) return false;
        std::lock_guard g(mu_);
        if (port == kPciAddressPort && width == 4) {
            pci_address_ = value;
            return true;
        }
        // Exactly one of the two pointers is set, and pci_data() takes its direction from that.
        if (pci_data_port(port, width)) return pci_data(port, width, nullptr, &value);
        // Selecting a CMOS byte changes nothing; the non-maskable interrupt
        // that bit 7 of 70h would switch off stays on.
        if ((port == kCmosIndex || port == kCmosIndex2) && width == 1)
            return raw_out(port, 1, port == kCmosIndex ? value & 0x7F : value);
        if (!host_writes_allowed()) return refuse("port write refused (hardware writes are not allowed)");
        if (kbc_held(port)) return refuse("port write refused (the kernel's i8042 driver holds the keyboard controller)");
        return raw_out(port, width, value);
    }

    // A range wholly inside the first MiB comes from the snapshot, with the SMBIOS tables laid
    // over it. A range that crosses the 1 MiB line goes to /dev/mem as a whole and shows no
    // overlay.
    bool mem_read(uint32_t phys, void* buf, size_t len) override {
        std::lock_guard g(mu_);
        if (in_low(phys, len)) {
            load_low();
            if (len) std::memcpy(buf, low_.data() + phys, len);
            return true;
        }
        return dev_mem_read(phys, buf, len);
    }

    // Writes through the memory device and, for the first MiB, repeats the write in the snapshot,
    // so a later mem_read sees it without loading again.
    bool mem_write(uint32_t phys, const void* buf, size_t len) override {
        std::lock_guard g(mu_);
        if (!host_writes_allowed()) return refuse("physical memory write refused (hardware writes are not allowed)");
        const bool low = in_low(phys, len);
        // The snapshot is loaded before the write. Loaded afterwards, it would be filled over the
        // copied bytes or not exist yet when they are copied.
        if (low) load_low();
        int fd = ::open(paths_.dev_mem.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return refuse("physical memory write: " + paths_.dev_mem + " cannot be opened");
        ssize_t n = ::pwrite(fd, buf, len, phys);
        ::close(fd);
        // A short write counts as refused, and the snapshot is then left unchanged, although the
        // kernel may have stored the first part.
        if (n != static_cast<ssize_t>(len)) return refuse("physical memory write: the kernel refused it");
        if (low) std::memcpy(low_.data() + phys, buf, len);
        return true;
    }

    // Hands out a private copy of the range, not the range itself: what the caller writes there
    // does not reach physical memory, and later changes of the hardware do not show. The copy
    // lasts until mem_unmap() or the end of the machine.
    void* mem_map(uint32_t phys, size_t len) override {
        std::lock_guard g(mu_);
        // The sum is made in 64 bits so that it cannot wrap. FFFFF000h with 1000h bytes ends
        // exactly at 4 GiB and passes; with 2000h bytes it is refused.
        if (len == 0 || len > kMaxMapCopy || uint64_t(phys) + len > 0x100000000ull)
            return refuse("physical mapping of that range refused"), nullptr;
        const bool low = in_low(phys, len);
        if (low) load_low();
        // Rounds up to whole pages: 1 byte takes 4096, and 4097 bytes take 8192. The rounded
        // length is what gets recorded and later unmapped.
        size_t pages = (len + 4095) / 4096 * 4096;
        // MAP_32BIT keeps the copy's address low enough to fit a 32-bit pointer value.
        void* p = ::mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (p == MAP_FAILED) return refuse("physical mapping: no memory below 4 GiB"), nullptr;
        if (low) {
            std::memcpy(p, low_.data() + phys, len);
        } else if (!dev_mem_read(phys, p, len)) {
            ::munmap(p, pages);
            return nullptr;
        }
        maps_[reinterpret_cast<uintptr_t>(p)] = pages;
        map_phys_[reinterpret_cast<uintptr_t>(p)] = phys;
        return p;
    }

    // Uses the recorded length and ignores the caller's. An address that is not the start of a
    // live copy is ignored, so a second call for the same one does nothing.
    void mem_unmap(void* addr, size_t) override {
        std::lock_guard g(mu_);
        auto it = maps_.find(reinterpret_cast<uintptr_t>(addr));
        if (it == maps_.end()) return;
        ::munmap(addr, it->second);
        // This goes first because it takes the key from the iterator, which erasing the entry of
        // maps_ makes invalid.
        map_phys_.erase(it->first);
        maps_.erase(it);
    }

    // Turns an address anywhere inside a copy back into the physical address it stands for. With a
    // copy of FEC00000h at 40000000h, the address 40001010h gives FEC01010h, provided the copy is
    // longer than 1010h bytes.
    bool mem_physical_of(const void* addr, uint32_t* phys) override {
        std::lock_guard g(mu_);
        auto a = reinterpret_cast<uintptr_t>(addr);
        // upper_bound finds the first copy that starts after the address, so the one before it is
        // the only copy that can contain it. If there is none before, the address lies below all
        // of them.
        auto it = maps_.upper_bound(a);
        if (it == maps_.begin()) return false;
        --it;
        if (a >= it->first + it->second) return false;
        *phys = static_cast<uint32_t>(map_phys_[it->first] + (a - it->first));
        return true;
    }

    bool mem_allocate(size_t, uint32_t*) override { return refuse("no physical memory is handed out on the host"); }

    // Reads through the function's sysfs config file. An absent function is a success with all
    // bits set, as on a real bus, so callers can probe for devices; false means bad arguments or a
    // refusal by the kernel.
    bool pci_read(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t* value) override {
        // The last test keeps an access inside one aligned doubleword: offset 2 with width 2
        // passes, offset 3 with width 2 does not.
        if (bus > 255 || dev > 31 || fn > 7 || offset > 255 || !valid_width(width) || (offset & 3) + width > 4)
            return false;
        std::lock_guard g(mu_);
        scan_pci();
        // The key packs bus, device and function as PCI does: 00:1f.2 becomes 00FAh.
        auto it = pci_.find(static_cast<uint16_t>(bus << 8 | dev << 3 | fn));
        if (it == pci_.end()) {
            *value = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;  // nobody answers
            return true;
        }
        int fd = ::open(it->second.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t b[4] = {};
        ssize_t n = fd >= 0 ? ::pread(fd, b, width, offset) : -1;
        if (fd >= 0) ::close(fd);
        // The kernel shows ordinary users only the start of configuration space, so a read further
        // in comes back short and is refused instead of being filled with zeros.
        if (n != static_cast<ssize_t>(width)) return refuse("PCI configuration read beyond what the kernel shows");
        *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }

    // Takes the same argument checks and lookup as pci_read(). Permission comes before the lookup,
    // so without it even a write to an absent function is refused.
    bool pci_write(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t value) override {
        if (bus > 255 || dev > 31 || fn > 7 || offset > 255 || !valid_width(width) || (offset & 3) + width > 4)
            return false;
        if (!host_writes_allowed()) return refuse("PCI configuration write refused (hardware writes are not allowed)");
        std::lock_guard g(mu_);
        scan_pci();
        auto it = pci_.find(static_cast<uint16_t>(bus << 8 | dev << 3 | fn));
        if (it == pci_.end()) return true;  // nobody answers: the write goes nowhere
        // Lays the value out lowest byte first, the order of configuration space, whatever the
        // processor's own order; only the first width bytes are written.
        const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        int fd = ::open(it->second.c_str(), O_WRONLY | O_CLOEXEC);
        ssize_t n = fd >= 0 ? ::pwrite(fd, b, width, offset) : -1;
        if (fd >= 0) ::close(fd);
        if (n != static_cast<ssize_t>(width)) return refuse("PCI configuration write: the kernel refused it");
        return true;
    }

    // Uses the real chip when the port device opens, and otherwise answers the clock registers
    // from local time. Once the device is open, a failed access is reported and does not fall back
    // to the clock.
    bool cmos_read(unsigned index, uint8_t* value) override {
        if (index > 255) return false;
        {
            std::lock_guard g(mu_);
            // Opened for both directions because even a read has to write the index first.
            // Selecting and reading happen under one lock, so another thread's CMOS call cannot
            // change the index in between.
            int fd = ::open(paths_.dev_port.c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0) {
                const bool ok = cmos_select(fd, index) && ::pread(fd, value, 1, cmos_data_port(index)) == 1;
                ::close(fd);
                return ok || refuse("CMOS read: the kernel refused the port");
            }
        }
        // Without the ports: the clock from local time.
        LocalTime t = local_time();
        // Values are in BCD, as register 0Bh below announces: the year 2024 gives 24h at index 09h
        // and 20h at index 32h.
        switch (index) {
        case 0x00: *value = bcd(t.second); return true;
        case 0x02: *value = bcd(t.minute); return true;
        case 0x04: *value = bcd(t.hour); return true;
        case 0x06: *value = bcd(t.weekday + 1); return true;
        case 0x07: *value = bcd(t.day); return true;
        case 0x08: *value = bcd(t.month); return true;
        case 0x09: *value = bcd(t.year % 100); return true;
        case 0x32: *value = bcd(t.year / 100); return true;
        case 0x01: case 0x03: case 0x05: case 0x0C: *value = 0; return true;
        case 0x0A: *value = 0x26; return true;  // no update in progress
        case 0x0B: *value = 0x02; return true;  // BCD, 24 hours
        case 0x0D: *value = 0x80; return true;  // time valid
        default: return refuse("CMOS byte outside the clock registers");
        }
    }

    // Selects the byte and writes it under one lock, like cmos_read(), but has no substitute:
    // without the port device the write is refused.
    bool cmos_write(unsigned index, uint8_t value) override {
        if (index > 255) return false;
        if (!host_writes_allowed()) return refuse("CMOS write refused (hardware writes are not allowed)");
        std::lock_guard g(mu_);
        int fd = ::open(paths_.dev_port.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return refuse("CMOS write: " + paths_.dev_port + " cannot be opened");
        const bool ok = cmos_select(fd, index) && ::pwrite(fd, &value, 1, cmos_data_port(index)) == 1;
        ::close(fd);
        return ok || refuse("CMOS write: the kernel refused the port");
    }

    // The processors are those the process may run on (a cpuset or taskset
    // leaves out the others), numbered from 0 in the kernel's order; a
    // processor outside them cannot be tested, so it is not offered.
    unsigned processor_count() override { return static_cast<unsigned>(cpus_.size()); }

    // The comma operator logs the refusal, drops its false and returns the status instead.
    uint32_t gdt_allocate(uint16_t*) override { return refuse("no descriptor table on the host"), kStatusNotSupported; }
    uint32_t gdt_release(uint16_t) override { return kStatusNotSupported; }
    uint32_t gdt_get(uint16_t, uint8_t*) override { return kStatusNotSupported; }
    uint32_t gdt_set(uint16_t, const uint8_t*) override { return kStatusNotSupported; }
    bool bios_call32(uint32_t, BiosRegs&) override { return refuse("no BIOS calls on the host"); }
    bool bios_call16(uint32_t, BiosRegs&) override { return refuse("no BIOS calls on the host"); }
    bool bios_call_pnp(uint32_t, const uint8_t*, size_t, uint16_t*) override {
        return refuse("no BIOS calls on the host");
    }

    // One bit for each entry of cpus_, from bit 0 up: three usable processors give 7, whatever
    // numbers the kernel has for them. With 32 the mask is written out, since shifting a 32-bit
    // value by 32 is undefined.
    uint32_t active_processor_mask() override {
        const size_t n = cpus_.size();
        return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    }

    // Bit p of the mask means cpus_[p], not the kernel's processor p. With cpus_ holding 2, 3 and
    // 6, the mask 5 binds the calling thread to the kernel's 2 and 6.
    bool set_thread_affinity(uint32_t mask) override {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t p = 0; p < cpus_.size(); ++p)
            if ((mask >> p) & 1u) CPU_SET(cpus_[p], &set);
        // Bits beyond the known processors are dropped, and a mask with none left is refused here
        // before the kernel is asked.
        if (CPU_COUNT(&set) == 0 || ::sched_setaffinity(0, sizeof set, &set) != 0)
            return refuse("cannot bind the thread to processor mask " + std::to_string(mask));
        // The kernel moves the thread before the call returns; check it.
        const int now = ::sched_getcpu();
        if (now < 0 || !CPU_ISSET(now, &set))
            return refuse("the thread runs outside its processor mask " + std::to_string(mask));
        return true;
    }

    // Translates the kernel's number back to an index into cpus_. A processor outside the list, or
    // an unknown one, gives 0. Unless the thread is bound, the answer may be out of date as soon
    // as it returns.
    unsigned current_processor() override {
        const int cpu = ::sched_getcpu();
        for (size_t p = 0; p < cpus_.size(); ++p)
            if (cpus_[p] == cpu) return static_cast<unsigned>(p);
        return 0;
    }

    // The kernel's msr device, where it is loaded and the caller may open it.
    uint32_t msr_read(unsigned processor, uint32_t index, uint64_t* value) override {
        // open_msr() has already logged a failed open. The status tells the two cases apart: not
        // supported when the device cannot be opened, unsuccessful when the access itself fails.
        const int fd = open_msr(processor, O_RDONLY);
        if (fd < 0) return kStatusNotSupported;
        uint64_t v = 0;
        // The msr device takes the register number as the file offset and moves 8 bytes for each
        // register.
        const ssize_t n = ::pread(fd, &v, sizeof v, static_cast<off_t>(index));
        ::close(fd);
        if (n != static_cast<ssize_t>(sizeof v)) {
            debug_line("host: reading MSR " + hex(index) + " faulted");
            return kStatusUnsuccessful;
        }
        *value = v;
        return kStatusSuccess;
    }

    // Permission is checked before the device is opened. The value goes out as one 8-byte write,
    // and a shorter result counts as a fault.
    uint32_t msr_write(unsigned processor, uint32_t index, uint64_t value) override {
        if (!host_writes_allowed()) {
            refuse("MSR write refused (VSLDIAG_ALLOW_HW_WRITES is not 1)");
            return kStatusNotSupported;
        }
        const int fd = open_msr(processor, O_WRONLY);
        if (fd < 0) return kStatusNotSupported;
        const ssize_t n = ::pwrite(fd, &value, sizeof value, static_cast<off_t>(index));
        ::close(fd);
        if (n != static_cast<ssize_t>(sizeof value)) {
            debug_line("host: writing MSR " + hex(index) + " faulted");
            return kStatusUnsuccessful;
        }
        return kStatusSuccess;
    }

    uint32_t control_read(unsigned, unsigned, uint32_t*) override {
        refuse("control registers are not readable on the host");
        return kStatusNotSupported;
    }
    uint32_t control_write(unsigned, unsigned, uint32_t) override {
        refuse("control register write refused (never on the host)");
        return kStatusNotSupported;
    }
    uint32_t cache_flush(unsigned) override {
        refuse("cache flush refused (never on the host)");
        return kStatusNotSupported;
    }

    // The time-stamp counter of the processor the caller runs on, and the
    // raw monotonic clock.
    uint32_t speed_counters(unsigned, uint64_t* cycles, uint64_t* time100ns) override {
        timespec ts{};
        // The counter is read right before the clock, in the same order at each call, so the small
        // gap between the two largely cancels when a caller takes differences.
        const uint64_t tsc = __rdtsc();
        if (::clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0) return kStatusUnsuccessful;
        *cycles = tsc;
        *time100ns = static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
        return kStatusSuccess;
    }

    // The back end is made under the lock at the first call, so two threads cannot build two. The
    // pointer stays the machine's and is valid as long as the machine is.
    StorageBackend* storage() override {
        std::lock_guard g(mu_);
        if (!storage_) storage_ = make_host_storage(HostStoragePaths{paths_.sysfs, paths_.dev});
        return storage_.get();
    }

    DisplayBackend* display() override {
        std::lock_guard g(mu_);
        if (!display_) display_ = make_host_display(paths_.sysfs, paths_.dev);
        return display_.get();
    }

    InputBackend* input() override {
        std::lock_guard g(mu_);
        if (!input_) input_ = make_host_input(InputHostPaths{"/proc", paths_.sysfs, paths_.dev});
        return input_.get();
    }

    CommBackend* comm() override {
        std::lock_guard g(mu_);
        if (!comm_) comm_ = make_host_comm(paths_.sysfs, paths_.dev);
        return comm_.get();
    }

    DiskBackend* disks() override {
        std::lock_guard g(mu_);
        // storage() takes mu_ again while it is held here, which works because the mutex is
        // recursive. It also makes the storage back end exist before the disks that use it.
        if (!disks_) disks_ = make_host_disks(storage(), HostDiskPaths{paths_.sysfs, paths_.dev});
        return disks_.get();
    }

    // The cards are ALSA's: one back end for every host machine a process
    // builds (tests build them over other folders), made at first use.
    SoundBackend* sound() override {
        // Function-level statics are shared by the whole process, so they need a lock of their
        // own: mu_ guards just one machine.
        static std::mutex mu;
        static std::unique_ptr<SoundBackend> alsa;
        std::lock_guard g(mu);
        if (!alsa) alsa = make_host_sound();
        return alsa.get();
    }

    // CUPS's queues, asked only when a caller lists them.
    PrintBackend* printing() override {
        std::lock_guard g(mu_);
        if (!printing_) printing_ = make_cups_printing();
        return printing_.get();
    }
    PowerBackend* power() override {
        std::lock_guard g(mu_);
        if (!power_)
            power_ = make_host_power(HostPowerPaths{paths_.sysfs + "/class/power_supply",
                                                    paths_.sysfs + "/module/kernel/parameters/consoleblank",
                                                    paths_.dev + "/tty0", paths_.etc});
        return power_.get();
    }
    // The kernel's parallel ports, below the folder that holds this
    // machine's /sys (tests build machines over other folders), and the
    // spooler's queues that print to them.
    ParallelBackend* parallel() override {
        std::lock_guard g(mu_);
        if (!parallel_) {
            const std::string& sys = paths_.sysfs;
            // The prefix is what precedes a final "/sys": "/sys" gives an empty prefix and
            // "/tmp/t/sys" gives "/tmp/t". A path that does not end so also gives an empty prefix.
            const bool under = sys.size() >= 4 && sys.compare(sys.size() - 4, 4, "/sys") == 0;
            // The callback defers making the print back end until the ports ask for it. It
            // captures this machine, so it must not be called after the machine is gone.
            parallel_ = make_host_parallel(under ? sys.substr(0, sys.size() - 4) : "", [this] { return printing(); });
        }
        return parallel_.get();
    }
    NetworkBackend* network() override {
        // Uses its own mutex, so building the network back end neither waits for nor holds up port
        // and memory accesses under mu_.
        std::lock_guard g(net_mu_);
        if (!net_) net_ = make_host_network(NetHostPaths{"/etc/resolv.conf", paths_.sysfs});
        return net_.get();
    }

    // Each card of the kernel's FireWire stack has one local node, a child
    // of the card's PCI function ("0000:05:00.0/fw0").
    bool firewire_controllers(std::vector<uint16_t>* locations) override {
        locations->clear();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(paths_.sysfs + "/bus/firewire/devices", ec)) {
            std::ifstream local(e.path() / "is_local");
            int is_local = 0;
            // Entries without a readable is_local file and nodes of remote devices are passed
            // over.
            if (!(local >> is_local) || is_local != 1) continue;
            // The entries are links, so the path is resolved first; only the real path has the
            // card's PCI function as its parent folder.
            const std::string parent = std::filesystem::canonical(e.path(), ec).parent_path().filename().string();
            unsigned domain = 0, bus = 0, dev = 0, fn = 0;
            char tail = 0;
            // Exactly four conversions means that the name matched in full: a fifth would be a
            // character after the function number. Domains other than 0 are left out, as the
            // 16-bit location has no room for them.
            if (ec || std::sscanf(parent.c_str(), "%x:%x:%x.%x%c", &domain, &bus, &dev, &fn, &tail) != 4 || domain != 0 ||
                bus > 0xFF || dev > 0x1F || fn > 7)
                continue;
            locations->push_back(static_cast<uint16_t>(bus << 8 | dev << 3 | fn));
        }
        // Sorting brings equal locations together, which unique() needs in order to drop the
        // repeats.
        std::sort(locations->begin(), locations->end());
        locations->erase(std::unique(locations->begin(), locations->end()), locations->end());
        return true;
    }

    // The kernel lends a function's memory windows as its sysfs resource
    // files (root's only): mapped read-only here, so a window never writes.
    std::unique_ptr<RegisterWindow> pci_register_window(uint16_t location, unsigned bar, std::string* why) override {
        char name[16];
        // Unpacks the location into the name sysfs uses: 00FAh becomes 0000:00:1f.2.
        std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", location >> 8, location >> 3 & 0x1F, location & 7);
        const std::string file = "resource" + std::to_string(bar);
        const std::string path = paths_.sysfs + "/bus/pci/devices/" + name + "/" + file;
        // PCI has six base address registers, 0 to 5. A higher number is not looked up and is
        // reported below like a window that does not exist.
        const int fd = bar > 5 ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int e = bar > 5 ? ENOENT : errno;
            *why = std::string(name) + " " + file + ": " +
                   (e == ENOENT  ? "the kernel shows no such memory window"
                    : e == EACCES || e == EPERM ? "this user may not open it (the registers need root)"
                                : std::strerror(e));
            return nullptr;
        }
        struct stat st{};
        void* p = MAP_FAILED;
        // The file's size is the window's size. Zero covers a failed fstat as well as an empty
        // file, and mapping is then not tried, as mmap refuses a length of 0.
        const size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
        if (size) p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        // Saved before close(), which may change errno. The mapping itself stays valid once the
        // descriptor is closed.
        const int e = errno;
        ::close(fd);
        if (p == MAP_FAILED) {
            *why = std::string(name) + " " + file + ": " + (size ? "the kernel refused to map it: " + std::string(std::strerror(e))
                                                              : std::string("an empty window"));
            return nullptr;
        }
        return std::make_unique<HostWindow>(static_cast<const uint8_t*>(p), size, paths_.dev_mem);
    }

    // This computer: the kernel lists its devices, and it is the desktop we
    // run on; what it lets a test write is the user's choice.
    DeviceSource device_source() const override { return DeviceSource::kernel; }
    bool writes_allowed() const override { return host_writes_allowed(); }
    bool may_shut_down() const override { return true; }
    bool on_host_desktop() const override { return true; }
    bool user_is_administrator() const override { return true; }
    std::string user_limits() const override {
        // Root has no limits to report, so the text is empty.
        if (::geteuid() == 0) return {};
        return "hardware access (I/O ports, physical memory, PCI and CMOS registers, model-specific registers, "
               "disks and SCSI units the user may not open) needs root; running with what this user may reach";
    }

private:
    // Read once when the machine is made and constant afterwards, so processor numbers keep their
    // meaning and the list can be read without a lock.
    const std::vector<int> cpus_ = usable_cpus_now();  // processor n is the kernel's cpus_[n]
    // A byte read from 60h is taken from the driver that owns the
    // controller, and a command written there races its own.
    bool kbc_held(uint16_t port) const {
        // 60h is the controller's data port and 64h its status and command port. The driver's
        // device folder in sysfs is looked up at each access, so a driver that is bound or
        // released later is noticed.
        if (port != 0x60 && port != 0x64) return false;
        std::error_code ec;
        return std::filesystem::exists(paths_.sysfs + "/bus/platform/drivers/i8042/i8042", ec);
    }

    static std::string hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%Xh", v);
        return text;
    }

    // Returns a descriptor that the caller closes, or -1. The caller's processor index is turned
    // into the kernel's number, which names the folder below /dev/cpu.
    int open_msr(unsigned processor, int mode) {
        if (processor >= cpus_.size()) return -1;
        const std::string path = "/dev/cpu/" + std::to_string(cpus_[processor]) + "/msr";
        const int fd = ::open(path.c_str(), mode | O_CLOEXEC);
        if (fd < 0) refuse(path + ": " + std::strerror(errno) + " (no model-specific registers)");
        return fd;
    }

    // Returns false always, so a caller can log and fail in one return statement.
    bool refuse(const std::string& what) {
        debug_line("host: " + what);
        return false;
    }

    // The length is tested first so that the subtraction cannot wrap. FFFFFh with 1 byte is
    // inside; with 2 bytes it is not.
    static bool in_low(uint32_t phys, size_t len) { return len <= kOneMiB && phys <= kOneMiB - len; }

    // The whole access must lie in CFCh to CFFh: a word at CFEh does, a doubleword at CFEh does
    // not and goes to the real ports.
    static bool pci_data_port(uint16_t port, unsigned width) {
        return port >= kPciDataPort && port + width <= kPciDataPort + 4;
    }

    // Configuration mechanism 1 served from sysfs: the address register is
    // ours, the data window reads and writes the function it selects.
    bool pci_data(uint16_t port, unsigned width, uint32_t* read, const uint32_t* write) {
        const uint32_t a = pci_address_;
        // The register's two low bits are ignored and the port supplies them. With 8000FA04h in
        // the address register, a word read at CFEh reaches bus 0, device 1Fh, function 2, offset
        // 6.
        const unsigned offset = (a & 0xFC) + (port - kPciDataPort);
        const unsigned bus = a >> 16 & 0xFF, dev = a >> 11 & 0x1F, fn = a >> 8 & 7;
        // Bit 31 enables configuration access. While it is clear, reads give all bits set and
        // writes are dropped, with no refusal.
        if (!(a & 0x80000000u)) {
            if (read) *read = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
            return true;
        }
        return read ? pci_read(bus, dev, fn, offset, width, read) : pci_write(bus, dev, fn, offset, width, *write);
    }

    // The 256 bytes form two banks of 128, each with its own index and data port: index 8Ah is
    // byte 0Ah selected through 72h and read at 73h.
    static uint16_t cmos_index_port(unsigned index) { return index < 0x80 ? kCmosIndex : kCmosIndex2; }
    static off_t cmos_data_port(unsigned index) { return index < 0x80 ? kCmosData : kCmosData2; }
    // Must come right before the data access, with mu_ held, since the chip remembers one index in
    // each bank. The mask also keeps bit 7 of port 70h clear.
    static bool cmos_select(int fd, unsigned index) {
        const uint8_t i = static_cast<uint8_t>(index & 0x7F);
        return ::pwrite(fd, &i, 1, cmos_index_port(index)) == 1;
    }

    // Port access for this thread: the kernel's I/O bitmap covers ports
    // below 400h; above them the thread needs the I/O privilege level.
    bool grant(uint16_t port, unsigned width, bool on) {
#if defined(__x86_64__) || defined(__i386__)
        // The whole access has to fit below 400h: a word at 3FFh ends at 401h and needs the
        // privilege level instead.
        if (port + width <= 0x400) return ::ioperm(port, width, on ? 1 : 0) == 0;
        // The privilege level is kept once it is granted, so there is nothing to take back above
        // the bitmap.
        if (!on) return true;
        // Linux keeps the level for each thread, so the answer is remembered per thread. A refusal
        // is remembered as 0 and not asked for again.
        thread_local int level = -1;
        if (level < 0) level = ::iopl(3) == 0 ? 3 : 0;
        return level == 3;
#else
        (void)port, (void)width, (void)on;
        return false;
#endif
    }

    // Byte accesses go through /dev/port where it opens.
    int open_port(int flags) const { return ::open(paths_.dev_port.c_str(), flags | O_CLOEXEC); }

    // A byte goes through the port device if it opens, and a failure there is final. Wider reads,
    // and bytes when the device does not open, use the processor's port instructions, with access
    // granted just around them.
    bool raw_in(uint16_t port, unsigned width, uint32_t* value) {
        if (int fd = width == 1 ? open_port(O_RDONLY) : -1; fd >= 0) {
            // *value is set only when the byte was really read, so a refusal leaves the caller's
            // variable as it was.
            uint8_t b = 0;
            const bool ok = ::pread(fd, &b, 1, port) == 1;
            ::close(fd);
            if (ok) *value = b;
            return ok || refuse("port read: the kernel refused the port");
        }
#if defined(__x86_64__) || defined(__i386__)
        if (!grant(port, width, true)) return refuse("port read: the kernel grants no port access");
        *value = width == 1 ? ::inb(port) : width == 2 ? ::inw(port) : ::inl(port);
        grant(port, width, false);
        return true;
#else
        (void)port, (void)width, (void)value;
        return refuse("port read: no ports on this processor");
#endif
    }

    // Mirrors raw_in(). It does not ask whether writes are allowed: port_write() has decided that,
    // and lets the CMOS index through without it.
    bool raw_out(uint16_t port, unsigned width, uint32_t value) {
        if (int fd = width == 1 ? open_port(O_WRONLY) : -1; fd >= 0) {
            const uint8_t b = static_cast<uint8_t>(value);
            const bool ok = ::pwrite(fd, &b, 1, port) == 1;
            ::close(fd);
            return ok || refuse("port write: the kernel refused the port");
        }
#if defined(__x86_64__) || defined(__i386__)
        if (!grant(port, width, true)) return refuse("port write: the kernel grants no port access");
        // The port functions of sys/io.h take the value first and the port second.
        if (width == 1) ::outb(static_cast<uint8_t>(value), port);
        else if (width == 2) ::outw(static_cast<uint16_t>(value), port);
        else ::outl(value, port);
        grant(port, width, false);
        return true;
#else
        (void)port, (void)width, (void)value;
        return refuse("port write: no ports on this processor");
#endif
    }

    // Physical memory beyond the first MiB, as far as the kernel lets
    // /dev/mem show it (firmware tables and device memory, not RAM).
    bool dev_mem_read(uint32_t phys, void* buf, size_t len) {
        int fd = ::open(paths_.dev_mem.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return refuse("physical memory read: " + paths_.dev_mem + " cannot be opened");
        size_t done = 0;
        while (done < len) {
            ssize_t n = ::pread(fd, static_cast<uint8_t*>(buf) + done, len - done, static_cast<off_t>(phys) + done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        return done == len || refuse("physical memory read: the kernel refused the range");
    }

    // Functions of PCI domain 0 as sysfs lists them.
    void scan_pci() {
        if (pci_scanned_) return;
        // Set before listing, so a folder that cannot be read leaves the map empty and is not
        // tried again.
        pci_scanned_ = true;
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::path(paths_.sysfs) / "bus/pci/devices";
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            unsigned domain, bus, dev, fn;
            char extra;
            std::string name = e.path().filename().string();
            // Four conversions and no fifth mean that the name is exactly
            // domain:bus:device.function; anything after it fills extra and the entry is passed
            // over.
            if (std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%c", &domain, &bus, &dev, &fn, &extra) != 4) continue;
            if (domain != 0 || bus > 255 || dev > 31 || fn > 7) continue;
            pci_[static_cast<uint16_t>(bus << 8 | dev << 3 | fn)] = (e.path() / "config").string();
        }
    }

    // The first MiB: /dev/mem where readable, with the kernel's SMBIOS
    // tables laid over it.
    void load_low() {
        if (low_loaded_) return;
        // Set at the start, so a failed load is not repeated at each access. reread_firmware() is
        // the way to try again.
        low_loaded_ = true;
        low_.resize(kOneMiB);  // a load after reread_firmware() reads over the last one
        bool whole = false;
        int fd = ::open(paths_.dev_mem.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            size_t done = 0;
            while (done < kOneMiB) {
                ssize_t n = ::pread(fd, low_.data() + done, kOneMiB - done, static_cast<off_t>(done));
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
            // A partly read MiB is not used: unless all of it arrived, the bytes are cleared
            // below, which also removes what an earlier load left in the vector.
            whole = done == kOneMiB;
            if (!whole) debug_line("host: " + paths_.dev_mem + " is not readable; the first MiB reads as zeros");
        }
        if (!whole) std::fill(low_.begin(), low_.end(), 0);
        // Done last, because both the read and the clearing would overwrite the tables. It also
        // runs when the memory device gave nothing, so the SMBIOS data can still be found.
        lay_smbios();
    }

    // Copies the kernel's structure table into low_ and builds a 32-bit entry point for it, so
    // that a search of the first MiB finds both. If sysfs has no usable tables, low_ stays as it
    // was loaded.
    void lay_smbios() {
        std::string dir = paths_.sysfs + "/firmware/dmi/tables/";
        std::vector<uint8_t> ep = read_file(dir + "smbios_entry_point", 64);
        std::vector<uint8_t> table = read_file(dir + "DMI", 0x10000);
        // 18h bytes is the length of the 64-bit entry point, the shorter of the two kinds; the
        // 32-bit one is tested for 1Fh bytes below.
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
            // Puts the 8-byte little-endian address together from its highest byte, at 17h, down
            // to the lowest, at 10h.
            for (int i = 7; i >= 0; --i) address = address << 8 | ep[0x10 + i];
        } else {
            return;
        }
        uint16_t count = 0, largest = 0;
        size_t used = 0;
        walk_smbios(table, &count, &largest, &used);
        // Without one complete structure there is nothing worth an entry point.
        if (used == 0) return;
        // Cuts off what follows the last whole structure, and keeps the length within the 16-bit
        // field it is written to below.
        table.resize(std::min<size_t>(used, 0xFFFF));
        // A 64-bit address near the top must not wrap round into the first MiB.
        uint32_t at = address <= kOneMiB && table.size() <= kOneMiB - address ? static_cast<uint32_t>(address)
                                                                                : kHostTableFallback;

        // Starts all zero, so both checksum bytes count as nothing when they are computed and
        // fields not set here stay 0.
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
        // Names the place of the copy, which may differ from the address the kernel gave: a table
        // at 7A000000h does not fit the first MiB and is named at A0000h.
        for (int i = 0; i < 4; ++i) e[0x18 + i] = uint8_t(at >> (8 * i));
        e[0x1C] = uint8_t(count);
        e[0x1D] = uint8_t(count >> 8);
        // The revision as two BCD digits: 2.8 gives 28h. A minor number of 10 or more does not fit
        // one digit and gives 0.
        e[0x1E] = static_cast<uint8_t>(minor < 10 ? (major << 4 | minor) : 0);
        // The inner sum covers the 15 bytes from the "_DMI_" anchor on. It has to be stored before
        // the outer one below, which runs over all 31 bytes and so includes it.
        e[0x15] = static_cast<uint8_t>(0x100 - sum8(e.data() + 0x10, 0x0F));
        e[4] = static_cast<uint8_t>(0x100 - sum8(e.data(), 0x1F));

        // In place of the firmware's own entry point, else in the first free
        // paragraphs of the system ROM area outside the table.
        std::memcpy(low_.data() + at, table.data(), table.size());
        // Zero can mean "not found yet", because every candidate starts at F0000h or higher.
        uint32_t spot = 0;
        // Byte by byte: 4,096 paragraphs are not worth a library call each.
        auto anchored = [](const uint8_t* b) { return b[0] == '_' && b[1] == 'S' && b[2] == 'M' && b[3] == '_'; };
        // Anchors stand on 16-byte boundaries. The bound leaves room for 20h bytes, two
        // paragraphs, as the 31-byte entry point does not fit in one.
        for (uint32_t p = 0xF0000; p + 0x20 <= kOneMiB && !spot; p += 16)
            if (anchored(low_.data() + p)) spot = p;
        for (uint32_t p = 0xF0000; p + 0x20 <= kOneMiB && !spot; p += 16) {
            // Passes over places that touch the table. With 1000h bytes at F0000h, the first place
            // considered is F1000h.
            if (p < at + table.size() && at < p + 0x20) continue;
            const uint8_t* b = low_.data() + p;
            // A stretch of equal bytes, all 00h or all FFh, counts as free; anything else may be
            // firmware contents and is left alone.
            bool zero = std::all_of(b, b + 0x20, [](uint8_t x) { return x == 0; });
            bool ones = std::all_of(b, b + 0x20, [](uint8_t x) { return x == 0xFF; });
            if (zero || ones) spot = p;
        }
        if (!spot) spot = 0xF0000;
        std::memcpy(low_.data() + spot, e.data(), e.size());
    }

    // Where this machine looks for sysfs and the device files; tests point it at other folders.
    HostPaths paths_;
    std::recursive_mutex mu_;  // configuration mechanism 1 reads through pci_read
    bool pci_scanned_ = false;
    // Held in memory only: selecting a function here does not touch the real CF8h port, which the
    // kernel uses itself.
    uint32_t pci_address_ = 0;                // configuration mechanism 1's address register
    std::map<uint16_t, std::string> pci_;     // location -> config file
    std::vector<uint8_t> low_;                // the first MiB, loaded at first use
    bool low_loaded_ = false;
    // Sorted by start address, which mem_physical_of() relies on. Each key here has its partner in
    // map_phys_, so the two are changed together.
    std::map<uintptr_t, size_t> maps_;        // private copies handed out -> length
    std::map<uintptr_t, uint32_t> map_phys_;  // -> physical address they copy
    std::unique_ptr<StorageBackend> storage_;
    std::unique_ptr<DisplayBackend> display_;
    std::unique_ptr<InputBackend> input_;
    std::unique_ptr<CommBackend> comm_;
    std::mutex net_mu_;
    std::unique_ptr<NetworkBackend> net_;
    // Declared after storage_, so it is destroyed before the storage back end whose pointer it was
    // given.
    std::unique_ptr<DiskBackend> disks_;
    std::unique_ptr<ParallelBackend> parallel_;
    std::unique_ptr<PowerBackend> power_;
    std::unique_ptr<PrintBackend> printing_;
};


}  // namespace

// Reads the environment at each call instead of keeping the answer. Only the exact text 1 allows
// writes; an unset variable or any other value refuses them.
bool host_writes_allowed() { return env("VSLDIAG_ALLOW_HW_WRITES") == "1"; }

// Nothing is opened here: apart from the list of processors, the machine reads the system when it
// is first asked.
std::unique_ptr<Machine> make_host_machine(const HostPaths& paths) { return std::make_unique<HostMachine>(paths); }

// Does nothing for a machine of another kind, so callers need not know which one they hold.
void host_reread_firmware(Machine& machine) {
    if (auto* host = dynamic_cast<HostMachine*>(&machine)) host->reread_firmware();
}

}  // namespace plat
