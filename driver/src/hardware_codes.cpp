// The codes that touch ports, physical memory, PCI configuration space,
// CMOS and the clock themselves.
#include <cstdio>
#include <mutex>

#include "driver_internal.h"
#include "platform/hardware.h"

namespace vslzvx {

namespace {

bool valid_width(unsigned width) { return width == 1 || width == 2 || width == 4; }

// A poke maps and releases a small window around its address, as the
// kernel's I/O-space mapping does; a peek reads the same window's bytes.
constexpr size_t kPeekWindow = 16;

class Window {
public:
    Window(uint32_t phys, size_t len) : len_(len), addr_(static_cast<uint8_t*>(plat::hw_mem_map(phys, len))) {}
    ~Window() {
        if (addr_) plat::hw_mem_unmap(addr_, len_);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    uint8_t* get() const { return addr_; }

private:
    size_t len_;
    uint8_t* addr_;
};

// A peek reads the window's bytes through the machine instead of mapping
// them: the same range check, without a mapping per peek (a firmware table
// search peeks thousands of times, and each unmapping costs a TLB flush).
bool peek_window(uint32_t phys, uint8_t (&window)[kPeekWindow]) {
    return plat::hw_mem_read(phys, window, kPeekWindow);
}

uint32_t read_width(const uint8_t* p, unsigned width) {
    uint32_t v = 0;
    std::memcpy(&v, p, width);
    return v;
}

// A poke goes to the machine rather than through the window: a host's
// window is a private copy, and the host's memory takes the write only where
// the user's settings allow it (the machine refuses it otherwise).
void write_through(uint32_t phys, unsigned width, uint32_t v) {
    uint8_t bytes[4];
    std::memcpy(bytes, &v, sizeof bytes);
    plat::hw_mem_write(phys, bytes, width);
}

// The clock lock serialises reads and writes of the real-time clock.
std::mutex& clock_lock() {
    static std::mutex m;
    return m;
}

// Single CMOS register access, as the bus-data service gives it: a register
// it cannot reach reads as the zeroed byte the caller started with.
uint8_t cmos_get(unsigned reg) {
    uint8_t v = 0;
    if (!plat::hw_cmos_read(reg, &v)) v = 0;
    return v;
}

void cmos_put(unsigned reg, uint8_t v) { plat::hw_cmos_write(reg, v); }

constexpr unsigned kRegA = 0x0A;
constexpr unsigned kRegB = 0x0B;
constexpr uint8_t kUpdateInProgress = 0x80;
constexpr uint8_t kAlarmInterruptEnable = 0x20;
constexpr unsigned kClockRegs[7] = {0, 2, 4, 7, 8, 9, 0x32};

// The high byte of the ACPI power-management enable register of the
// chipsets the alarm code was written for; bit 2 there is the clock's wake
// enable. The control register's sleep request (0x3C to F805h) is never
// written: that would switch the machine off.
constexpr uint16_t kPmEnableHigh = 0xF803;
constexpr uint8_t kRtcWakeEnable = 0x04;

// Register A as the clock handlers see it; false when the clock cannot be
// reached at all (a machine without one).
bool clock_status(uint8_t* reg_a) { return plat::hw_cmos_read(kRegA, reg_a); }

}  // namespace

uint32_t handle_version(Request& r) {
    if (r.out_length < 4) return kStatusInvalidParameter;
    r.store<uint32_t>(kDriverVersion);
    r.returned = 4;
    return kStatusSuccess;
}

uint32_t handle_port_read(Request& r) {
    PortIoRequest req = r.load<PortIoRequest>();
    r.returned = req.width;
    if (!valid_width(req.width)) return kStatusAccessViolation;
    uint32_t v = 0;
    if (!plat::hw_port_read(static_cast<uint16_t>(req.port), req.width, &v)) v = 0;
    if (req.width < 4) v &= (1u << (8 * req.width)) - 1;
    r.store<uint32_t>(v);
    return kStatusSuccess;
}

uint32_t handle_port_write(Request& r) {
    PortIoRequest req = r.load<PortIoRequest>();
    r.returned = 0;
    if (!valid_width(req.width)) return kStatusAccessViolation;
    uint32_t v = req.value;
    if (req.width < 4) v &= (1u << (8 * req.width)) - 1;
    plat::hw_port_write(static_cast<uint16_t>(req.port), req.width, v);
    return kStatusSuccess;
}

uint32_t handle_real_mode_peek(Request& r) {
    RealModeMemRequest req = r.load<RealModeMemRequest>();
    uint32_t phys = uint32_t(req.segment) * 16 + req.offset;
    uint8_t window[kPeekWindow];
    if (!peek_window(phys, window)) return kStatusAccessViolation;
    r.store<uint16_t>(static_cast<uint16_t>(read_width(window, 2)));
    r.returned = 2;
    return kStatusSuccess;
}

uint32_t handle_real_mode_poke(Request& r) {
    RealModeMemRequest req = r.load<RealModeMemRequest>();
    uint32_t phys = uint32_t(req.segment) * 16 + req.offset;
    trace("About to map\n");
    Window w(phys, kPeekWindow);
    if (!w.get()) return kStatusAccessViolation;
    trace("Got past map null size=%d \n", static_cast<int>(r.width));
    write_through(phys, r.width, req.value);
    r.returned = 2;
    return kStatusSuccess;
}

uint32_t handle_phys_peek(Request& r) {
    PhysMemRequest req = r.load<PhysMemRequest>();
    req.value = 0;
    r.store(req);
    uint8_t window[kPeekWindow];
    if (!peek_window(req.address, window)) return kStatusAccessViolation;
    if (!valid_width(req.width)) return kStatusAccessViolation;
    req.value = read_width(window, req.width);
    r.store(req);
    r.returned = sizeof(PhysMemRequest);
    return kStatusSuccess;
}

uint32_t handle_phys_poke(Request& r) {
    PhysMemRequest req = r.load<PhysMemRequest>();
    trace("About to PokeValue32\n");
    Window w(req.address, kPeekWindow);
    if (!w.get()) return kStatusAccessViolation;
    trace("Got past MmMapIoSpace size=%d \n", static_cast<int>(req.width));
    if (!valid_width(req.width)) return kStatusAccessViolation;
    write_through(req.address, req.width, req.value);
    r.returned = sizeof(PhysMemRequest);
    return kStatusSuccess;
}

// The mapping lasts as long as the process: the driver keeps no record of
// it, so the caller may release it (plat::hw_mem_unmap) when done.
uint32_t handle_map_physical(Request& r) {
    PhysMemRequest req = r.load<PhysMemRequest>();
    trace("vslzvx:MapPhysical\n");
    void* mapped = req.length ? plat::hw_mem_map(req.address, req.length) : nullptr;
    trace("KernelMemory: %lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mapped)));
    if (!mapped) return kStatusAccessViolation;
    req.mapped = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mapped));
    r.store(req);
    r.returned = sizeof(PhysMemRequest);
    return kStatusSuccess;
}

uint32_t handle_allocate_physical(Request& r) {
    PhysMemRequest req = r.load<PhysMemRequest>();
    trace("vslzvx:AllocatePhysical\n");
    uint32_t phys = 0;
    if (!req.size || !plat::machine().mem_allocate(req.size, &phys)) return kStatusAccessViolation;
    req.address = phys;
    r.store(req);
    r.returned = sizeof(PhysMemRequest);
    return kStatusSuccess;
}

namespace {

// The configuration-space transfer of the bus-data service: as many bytes
// as the space holds from the offset on, moved in one access where the
// machine takes it, else byte by byte. Returns the bytes moved.
unsigned pci_transfer(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint8_t* data,
                      bool write) {
    constexpr unsigned kConfigSpace = 256;
    if (offset >= kConfigSpace) return 0;
    if (offset + width > kConfigSpace) width = kConfigSpace - offset;
    uint32_t v = 0;
    if (valid_width(width) && (offset % width) == 0) {
        std::memcpy(&v, data, width);
        bool ok = write ? plat::hw_pci_write(bus, dev, fn, offset, width, v)
                        : plat::hw_pci_read(bus, dev, fn, offset, width, &v);
        if (!ok) return 0;
        if (!write) std::memcpy(data, &v, width);
        return width;
    }
    unsigned moved = 0;
    for (unsigned i = 0; i < width; ++i) {
        uint32_t b = data[i];
        bool ok = write ? plat::hw_pci_write(bus, dev, fn, offset + i, 1, b)
                        : plat::hw_pci_read(bus, dev, fn, offset + i, 1, &b);
        if (!ok) break;
        if (!write) data[i] = static_cast<uint8_t>(b);
        ++moved;
    }
    return moved;
}

uint32_t pci_access(Request& r, bool write) {
    PciConfigRequest req = r.load<PciConfigRequest>();
    r.returned = sizeof(PciConfigRequest);
    unsigned bus = req.location >> 8, dev = (req.location >> 3) & 0x1F, fn = req.location & 7;
    if (write) {
        trace("vslzvx:SetPciConfigDWORD\n");
        trace("vslzvx: write pci Bus=%x device=%x func=%x Offset=%08lx\n", bus, dev, fn,
              static_cast<unsigned long>(req.reg));
    } else {
        trace("vslzvx:GetPciConfigDWORD\n");
        trace("vslzvx: read pci Bus=%x device=%x func=%x Offset=%08lx\n", bus, dev, fn,
              static_cast<unsigned long>(req.reg));
    }
    uint8_t data[4];
    std::memcpy(data, &req.data, 4);
    unsigned moved = pci_transfer(bus, dev, fn, req.reg, r.width, data, write);
    std::memcpy(&req.data, data, 4);
    trace("vslzvx: halStatus=%x pData->Data=%x\n", moved, req.data);
    req.status = kPciSuccessful;
    r.store(req);
    return kStatusSuccess;
}

// Visits every bus, device and function in order, with no look at the
// header type; stops when visit returns true.
template <class Visit> void pci_scan(Visit visit) {
    for (unsigned bus = 0; bus < 256; ++bus)
        for (unsigned dev = 0; dev < 32; ++dev)
            for (unsigned fn = 0; fn < 8; ++fn)
                if (visit(bus, dev, fn)) return;
}

uint32_t pci_search(Request& r, bool by_class) {
    PciConfigRequest req = r.load<PciConfigRequest>();
    r.returned = sizeof(PciConfigRequest);
    req.search_status = kPciDeviceNotFound;
    uint32_t wanted = by_class ? ((req.class_code >> 8) & 0xFFFF) : (uint32_t(req.device_id) << 16 | req.vendor_id);
    unsigned count = 0;
    pci_scan([&](unsigned bus, unsigned dev, unsigned fn) {
        uint32_t v = 0;
        if (by_class) {
            uint8_t b[2] = {0, 0};
            pci_transfer(bus, dev, fn, 0x0A, 2, b, false);
            v = uint32_t(b[1]) << 8 | b[0];
        } else {
            uint8_t b[4] = {0, 0, 0, 0};
            pci_transfer(bus, dev, fn, 0, 4, b, false);
            std::memcpy(&v, b, 4);
        }
        if (v != wanted) return false;
        if (by_class) trace("an instance found\n");
        if (count++ != req.index) return false;
        req.match = pci_location(bus, dev, fn);
        req.search_status = kPciSuccessful;
        trace("vendor and device found at bus:%x device:%x func:%x\n", bus, dev, fn);
        return true;
    });
    r.store(req);
    return kStatusSuccess;
}

}  // namespace

uint32_t handle_pci_read(Request& r) { return pci_access(r, false); }
uint32_t handle_pci_write(Request& r) { return pci_access(r, true); }
uint32_t handle_pci_unit_search(Request& r) { return pci_search(r, false); }
uint32_t handle_pci_class_search(Request& r) { return pci_search(r, true); }

uint32_t handle_pci_present(Request& r) {
    uint8_t found = 0;
    pci_scan([&](unsigned bus, unsigned dev, unsigned fn) {
        uint8_t b[2] = {0, 0};
        pci_transfer(bus, dev, fn, 0, 2, b, false);
        uint16_t vendor = static_cast<uint16_t>(b[1] << 8 | b[0]);
        if (vendor == 0 || vendor == 0xFFFF) return false;
        found = 1;
        trace("a device is found\n");
        return true;
    });
    r.buffer[0] = found;
    r.returned = 1;
    return kStatusSuccess;
}

uint32_t handle_flat_cmos_read(Request& r) {
    FlatCmosRequest req = r.load<FlatCmosRequest>();
    uint8_t v = 0;
    if (!plat::hw_cmos_read(req.index, &v)) v = 0;
    r.buffer[0] = v;
    r.returned = 1;
    return kStatusSuccess;
}

uint32_t handle_flat_cmos_write(Request& r) {
    FlatCmosRequest req = r.load<FlatCmosRequest>();
    plat::hw_cmos_write(req.index, req.value);
    r.returned = 0;
    return kStatusSuccess;
}

uint32_t handle_read_rtc(Request& r) {
    r.returned = sizeof(CmosTime);
    CmosTime t{};
    r.store(t);
    uint32_t status = kStatusAccessViolation;
    {
        std::lock_guard lock(clock_lock());
        uint8_t a = 0;
        // No retry: a read that meets an update fails.
        if (clock_status(&a) && !(a & kUpdateInProgress)) {
            uint8_t* bytes = reinterpret_cast<uint8_t*>(&t);
            for (int i = 0; i < 7; ++i) bytes[i] = cmos_get(kClockRegs[i]);
            t.valid = 1;
            status = kStatusSuccess;
            trace("ReadRealTimeClock:: update bit ok\n");
        }
    }
    r.store(t);
    return status;
}

uint32_t handle_write_rtc(Request& r) {
    r.returned = sizeof(CmosTime);
    CmosTime t = r.load<CmosTime>();
    t.valid = 0;
    uint32_t status = kStatusAccessViolation;
    {
        std::lock_guard lock(clock_lock());
        uint8_t a = 0;
        if (clock_status(&a) && !(a & kUpdateInProgress)) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&t);
            for (int i = 0; i < 7; ++i) cmos_put(kClockRegs[i], bytes[i]);
            t.valid = 1;
            status = kStatusSuccess;
            trace("WriteRealTimeClock:: update bit ok\n");
        }
    }
    r.store(t);
    return status;
}

// Programs the clock alarm N seconds ahead. The machine is never switched
// off from here: a power-off is only recorded, and only when the alarm that
// would wake the machine again was set.
uint32_t handle_wake_alarm(Request& r) {
    r.returned = sizeof(WakeAlarmRequest);
    WakeAlarmRequest req = r.load<WakeAlarmRequest>();
    unsigned s = from_bcd(cmos_get(0)), m = from_bcd(cmos_get(2)), h = from_bcd(cmos_get(4));
    trace("Now Seconds = %d Minutes=%d Hours=%d OffSeconds=%d\n", s, m, h, static_cast<int>(req.seconds));

    uint32_t t = s + req.seconds;
    trace("EndSeconds %d\n", static_cast<int>(t));
    unsigned alarm_s = t % 60;
    uint32_t u = m + t / 60;
    unsigned alarm_m = u % 60;
    unsigned alarm_h = (h + u / 60) % 24;
    trace("Alarm Seconds = %d Minutes=%d Hours=%d OffSeconds=%d\n", alarm_s, alarm_m, alarm_h,
          static_cast<int>(req.seconds));
    uint8_t bs = to_bcd(alarm_s), bm = to_bcd(alarm_m), bh = to_bcd(alarm_h);
    trace("BCD Alarm Seconds = %d Minutes=%d Hours=%d OffSeconds=%d\n", bs, bm, bh, static_cast<int>(req.seconds));

    uint32_t enable = 0;
    if (plat::hw_port_read(kPmEnableHigh, 1, &enable))
        plat::hw_port_write(kPmEnableHigh, 1, (enable | kRtcWakeEnable) & 0xFF);

    uint8_t a = 0;
    bool alarm_set = false;
    if (clock_status(&a) && !(a & kUpdateInProgress)) {
        req.seconds = 1;
        trace("not in update cycle\n");
        cmos_put(1, bs);
        cmos_put(3, bm);
        cmos_put(5, bh);
        char line[64] = "rtc=>";
        size_t used = std::strlen(line);
        for (unsigned reg = 0; reg <= 5; ++reg)
            used += snprintf(line + used, sizeof line - used, "%x ", cmos_get(reg));
        trace("%s\n", line);
        uint8_t b = cmos_get(kRegB);
        trace("register B=%x\n", b);
        cmos_put(kRegB, b | kAlarmInterruptEnable);
        alarm_set = true;
    }
    if (alarm_set)
        trace("vslzvx: power-off for the wake alarm recorded, not carried out\n");
    else
        trace("vslzvx: no wake alarm set, no power-off\n");
    r.store(req);
    return kStatusSuccess;
}

}  // namespace vslzvx
