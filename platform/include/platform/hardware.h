// The hardware of the active machine (machine.h), as the hardware access
// driver sees it: I/O ports, physical memory, PCI configuration space, CMOS,
// the processor count, the processor's descriptor table and the system ROM's
// services; and the host machine, this computer.
//
// Every call fails quietly: false (or null, or 0) and one debugger-output
// line; nothing throws. On the host:
//   - PCI configuration space comes from /sys/bus/pci/devices/*/config,
//     read-only (writes refused); functions absent there read as all ones,
//     as on a real bus.
//   - CMOS holds the clock registers only (0-9, 0Ah-0Dh, 32h), read from the
//     system clock; writes are refused. No port is touched.
//   - Port reads use ioperm where the kernel grants it; port writes and
//     physical memory writes are refused unless $VSLDIAG_ALLOW_HW_WRITES=1.
//   - Physical memory is the first MiB only (the BIOS areas; never device
//     memory above it), read once from /dev/mem where the kernel allows it,
//     else zeros. Over it lie the SMBIOS tables of
//     /sys/firmware/dmi/tables/ when the kernel exports them: a "_SM_"
//     entry point (a 64-bit "_SM3_" one presented in the 32-bit form) in
//     place of the firmware's own, or in a free paragraph of F0000h-FFFFFh,
//     and the structure table at the address that entry point names, kept
//     below 1 MiB (at A0000h when the firmware's table lies higher). So a
//     caller that scans the first MiB for "_SM_" and reads the table there
//     works unchanged on both machines.
//   - The BIOS services and the descriptor table are absent.
//   - SCSI units are those sysfs lists, reached through their sg nodes
//     (storage.h).
//   - The keyboard controller's ports 60h and 64h are not touched while the
//     kernel's i8042 driver holds the controller (its replies are the
//     driver's); unbound, they are reached as any other port.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine.h"

namespace plat {

// The host machine, as "host" builds it; tests point it at a folder laid out
// as /sys, at files that stand for /dev/mem and /dev/port, at a folder for
// /dev (the sg nodes, the console) and one for /etc (logind's settings).
//
// What reaches the hardware: port reads (as root); physical memory reads
// through /dev/mem; CMOS through ports 70h-73h in /dev/port, the clock
// synthesised from local time where it cannot be opened; PCI configuration
// space through sysfs, also when a caller uses configuration mechanism 1
// (CF8h/CFCh), which never reaches the real ports so the kernel's own
// accesses cannot be disturbed. Port, memory, CMOS and PCI writes need the
// user's setting (host_writes_allowed); selecting a CMOS index does not.
struct HostPaths {
    std::string sysfs = "/sys";
    std::string dev_mem = "/dev/mem";
    std::string dev_port = "/dev/port";
    std::string dev = "/dev";
    std::string etc = "/etc";
};
std::unique_ptr<Machine> make_host_machine(const HostPaths& paths = {});
// Makes a host machine read the first MiB and the kernel's SMBIOS tables
// again at their next use, as if it had just been made (for callers that
// lay its files anew: tests and the fuzz targets); any other machine is left
// as it is.
void host_reread_firmware(Machine& machine);
// True when the user's settings let port and memory writes reach the host's
// hardware ($VSLDIAG_ALLOW_HW_WRITES=1).
bool host_writes_allowed();

// Shorthands for the active machine.
inline bool hw_port_read(uint16_t port, unsigned width, uint32_t* v) { return machine().port_read(port, width, v); }
inline bool hw_port_write(uint16_t port, unsigned width, uint32_t v) { return machine().port_write(port, width, v); }
inline bool hw_mem_read(uint32_t phys, void* buf, size_t len) { return machine().mem_read(phys, buf, len); }
inline bool hw_mem_write(uint32_t phys, const void* buf, size_t len) { return machine().mem_write(phys, buf, len); }
inline void* hw_mem_map(uint32_t phys, size_t len) { return machine().mem_map(phys, len); }
inline void hw_mem_unmap(void* addr, size_t len) { machine().mem_unmap(addr, len); }
inline bool hw_pci_read(unsigned bus, unsigned dev, unsigned fn, unsigned off, unsigned width, uint32_t* v) {
    return machine().pci_read(bus, dev, fn, off, width, v);
}
inline bool hw_pci_write(unsigned bus, unsigned dev, unsigned fn, unsigned off, unsigned width, uint32_t v) {
    return machine().pci_write(bus, dev, fn, off, width, v);
}
// How Windows 9x names a PCI function in its registry: the instance below
// Enum ("PCI\VEN_1D5A&DEV_0200&SUBSYS_20011D5A&REV_00\BUS_00&DEV_02&FUNC_00";
// subsystem: its device id in the high word) and the configuration manager's
// one node of the function below "Config Manager\Enum" of HKEY_DYN_DATA, whose
// HardWareKey names that instance. Everything that writes keys for a
// function uses these, so the function keeps one node.
struct PciNames9x {
    std::string instance, node;
};
PciNames9x pci_names_9x(uint16_t vendor, uint16_t device, uint32_t subsystem, uint8_t revision, unsigned bus,
                        unsigned dev, unsigned fn);

inline bool hw_cmos_read(unsigned index, uint8_t* v) { return machine().cmos_read(index, v); }
inline bool hw_cmos_write(unsigned index, uint8_t v) { return machine().cmos_write(index, v); }
inline unsigned hw_processor_count() { return machine().processor_count(); }
inline uint32_t hw_active_processor_mask() { return machine().active_processor_mask(); }
// A real-mode interrupt: runs the handler the machine's interrupt vector
// table names. False when the table cannot be read or no code answers there.
inline bool hw_call_interrupt(uint8_t interrupt, BiosRegs& regs) {
    uint16_t vector[2] = {0, 0};  // offset, segment
    if (!hw_mem_read(uint32_t(interrupt) * 4, vector, sizeof vector)) return false;
    return machine().bios_call16(uint32_t(vector[1]) * 16 + vector[0], regs);
}

}  // namespace plat
