// A small machine for the driver's tests: every part the driver touches is
// plain state the test sets and inspects (memory, ports, PCI functions,
// CMOS, processors, descriptor table, ROM entry points), and mappings are
// counted so that a leak shows.
#pragma once
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/hardware.h"
#include "platform/memory.h"

namespace vsltest {

class FakeMachine : public plat::Machine {
public:
    static constexpr uint32_t kMemory = 2u << 20;  // 2 MiB
    static constexpr size_t kGdtEntries = 1024;

    FakeMachine() {
        mem_ = static_cast<uint8_t*>(plat::low_alloc(kMemory));
        std::memset(mem_, 0, kMemory);
        cmos.fill(0);
        gdt_.assign(kGdtEntries * 8, 0);
        // The kernel's own selectors stay taken; the pool starts above them.
        for (uint16_t sel = 0x100; sel < 0x400; sel += 8) free_selectors.push_back(sel);
    }
    ~FakeMachine() override { plat::low_free(mem_); }

    std::string name() const override { return "fake"; }

    // Ports: reads answer `ports[port]` (0 when unset), writes are logged.
    std::map<uint16_t, uint32_t> ports;
    std::vector<std::tuple<uint16_t, unsigned, uint32_t>> port_writes;
    bool port_read(uint16_t port, unsigned width, uint32_t* value) override {
        auto it = ports.find(port);
        *value = it == ports.end() ? 0 : it->second;
        if (width < 4) *value &= (1u << (8 * width)) - 1;
        return true;
    }
    bool port_write(uint16_t port, unsigned width, uint32_t value) override {
        port_writes.emplace_back(port, width, value);
        ports[port] = value;
        return true;
    }

    // Memory: the first kMemory bytes; mappings counted while live.
    uint8_t* mem() { return mem_; }
    void put(uint32_t phys, const void* data, size_t len) { std::memcpy(mem_ + phys, data, len); }
    int live_maps = 0;
    bool in_range(uint32_t phys, size_t len) const { return len <= kMemory && phys <= kMemory - len; }
    bool mem_read(uint32_t phys, void* buf, size_t len) override {
        if (!in_range(phys, len)) return false;
        std::memcpy(buf, mem_ + phys, len);
        return true;
    }
    bool mem_write(uint32_t phys, const void* buf, size_t len) override {
        if (!in_range(phys, len)) return false;
        std::memcpy(mem_ + phys, buf, len);
        return true;
    }
    void* mem_map(uint32_t phys, size_t len) override {
        if (!in_range(phys, len)) return nullptr;
        ++live_maps;
        return mem_ + phys;
    }
    void mem_unmap(void*, size_t) override { --live_maps; }
    bool mem_physical_of(const void* addr, uint32_t* phys) override {
        auto p = static_cast<const uint8_t*>(addr);
        if (p < mem_ || p >= mem_ + kMemory) return false;
        *phys = static_cast<uint32_t>(p - mem_);
        return true;
    }
    uint32_t next_block = 1u << 20;
    bool mem_allocate(size_t len, uint32_t* phys) override {
        if (!in_range(next_block, len)) return false;
        *phys = next_block;
        next_block += static_cast<uint32_t>((len + 15) & ~size_t{15});
        return true;
    }

    // PCI: functions that are present, each with its configuration space.
    std::map<std::tuple<unsigned, unsigned, unsigned>, std::array<uint8_t, 256>> pci;
    std::array<uint8_t, 256>& add_pci(unsigned bus, unsigned dev, unsigned fn, uint16_t vendor, uint16_t device,
                                      uint32_t class_code = 0) {
        auto& space = pci[{bus, dev, fn}];
        space.fill(0);
        std::memcpy(&space[0], &vendor, 2);
        std::memcpy(&space[2], &device, 2);
        // class code register: 08h revision, 09h prog-if, 0Ah sub-class, 0Bh base class
        space[9] = static_cast<uint8_t>(class_code);
        space[10] = static_cast<uint8_t>(class_code >> 8);
        space[11] = static_cast<uint8_t>(class_code >> 16);
        return space;
    }
    int pci_reads = 0;
    bool pci_read(unsigned bus, unsigned dev, unsigned fn, unsigned off, unsigned width, uint32_t* v) override {
        if (off + width > 256 || off % width) return false;
        ++pci_reads;
        auto it = pci.find({bus, dev, fn});
        *v = 0;
        if (it == pci.end()) *v = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        else std::memcpy(v, &it->second[off], width);
        return true;
    }
    bool pci_write(unsigned bus, unsigned dev, unsigned fn, unsigned off, unsigned width, uint32_t v) override {
        if (off + width > 256 || off % width) return false;
        auto it = pci.find({bus, dev, fn});
        if (it != pci.end()) std::memcpy(&it->second[off], &v, width);
        return true;
    }

    // CMOS: 128 bytes; register A's bit 7 is whatever the test puts there.
    std::array<uint8_t, 128> cmos;
    bool cmos_read(unsigned index, uint8_t* v) override {
        if (index >= cmos.size()) return false;
        *v = cmos[index];
        return true;
    }
    bool cmos_write(unsigned index, uint8_t v) override {
        if (index >= cmos.size()) return false;
        cmos[index] = v;
        return true;
    }

    unsigned processors = 1;
    unsigned processor_count() override { return processors; }

    // Descriptor table: selectors are handed out from the front of
    // free_selectors (tests reorder it); an allocation beyond it fails.
    std::vector<uint16_t> free_selectors;
    std::set<uint16_t> allocated;
    bool gdt_supported = true;
    uint32_t gdt_allocate(uint16_t* selector) override {
        if (!gdt_supported) return plat::kStatusNotSupported;
        if (free_selectors.empty()) return plat::kStatusNoMemory;
        *selector = free_selectors.front();
        free_selectors.erase(free_selectors.begin());
        allocated.insert(*selector);
        return plat::kStatusSuccess;
    }
    std::vector<uint16_t> released;
    uint32_t gdt_release(uint16_t selector) override {
        released.push_back(selector);
        if (!allocated.erase(selector)) return plat::kStatusUnsuccessful;
        free_selectors.push_back(selector);
        return plat::kStatusSuccess;
    }
    uint32_t gdt_get(uint16_t selector, uint8_t d[8]) override {
        if (selector / 8 >= kGdtEntries) return plat::kStatusUnsuccessful;
        std::memcpy(d, &gdt_[selector & ~7u], 8);
        return plat::kStatusSuccess;
    }
    uint32_t gdt_set(uint16_t selector, const uint8_t d[8]) override {
        if (selector / 8 >= kGdtEntries) return plat::kStatusUnsuccessful;
        std::memcpy(&gdt_[selector & ~7u], d, 8);
        return plat::kStatusSuccess;
    }
    std::array<uint8_t, 8> descriptor(uint16_t selector) {
        std::array<uint8_t, 8> d;
        gdt_get(selector, d.data());
        return d;
    }
    static uint32_t base_of(const std::array<uint8_t, 8>& d) {
        return uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16 | uint32_t(d[7]) << 24;
    }

    // ROM code: handlers bound to physical entry addresses.
    using Call = std::function<void(plat::BiosRegs&)>;
    std::map<uint32_t, Call> calls32, calls16;
    std::map<uint32_t, std::function<uint16_t(const uint8_t*, size_t)>> pnp;
    bool bios_call32(uint32_t entry, plat::BiosRegs& regs) override {
        auto it = calls32.find(entry);
        if (it == calls32.end()) return false;
        it->second(regs);
        return true;
    }
    bool bios_call16(uint32_t entry, plat::BiosRegs& regs) override {
        auto it = calls16.find(entry);
        if (it == calls16.end()) return false;
        it->second(regs);
        return true;
    }
    bool bios_call_pnp(uint32_t entry, const uint8_t* args, size_t len, uint16_t* ax) override {
        auto it = pnp.find(entry);
        if (it == pnp.end()) return false;
        *ax = it->second(args, len);
        return true;
    }

    // A process address from a descriptor's base, as ROM code reaches it.
    uint8_t* through(uint16_t selector, uint32_t offset) {
        return plat::from_low_addr<uint8_t>(base_of(descriptor(selector)) + offset);
    }

    // Firmware structures ------------------------------------------------

    // A BIOS32 directory header at a physical paragraph; `fix` makes its
    // checksum right.
    void put_bios32_header(uint32_t at, uint32_t entry, bool fix = true) {
        uint8_t h[16] = {'_', '3', '2', '_'};
        std::memcpy(h + 4, &entry, 4);
        h[8] = 0;  // revision
        h[9] = 1;  // one paragraph
        h[10] = 0;
        uint8_t sum = 0;
        for (uint8_t b : h) sum = static_cast<uint8_t>(sum + b);
        h[10] = static_cast<uint8_t>(fix ? -sum : 1 - sum);
        put(at, h, sizeof h);
    }

    // A Plug and Play installation header.
    void put_pnp_header(uint32_t at, uint16_t prot_offset, uint32_t code_base, uint32_t data_base, bool fix = true) {
        uint8_t h[33] = {'$', 'P', 'n', 'P', 0x10, 33};
        std::memcpy(h + 17, &prot_offset, 2);
        std::memcpy(h + 19, &code_base, 4);
        std::memcpy(h + 29, &data_base, 4);
        uint8_t sum = 0;
        for (uint8_t b : h) sum = static_cast<uint8_t>(sum + b);
        h[8] = static_cast<uint8_t>(fix ? -sum : 1 - sum);
        put(at, h, sizeof h);
    }

private:
    uint8_t* mem_ = nullptr;
    std::vector<uint8_t> gdt_;
};

}  // namespace vsltest
