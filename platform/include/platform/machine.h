// The machine interface and the choice of the active machine: the one seam
// between the callers (the driver, the facilities, the modules) and the
// machines that serve them. Callers ask the machine what it offers; only
// this seam and the machines themselves know which one runs.
//
// The machine is chosen once, at first use, from $VSLDIAG_MACHINE:
//   "host" (the default)   this computer, through what Linux allows
//                          (hardware.h);
//   "<prefix><rest>"       a machine that a registered loader builds; the
//                          simulated PC registers "sim:<description file>"
//                          (sim/README.md).
// A setting that no loader takes, or a machine its loader cannot build,
// leaves no machine: every call fails quietly and machine_error() tells why.
// Tests install a machine of their own with install_machine().
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/x87.h"

namespace plat {

class StorageBackend;
class DiskBackend;
class DisplayBackend;
class InputBackend;
class SoundBackend;
class ParallelBackend;
class CommBackend;
class NetworkBackend;
class PowerBackend;
class PrintBackend;

// The register block of a call into system-ROM code. The caller fills it;
// the call leaves what the ROM code returned. ds and es are selectors for
// 16-bit calls (the ROM code reaches memory through them); eflags bit 0 is
// the carry flag.
struct BiosRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    uint16_t ds = 0, es = 0;
    uint32_t eflags = 0;
};

// NT status codes of the descriptor-table calls (the driver passes them on).
enum : uint32_t {
    kStatusSuccess = 0x00000000,
    kStatusUnsuccessful = 0xC0000001,
    kStatusNoMemory = 0xC0000017,
    kStatusNotSupported = 0xC00000BB,
    kStatusSelectorNotAvailable = 0xC0000112,  // no free descriptor-table entry
};

// The processor's control registers the processor driver reaches.
enum : unsigned { kCr0 = 0, kCr4 = 4 };

// Where a machine's lists of devices come from.
enum class DeviceSource {
    none,     // nowhere: the machine lists no devices
    kernel,   // this computer's kernel files (/sys, /proc, its SPD EEPROM drivers)
    machine,  // the machine itself, through this interface (configuration space, input devices)
};

// How a read of what the machine shows of a PCI function went.
enum class WindowAccess {
    done,
    failed,    // the range is not there
    withheld,  // the machine does not let this process see it (the reason is told)
};

// The register window of a PCI function, read-only: the memory one of its
// base registers decodes, as far as the machine lets this process reach it,
// and the memory the function reaches as a bus master (the buffers its
// registers point to).
class RegisterWindow {
public:
    virtual ~RegisterWindow() = default;
    // The 32-bit register at a 4-aligned offset; false beyond the window.
    virtual bool read32(uint32_t offset, uint32_t* value) = 0;
    virtual WindowAccess read_bus_memory(uint32_t phys, void* buf, size_t len, std::string* why) = 0;
};

// One machine. Ports are 16-bit; widths are 1, 2 or 4 bytes (others fail).
// Physical addresses are 32-bit: the machines the system serves address
// memory that way, and every record that carries one has a 32-bit field.
class Machine {
public:
    virtual ~Machine() = default;
    // The setting that built it ("host", "sim:<file>"), for display and
    // report texts only: what a caller does on it follows the questions at
    // the end of the class, never this text.
    virtual std::string name() const = 0;

    virtual bool port_read(uint16_t port, unsigned width, uint32_t* value) = 0;
    virtual bool port_write(uint16_t port, unsigned width, uint32_t value) = 0;

    // Reads or writes len bytes at a physical address; false (and nothing
    // moved) when any byte of the range is not there.
    virtual bool mem_read(uint32_t phys, void* buf, size_t len) = 0;
    virtual bool mem_write(uint32_t phys, const void* buf, size_t len) = 0;
    // A process address for the physical range [phys, phys + len), below
    // 4 GiB so that it fits a 32-bit field; null when the range is not all
    // there. Sim: a view into the machine's memory (writes through it are
    // writes to the machine). Host: a private copy, so writes through it go
    // nowhere. Every map is released with mem_unmap (same address).
    virtual void* mem_map(uint32_t phys, size_t len) = 0;
    virtual void mem_unmap(void* addr, size_t len) = 0;
    // The physical address behind a process address from mem_map (false
    // for any other address).
    virtual bool mem_physical_of(const void* addr, uint32_t* phys) = 0;
    // A block of len bytes of the machine's memory, for callers that need a
    // physical address of their own (sim: taken from memory above 1 MiB and
    // never given back; host: absent).
    virtual bool mem_allocate(size_t len, uint32_t* phys) = 0;
    // The machine's own RAM, for a memory test that takes it (sim): its size
    // in bytes, and the range [*start, *end) that neither the firmware's
    // areas nor mem_allocate use. The host answers 0 and false: there a test
    // takes its memory from the system, as a process does.
    virtual uint64_t ram_size() { return 0; }
    virtual bool ram_for_tests(uint32_t* start, uint32_t* end) {
        (void)start, (void)end;
        return false;
    }
    // True when a cell of [phys, phys + len) has an injected fault (sim),
    // which only mem_read and mem_write show: plain access through mem_map
    // sees the cells as they are stored.
    virtual bool mem_faulty(uint32_t phys, size_t len) {
        (void)phys, (void)len;
        return false;
    }

    // PCI configuration space: bus 0-255, device 0-31, function 0-7,
    // offset 0-255, width 1, 2 or 4 (within one aligned double word). A
    // function that is not there reads as all ones and ignores writes; both
    // count as done (true), as a bus transfer does.
    virtual bool pci_read(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width,
                          uint32_t* value) = 0;
    virtual bool pci_write(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width,
                           uint32_t value) = 0;

    // The IEEE 1394 controllers the machine's system has bound, each as the
    // location of its PCI function (bus << 8 | device << 3 | function), in
    // PCI order: the host's are the local nodes of /sys/bus/firewire (none
    // without that bus). False for a machine that keeps no such list, whose
    // PCI functions of the OHCI class are all there is.
    virtual bool firewire_controllers(std::vector<uint16_t>* locations) {
        (void)locations;
        return false;
    }

    // The window of base register `bar` (0-5) of the PCI function at
    // location (bus << 8 | device << 3 | function). Null, with the reason in
    // *why, when the machine withholds it (no such window, a user who may not
    // open it): the function itself is not at fault then. The default is a
    // machine of the accesses above: the window at the address the base
    // register holds, through mem_read.
    virtual std::unique_ptr<RegisterWindow> pci_register_window(uint16_t location, unsigned bar, std::string* why);

    // CMOS/RTC bytes by index, as the system's bus-data service reaches
    // them: index 0-127 the first bank (the clock at 0-0Dh), 128-255 the
    // second bank where the machine has one.
    virtual bool cmos_read(unsigned index, uint8_t* value) = 0;
    virtual bool cmos_write(unsigned index, uint8_t value) = 0;

    virtual unsigned processor_count() = 0;

    // The processor's global descriptor table, as the kernel lends its
    // entries: allocate and release selectors, read and write the 8-byte
    // descriptor of a selector (any selector, so that the entries of
    // selectors 40h and 48h can be saved and replaced). Each returns an NT
    // status. Host: kStatusNotSupported.
    virtual uint32_t gdt_allocate(uint16_t* selector) = 0;
    virtual uint32_t gdt_release(uint16_t selector) = 0;
    virtual uint32_t gdt_get(uint16_t selector, uint8_t descriptor[8]) = 0;
    virtual uint32_t gdt_set(uint16_t selector, const uint8_t descriptor[8]) = 0;

    // Calls into system-ROM code at a physical address (the address the
    // caller found in the machine's memory: a BIOS32 directory or service
    // entry, F0000h + an interrupt vector's offset, the Plug and Play BIOS
    // protected-mode code base + entry offset). False when no code answers
    // there (sim: no handler bound to that address; host: always).
    //
    // A 32-bit far call (BIOS32 directory and services).
    virtual bool bios_call32(uint32_t entry, BiosRegs& regs) = 0;
    // A 16-bit call entered with an interrupt frame, as an interrupt
    // handler expects; regs.ds and regs.es are selectors of the descriptor
    // table.
    virtual bool bios_call16(uint32_t entry, BiosRegs& regs) = 0;
    // A 16-bit far call with an argument list on the stack (the Plug and
    // Play BIOS convention: function number first, far pointers as
    // offset:selector pairs, the BIOS data selector last). *ax gets the
    // result. The function writes its answers through the far pointers.
    virtual bool bios_call_pnp(uint32_t entry, const uint8_t* args, size_t len, uint16_t* ax) = 0;

    // --- the processors, as the processor driver reaches them ---------------
    // Processors are numbered from 0. The register calls answer an NT status:
    // kStatusSuccess; kStatusNotSupported when the machine offers no such
    // access (the host: model-specific registers without a readable
    // /dev/cpu/N/msr, writes to them unless $VSLDIAG_ALLOW_HW_WRITES=1,
    // control registers and cache control never); kStatusUnsuccessful when
    // the access faulted (a register the processor does not have). The
    // defaults below are a machine without any of them.
    //
    // Bit n set: processor n runs threads (GetSystemInfo's active mask).
    virtual uint32_t active_processor_mask();
    // Binds the calling thread to the processors of the mask and checks that
    // it runs on one of them; false when it cannot (no such processor).
    virtual bool set_thread_affinity(uint32_t mask);
    // The processor the calling thread runs on.
    virtual unsigned current_processor();
    virtual uint32_t msr_read(unsigned processor, uint32_t index, uint64_t* value);
    virtual uint32_t msr_write(unsigned processor, uint32_t index, uint64_t value);
    // reg: kCr0 or kCr4.
    virtual uint32_t control_read(unsigned processor, unsigned reg, uint32_t* value);
    virtual uint32_t control_write(unsigned processor, unsigned reg, uint32_t value);
    // Writes back and invalidates the processor's caches.
    virtual uint32_t cache_flush(unsigned processor);
    // The processor's cycle count and a time base in 100 ns units, read
    // together.
    virtual uint32_t speed_counters(unsigned processor, uint64_t* cycles, uint64_t* time100ns);
    // One operation of the processor's numeric unit (x87_arith's rules).
    virtual double fpu(FpuOp op, double x, double y) { return x87_arith(op, x, y); }
    // The storage port's back end (storage.h); null for a machine without
    // SCSI units. The machine keeps it for its own life.
    virtual StorageBackend* storage() { return nullptr; }
    // The disk port's back end (disk_port.h); null for a machine without
    // it. The machine keeps it.
    virtual DiskBackend* disks() { return nullptr; }
    // The display (display.h); null for a machine without one. The machine
    // keeps it for its own life.
    virtual DisplayBackend* display() { return nullptr; }
    // The input devices and USB tree (input.h); null for a machine without
    // them. The machine keeps it for its own life.
    virtual InputBackend* input() { return nullptr; }
    // The sound devices (sound.h); null for a machine without them. The
    // machine keeps it for its own life.
    virtual SoundBackend* sound() { return nullptr; }
    // The parallel ports (parallel.h); null for a machine without them. The
    // machine keeps it for its own life.
    virtual ParallelBackend* parallel() { return nullptr; }
    // The serial ports (comm.h); null for a machine without them. The
    // machine keeps it for its own life.
    virtual CommBackend* comm() { return nullptr; }
    // The network layer (network.h); null for a machine without one. The
    // machine keeps it for its own life.
    virtual NetworkBackend* network() { return nullptr; }
    // The power supplies (power.h); null for a machine without them. The
    // machine keeps it for its own life.
    virtual PowerBackend* power() { return nullptr; }
    // The printer queues (printing.h); null for a machine without a spooler.
    virtual PrintBackend* printing() { return nullptr; }

    // --- what the machine offers, asked in place of its name ---------------
    // The defaults are a machine of nothing but the accesses above (a test's
    // fake): it lists no devices and nothing of this computer reaches it.
    //
    // Where the lists of its devices come from: the device keys of the
    // registry, and the memory modules' SPD EEPROMs where the ROM's service
    // does not reach them.
    virtual DeviceSource device_source() const { return DeviceSource::none; }
    // True when its ports, PCI registers and memory are models that the
    // memory model's family tables may write (cache switching, the chipset's
    // error masks). On a real machine they belong to devices those tables
    // do not know, so nothing is written there, whatever the user allows.
    virtual bool models_chipset() const { return false; }
    // True when its I/O ports are models, so that an adapter probe may write
    // them (a register-window select); a real machine's never are.
    virtual bool ports_are_models() const { return false; }
    // True when a test may write its ports, CMOS and clock and probe its
    // chips by writing: the writes reach only what the test expects (models),
    // or the user allowed hardware writes (host_writes_allowed).
    virtual bool writes_allowed() const { return true; }
    // True when a shut-down or restart request may act on it (the user's
    // setting still decides; elsewhere the request is only recorded).
    virtual bool may_shut_down() const { return false; }
    // True when its screen and pointer are the desktop this process runs on,
    // so the pointer calls reach the display even while no surface of ours is
    // shown; a machine of its own reaches the display only through shown
    // surfaces.
    virtual bool on_host_desktop() const { return false; }
    // True when the user may start this machine's drivers and open its
    // devices as far as each device's owner allows (the original platform's
    // administrator). A model machine is all the user's; on the host any
    // user may load our own driver library, and the kernel refuses call by
    // call what needs root. A test's fake follows root.
    virtual bool user_is_administrator() const;
    // What this user cannot reach on it, said once at start ("" for nothing).
    virtual std::string user_limits() const { return {}; }
};

// The active machine (chosen at first use; see above). Never null: without
// a usable machine it is one whose every call fails.
Machine& machine();
// The reason the chosen machine could not be built, "" when it was.
std::string machine_error();
// Replaces the active machine (tests); null goes back to the choice of
// $VSLDIAG_MACHINE, made again at the next use.
void install_machine(std::unique_ptr<Machine> m);
// Builds the machine a $VSLDIAG_MACHINE value names, without installing it;
// null with *error set when it cannot be built.
std::unique_ptr<Machine> make_machine(const std::string& setting, std::string* error);

// Builds a machine from what follows a setting's prefix; null with *error
// set ("file:line: reason") when it cannot.
using MachineLoader = std::function<std::unique_ptr<Machine>(const std::string& rest, std::string* error)>;
// Lets settings "<prefix><rest>" (rest not empty) name the machines loader
// builds; form names such a setting in messages ("sim:<description file>").
// A library that brings machines calls it while the process starts, before
// the first machine(); a prefix registered again replaces the loader.
void register_machine_loader(const std::string& prefix, const std::string& form, MachineLoader loader);

}  // namespace plat
