// Super I/O configuration registers.
#include "sim/superio.h"

#include <algorithm>

#include "sim/traffic_record.h"

namespace sim {
namespace {

constexpr uint8_t kSisKeyPort[] = {0x00, 0x00, 0x86, 0x61, 0x55, 0x55};

}  // namespace

// Generates the 32-byte key of ISA Plug and Play with a shift register. Each step moves the byte
// right and puts the exclusive or of its two lowest bits on top: 0x6A becomes 0xB5, then 0xDA.
std::array<uint8_t, 32> SuperIoChip::pnp_key() {
    std::array<uint8_t, 32> key{};
    uint8_t v = 0x6A;
    for (auto& k : key) {
        k = v;
        v = uint8_t((v >> 1) | (((v ^ (v >> 1)) & 1) << 7));
    }
    return key;
}

SuperIoChip::SuperIoChip(const SuperIoDesc& d, std::function<bool()> bridge_open)
    : d_(d), bridge_open_(std::move(bridge_open)) {
    // These two families need no key sequence, so their registers answer from the start.
    open_ = d_.family == SuperIoFamily::National || d_.family == SuperIoFamily::NationalLegacy;
    for (size_t i = 0; i < d_.id.size(); ++i) regs_[{kGlobal, uint8_t(d_.id_register + i)}] = d_.id[i];
    // Written after the id bytes, so an explicitly described register wins where both name the
    // same one.
    for (const auto& [where, v] : d_.registers) regs_[where] = v;
}

bool SuperIoChip::banked() const {
    return d_.family == SuperIoFamily::National || d_.family == SuperIoFamily::Smc ||
           d_.family == SuperIoFamily::Winbond || d_.family == SuperIoFamily::Sis;
}

// For Via the callback decides at each access, and without a callback the registers stay closed.
bool SuperIoChip::open() const {
    if (d_.family == SuperIoFamily::Via) return bridge_open_ && bridge_open_();
    return open_;
}

uint8_t SuperIoChip::reg(uint8_t device, uint8_t r) const {
    auto it = regs_.find({device, r});
    return it == regs_.end() ? 0 : it->second;
}

void SuperIoChip::set_reg(uint8_t device, uint8_t r, uint8_t v) { regs_[{device, r}] = v; }

// Registers from 0x30 up belong to the selected logical device on banked chips, and the rest are
// shared. An unknown register is created as zero, even by a read.
uint8_t& SuperIoChip::slot(uint8_t r) {
    const bool per_device = banked() && r >= 0x30;
    return regs_[{per_device ? device_ : kGlobal, r}];
}

// Lists each port once, because entry or exit may be the same as the index port. Sorting comes
// first, since unique removes only neighbours.
std::vector<uint16_t> SuperIoChip::ports() const {
    std::vector<uint16_t> p = {d_.index, uint16_t(d_.index + 1)};
    if (d_.family == SuperIoFamily::Smc || d_.family == SuperIoFamily::SmcLegacy || d_.family == SuperIoFamily::Winbond) {
        p.push_back(d_.entry);
        p.push_back(d_.exit);
    }
    if (d_.family == SuperIoFamily::Sis) p.push_back(d_.key_port);
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    return p;
}

uint32_t SuperIoChip::port_in(uint16_t port, unsigned width) {
    uint32_t v = 0xFF;
    if (port == d_.index + 1 && open()) v = slot(index_);
    else if (port == d_.index && open()) v = index_;
    // Wider reads see the next ports as unanswered.
    for (unsigned i = 1; i < width; ++i) v |= 0xFFu << (8 * i);
    return v;
}

void SuperIoChip::port_out(uint16_t port, unsigned, uint32_t value) {
    const uint8_t b = uint8_t(value);
    record_traffic(trace_, {port, b});
    switch (d_.family) {
        case SuperIoFamily::Smc:
        case SuperIoFamily::SmcLegacy:
        case SuperIoFamily::Winbond: {
            const uint8_t key = d_.family == SuperIoFamily::Winbond ? 0x87 : 0x55;
            if (!open_) {
                if (port == d_.entry) {
                    // The key byte must come twice in a row; any other byte on the entry port
                    // restarts the count.
                    entry_count_ = b == key ? uint8_t(entry_count_ + 1) : 0;
                    if (entry_count_ >= 2) open_ = true, entry_count_ = 0;
                }
                return;
            }
            if (port == d_.exit && b == 0xAA && (port != d_.index + 1)) {
                open_ = false;
                return;
            }
            break;
        }
        case SuperIoFamily::Sis:
            if (!open_) {
                const auto key = pnp_key();
                if (port == d_.key_port) {
                    // Stages 0 to 5 follow the sequence on the key port. A wrong byte falls back
                    // to stage 0, or to 1 if it is zero, as that is the sequence's own first byte.
                    sis_stage_ = (sis_stage_ < 6 && b == kSisKeyPort[sis_stage_]) ? sis_stage_ + 1 : (b == 0 ? 1 : 0);
                } else if (port == d_.index && sis_stage_ >= 6) {
                    sis_stage_ = b == key[sis_stage_ - 6] ? sis_stage_ + 1 : 0;
                    // Six bytes on the key port and 32 on the index port make 38 stages to open
                    // the registers.
                    if (sis_stage_ == 6 + key.size()) open_ = true, sis_stage_ = 0;
                }
                return;
            }
            break;
        default:
            break;
    }
    if (!open()) return;
    if (port == d_.index) {
        index_ = b;
    } else if (port == d_.index + 1) {
        // Register 7 selects the logical device for later accesses; it is also stored as a shared
        // register so that it reads back.
        if (banked() && index_ == 7) {
            device_ = b;
            regs_[{kGlobal, 7}] = b;
            return;
        }
        slot(index_) = b;
        // SiS: setting bit 1 of the control register closes the registers.
        if (d_.family == SuperIoFamily::Sis && index_ == 0x02 && (b & 0x02)) open_ = false;
    }
}

}  // namespace sim
