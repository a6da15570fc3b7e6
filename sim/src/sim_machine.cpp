/*
 * Presents a simulated machine to the platform layer: ports, physical memory, PCI, CMOS,
 * descriptors, BIOS calls, processors and floating point. build() lets each device wire its models
 * into models_, and the access methods then pass requests to those models. Nearly all of them hold
 * mu_ for the whole call, so threads see one access at a time. The machine also keeps its own
 * state: counts of live mappings, bound BIOS entry points and each thread's processor affinity.
 */
#include "sim/sim_machine.h"

#include <cstring>

#include "device_tables.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace sim {

SimMachine::SimMachine(const Description& d) : d_(d) {}

// Reads the description and builds from it. Null means failure at either step, and the same error
// pointer is handed to both.
std::unique_ptr<SimMachine> SimMachine::load(const std::string& path, std::string* error) {
    Description d;
    if (!load_description(path, &d, error)) return nullptr;
    return build(d, error);
}

// Each device wires its own models, in the order device_tables.cpp gives.
std::unique_ptr<SimMachine> SimMachine::build(const Description& d, std::string* error) {
    // The machine takes its own copy of the description first, and the devices are then given
    // references to that copy, which lives as long as the machine, not to the caller's d.
    std::unique_ptr<SimMachine> m(new SimMachine(d));
    const MachineBuild b{*m, m->models_, m->d_, error};
    // A device without a wire function is skipped. The first failure ends the loop, and the
    // half-wired machine is destroyed with m.
    for (const DeviceTable* dev : device_tables())
        if (dev->wire && !dev->wire(b)) return nullptr;
    return m;
}

// Accepts the x86 port access sizes of 1, 2 and 4 bytes. For any other width it returns false
// without touching the port or value.
bool SimMachine::port_read(uint16_t port, unsigned width, uint32_t* value) {
    if (width != 1 && width != 2 && width != 4) return false;
    std::lock_guard g(mu_);
    *value = models_.ports.in(port, width);
    return true;
}

bool SimMachine::port_write(uint16_t port, unsigned width, uint32_t value) {
    if (width != 1 && width != 2 && width != 4) return false;
    std::lock_guard g(mu_);
    models_.ports.out(port, width, value);
    return true;
}

// Finds a pointer into memory owned by a device model, asking the chipset block, if there is one,
// before the OHCI controllers. Null means that no device claims the range. It takes no lock
// itself, so callers must hold mu_ here and while they use the pointer to copy.
uint8_t* SimMachine::device_memory(uint32_t phys, size_t len) {
    if (uint8_t* r = models_.chipset_block ? models_.chipset_block->at(phys, len) : nullptr) return r;
    for (auto& o : models_.ohci)
        if (uint8_t* r = o->at(phys, len)) return r;
    return nullptr;
}

// Device memory is tried first, then the array controllers' window, then RAM. mem_write must keep
// the same order, or a write and a later read of one address could reach different models.
bool SimMachine::mem_read(uint32_t phys, void* buf, size_t len) {
    std::lock_guard g(mu_);
    if (uint8_t* r = device_memory(phys, len)) {
        std::memcpy(buf, r, len);
        return true;
    }
    if (models_.arrays->window_read(phys, buf, len)) return true;
    return models_.mem->read(phys, buf, len);
}

bool SimMachine::mem_write(uint32_t phys, const void* buf, size_t len) {
    std::lock_guard g(mu_);
    if (uint8_t* r = device_memory(phys, len)) {
        std::memcpy(r, buf, len);
        return true;
    }
    if (models_.arrays->window_write(phys, buf, len)) return true;
    return models_.mem->write(phys, buf, len);
}

// Returns a direct pointer into a model's storage, so later accesses through it bypass mu_. Device
// memory again wins over RAM. The array window, which is served by read and write calls, is not
// consulted. A zero length is refused.
void* SimMachine::mem_map(uint32_t phys, size_t len) {
    std::lock_guard g(mu_);
    uint8_t* p = len ? device_memory(phys, len) : nullptr;
    if (!p && len) p = models_.mem->at(phys, len);
    if (!p) {
        plat::debug_output("sim: mapping outside the machine's memory refused\n");
        return nullptr;
    }
    // Mappings are counted by start address: mapping one address twice gives a count of 2 and
    // needs two unmaps.
    ++maps_[reinterpret_cast<uintptr_t>(p)];
    return p;
}

// Takes the exact pointer mem_map returned; one inside a mapping matches nothing and is ignored,
// as is an address already fully released. The length plays no part.
void SimMachine::mem_unmap(void* addr, size_t) {
    std::lock_guard g(mu_);
    auto it = maps_.find(reinterpret_cast<uintptr_t>(addr));
    if (it == maps_.end()) return;
    if (--it->second == 0) maps_.erase(it);
}

// Sums the counts, not the addresses, so two mappings of one address add 2. A result above zero
// after a caller has finished shows mappings it did not release.
size_t SimMachine::live_maps() {
    std::lock_guard g(mu_);
    size_t n = 0;
    for (auto& [a, c] : maps_) n += c;
    return n;
}

bool SimMachine::mem_physical_of(const void* addr, uint32_t* phys) {
    std::lock_guard g(mu_);
    return models_.mem->physical_of(addr, phys);
}

bool SimMachine::mem_allocate(size_t len, uint32_t* phys) {
    std::lock_guard g(mu_);
    return models_.mem->allocate(len, phys);
}

// Offers the RAM from 1 MB up to the allocation floor, keeping clear of the firmware areas below
// and of what mem_allocate() has handed out above.
bool SimMachine::ram_for_tests(uint32_t* start, uint32_t* end) {
    constexpr uint32_t kFirmwareAreas = 0x100000, kPage = 0x1000;
    std::lock_guard g(mu_);
    // Rounds down to a whole page: a floor of 0x7FF8123 gives 0x7FF8000. If nothing is left above
    // 1 MB, the call fails with both outputs unset.
    const uint32_t top = models_.mem->allocation_floor() & ~(kPage - 1);
    if (top <= kFirmwareAreas) return false;
    *start = kFirmwareAreas;
    *end = top;
    return true;
}

bool SimMachine::mem_faulty(uint32_t phys, size_t len) {
    std::lock_guard g(mu_);
    return models_.mem->faulty(phys, len);
}

bool SimMachine::pci_read(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t* value) {
    std::lock_guard g(mu_);
    return models_.pci.read(bus, dev, fn, offset, width, value);
}

bool SimMachine::pci_write(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t value) {
    std::lock_guard g(mu_);
    return models_.pci.write(bus, dev, fn, offset, width, value);
}

bool SimMachine::cmos_read(unsigned index, uint8_t* value) {
    std::lock_guard g(mu_);
    return models_.cmos->read(index, value);
}

bool SimMachine::cmos_write(unsigned index, uint8_t value) {
    std::lock_guard g(mu_);
    return models_.cmos->write(index, value);
}

uint32_t SimMachine::gdt_allocate(uint16_t* selector) {
    std::lock_guard g(mu_);
    return models_.gdt->allocate(selector);
}

uint32_t SimMachine::gdt_release(uint16_t selector) {
    std::lock_guard g(mu_);
    return models_.gdt->release(selector);
}

uint32_t SimMachine::gdt_get(uint16_t selector, uint8_t descriptor[8]) {
    std::lock_guard g(mu_);
    return models_.gdt->get(selector, descriptor);
}

uint32_t SimMachine::gdt_set(uint16_t selector, const uint8_t descriptor[8]) {
    std::lock_guard g(mu_);
    return models_.gdt->set(selector, descriptor);
}

// Binding an entry again replaces its handler. The 32-bit, 16-bit and PnP tables are separate, so
// the same entry number can be bound once in each.
void SimMachine::bind32(uint32_t entry, Handler h) {
    std::lock_guard g(mu_);
    calls32_[entry] = std::move(h);
}

void SimMachine::bind16(uint32_t entry, Handler h) {
    std::lock_guard g(mu_);
    calls16_[entry] = std::move(h);
}

void SimMachine::bind_pnp(uint32_t entry, PnpHandler h) {
    std::lock_guard g(mu_);
    calls_pnp_[entry] = std::move(h);
}

// Returns false when nothing is bound at entry, leaving regs untouched. The handler edits regs in
// place and runs with mu_ held, so it should work on the models directly and not through the
// locking methods here.
bool SimMachine::bios_call32(uint32_t entry, plat::BiosRegs& regs) {
    std::lock_guard g(mu_);
    auto it = calls32_.find(entry);
    if (it == calls32_.end()) return false;
    it->second(regs);
    return true;
}

bool SimMachine::bios_call16(uint32_t entry, plat::BiosRegs& regs) {
    std::lock_guard g(mu_);
    auto it = calls16_.find(entry);
    if (it == calls16_.end()) return false;
    it->second(regs);
    return true;
}

bool SimMachine::bios_call_pnp(uint32_t entry, const uint8_t* args, size_t len, uint16_t* ax) {
    std::lock_guard g(mu_);
    auto it = calls_pnp_.find(entry);
    // Null args are accepted only with a zero length, so a handler is never given a null pointer
    // with a length that says there is data.
    if (it == calls_pnp_.end() || (!args && len)) return false;
    uint16_t result = it->second(args, len);
    // A caller that does not need the result may pass a null ax; the handler has run either way.
    if (ax) *ax = result;
    return true;
}

}  // namespace sim

namespace sim {

// Sets bit i for each active processor i. It takes no lock because set_thread_affinity() calls it
// with mu_ already held.
uint32_t SimMachine::active_processor_mask() {
    uint32_t mask = 0;
    // The limit of 32 matches the mask's width; shifting a 32-bit one by 32 or more is undefined.
    for (unsigned i = 0; i < models_.cpus.size() && i < 32; ++i)
        if (models_.cpus[i]->active()) mask |= 1u << i;
    return mask;
}

// Stores the part of the request that names active processors, for the calling thread alone. With
// processors 0 and 1 active, a request of 0b0110 is stored as 0b0010. A request naming none is
// refused and the earlier affinity stays.
bool SimMachine::set_thread_affinity(uint32_t mask) {
    std::lock_guard g(mu_);
    if ((mask & active_processor_mask()) == 0) return false;
    affinity_[std::this_thread::get_id()] = mask & active_processor_mask();
    return true;
}

unsigned SimMachine::current_processor() {
    std::lock_guard g(mu_);
    auto it = affinity_.find(std::this_thread::get_id());
    if (it == affinity_.end()) return 0;
    // The lowest allowed processor stands for the current one, so a mask of 0b1100 gives 2. The
    // stored mask cannot be zero, since set_thread_affinity() refuses that, and __builtin_ctz is
    // undefined for zero. A thread with no entry counts as running on processor 0.
    return static_cast<unsigned>(__builtin_ctz(it->second));
}

uint32_t SimMachine::msr_read(unsigned processor, uint32_t index, uint64_t* value) {
    std::lock_guard g(mu_);
    if (processor >= models_.cpus.size()) return plat::kStatusUnsuccessful;
    // The current tick count goes along so that the processor model can work out values that
    // depend on time.
    return models_.cpus[processor]->msr_read(index, value, plat::tick_count64());
}

uint32_t SimMachine::msr_write(unsigned processor, uint32_t index, uint64_t value) {
    std::lock_guard g(mu_);
    if (processor >= models_.cpus.size()) return plat::kStatusUnsuccessful;
    return models_.cpus[processor]->msr_write(index, value);
}

uint32_t SimMachine::control_read(unsigned processor, unsigned reg, uint32_t* value) {
    std::lock_guard g(mu_);
    if (processor >= models_.cpus.size()) return plat::kStatusUnsuccessful;
    return models_.cpus[processor]->control_read(reg, value);
}

uint32_t SimMachine::control_write(unsigned processor, unsigned reg, uint32_t value) {
    std::lock_guard g(mu_);
    if (processor >= models_.cpus.size()) return plat::kStatusUnsuccessful;
    return models_.cpus[processor]->control_write(reg, value);
}

uint32_t SimMachine::cache_flush(unsigned processor) {
    std::lock_guard g(mu_);
    if (processor >= models_.cpus.size()) return plat::kStatusUnsuccessful;
    return models_.cpus[processor]->cache_flush();
}

// Both counters come from one call with one tick value, so they describe the same moment. An
// unknown processor leaves the outputs unset.
uint32_t SimMachine::speed_counters(unsigned processor, uint64_t* cycles, uint64_t* time100ns) {
    std::lock_guard g(mu_);
    if (processor >= models_.cpus.size()) return plat::kStatusUnsuccessful;
    models_.cpus[processor]->speed_counters(plat::tick_count64(), cycles, time100ns);
    return plat::kStatusSuccess;
}

// Computes a result and applies the faults in the description. A listed quotient is returned as it
// stands, without the bit flip below, and needs both operands to compare equal exactly.
double SimMachine::fpu(plat::FpuOp op, double x, double y) {
    const FpuDesc& f = d_.fpu;
    if (op == plat::FpuOp::Divide)
        for (const FpuDesc::Quotient& q : f.divide)
            if (q.dividend == x && q.divisor == y) return q.quotient;
    double r = plat::x87_arith(op, x, y);
    const int bit = f.flip_bit[static_cast<int>(op)];
    // A negative entry means no fault for this operation; others must be 0 to 63. Flipping bit 52,
    // the lowest exponent bit, turns 1.0 into 0.5.
    if (bit >= 0) {
        uint64_t bits;
        // Copying through memcpy reaches the bit pattern without breaking the aliasing rules,
        // which a pointer cast would do.
        std::memcpy(&bits, &r, sizeof bits);
        bits ^= 1ull << bit;
        std::memcpy(&r, &bits, sizeof r);
    }
    return r;
}

}  // namespace sim
