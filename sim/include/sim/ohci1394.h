// An IEEE 1394 OHCI controller's register block, claimed at its PCI
// function's memory base: the version register and the self-ID registers
// over a self-ID buffer the model leaves in the machine's memory after a
// bus reset (one self-ID packet and its inverse per node).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct Ohci1394Desc {
    uint8_t bus = 0, dev = 0, fn = 0;
    uint32_t self_id_buffer = 0x00200000;
    unsigned nodes = 1;
    unsigned ports = 3;          // PHY ports of each node (1-3, all present, none connected)
    bool short_self_id = false;  // the count register reports one node fewer than the buffer holds (a fault)
    bool self_id_error = false;  // the count register's error bit stays set (a fault)
    bool silent = false;         // the registers read all ones (a fault)
    bool prefetchable = false;   // base register 0 carries the prefetchable flag
};

class Ohci1394 {
public:
    static constexpr uint32_t kRegisterBytes = 2048;
    static constexpr uint32_t kVersion = 0x00, kSelfIdBuffer = 0x64, kSelfIdCount = 0x68;

    Ohci1394(const Ohci1394Desc& d, uint32_t base);
    ~Ohci1394();
    Ohci1394(const Ohci1394&) = delete;
    Ohci1394& operator=(const Ohci1394&) = delete;
    // The registers at phys .. phys + len, null when the range is not all theirs.
    uint8_t* at(uint32_t phys, size_t len);
    // The self-ID buffer as the bus reset wrote it.
    std::vector<uint8_t> self_id_buffer() const;
    uint32_t self_id_address() const { return d_.self_id_buffer; }

private:
    Ohci1394Desc d_;
    uint32_t base_;
    uint8_t* regs_;  // in the low arena: a mapping of it travels as a 32-bit address
};

}  // namespace sim
