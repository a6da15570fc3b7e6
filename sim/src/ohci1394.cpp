/*
 * Models an OHCI 1394 controller as a block of low memory that the constructor fills once from the
 * description. Callers reach the registers through at(), which maps physical addresses onto that
 * block. The self-ID packets are built separately by self_id_buffer(), and the caller has to store
 * them at the address given in the registers.
 */
#include "sim/ohci1394.h"

#include <cstring>

#include "platform/memory.h"

namespace sim {
namespace {

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Port field values of a self-ID packet: 01b present and not connected.
constexpr uint32_t kPortNotConnected = 1;

}  // namespace

Ohci1394::Ohci1394(const Ohci1394Desc& d, uint32_t base)
    : d_(d), base_(base), regs_(static_cast<uint8_t*>(plat::low_alloc(kRegisterBytes))) {
    if (!regs_) return;
    std::memset(regs_, d_.silent ? 0xFF : 0, kRegisterBytes);
    if (d_.silent) return;
    put32(&regs_[kVersion], 0x00010010);  // release 1.10
    put32(&regs_[kSelfIdBuffer], d_.self_id_buffer);
    // A short self-ID count leaves out the last node, though self_id_buffer() still returns them
    // all. With 3 nodes it is 1 + 2 * 2 = 5 quadlets, stored from bit 2 as 14h.
    const uint32_t nodes = d_.short_self_id && d_.nodes > 0 ? d_.nodes - 1 : d_.nodes;
    const uint32_t quadlets = 1 + 2 * nodes;
    put32(&regs_[kSelfIdCount], (d_.self_id_error ? 0x80000000u : 0u) | quadlets << 2 | 1u << 16);
}

Ohci1394::~Ohci1394() { plat::low_free(regs_); }

uint8_t* Ohci1394::at(uint32_t phys, size_t len) {
    // Checking len first keeps the last subtraction from wrapping, and subtracting base_ avoids an
    // overflow near 4 GiB.
    if (!regs_ || phys < base_ || len > kRegisterBytes || phys - base_ > kRegisterBytes - len) return nullptr;
    return &regs_[phys - base_];
}

std::vector<uint8_t> Ohci1394::self_id_buffer() const {
    std::vector<uint8_t> out(4 * (1 + 2 * d_.nodes), 0);
    put32(out.data(), 1u << 16);  // header: generation 1
    for (unsigned n = 0; n < d_.nodes; ++n) {
        uint32_t packet = 0x80000000u | n << 24 | 1u << 22;  // self-ID, phy id, link active
        for (unsigned p = 0; p < d_.ports && p < 3; ++p) packet |= kPortNotConnected << (6 - 2 * p);
        put32(&out[4 + 8 * n], packet);
        put32(&out[8 + 8 * n], ~packet);
    }
    return out;
}

}  // namespace sim
