// The reduced chip: reset, interrupt status handling, the freezes of its
// request queue and exchange table, the flush and the exchange-list unlink.
#include "manager.h"

namespace fcm {

namespace {

constexpr uint32_t kResetReads = 8;

// Sets the reset bit, reads the register eight times with the values discarded, clears the bit and
// then polls until it reads back as clear.
int32_t qs_reset(FCMNGR_ROOT* r) {
    wr8(r, w2(r, 0xFC), 1);
    for (uint32_t i = 0; i < kResetReads; ++i) rd8(r, w2(r, 0xFC));
    wr8(r, w2(r, 0xFC), 0);
    // A chip that keeps its reset bit has not left reset.
    bool out = false;
    for (uint32_t i = 0; i < kChipPollLimit && !out; ++i) out = !(rd8(r, w2(r, 0xFC)) & 1);
    wr8(r, w2(r, 0xFB), 0x1B);
    return out ? 0 : -1;
}

// The status is written back before it is handled. Completions and the error bits can come
// together: 0x05 runs the completion pass, then disables interrupts and returns 0xFF, while 0x04
// alone returns 1.
int32_t qs_interrupt(FCMNGR_ROOT* r, uint8_t b) {
    wr8(r, w2(r, 0xFF), b);
    if (b & 0x04) completion_pass(r);
    if (b & 0x1B) {
        wr32(r, w2(r, 0x88), rd32(r, w2(r, 0x88)) & ~0x10u);
        disable_interrupts(r);
        event(r, 38, 0, nullptr, nullptr, "intr");
    }
    return b == 0x04 ? 1 : b ? 0xFF : 0;
}

// The freeze comes first so the chip does not take entries while they are walked and the indices
// are zeroed. The unfreeze comes last, when the base address and both indices describe an empty
// queue again.
int32_t qs_flush(FCMNGR_ROOT* r) {
    if (qs_freeze_requests(r) != 0) return -1;
    walk_request_queue(r, true);
    wr32(r, w1(r, 0x00), r->regions[kRgRequest].phys);
    r->req_producer = 0;
    *r->req_consumer_word = 0;
    qs_unfreeze_requests(r);
    return 0;
}

int32_t qs_invalidate(FCMNGR_ROOT* r, uint32_t index) {
    index &= 0x3FFF;
    if (index >= r->scsi_exchanges) return 0;
    // The chip must not follow or change its exchange list while an entry is taken out, so every
    // change below lies between the freeze and the unfreeze.
    if (qs_freeze_table(r) != 0) return -1;
    uint32_t* e = reinterpret_cast<uint32_t*>(r->scsi_entries[index]);
    e[0] &= ~0x80000000u;
    if ((e[0] & 0x48000000) == 0x08000000) {
        // The entry is on the chip's exchange list: head in bits 16-31,
        // tail in bits 0-15, next index in word 5, 0xFFFF ends it.
        const uint32_t list = rd32(r, w2(r, 0x4C));
        uint32_t head = list >> 16, tail = list & 0xFFFF;
        auto next_of = [&](uint32_t i) -> uint32_t* { return reinterpret_cast<uint32_t*>(r->scsi_entries[i]) + 5; };
        const uint32_t next = *next_of(index) & 0xFFFF;
        // For the list 5, 9 the register holds 0x00050009. Removing 5 makes 9 the head and gives
        // 0x00090009; removing 9 as well leaves the head at 0xFFFF, which is written as all ones.
        if (head == index) {
            head = next;
        } else {
            // The entry before it; indices are checked against the table.
            uint32_t prev = head;
            // The step limit stops a list that loops back on itself, and the range check stops at
            // the 0xFFFF end mark.
            for (uint32_t steps = 0; prev < r->scsi_exchanges && steps < r->scsi_exchanges; ++steps) {
                const uint32_t after = *next_of(prev) & 0xFFFF;
                if (after == index) break;
                prev = after;
            }
            // The loop may also have ended without finding the entry, in which case the list stays
            // unchanged. In the list 2, 5, 9, removing 5 points entry 2 at 9, and removing 9
            // instead points 5 at the end mark and makes 5 the tail.
            if (prev < r->scsi_exchanges && (*next_of(prev) & 0xFFFF) == index) {
                *next_of(prev) = (*next_of(prev) & 0xFFFF0000u) | next;
                if (tail == index) tail = prev;
            }
        }
        wr32(r, w2(r, 0x4C), head == 0xFFFF ? 0xFFFFFFFFu : (head << 16 | tail));
    }
    qs_unfreeze_table(r);
    return 0;
}

}  // namespace

// A queue that is already frozen returns 0 at once. Freezes are not counted, so a single
// qs_unfreeze_requests ends one however often it was asked for.
int32_t qs_freeze_requests(FCMNGR_ROOT* r) {
    if (rd32(r, w2(r, 0x8C)) & 0x10000) return 0;
    wr32(r, w2(r, 0x88), rd32(r, w2(r, 0x88)) | 0x100);
    for (uint32_t i = 0; i < kChipPollLimit; ++i)
        if (rd32(r, w2(r, 0x8C)) & 0x10000) return 0;
    return -1;
}
void qs_unfreeze_requests(FCMNGR_ROOT* r) {
    const uint32_t c = rd32(r, w2(r, 0x88)) & ~0x100u;
    wr32(r, w2(r, 0x88), c);
    wr32(r, w2(r, 0x88), c | 0x10000);
}
int32_t qs_freeze_table(FCMNGR_ROOT* r) {
    if ((rd32(r, w2(r, 0xC8)) & 0xF0) == 0x40) wr32(r, w2(r, 0xC4), 8);
    wr32(r, w2(r, 0x88), rd32(r, w2(r, 0x88)) | 0x200);
    // Both bits of 0x60000 must be set; one alone does not confirm the freeze.
    for (uint32_t i = 0; i < kChipPollLimit; ++i)
        if ((rd32(r, w2(r, 0x8C)) & 0x60000) == 0x60000) return 0;
    return -1;
}
void qs_unfreeze_table(FCMNGR_ROOT* r) {
    const uint32_t c = rd32(r, w2(r, 0x88)) & ~0x200u;
    wr32(r, w2(r, 0x88), c);
    wr32(r, w2(r, 0x88), c | 0x60000);
}

void install_quorslim(FCMNGR_ROOT* r) {
    r->chip = Chip::quorslim;
    ChipOperations& c = r->chip_ops;
    // Clearing the table first removes operations left by another install. ChipBuildTargetData and
    // ChipTargetTransfer are not set here and keep their default.
    c = ChipOperations{};
    c.ChipInterrupt = qs_interrupt;
    c.ChipLinkEvent = link_event;
    c.ChipQueueRequest = qs_queue_request;
    c.ChipProcessCompletions = qs_process_completions;
    c.ChipFlushRequests = qs_flush;
    c.ChipCheckResidual = qs_check_residual;
    c.ChipReset = qs_reset;
    c.ChipOutboundDone = qs_outbound_done;
    c.ChipInbound = qs_inbound;
    c.ChipInvalidateEntry = qs_invalidate;
    c.ChipBuildScsiEntry = qs_build_scsi_entry;
}

}  // namespace fcm
