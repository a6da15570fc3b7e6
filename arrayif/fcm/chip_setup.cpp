// The chip set-up of a kind-2 reset (its order matters), interrupts on and
// off, and the clearing of latched errors.
#include <cstring>

#include "manager.h"

namespace fcm {

namespace {

// Takes either chip from reset to the start of its link task. chip_setup resets the chip, applies
// the settings of its kind, then runs a common part: configuration word, port name, queues, SCSI
// table and address register. A failed reset stops it before any of these, with setup_failed set
// and kErrChipNotReady returned. enable_interrupts writes the mask kept in the record, so
// interrupt_enable has to be filled in before it is called.
constexpr uint32_t kQlConfig = 0x40000744, kQsConfigWide = 0x80005040, kQsConfig = 0x80002040;
constexpr uint32_t kQlTimeouts = 0x001007D0, kQsTimeouts = 0x001001F5;

void write_port_name(FCMNGR_ROOT* r) {
    uint32_t words[2];
    std::memcpy(words, r->service_parameters + 20, 8);
    wr32(r, w2(r, 0xE0), words[0]);
    wr32(r, w2(r, 0xE4), words[1]);
}

}  // namespace

void disable_interrupts(FCMNGR_ROOT* r) { wr8(r, w2(r, 0xFE), 0); }
void enable_interrupts(FCMNGR_ROOT* r) { wr8(r, w2(r, 0xFE), r->interrupt_enable); }

void rewrite_port_name(FCMNGR_ROOT* r) { write_port_name(r); }

int32_t chip_setup(FCMNGR_ROOT* r) {
    r->state |= kStateSetupRunning;
    r->setup_failed = 0;
    if (r->chip == Chip::quorlan) {
        if (!(r->state & kStateNoAddress)) wr32(r, w2(r, 0xC4), 2);
        if (r->chip_ops.ChipReset(r) != 0) {
            r->setup_failed = 1;
            return kErrChipNotReady;
        }
        const uint32_t config = rd32(r, w2(r, 0x84));
        // An unexpected value is only reported; the set-up goes on.
        if (config != 2) event(r, 7, 0, reinterpret_cast<void*>(uintptr_t(config)));
        const uint8_t board = rd8(r, w2(r, 0xF1));
        if (board & 0x40) {
            wr8(r, w2(r, 0xF1), uint8_t(board & ~0x40));
            delay_us(2000000);
        }
        wr8(r, w2(r, 0xF3), 0xFF);
        const uint8_t b2 = rd8(r, w2(r, 0xF2));
        wr8(r, w2(r, 0xF2), uint8_t(b2 & 0xF0));
        wr8(r, w2(r, 0xF2), uint8_t(b2 | 0x0A));
        wr32(r, w2(r, 0xF4), r->dma_low | 1);
        wr32(r, w2(r, 0xF8), r->dma_high);
        // Bits 1 to 3 of the status register: 0x0A gives 5.
        r->topology = (rd32(r, w2(r, 0x8C)) >> 1) & 7;
        wr32(r, w2(r, 0xCC), kQlTimeouts);
    } else {
        if (r->chip_ops.ChipReset(r) != 0) {
            r->setup_failed = 1;
            return kErrChipNotReady;
        }
        const uint32_t control = rd32(r, w2(r, 0x88));
        if (!(control & 0x10)) {
            wr32(r, w2(r, 0x88), control | 0x10);
            delay_us(200000);
        }
        wr32(r, w2(r, 0xCC), kQsTimeouts);
    }
    uint32_t config = kQlConfig;
    if (r->chip == Chip::quorslim) config = (rd8(r, w1(r, 0xFB)) & 4) ? kQsConfigWide : kQsConfig;
    wr32(r, w2(r, 0x84), config);
    write_port_name(r);
    setup_queues(r);
    setup_scsi_table(r);

    if (r->own_port_id) {
        // The low byte of the port's address goes into the top byte. With the register at 0,
        // address 0xEF and fabric_state 2, QUORLAN gets 0xEF000600 and QUORSLIM 0xEF000640.
        uint32_t v = rd32(r, w2(r, 0xC0)) | (r->own_port_id & 0xFF) << 24 | 0x200;
        if (r->fabric_state == 2) v += 0x400;
        if (r->chip == Chip::quorslim) v += 0x40;
        wr32(r, w2(r, 0xC0), v);
    } else {
        wr32(r, w2(r, 0xC0), r->chip == Chip::quorlan ? 0x80 : 0xC0);
    }
    r->state &= ~kStateOffline;
    wr32(r, w2(r, 0xC4), 6);
    r->link_task = 1;
    return 0;
}

void clear_latched_errors(FCMNGR_ROOT* r) {
    const uint32_t status = rd32(r, w2(r, 0x8C));
    if (r->chip == Chip::quorlan) {
        if (status & 1) r->chip_ops.ChipFlushRequests(r);
        return;
    }
    if ((rd32(r, w2(r, 0xC8)) & 0xF0) >= 0x80) return;
    // Only latched bits that are set are written, on top of what the control register holds:
    // status 0x50001 adds 0x50000.
    const uint32_t latched = status & 0x70000;
    if (latched) wr32(r, w2(r, 0x88), rd32(r, w2(r, 0x88)) | latched);
}

}  // namespace fcm
