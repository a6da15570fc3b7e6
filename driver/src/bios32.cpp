// The BIOS32 services: the service directory found once at start-up, the
// $PCI, $CRU and $CLM entries it names, and calls into them with the
// caller's registers.
#include <cstddef>
#include <mutex>

#include "driver_internal.h"
#include "platform/hardware.h"
#include "platform/memory.h"

namespace vslzvx {

namespace {

constexpr uint32_t kRomArea = 0xF0000;
constexpr size_t kRomAreaLength = 65535;
constexpr size_t kDirectoryWindow = 8192;
constexpr size_t kDirectoryHeader = 16;

struct ServiceEntry {
    uint32_t entry = 0;     // physical address of the entry point; 0 when absent
    uint8_t* mapped = nullptr;  // the service's mapped range
    uint32_t offset = 0;    // of the entry within the range
    uint32_t length = 0;    // of the range
};

struct Bios32State {
    ServiceEntry pci, cru, clm;
    std::mutex directory_lock;
    std::mutex clm_cru_lock;
    std::mutex pci_lock;
};

Bios32State& state() {
    static Bios32State s;
    return s;
}

uint32_t signature(const char* id) {
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The directory's entry point, 0 when there is none. Every byte read lies
// inside the mapped ROM area.
uint32_t FindBios32Directory() {
    auto* rom = static_cast<uint8_t*>(plat::hw_mem_map(kRomArea, kRomAreaLength));
    if (!rom) return 0;
    uint32_t result = 0;
    // The paragraph at F0000h itself is not examined.
    for (size_t off = 0xFFF0; off >= 0x10; off -= 0x10) {
        if (off + kDirectoryHeader > kRomAreaLength || std::memcmp(rom + off, "_32_", 4) != 0) continue;
        trace("Found BIOS32 Descriptor at physical address %x\n", static_cast<unsigned>(kRomArea + off));
        size_t length = size_t(rom[off + 9]) * 16;
        bool ok = true;
        if (length) {
            if (off + length > kRomAreaLength) {
                ok = false;
            } else {
                uint8_t sum = 0;
                for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + rom[off + i]);
                ok = sum == 0;
            }
        }
        if (ok) result = load32(rom + off + 4);
        break;
    }
    plat::hw_mem_unmap(rom, kRomAreaLength);
    return result;
}

void to_plat(const BiosCallRegisters& in, plat::BiosRegs& out) {
    out.eax = in.eax;
    out.ebx = in.ebx;
    out.ecx = in.ecx;
    out.edx = in.edx;
    out.esi = in.esi;
    out.edi = in.edi;
    out.ds = 0;  // a 32-bit call loads neither segment
    out.es = 0;
}

void from_plat(const plat::BiosRegs& in, BiosCallRegisters& out) {
    out.eax = in.eax;
    out.ebx = in.ebx;
    out.ecx = in.ecx;
    out.edx = in.edx;
    out.esi = in.esi;
    out.edi = in.edi;
    out.eflags = in.eflags;
}

// The far call. False when no code answered at the entry, which leaves the
// registers as they were.
bool CallBios32Entry(uint32_t entry, BiosCallRegisters& regs) {
    plat::BiosRegs r;
    to_plat(regs, r);
    if (!plat::machine().bios_call32(entry, r)) return false;
    from_plat(r, regs);
    return true;
}

void mark_absent(BiosCallRegisters& regs) {
    regs.eax = (regs.eax & 0xFFFF00FFu) | uint32_t(kBios32ServiceAbsent) << 8;
}

void find_service(uint32_t directory, const char* id, ServiceEntry& out, std::mutex& lock) {
    BiosCallRegisters regs{};
    regs.eax = signature(id);
    regs.ebx = 0;
    bool answered;
    {
        std::lock_guard hold(lock);
        answered = CallBios32Entry(directory, regs);
    }
    if (!answered || (regs.eax & 0xFF) != 0) return;
    uint32_t base = regs.ebx, length = regs.ecx, offset = regs.edx;
    bool is_clm = std::strcmp(id, "$CLM") == 0;
    if (is_clm) {
        trace("CLM$ Physical base addr   = %lxh \n", static_cast<unsigned long>(base));
        trace("CLM$ Physical base length = %lxh \n", static_cast<unsigned long>(length));
        trace("CLM$ Entry point offset   = %lxh \n", static_cast<unsigned long>(offset));
    } else {
        trace("%s bios detected physical address %x, len %x\n", id[1] == 'P' ? "PCI" : "CRU", base, length);
    }
    // An entry outside its own range is no entry.
    if (!length || offset >= length) return;
    auto* mapped = static_cast<uint8_t*>(plat::hw_mem_map(base, length));
    if (!mapped) return;
    out.mapped = mapped;
    out.offset = offset;
    out.length = length;
    out.entry = base + offset;
    if (is_clm) {
        trace("CLM$ Virtual 32-bit addr  = %lxh \n",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mapped + offset)));
        trace("CLM entry point at %x\n", out.entry);
    } else {
        trace("%s entry point at %x\n", id[1] == 'P' ? "PCI" : "CRU", out.entry);
    }
}

void release(ServiceEntry& e) {
    if (e.mapped) plat::hw_mem_unmap(e.mapped, e.length);
    e = ServiceEntry{};
}

// The ROM reaches the data area through EDI and ESI, which hold 32-bit
// addresses, and writes there as far as its function goes. The call runs on
// a copy of the whole record in the low arena, so the ROM neither needs the
// system buffer below 4 GiB nor can write past a short one.
class Bounce {
public:
    Bounce(const Request& r, size_t record) : size_(record > r.size() ? record : r.size()) {
        data_ = static_cast<uint8_t*>(plat::low_alloc(size_));
        if (data_) {
            std::memset(data_, 0, size_);
            std::memcpy(data_, r.buffer, r.size());
        }
    }
    ~Bounce() { plat::low_free(data_); }
    Bounce(const Bounce&) = delete;
    Bounce& operator=(const Bounce&) = delete;

    uint8_t* data() const { return data_; }
    uint32_t address(size_t offset) const { return plat::low_addr(data_ + offset); }
    BiosCallRegisters regs() const {
        BiosCallRegisters v;
        std::memcpy(&v, data_, sizeof v);
        return v;
    }
    void set_regs(const BiosCallRegisters& v) { std::memcpy(data_, &v, sizeof v); }
    void copy_back(Request& r) const { std::memcpy(r.buffer, data_, r.size()); }

private:
    size_t size_;
    uint8_t* data_;
};

void call_service(const ServiceEntry& service, std::mutex& lock, BiosCallRegisters& regs) {
    if (!service.entry) {
        mark_absent(regs);
        return;
    }
    std::lock_guard hold(lock);
    // A service that does not answer at its entry is as good as absent.
    if (!CallBios32Entry(service.entry, regs)) mark_absent(regs);
}

uint32_t clm_cru(Request& r, ServiceEntry& service) {
    r.returned = 0;
    if (r.in_length < kBios32MinRequest || r.out_length < kBios32MinRequest) return kStatusInsufficientResources;
    Bounce b(r, sizeof(BiosServiceRequest));
    if (!b.data()) return kStatusInsufficientResources;
    BiosCallRegisters regs = b.regs();
    regs.edi = regs.esi = b.address(offsetof(BiosServiceRequest, data));
    call_service(service, state().clm_cru_lock, regs);
    b.set_regs(regs);
    b.copy_back(r);
    r.returned = r.out_length;
    return kStatusSuccess;
}

void trace_registers(const BiosCallRegisters& regs) {
    trace("eax %x\n", regs.eax);
    trace("ebx %x\n", regs.ebx);
    trace("ecx %x\n", regs.ecx);
    trace("edx %x\n", regs.edx);
    trace("esi %x\n", regs.esi);
    trace("edi %x\n", regs.edi);
}

}  // namespace

void Bios32Init() {
    Bios32State& s = state();
    release(s.pci);
    release(s.cru);
    release(s.clm);
    uint32_t directory = FindBios32Directory();
    if (!directory) return;
    trace("bios entrypoint at %x\n", directory);
    // The machine calls the directory by its physical address; the window
    // only holds the directory's code in place while it is asked.
    void* window = plat::hw_mem_map(directory, kDirectoryWindow);
    find_service(directory, "$PCI", s.pci, s.directory_lock);
    find_service(directory, "$CRU", s.cru, s.directory_lock);
    find_service(directory, "$CLM", s.clm, s.clm_cru_lock);
    if (window) plat::hw_mem_unmap(window, kDirectoryWindow);
}

void Bios32Cleanup() {
    trace("Bios32 Cleanup\n");
    Bios32State& s = state();
    release(s.pci);
    release(s.cru);
    release(s.clm);
}

uint32_t Bios32CLM(Request& r) { return clm_cru(r, state().clm); }
uint32_t Bios32CRU(Request& r) { return clm_cru(r, state().cru); }

uint32_t Bios32PCI(Request& r) {
    trace("Bios32PCI\n");
    trace("InBufSize is %d OutBufSize is %d PCI_INT15_REG size is %d\n", static_cast<int>(r.in_length),
          static_cast<int>(r.out_length), static_cast<int>(sizeof(PCI_INT15_REG)));
    r.returned = 0;
    if (r.in_length < kBios32MinRequest || r.out_length < kBios32MinRequest) return kStatusInsufficientResources;
    Bounce b(r, sizeof(PCI_INT15_REG));
    if (!b.data()) return kStatusInsufficientResources;
    trace("buf=%x registers=%x\n", b.address(0), b.address(0));
    BiosCallRegisters regs = b.regs();
    if (regs.eax == kPciGetIrqRoutingOptions) {
        regs.edi = regs.esi = b.address(offsetof(PCI_INT15_REG, buffer_size));
        uint32_t table = b.address(offsetof(PCI_INT15_REG, table));
        std::memcpy(b.data() + offsetof(PCI_INT15_REG, buffer_address), &table, 4);
        // The ROM fills as much as the header says; never more than the area.
        uint16_t size;
        std::memcpy(&size, b.data() + offsetof(PCI_INT15_REG, buffer_size), 2);
        if (size > sizeof(PCI_INT15_REG::table)) {
            size = sizeof(PCI_INT15_REG::table);
            std::memcpy(b.data() + offsetof(PCI_INT15_REG, buffer_size), &size, 2);
        }
    }
    trace("CallPCI\n");
    Bios32State& s = state();
    if (!s.pci.entry) {
        mark_absent(regs);
    } else {
        std::lock_guard hold(s.pci_lock);
        trace("Before BiosCall\n");
        trace_registers(regs);
        trace("pci bios32 entry point %x\n", s.pci.entry);
        if (!CallBios32Entry(s.pci.entry, regs)) mark_absent(regs);
        trace("After BiosCall\n");
        trace_registers(regs);
    }
    b.set_regs(regs);
    b.copy_back(r);
    r.returned = r.out_length;
    return kStatusSuccess;
}

}  // namespace vslzvx
