/*
 * Simulates a memory chipset as software sees it: index and data I/O ports, a block of
 * memory-mapped registers, and PCI error status registers. ChipsetPorts keeps the port state,
 * including a handshake that opens one windowed port. ChipsetBlock hands out bounds-checked
 * pointers into an anonymous mapping. ChipsetErrors intercepts PCI configuration accesses so that
 * status bits clear when a one is written, while raise(), set() and raise_bank() plant the errors
 * to be found; configure() must first declare which registers behave this way.
 */
#include "sim/chipset.h"

#include <sys/mman.h>

#include <cstring>

#include "sim/traffic_record.h"

namespace sim {

namespace {
constexpr uint16_t kWindowPort = 0x22;
constexpr uint16_t kWindowArmPort = 0x23;
constexpr uint16_t kSizeDataPort = 0x24;
constexpr uint16_t kSelectIndexPort = 0xEC;
constexpr uint16_t kSelectDataPort = 0xED;
constexpr uint16_t kWindowedPort = 0x301;
constexpr uint16_t kBoardBytePort = 0xC63;
constexpr uint16_t kBoardControlPort = 0xC64;
constexpr uint16_t kWindowOpen = 0x0002;
constexpr uint16_t kWindowLeave = 0x0100;
constexpr uint16_t kWindowEnter = 0x0080;
}  // namespace

uint32_t ChipsetPorts::port_in(uint16_t port, unsigned width) {
    // Width decides the meaning of this port: a word read gives the window register with bit 0
    // showing configuration mode, a byte read gives the size index.
    if (port == kWindowPort && width == 2) return static_cast<uint16_t>((window_ & 0xFFFE) | (config_mode_ ? 1 : 0));
    switch (port) {
    case kWindowPort: return size_index_;
    case kSizeDataPort: return size_regs_[size_index_];
    case kSelectDataPort: return select_regs_[select_index_];
    case kSelectIndexPort: return select_index_;
    case kWindowedPort: return (window_ & kWindowOpen) ? regs_[port] : 0xFF;
    case kBoardBytePort:
        if (board_bytes_.empty()) return 0xFF;
        // Successive reads walk the board bytes and start again at the end; writing a value with
        // bit 0 set to the board control port rewinds to the first.
        return board_bytes_[board_next_++ % board_bytes_.size()];
    default: return regs_[port];
    }
}

// To open the windowed port, write byte 0 to 23h, then word 0080h to 22h to enter configuration
// mode, then word 0002h to 22h. Word 0100h leaves the mode but keeps window_, so the port stays
// open.
void ChipsetPorts::port_out(uint16_t port, unsigned width, uint32_t value) {
    const uint8_t b = static_cast<uint8_t>(value);
    if (port == kWindowPort && width == 2) {
        const uint16_t w = static_cast<uint16_t>(value);
        if (config_stuck_) return;
        if (w & kWindowLeave) {
            config_mode_ = false;
        } else if (w == kWindowEnter && armed_) {
            config_mode_ = true;
        } else if (config_mode_) {
            // Only reached in configuration mode. Bit 0 is dropped because reads use it for the
            // mode, and a value without bit 1 closes the window.
            window_ = static_cast<uint16_t>(w & 0x00FE);
        }
        // One arming serves one word write, whether or not that write entered the mode.
        armed_ = false;
        return;
    }
    switch (port) {
    case kWindowPort:
        size_index_ = b;
        // Selecting an index other than 80h between arming and the word write cancels the arming.
        if (b != 0x80) armed_ = false;
        break;
    case kWindowArmPort: armed_ = b == 0; break;
    case kSelectIndexPort: select_index_ = b; break;
    case kSelectDataPort: select_regs_[select_index_] = b; break;
    case kWindowedPort:
        if (window_ & kWindowOpen) regs_[port] = b;
        break;
    case kBoardControlPort:
        regs_[port] = b;
        if (b & 1) board_next_ = 0;
        break;
    default: regs_[port] = b;
    }
}

ChipsetBlock::ChipsetBlock() {
    // MAP_32BIT keeps the mapping in the low 2 GB, so its address fits in 32 bits. Anonymous pages
    // start out zeroed.
    void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p != MAP_FAILED) bytes_ = static_cast<uint8_t*>(p);
}

ChipsetBlock::~ChipsetBlock() {
    if (bytes_) ::munmap(bytes_, kSize);
}

uint8_t* ChipsetBlock::at(uint32_t phys, size_t len) {
    // The order matters: phys - kBase and kSize - len are unsigned and would wrap without the
    // tests before them. Comparing differences also avoids an overflow in phys + len.
    if (!bytes_ || phys < kBase || len > kSize || phys - kBase > kSize - len) return nullptr;
    return bytes_ + (phys - kBase);
}

// Kinds add up: each call ORs its masks into those already declared.
void ChipsetErrors::configure(char kind) {
    switch (kind) {
    case 'B': bank_register_ = true; break;
    case 'C':
        declare_clear_on_write(20, 0xC0, 4, 0x00030000);
        declare_clear_on_write(20, 0xC4, 4, 0x00060000);
        break;
    case 'D': declare_clear_on_write(0, 0x90, 4, 0x00001100); break;
    case 'G':
        declare_clear_on_write(0, 0x47, 1, 0x06);
        declare_clear_on_write(17, 0x47, 1, 0x06);
        break;
    case 'H': declare_clear_on_write(0, 0x91, 1, 0x11); break;
    case 'J':
        declare_clear_on_write(20, 0xC0, 4, 0x00030000);
        declare_clear_on_write(20, 0xF0, 4, 0xFFFFFFFF);
        break;
    case 'K': declare_clear_on_write(0, 0x50, 4, 0x00000003); break;
    case 'L': declare_clear_on_write(0, 0x47, 4, 0x00000006); break;
    default: break;  // A, E, F, I: plain registers the software writes itself
    }
}

void ChipsetErrors::declare_clear_on_write(uint8_t dev, uint8_t offset, unsigned width, uint32_t mask) {
    // The key is the location of function 0 on bus 0, with the device number above three function
    // bits; write() looks it up by f.location().
    auto& m = clear_masks_[static_cast<uint16_t>(dev << 3)];
    // Spreads the mask over bytes, lowest first: 00030000h at offset C0h marks bits 0 and 1 of
    // byte C2h.
    for (unsigned i = 0; i < width && offset + i < 256; ++i) m[offset + i] |= static_cast<uint8_t>(mask >> (8 * i));
}

// Adds bits to those already set, whereas set() replaces the whole value. Both do nothing if the
// device is not on the bus.
void ChipsetErrors::raise(uint8_t dev, uint8_t offset, unsigned width, uint32_t bits) {
    if (PciFunction* f = bus_.find(0, dev, 0)) f->poke(offset, width, f->read(offset, width) | bits);
}

void ChipsetErrors::set(uint8_t dev, uint8_t offset, unsigned width, uint32_t value) {
    if (PciFunction* f = bus_.find(0, dev, 0)) f->poke(offset, width, value);
}

void ChipsetErrors::raise_bank(uint32_t status, uint32_t syndrome) {
    // Status bits pile up over several calls, but the syndrome is that of the latest call.
    bank_status_ |= status & 0x00030003;
    bank_syndrome_ = syndrome & 0x0F000F00;
}

// One register at offset 40h shows three different values; the last write to it chose which.
bool ChipsetErrors::read(PciFunction& f, unsigned offset, unsigned width, uint32_t* value) {
    if (!bank_register_ || f.location() != 0 || offset != 0x40 || width != 4) return false;
    switch (bank_view_) {
    case BankView::Status: *value = bank_status_; break;
    case BankView::Syndrome: *value = bank_syndrome_; break;
    case BankView::Control: *value = bank_control_; break;
    }
    return true;
}

bool ChipsetErrors::write(PciFunction& f, unsigned offset, unsigned width, uint32_t value) {
    if (f.bus() != 0) return false;
    // Logged before any decision, so bus 0 writes this method then declines are recorded too.
    record_traffic(writes_, {f.dev(), static_cast<uint8_t>(offset), static_cast<uint8_t>(width), value});
    if (bank_register_ && f.location() == 0 && offset == 0x40 && width == 4) {
        if (value == 0x00800080) {
            bank_view_ = BankView::Status;
        } else if (value == 0) {
            bank_view_ = BankView::Syndrome;
        } else {
            bank_view_ = BankView::Control;
            bank_control_ = value;
            // This one control value also wipes the recorded bank error.
            if (value == 0x00030003) bank_status_ = bank_syndrome_ = 0;
        }
        return true;
    }
    auto it = clear_masks_.find(f.location());
    if (it == clear_masks_.end()) return false;
    const auto& mask = it->second;
    uint32_t cleared = 0, plain = 0, old = f.read(offset, width);
    // For status bits old 03h, mask 03h and written 01h, plain keeps 03h and cleared becomes 02h.
    // Despite its name, cleared holds the status bits that remain set.
    for (unsigned i = 0; i < width; ++i) {
        const uint8_t m = mask[offset + i], b = static_cast<uint8_t>(value >> (8 * i));
        const uint8_t o = static_cast<uint8_t>(old >> (8 * i));
        plain |= uint32_t((b & ~m) | (o & m)) << (8 * i);
        cleared |= uint32_t(o & m & ~b) << (8 * i);
    }
    // Ordinary bits go through the write mask; status bits keep what a one did not clear.
    f.write(offset, width, plain);
    // Read again because the write mask may have refused some ordinary bits; only the status bits
    // are then replaced.
    uint32_t now = f.read(offset, width), keep_mask = 0;
    for (unsigned i = 0; i < width; ++i) keep_mask |= uint32_t(mask[offset + i]) << (8 * i);
    f.poke(offset, width, (now & ~keep_mask) | cleared);
    return true;
}

}  // namespace sim
