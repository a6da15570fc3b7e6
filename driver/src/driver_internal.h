// Shared inside the driver: the request as the handlers see it, tracing and
// the handlers of each group of control codes.
#pragma once
#include <cstdint>
#include <cstring>

#include "vslzvx_ioctl.h"

namespace vslzvx {

// One device-control request. The handlers read their record from the start
// of the system buffer and write the answer over it; the dispatch checks
// the lengths before a handler runs, so a handler's record always fits.
struct Request {
    uint32_t code = 0;
    uint8_t* buffer = nullptr;  // max(in_length, out_length) bytes
    uint32_t in_length = 0;
    uint32_t out_length = 0;
    uint32_t returned = 0;  // bytes the handler reports
    unsigned width = 0;     // access width implied by the code, where it has one

    uint32_t size() const { return in_length > out_length ? in_length : out_length; }

    template <class T> T load() const {
        T value{};
        std::memcpy(&value, buffer, sizeof(T));
        return value;
    }
    template <class T> void store(const T& value) { std::memcpy(buffer, &value, sizeof(T)); }
};

// Debugger output, printf style.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// BCD bytes of the clock.
inline unsigned from_bcd(uint8_t v) { return (v >> 4) * 10u + (v & 0x0Fu); }
inline uint8_t to_bcd(unsigned v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

// Ports, memory, PCI, CMOS, clock and alarm.
uint32_t handle_version(Request& r);
uint32_t handle_port_read(Request& r);
uint32_t handle_port_write(Request& r);
uint32_t handle_real_mode_peek(Request& r);
uint32_t handle_real_mode_poke(Request& r);
uint32_t handle_phys_peek(Request& r);
uint32_t handle_phys_poke(Request& r);
uint32_t handle_map_physical(Request& r);
uint32_t handle_allocate_physical(Request& r);
uint32_t handle_pci_present(Request& r);
uint32_t handle_pci_unit_search(Request& r);
uint32_t handle_pci_class_search(Request& r);
uint32_t handle_pci_read(Request& r);
uint32_t handle_pci_write(Request& r);
uint32_t handle_flat_cmos_read(Request& r);
uint32_t handle_flat_cmos_write(Request& r);
uint32_t handle_read_rtc(Request& r);
uint32_t handle_write_rtc(Request& r);
uint32_t handle_wake_alarm(Request& r);

// BIOS32 services ($PCI, $CRU, $CLM).
void Bios32Init();
void Bios32Cleanup();
uint32_t Bios32CLM(Request& r);
uint32_t Bios32CRU(Request& r);
uint32_t Bios32PCI(Request& r);

// Plug and Play BIOS, descriptor-table selectors and 16-bit calls.
void AllocateReturnSelector();
uint32_t BiosInit();
void FreeBiosSelectors();
void ReleaseReturnSelector();
uint32_t handle_pnp_call(Request& r);
uint32_t handle_16bit_interrupt(Request& r);
uint32_t handle_alloc_selector(Request& r);
uint32_t handle_free_selector(Request& r);

}  // namespace vslzvx
