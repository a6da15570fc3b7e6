// Fixtures of the hardware-layer tests: a machine whose parts are plain
// state, and a test base that binds the library to the driver the way the
// front end does (service manager, device namespace) on a machine of the
// test's choice.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../hw/hw_reset_hooks.h"
#include "../reset_hooks.h"
#include "driver_grant.h"
#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "platform/system.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace hwtest {

// Memory, ports, PCI functions, CMOS and ROM code the test sets up. Memory
// lives in the low arena, so mappings are plain pointers into it.
class FakeMachine : public plat::Machine {
public:
    // One mebibyte, so that the ROM area at F0000h, where add_bios32 and add_pnp_header place
    // their headers, lies inside the memory.
    static constexpr uint32_t kMemory = 1u << 20;

    FakeMachine() {
        mem_ = static_cast<uint8_t*>(plat::low_alloc(kMemory));
        std::memset(mem_, 0, kMemory);
        cmos.fill(0);
        // Selectors step by 8 because their low three bits do not number a descriptor; 100h to
        // 3F8h gives 96 of them.
        for (uint16_t sel = 0x100; sel < 0x400; sel += 8) free_selectors.push_back(sel);
    }
    ~FakeMachine() override { plat::low_free(mem_); }
    std::string name() const override { return "fake"; }

    std::map<uint16_t, uint32_t> ports;
    std::vector<std::tuple<uint16_t, unsigned, uint32_t>> port_writes;
    // A port the test never set reads as 0. The value is cut to the width: 12345678h read with
    // width 2 gives 5678h. Width 4 skips the mask, since shifting a 32-bit value by 32 is
    // undefined.
    bool port_read(uint16_t port, unsigned width, uint32_t* value) override {
        auto it = ports.find(port);
        *value = it == ports.end() ? 0 : it->second;
        if (width < 4) *value &= (1u << (8 * width)) - 1;
        return width == 1 || width == 2 || width == 4;
    }
    // Stored under the exact port number and not cut to the width, so a read of the neighbouring
    // port does not see it. port_writes keeps the order of the writes, ports the last value.
    bool port_write(uint16_t port, unsigned width, uint32_t value) override {
        port_writes.emplace_back(port, width, value);
        ports[port] = value;
        return true;
    }

    uint8_t* mem() { return mem_; }
    void put(uint32_t phys, const void* data, size_t len) {
        // An empty vector may hand in a null pointer, which memcpy must not get even for a length
        // of 0.
        if (len) std::memcpy(mem_ + phys, data, len);
    }
    void put16(uint32_t phys, uint16_t v) { put(phys, &v, 2); }
    void put32(uint32_t phys, uint32_t v) { put(phys, &v, 4); }
    // The length is tested first so that the subtraction cannot wrap. With phys at FFFFFh a length
    // of 1 passes and 2 fails.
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
    // Back at 0 once each mapping has been released. maps_made keeps growing, so a test can tell
    // "mapped and released" from "never mapped".
    int live_maps = 0;
    int maps_made = 0;
    bool refuse_maps = false;  // a driver that maps nothing: callers peek
    // Hands out the memory itself, so a write through the mapping shows in mem_read at once. A
    // refused request changes neither counter.
    void* mem_map(uint32_t phys, size_t len) override {
        if (refuse_maps || !in_range(phys, len)) return nullptr;
        ++live_maps;
        ++maps_made;
        return mem_ + phys;
    }
    void mem_unmap(void*, size_t) override { --live_maps; }
    bool mem_physical_of(const void* addr, uint32_t* phys) override {
        auto p = static_cast<const uint8_t*>(addr);
        if (p < mem_ || p >= mem_ + kMemory) return false;
        *phys = static_cast<uint32_t>(p - mem_);
        return true;
    }
    bool mem_allocate(size_t, uint32_t*) override { return false; }

    std::map<std::tuple<unsigned, unsigned, unsigned>, std::array<uint8_t, 256>> pci;
    // The reference stays valid when more functions are added, because a std::map does not move
    // its elements, so a test can fill further registers through it. Adding the same address again
    // clears the old contents. A class code of 020000h puts 02h, the base class, at 0Bh.
    std::array<uint8_t, 256>& add_pci(unsigned bus, unsigned dev, unsigned fn, uint16_t vendor, uint16_t device,
                                      uint32_t class_code = 0, uint16_t sub_vendor = 0, uint16_t sub_id = 0) {
        auto& space = pci[{bus, dev, fn}];
        space.fill(0);
        std::memcpy(&space[0x00], &vendor, 2);
        std::memcpy(&space[0x02], &device, 2);
        space[0x09] = static_cast<uint8_t>(class_code);
        space[0x0A] = static_cast<uint8_t>(class_code >> 8);
        space[0x0B] = static_cast<uint8_t>(class_code >> 16);
        std::memcpy(&space[0x2C], &sub_vendor, 2);
        std::memcpy(&space[0x2E], &sub_id, 2);
        return space;
    }
    bool pci_read(unsigned bus, unsigned dev, unsigned fn, unsigned off, unsigned width, uint32_t* v) override {
        // Refuses an access that leaves the 256 bytes or is not aligned, such as offset 254 or
        // offset 2 with width 4. The width must not be 0, because of the division.
        if (off + width > 256 || off % width) return false;
        auto it = pci.find({bus, dev, fn});
        *v = 0;
        // An absent function reads as all ones, as on a real bus: FFFFh for width 2. The call
        // still succeeds.
        if (it == pci.end()) *v = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        else std::memcpy(v, &it->second[off], width);
        return true;
    }
    bool pci_write(unsigned bus, unsigned dev, unsigned fn, unsigned off, unsigned width, uint32_t v) override {
        if (off + width > 256 || off % width) return false;
        auto it = pci.find({bus, dev, fn});
        // A write to an absent function is dropped, yet reported as done.
        if (it != pci.end()) std::memcpy(&it->second[off], &v, width);
        return true;
    }

    std::array<uint8_t, 256> cmos;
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

    std::vector<uint16_t> free_selectors;
    std::map<uint16_t, std::array<uint8_t, 8>> gdt;
    uint32_t gdt_allocate(uint16_t* selector) override {
        if (free_selectors.empty()) return plat::kStatusNoMemory;
        *selector = free_selectors.front();
        // Taken from the front and returned to the back, so a released selector comes round again
        // after those already waiting.
        free_selectors.erase(free_selectors.begin());
        gdt[*selector] = {};
        return plat::kStatusSuccess;
    }
    uint32_t gdt_release(uint16_t selector) override {
        // An entry in gdt marks the selector as allocated, so a second release fails and cannot
        // put it on the free list twice.
        if (!gdt.erase(selector)) return plat::kStatusUnsuccessful;
        free_selectors.push_back(selector);
        return plat::kStatusSuccess;
    }
    uint32_t gdt_get(uint16_t selector, uint8_t d[8]) override {
        // The low three bits are masked off, so a selector carrying a privilege level finds the
        // same descriptor. One not seen before gets a zeroed descriptor.
        std::memcpy(d, gdt[selector & ~7u].data(), 8);
        return plat::kStatusSuccess;
    }
    uint32_t gdt_set(uint16_t selector, const uint8_t d[8]) override {
        std::memcpy(gdt[selector & ~7u].data(), d, 8);
        return plat::kStatusSuccess;
    }
    // The process address a selector's descriptor base names.
    uint8_t* through(uint16_t selector) {
        const auto& d = gdt[selector & ~7u];
        // A descriptor holds its base in two pieces, bytes 2 to 4 and byte 7: base 12345678h is
        // stored as 78h, 56h, 34h and, apart from them, 12h.
        uint32_t base = uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16 | uint32_t(d[7]) << 24;
        return plat::from_low_addr<uint8_t>(base);
    }

    using Call = std::function<void(plat::BiosRegs&)>;
    std::map<uint32_t, Call> calls32, calls16;
    int calls16_made = 0;
    bool bios_call32(uint32_t entry, plat::BiosRegs& regs) override {
        // An entry with no code bound fails and leaves the registers as they were.
        auto it = calls32.find(entry);
        if (it == calls32.end()) return false;
        it->second(regs);
        return true;
    }
    bool bios_call16(uint32_t entry, plat::BiosRegs& regs) override {
        auto it = calls16.find(entry);
        if (it == calls16.end()) return false;
        ++calls16_made;
        it->second(regs);
        return true;
    }
    bool bios_call_pnp(uint32_t, const uint8_t*, size_t, uint16_t*) override { return false; }

    // A BIOS32 directory at F0000h + `at` whose entry knows the services
    // given; each service's code is bound at its base.
    void add_bios32(uint32_t at, uint32_t directory_entry, std::map<std::string, uint32_t> services) {
        uint8_t header[16] = {'_', '3', '2', '_'};
        std::memcpy(header + 4, &directory_entry, 4);
        // The length counts 16-byte units, so this header is 1 long.
        header[9] = 1;
        uint8_t sum = 0;
        for (uint8_t b : header) sum = static_cast<uint8_t>(sum + b);
        // Makes the 16 bytes add up to 0 modulo 256; byte 10 was still 0 while they were summed. A
        // sum of 35h gives CBh.
        header[10] = static_cast<uint8_t>(-sum);
        put(0xF0000 + at, header, sizeof header);
        // Binds the directory's code alone; a test that calls a service puts that service's code
        // into calls32 itself. EAX brings the four-character service name. AL comes back as 0 with
        // base, length and entry offset in EBX, ECX and EDX, or as 80h for an unknown service. The
        // list is captured by value because it must outlive this call.
        calls32[directory_entry] = [services](plat::BiosRegs& r) {
            for (const auto& [id, base] : services) {
                uint32_t sig = 0;
                std::memcpy(&sig, id.data(), 4);
                if (sig != r.eax) continue;
                r.eax &= ~0xFFu;
                r.ebx = base;
                r.ecx = 0x100;
                r.edx = 0;
                return;
            }
            r.eax = (r.eax & ~0xFFu) | 0x80;
        };
    }
    // A Plug and Play installation header at F0000h + `at`, which the
    // driver's 16-bit calls need.
    void add_pnp_header(uint32_t at) {
        uint8_t h[0x21] = {'$', 'P', 'n', 'P', 0x10, 0x21};
        const uint32_t code_base = 0xF0000;
        // The protected-mode code base (13h) and data base (1Dh) both name the ROM area.
        std::memcpy(h + 19, &code_base, 4);
        std::memcpy(h + 29, &code_base, 4);
        uint8_t sum = 0;
        for (uint8_t b : h) sum = static_cast<uint8_t>(sum + b);
        h[8] = static_cast<uint8_t>(-sum);
        put(0xF0000 + at, h, sizeof h);
    }
    // Interrupt n's vector points at F000:offset, where `code` runs.
    void add_interrupt(uint8_t n, uint16_t offset, Call code) {
        // A real-mode vector is four bytes, offset first: for interrupt 13h the offset goes to 4Ch
        // and the segment to 4Eh. The code is bound under the linear address, so F000:1000 becomes
        // F1000h.
        put16(uint32_t(n) * 4, offset);
        put16(uint32_t(n) * 4 + 2, 0xF000);
        calls16[0xF0000 + offset] = std::move(code);
    }

private:
    // Owned here from constructor to destructor. It comes from the low arena so that a 32-bit
    // descriptor base can name it, which through() depends on.
    uint8_t* mem_;
};

// An SMBIOS 2.x entry point at physical `at` naming a table.
inline void put_smbios_entry(FakeMachine& m, uint32_t at, uint16_t version, uint16_t length, uint32_t address,
                             uint16_t count) {
    // The checksums and the second anchor stay zero, so this suits readers that go by the first
    // anchor and the table fields. Version 0402h is stored as 02h, 04h and means 2.4.
    uint8_t ep[0x1F] = {'_', 'S', 'M', '_'};
    std::memcpy(ep + 6, &version, 2);
    std::memcpy(ep + 0x16, &length, 2);
    std::memcpy(ep + 0x18, &address, 4);
    std::memcpy(ep + 0x1C, &count, 2);
    m.put(at, ep, sizeof ep);
}

// The bytes of one structure: header, formatted bytes, strings, double zero.
inline std::vector<uint8_t> smbios_structure(uint8_t type, std::vector<uint8_t> formatted,
                                             std::vector<std::string> strings = {}) {
    std::vector<uint8_t> s(4 + formatted.size());
    s[0] = type;
    // The length covers header and formatted bytes but not the strings. Two formatted bytes and
    // the string "AB" give length 6 in a structure of 10 bytes. The handle in bytes 2 and 3 stays
    // 0.
    s[1] = static_cast<uint8_t>(4 + formatted.size());
    std::copy(formatted.begin(), formatted.end(), s.begin() + 4);
    for (const auto& text : strings) {
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0);
    }
    // Without strings there is no terminator to form the first of the two closing zeros, so it is
    // added here.
    if (strings.empty()) s.push_back(0);
    s.push_back(0);
    return s;
}

// Runs each test with the library bound as the front end binds it.
class HwTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        zvx::reset_user_levels_for_test();
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::services_reset();
        plat::devices_reset();
        // This hook and the next hold a pointer to the fixture, so TearDown has to remove them
        // before the fixture is gone.
        plat::set_debug_capture([this](const std::string& line) { debug_.push_back(line); });
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption,
                                          uint32_t flags) {
            boxes_.push_back({text, caption, flags});
            return plat::kIdOk;
        });
    }
    void TearDown() override {
        // The library lets go first, while the service, the device namespace and the machine are
        // still in place; the lines below take those away.
        UninitializeZvxUtilityDLL();
        zvx::hw::set_9x_components_for_test(nullptr, nullptr);
        plat::service_stop("Vslzvx");
        plat::services_reset();
        plat::devices_reset();
        plat::install_machine(nullptr);
        plat::set_device_admin_check(nullptr);
        plat::set_message_box_hook(nullptr);
        plat::set_debug_capture(nullptr);
        plat::reset_os_profile();
        zvx::reset_user_levels_for_test();
    }

    // For a user who is not an administrator, the machine is as an
    // administrator left it: the driver's service installed, and the device
    // open to this user.
    void grant_driver() { vsltest::GrantHardwareDriver(); }

    FakeMachine& use_fake() {
        auto m = std::make_unique<FakeMachine>();
        // Ownership moves to the platform, so the reference is good while this machine stays
        // installed.
        FakeMachine* raw = m.get();
        plat::install_machine(std::move(m));
        return *raw;
    }
    // The simulated reference machine; false when it cannot be built.
    bool use_reference() {
        std::string error;
        auto m = plat::make_machine("sim:reference", &error);
        if (!m) {
            // Marks the test as failed without ending it, so the caller must check the result and
            // return.
            ADD_FAILURE() << "sim:reference: " << error;
            return false;
        }
        plat::install_machine(std::move(m));
        return true;
    }

    bool debug_has(const std::string& text) const {
        for (const auto& line : debug_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts lines, not matches: a line holding the text twice counts once.
    int debug_count(const std::string& text) const {
        int n = 0;
        for (const auto& line : debug_)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    struct Box {
        std::string text, caption;
        uint32_t flags;
    };
    std::vector<std::string> debug_;
    std::vector<Box> boxes_;
};

}  // namespace hwtest
