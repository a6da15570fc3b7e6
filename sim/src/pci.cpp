/*
 * Simulates PCI configuration space and the port pair that reaches it. A function keeps 256 bytes
 * with a parallel write mask, and the bus looks functions up by a packed location. An access to
 * the data ports takes its target from the address latched earlier through CF8h, is checked by
 * PciBus::valid(), and is offered to the hook before the function's own bytes are used. Ordinary
 * writes obey the mask, while poke() and set_bar() change the bytes directly.
 */
#include "sim/pci.h"

namespace sim {

PciFunction::PciFunction(uint8_t bus, uint8_t dev, uint8_t fn, const std::array<uint8_t, 256>& config)
    : bus_(bus), dev_(dev), fn_(fn), config_(config) {
    wmask_[0x04] = 0xFF;
    wmask_[0x05] = 0x07;
    wmask_[0x0C] = 0xFF;
    wmask_[0x0D] = 0xFF;
    wmask_[0x3C] = 0xFF;
    // Bit 7 of the header type only flags a multi-function device, so it is masked off before the
    // layout is compared.
    if ((config_[0x0E] & 0x7F) == 1) {  // bridge: bus numbers, windows
        for (unsigned i = 0x18; i < 0x30; ++i) wmask_[i] = 0xFF;
        wmask_[0x3E] = 0xFF;
    }
    for (unsigned i = 0x40; i < 0x100; ++i) wmask_[i] = 0xFF;
}

// Stores the address and makes the register answer size probing: address bits below the size are
// neither stored nor writable. With 4 KiB of memory the mask is FFFFF000h, which is also what
// reads back after writing all ones. Size 0 leaves only the type bit, read-only.
void PciFunction::set_bar(unsigned index, bool io, uint32_t address, uint32_t size) {
    unsigned bars = (config_[0x0E] & 0x7F) == 1 ? 2 : 6;
    if (index >= bars) return;
    unsigned off = 0x10 + 4 * index;
    uint32_t low_bits = io ? 0x3u : 0xFu;
    uint32_t mask = 0;
    if (size) {
        // Rounds up to a power of two, and the cap at 80000000h keeps the shift from reaching zero
        // and looping forever. Very small sizes grow to 4 bytes for I/O or 16 for memory, so that
        // the flag bits stay outside the mask.
        uint32_t pow = 1;
        while (pow < size && pow < 0x80000000u) pow <<= 1;
        if (pow <= low_bits) pow = low_bits + 1;
        mask = ~(pow - 1);
    }
    uint32_t value = (address & mask) | (io ? 0x1u : 0x0u);
    for (unsigned i = 0; i < 4; ++i) {
        config_[off + i] = static_cast<uint8_t>(value >> (8 * i));
        wmask_[off + i] = static_cast<uint8_t>(mask >> (8 * i));
    }
}

uint32_t PciFunction::read(unsigned offset, unsigned width) const {
    uint32_t v = 0;
    for (unsigned i = 0; i < width && offset + i < 256; ++i) v |= uint32_t(config_[offset + i]) << (8 * i);
    return v;
}

void PciFunction::write(unsigned offset, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width && offset + i < 256; ++i) {
        uint8_t m = wmask_[offset + i];
        uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        config_[offset + i] = static_cast<uint8_t>((config_[offset + i] & ~m) | (b & m));
    }
}

void PciFunction::poke(unsigned offset, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width && offset + i < 256; ++i) config_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

PciFunction& PciBus::add(uint8_t bus, uint8_t dev, uint8_t fn, const std::array<uint8_t, 256>& config) {
    auto f = std::make_unique<PciFunction>(bus, dev, fn, config);
    PciFunction& ref = *f;
    functions_[ref.location()] = std::move(f);
    return ref;
}

bool PciBus::valid(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width) {
    if (bus > 255 || dev > 31 || fn > 7 || offset > 255) return false;
    if (width != 1 && width != 2 && width != 4) return false;
    // An access may not cross a dword: offset 3Eh with width 2 ends at 4 and passes, with width 4
    // it ends at 6 and fails.
    return (offset & 3) + width <= 4;
}

PciFunction* PciBus::find(unsigned bus, unsigned dev, unsigned fn) {
    if (bus > 255 || dev > 31 || fn > 7) return nullptr;
    // The key must be packed as PciFunction::location() packs it, since add() stores under that
    // value. Function 01:02.3 becomes 0113h.
    auto it = functions_.find(static_cast<uint16_t>(bus << 8 | dev << 3 | fn));
    return it == functions_.end() ? nullptr : it->second.get();
}

// False means a malformed access only. An absent function still succeeds and reads as all ones in
// the given width.
bool PciBus::read(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t* value) {
    if (!valid(bus, dev, fn, offset, width)) return false;
    PciFunction* f = find(bus, dev, fn);
    if (f && hook_ && hook_->read(*f, offset, width, value)) return true;
    *value = f ? f->read(offset, width) : (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
    return true;
}

bool PciBus::write(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t value) {
    if (!valid(bus, dev, fn, offset, width)) return false;
    if (PciFunction* f = find(bus, dev, fn))
        if (!hook_ || !hook_->write(*f, offset, width, value)) f->write(offset, width, value);
    return true;
}

std::vector<PciFunction*> PciBus::functions() {
    std::vector<PciFunction*> out;
    for (auto& [loc, f] : functions_) out.push_back(f.get());
    return out;
}

unsigned PciBus::last_bus() const {
    unsigned last = 0;
    for (auto& [loc, f] : functions_) {
        if (f->bus() > last) last = f->bus();
        // A bridge counts with its subordinate bus number, so buses behind it are included even
        // when no function sits on them.
        if ((f->config()[0x0E] & 0x7F) == 1 && f->config()[0x1A] > last) last = f->config()[0x1A];
    }
    return last;
}

uint32_t PciConfigMechanism1::port_in(uint16_t port, unsigned width) {
    if (port >= 0xCF8 && port <= 0xCFB) {
        if (port == 0xCF8 && width == 4) return address_;
        if (port == 0xCF9 && width == 1) return reset_control_;
        return 0xFFFFFFFFu;
    }
    unsigned lane = port - 0xCFC;
    // Width 4 is handled apart because shifting a 32-bit value by 32 is undefined.
    uint32_t all = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (!(address_ & 0x80000000u) || lane + width > 4) return all;
    unsigned bus = (address_ >> 16) & 0xFF, dev = (address_ >> 11) & 0x1F, fn = (address_ >> 8) & 7;
    uint32_t v = all;
    bus_.read(bus, dev, fn, (address_ & 0xFC) + lane, width, &v);
    return v;
}

void PciConfigMechanism1::port_out(uint16_t port, unsigned width, uint32_t value) {
    if (port >= 0xCF8 && port <= 0xCFB) {
        // Keeps the enable bit and the bus, device, function and dword register fields. The byte
        // within the dword comes from the data port used, so CFEh adds 2.
        if (port == 0xCF8 && width == 4) address_ = value & 0x80FFFFFCu;
        else if (port == 0xCF9 && width == 1) reset_control_ = static_cast<uint8_t>(value);  // no reset: recorded only
        return;
    }
    unsigned lane = port - 0xCFC;
    if (!(address_ & 0x80000000u) || lane + width > 4) return;
    unsigned bus = (address_ >> 16) & 0xFF, dev = (address_ >> 11) & 0x1F, fn = (address_ >> 8) & 7;
    bus_.write(bus, dev, fn, (address_ & 0xFC) + lane, width, value);
}

}  // namespace sim
