// The active machine: its choice from the setting, the loaders that other
// libraries register, and the machine that stands in when none was built.
#include "platform/machine.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/debug.h"
#include "platform/hardware.h"
#include "platform/system.h"

namespace plat {

// The effective user id decides, so a set-uid root program counts as an administrator whoever
// started it.
bool Machine::user_is_administrator() const { return ::geteuid() == 0; }

namespace {

void debug_line(const std::string& text) { debug_output((text + "\n").c_str()); }

// Every call fails: the machine when none could be built.
class AbsentMachine : public Machine {
public:
    // The reason is kept because each logged refusal repeats it.
    explicit AbsentMachine(std::string why) : why_(std::move(why)) {}
    std::string name() const override { return "none"; }
    bool port_read(uint16_t, unsigned, uint32_t*) override { return no(); }
    bool port_write(uint16_t, unsigned, uint32_t) override { return no(); }
    bool mem_read(uint32_t, void*, size_t) override { return no(); }
    bool mem_write(uint32_t, const void*, size_t) override { return no(); }
    // The comma calls no() for its log line, then discards its false and yields the null pointer.
    void* mem_map(uint32_t, size_t) override { return no(), nullptr; }
    void mem_unmap(void*, size_t) override {}
    bool mem_physical_of(const void*, uint32_t*) override { return false; }
    bool mem_allocate(size_t, uint32_t*) override { return no(); }
    bool pci_read(unsigned, unsigned, unsigned, unsigned, unsigned, uint32_t*) override { return no(); }
    bool pci_write(unsigned, unsigned, unsigned, unsigned, unsigned, uint32_t) override { return no(); }
    bool cmos_read(unsigned, uint8_t*) override { return no(); }
    bool cmos_write(unsigned, uint8_t) override { return no(); }
    // One processor rather than none, so active_processor_mask() gives 1 and set_thread_affinity()
    // still accepts a mask with bit 0 set.
    unsigned processor_count() override { return 1; }
    uint32_t gdt_allocate(uint16_t*) override { return no(), kStatusNotSupported; }
    uint32_t gdt_release(uint16_t) override { return kStatusNotSupported; }
    uint32_t gdt_get(uint16_t, uint8_t*) override { return kStatusNotSupported; }
    uint32_t gdt_set(uint16_t, const uint8_t*) override { return kStatusNotSupported; }
    bool bios_call32(uint32_t, BiosRegs&) override { return no(); }
    bool bios_call16(uint32_t, BiosRegs&) override { return no(); }
    bool bios_call_pnp(uint32_t, const uint8_t*, size_t, uint16_t*) override { return no(); }

private:
    // Logs the refusal and returns false, so an override can report and fail in one expression.
    // Overrides that return a constant instead fail without a log line.
    bool no() {
        debug_line("hardware: no machine (" + why_ + ")");
        return false;
    }
    std::string why_;
};

// A setting that starts with prefix selects the loader, which receives the text after it. form is
// only shown to the user, in make_machine's list of accepted settings.
struct Loader {
    std::string prefix, form;
    MachineLoader load;
};

// Never destroyed, and built at first use: the loaders are registered while
// the process starts, by objects of other libraries that may run before this
// file's own initialisers.
struct Active {
    // Guards machine and error, and stays held while a loader builds the machine. A loader must
    // therefore not call machine(), machine_error() or install_machine(): the mutex is not
    // recursive.
    std::mutex mu;
    std::unique_ptr<Machine> machine;
    std::string error;
    std::mutex loaders_mu;  // apart: the choice made under mu reads the loaders
    std::vector<Loader> loaders;
};

// A function-local static is initialised once even when several threads arrive together, so no
// lock is needed to reach the locks inside.
Active& active() {
    static Active* a = new Active;
    return *a;
}

}  // namespace

// One bit per processor from bit 0: four processors give (1 << 4) - 1 = 0xF. From 32 up the mask
// is full, because shifting a 32-bit value by 32 is undefined, and a count of 0 is treated as one
// processor.
uint32_t Machine::active_processor_mask() {
    const unsigned n = processor_count();
    return n >= 32 ? 0xFFFFFFFFu : n == 0 ? 1u : (1u << n) - 1;
}
// Moves no thread and only tells whether the mask names an existing processor. With two processors
// 0x6 passes (0x6 & 0x3 = 2) and 0x4 fails.
bool Machine::set_thread_affinity(uint32_t mask) { return (mask & active_processor_mask()) != 0; }
unsigned Machine::current_processor() { return 0; }
// Defaults for machines without these features. AbsentMachine inherits them too, so there they
// fail without a log line.
uint32_t Machine::msr_read(unsigned, uint32_t, uint64_t*) { return kStatusNotSupported; }
uint32_t Machine::msr_write(unsigned, uint32_t, uint64_t) { return kStatusNotSupported; }
uint32_t Machine::control_read(unsigned, unsigned, uint32_t*) { return kStatusNotSupported; }
uint32_t Machine::control_write(unsigned, unsigned, uint32_t) { return kStatusNotSupported; }
uint32_t Machine::cache_flush(unsigned) { return kStatusNotSupported; }
uint32_t Machine::speed_counters(unsigned, uint64_t*, uint64_t*) { return kStatusNotSupported; }

namespace {

// A window read through the machine's physical memory at the base address.
class PhysicalWindow : public RegisterWindow {
public:
    // Keeps a reference, so the window must not outlive its machine.
    PhysicalWindow(Machine& m, uint32_t base) : m_(m), base_(base) {}
    bool read32(uint32_t offset, uint32_t* value) override {
        // Offsets are dword-aligned, and the last byte read must stay below 4 GiB. With base
        // 0xFFFFF000 the highest offset is 0xFFC. The base has its low four bits clear, so the
        // subtraction cannot wrap.
        if (offset & 3 || offset > 0xFFFFFFFFu - base_ - 3) return false;
        return m_.mem_read(base_ + offset, value, sizeof *value);
    }
    // phys is an absolute address: base_ is not added. The text argument is left untouched, even
    // on failure.
    WindowAccess read_bus_memory(uint32_t phys, void* buf, size_t len, std::string*) override {
        return m_.mem_read(phys, buf, len) ? WindowAccess::done : WindowAccess::failed;
    }

private:
    Machine& m_;
    uint32_t base_;
};

// Bus in the high byte, device in bits 3-7, function in bits 0-2: 0x00FA becomes "00:1F.2".
std::string location_text(uint16_t location) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%02X.%X", location >> 8, location >> 3 & 0x1F, location & 7);
    return text;
}

}  // namespace

// Returns a window on the memory that a base address register points to, or null with the reason
// in *why. why is written without a check, so it must not be null.
std::unique_ptr<RegisterWindow> Machine::pci_register_window(uint16_t location, unsigned bar, std::string* why) {
    const std::string at = location_text(location);
    uint32_t low = 0, high = 0;
    if (bar > 5 || !pci_read(location >> 8, location >> 3 & 0x1F, location & 7, 0x10 + 4 * bar, 4, &low))
        return *why = "no base register " + std::to_string(bar) + " of " + at, nullptr;
    // Type bits 100 mark a 64-bit memory register, whose upper half lies in the next one. Register
    // 5 is the last and has no next one, so it cannot be wide.
    const bool wide = (low & 7) == 4;
    if (wide && (bar == 5 || !pci_read(location >> 8, location >> 3 & 0x1F, location & 7, 0x14 + 4 * bar, 4, &high)))
        return *why = "base register " + std::to_string(bar) + " of " + at + " cannot be read", nullptr;
    // Bit 0 set means I/O ports, an address of zero means nothing was assigned, and a non-zero
    // upper half lies beyond the 32-bit addresses of mem_read. A low half of 0xFEB00004 with an
    // upper half of 0 passes and gives base 0xFEB00000.
    if ((low & 1) || (low & ~0xFu) == 0 || high != 0)
        return *why = "base register " + std::to_string(bar) + " of " + at + " holds no memory window below 4 GiB",
               nullptr;
    return std::make_unique<PhysicalWindow>(*this, low & ~0xFu);
}

// Prefixes stay unique, since a second registration replaces the first in place. Order counts:
// make_machine takes the first prefix that matches, not the longest.
void register_machine_loader(const std::string& prefix, const std::string& form, MachineLoader loader) {
    Active& a = active();
    std::lock_guard g(a.loaders_mu);
    for (Loader& known : a.loaders)
        if (known.prefix == prefix) {
            known = Loader{prefix, form, std::move(loader)};
            return;
        }
    a.loaders.push_back(Loader{prefix, form, std::move(loader)});
}

// Returns null on failure, with the text in *error if the caller passed one and a loader was
// sought. The host machine is made without looking at the loaders.
std::unique_ptr<Machine> make_machine(const std::string& setting, std::string* error) {
    if (setting.empty() || setting == "host") return make_host_machine();
    MachineLoader load;
    std::string rest, forms;
    {
        Active& a = active();
        std::lock_guard g(a.loaders_mu);
        for (const Loader& known : a.loaders) {
            forms += (forms.empty() ? "" : " nor ") + known.form;
            // rfind with position 0 tests for "starts with". The setting must be longer than the
            // prefix, so a bare prefix is refused. The loop runs on after a match to finish the
            // list of forms.
            if (!load && setting.size() > known.prefix.size() && setting.rfind(known.prefix, 0) == 0) {
                // Copied out so that the loader runs after loaders_mu is released and may itself
                // register loaders.
                load = known.load;
                rest = setting.substr(known.prefix.size());
            }
        }
    }
    std::string err;
    std::unique_ptr<Machine> m;
    if (load)
        m = load(rest, &err);
    else
        err = "VSLDIAG_MACHINE: \"" + setting.substr(0, 80) + "\" is " +
              (forms.empty() ? "not host" : "neither host nor " + forms);
    if (!m && error) *error = err;
    return m;
}

// The first call builds the machine while other callers wait on the lock. A failure is settled
// too: the AbsentMachine stays and the setting is not tried again. The reference holds until
// install_machine replaces the machine.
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
    // Makes sure the choice has been made, so that error is filled in. It has to come before the
    // lock, which machine() takes itself.
    machine();
    Active& a = active();
    std::lock_guard g(a.mu);
    return a.error;
}

// Destroys the previous machine, so references from machine() and register windows made from it
// become invalid. Installing null makes the next machine() call choose from the setting again.
void install_machine(std::unique_ptr<Machine> m) {
    Active& a = active();
    std::lock_guard g(a.mu);
    a.machine = std::move(m);
    a.error.clear();
}

PciNames9x pci_names_9x(uint16_t vendor, uint16_t device, uint32_t subsystem, uint8_t revision, unsigned bus,
                        unsigned dev, unsigned fn) {
    // The masks keep bus, device and function in separate bits, so each address has its own node
    // name: bus 1, device 2, function 3 gives 0x10000000 | 0x100 | 0x10 | 3, hence "C10000113".
    char instance[96], node[16];
    std::snprintf(instance, sizeof instance, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X&REV_%02X\\BUS_%02X&DEV_%02X&FUNC_%02X",
                  vendor, device, subsystem, revision, bus & 0xFFu, dev & 0x1Fu, fn & 7u);
    // Above the numbers of the nodes of devices without a PCI address.
    std::snprintf(node, sizeof node, "C%08X", 0x10000000u | (bus & 0xFFu) << 8 | (dev & 0x1Fu) << 3 | (fn & 7u));
    return {instance, node};
}

}  // namespace plat
