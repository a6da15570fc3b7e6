// The memory chipset of the older system boards: the ports that switch their
// processor and board caches, the configuration window at port 22h, the
// memory-mapped register block at 80C00000h, and the error status registers
// in PCI configuration space that a write of the value read clears.
//
// A description enables them with `chipset <kind>` (A to L names which
// status registers behave so; `ports` only the cache ports and the block).
// Tests raise error states with ChipsetErrors::raise and read what the
// software wrote from its write log.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/pci.h"
#include "sim/port_bus.h"

namespace sim {

// Byte registers behind the cache-control ports. Port 22h is three things:
// the 16-bit configuration window register (bit 0 reads 1 in configuration
// mode, entered by 00h to 23h, 80h to 22h, then 0080h to 22h as a word;
// left by a word with bit 8 set), and, as bytes, the index of the cache
// size registers whose data port is 24h. Port 301h answers only while the
// window is open (bit 1). Port C63h reads the board bytes in turn; a write
// of C64h with bit 0 set starts them again. EDh reads the register ECh
// selects.
class ChipsetPorts : public PortDevice {
public:
    static constexpr uint16_t kPorts[] = {0x22, 0x23, 0x24, 0xEC, 0xED, 0xF9, 0xFB,
                                          0x301, 0x87A, 0xC63, 0xC64, 0xC6A, 0xC78, 0xCD8};
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;
    bool wide() const override { return true; }

    // A plain byte register (87Ah, C6Ah, C78h, CD8h, 301h, C64h, F9h, FBh).
    uint8_t& reg(uint16_t port) { return regs_[port]; }
    std::array<uint8_t, 256>& size_regs() { return size_regs_; }    // behind 22h/24h
    std::array<uint8_t, 256>& select_regs() { return select_regs_; }  // behind ECh/EDh
    std::vector<uint8_t>& board_bytes() { return board_bytes_; }
    bool config_mode() const { return config_mode_; }
    void set_config_mode(bool on) { config_mode_ = on; }
    // A window that ignores every request to enter or leave.
    void set_config_stuck(bool stuck) { config_stuck_ = stuck; }
    uint16_t window() const { return window_; }

private:
    std::map<uint16_t, uint8_t> regs_;
    std::array<uint8_t, 256> size_regs_{};
    std::array<uint8_t, 256> select_regs_{};
    std::vector<uint8_t> board_bytes_;
    size_t board_next_ = 0;
    uint8_t size_index_ = 0;
    uint8_t select_index_ = 0;
    bool armed_ = false;  // 00h went to 23h: the next 80h to 22h arms the word
    bool config_mode_ = false;
    bool config_stuck_ = false;
    uint16_t window_ = 0;
};

// The memory-mapped register block: 4 KB of plain registers at 80C00000h,
// in the low arena so that its address fits a 32-bit field.
class ChipsetBlock {
public:
    static constexpr uint32_t kBase = 0x80C00000;
    static constexpr uint32_t kSize = 0x1000;
    ChipsetBlock();
    ~ChipsetBlock();
    ChipsetBlock(const ChipsetBlock&) = delete;
    ChipsetBlock& operator=(const ChipsetBlock&) = delete;
    // Null unless [phys, phys + len) lies inside the block.
    uint8_t* at(uint32_t phys, size_t len);

private:
    uint8_t* bytes_ = nullptr;
};

// Error status registers of the chipset's PCI functions.
class ChipsetErrors : public PciRegisterHook {
public:
    struct Write {
        uint8_t dev;
        uint8_t offset;
        uint8_t width;
        uint32_t value;
    };
    explicit ChipsetErrors(PciBus& bus) : bus_(bus) {}

    // Declares the registers of one chipset kind (A to L) whose status bits
    // a write of one clears; kind B also makes register 40h the bank
    // register (below). Unknown kinds declare nothing.
    void configure(char kind);
    // Bits of bus 0 device `dev` that a written one clears.
    void declare_clear_on_write(uint8_t dev, uint8_t offset, unsigned width, uint32_t mask);
    // Sets bits of a register as an error would (past the write mask).
    void raise(uint8_t dev, uint8_t offset, unsigned width, uint32_t bits);
    // Stores a register value as it is.
    void set(uint8_t dev, uint8_t offset, unsigned width, uint32_t value);
    // The bank register of kind B (device 0, 40h): 00800080h shows the status
    // bits (0, 1, 16, 17), 0 shows the syndrome nibbles (bits 8-11, 24-27),
    // 00030003h clears both; other values are control and read back as written.
    void raise_bank(uint32_t status, uint32_t syndrome);
    uint32_t bank_control() const { return bank_control_; }
    // Writes to bus 0 in order.
    const std::vector<Write>& writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }

    bool read(PciFunction& f, unsigned offset, unsigned width, uint32_t* value) override;
    bool write(PciFunction& f, unsigned offset, unsigned width, uint32_t value) override;

private:
    enum class BankView { Control, Status, Syndrome };
    PciBus& bus_;
    std::map<uint16_t, std::array<uint8_t, 256>> clear_masks_;  // by location
    bool bank_register_ = false;
    BankView bank_view_ = BankView::Control;
    uint32_t bank_status_ = 0, bank_syndrome_ = 0, bank_control_ = 0;
    std::vector<Write> writes_;
};

}  // namespace sim
