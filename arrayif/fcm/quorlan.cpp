// The full chip: reset, interrupt status handling, the request-queue
// flush, the exchange-table invalidate and its wait for loop ready.
#include "manager.h"

namespace fcm {

namespace {

constexpr uint32_t kConfig = 0x40000744;
constexpr uint32_t kSpuriousLimit = 10;
constexpr uint32_t kLoopReadyReads = 120;

// The reset write is repeated on each poll until the chip shows that it took it. On failure the
// function returns with interrupts still disabled; they are enabled again after a completed reset.
int32_t ql_reset(FCMNGR_ROOT* r) {
    disable_interrupts(r);
    // The chip shows bit 2 or 3 of its interrupt status once it takes the
    // reset; one that never does is not there to set up.
    bool taken = false;
    for (uint32_t i = 0; i < kChipPollLimit && !taken; ++i) {
        wr32(r, w2(r, 0x84), kConfig | 6);
        taken = rd8(r, w2(r, 0xFF)) & 0x0C;
    }
    if (!taken) return -1;
    wr32(r, w2(r, 0xFC), 0xFF000007);
    // The values read are discarded; the reads just separate the two writes.
    for (int i = 0; i < 4; ++i) rd32(r, w2(r, 0xFC));
    wr32(r, w2(r, 0xFC), 0xFF000000);
    enable_interrupts(r);
    return 0;
}

// Returns 1 for completion work, 0 for an empty status and 0xFF when other causes were present.
int32_t ql_interrupt(FCMNGR_ROOT* r, uint8_t b) {
    if (b & 0x10) {
        if (!completion_pending(r)) rewrite_port_name(r);
        // The queue is checked a second time because the producer word may have moved since the
        // first look.
        if (completion_pending(r)) {
            wr8(r, w2(r, 0xFF), b);
            completion_pass(r);
            r->spurious = 0;
            return 1;
        }
        // The first ten interrupts without a completion leave the status unwritten, which gives a
        // late producer update time to show up. The eleventh writes it back and starts the count
        // again.
        if (++r->spurious > kSpuriousLimit) {
            wr8(r, w2(r, 0xFF), b);
            r->spurious = 0;
        }
    } else {
        wr8(r, w2(r, 0xFF), b);
        r->spurious = 0;
    }
    if (b & 0x08) event(r, 7, 0, nullptr, nullptr, "intr");
    if (b & 0x01) {
        report_and_reset(r, 2, 0, "intr", 0);
        event(r, 37, 0, nullptr, nullptr, "intr");
    }
    if (b & 0x06) {
        wr8(r, w2(r, 0xF1), uint8_t(rd8(r, w2(r, 0xF1)) | 0x7F));
        disable_interrupts(r);
        event(r, 38, 0, nullptr, nullptr, "intr");
    }
    return b == 0x10 ? 1 : b ? 0xFF : 0;
}

// Walks the request queue from the chip's consumer index to the producer:
// exchanges still in progress wait on the deferred list, deferred ones
// leave it.
void walk_requests(FCMNGR_ROOT* r, bool quorslim) {
    // The modulo keeps the start inside the queue, and the step limit ends the walk even if the
    // producer index is never met.
    uint32_t at = *r->req_consumer_word % kQueueEntries;
    for (uint32_t steps = 0; at != r->req_producer && steps < kQueueEntries; ++steps) {
        const uint32_t* e = reinterpret_cast<const uint32_t*>(r->req_entries[at]);
        // The two chips name the exchange differently: a 14-bit index in word 3 on the QUORSLIM, a
        // reference in word 4 on the QUORLAN. An entry that names no exchange ends the walk.
        FcExchange* x = quorslim ? exchange_by_index(r, e[3] & 0x3FFF) : exchange_by_ref(r, e[4]);
        if (!x) break;
        if (x->state & kXDeferred) undefer_exchange(x);
        else if (x->state & kXSetUp) defer_exchange(x);
        at = (at + 1) % kQueueEntries;
    }
}

int32_t ql_flush(FCMNGR_ROOT* r) {
    const uint32_t status = rd32(r, w2(r, 0x8C));
    if (!(status & 1)) return int32_t(status);
    // The walk needs the old consumer and producer indices, so it must come before they are
    // zeroed.
    walk_requests(r, false);
    wr32(r, w2(r, 0x88), 4);
    r->req_producer = 0;
    *r->req_consumer_word = 0;
    for (int i = 0; i < 5; ++i) {
        if (!(rd32(r, w2(r, 0x8C)) & 0x20)) {
            wr32(r, w2(r, 0x88), 2);
            return 0;
        }
        delay_us(10);
    }
    // If bit 0x20 is still set after five reads, the whole chip is set up again instead.
    chip_setup(r);
    return 0;
}

// Returns 0 once both bits of 0xC0 are set; one alone keeps it waiting. Bit 0x100 or 0x1000 ends
// the wait with -1, as do 120 reads 1000 µs apart, about 120 ms. The caller writes 3 to register
// 0xC4 afterwards, whatever the result.
int32_t ql_loop_ready(FCMNGR_ROOT* r) {
    uint32_t s = rd32(r, w2(r, 0xC8));
    if ((s & 0x100) && r->inbound_activity) return -1;
    if (!(s & 0xC0)) wr32(r, w2(r, 0xC4), 2);
    for (uint32_t i = 0; i < kLoopReadyReads; ++i) {
        s = rd32(r, w2(r, 0xC8));
        if (s & 0x1100) return -1;
        if ((s & 0xC0) == 0xC0) return 0;
        delay_us(1000);
    }
    return -1;
}

int32_t ql_invalidate(FCMNGR_ROOT* r, uint32_t index) {
    index &= 0x3FFF;
    if (index >= r->scsi_exchanges) return 0;
    uint32_t* e = reinterpret_cast<uint32_t*>(r->scsi_entries[index]);
    const uint32_t w0 = e[0];
    // The valid bit is cleared in memory before any early return, so the entry is marked unused
    // even when the chip is not told. The old word decides below whether the chip must be
    // involved.
    e[0] = w0 & ~0x80000000u;
    if (!(w0 & 0x20000000)) return 0;
    if ((r->link_condition & 0x40000000) || r->link_reset_done) return 0;
    bool ok = ql_loop_ready(r) == 0;
    bool ready = false;
    for (uint32_t i = 0; ok && i < kChipPollLimit && !ready; ++i) ready = rd32(r, w2(r, 0x8C)) & 0x10;
    ok = ok && ready;
    if (ok) {
        // Bit 31 starts the operation and the chip clears it when done: index 5 is written as
        // 0x80000005 and polled until the top bit is gone.
        wr32(r, w2(r, 0x90), index | 0x80000000u);
        bool done = false;
        for (uint32_t i = 0; i < kChipPollLimit && !done; ++i) done = !(rd32(r, w2(r, 0x90)) & 0x80000000u);
        ok = done;
    }
    wr32(r, w2(r, 0xC4), 3);
    return ok ? 0 : -1;
}

}  // namespace

void walk_request_queue(FCMNGR_ROOT* r, bool quorslim) { walk_requests(r, quorslim); }

void install_quorlan(FCMNGR_ROOT* r) {
    // layout_regions and the queue set-up choose by this field, so the install must come before
    // them.
    r->chip = Chip::quorlan;
    ChipOperations& c = r->chip_ops;
    c.ChipInterrupt = ql_interrupt;
    c.ChipLinkEvent = link_event;
    c.ChipQueueRequest = ql_queue_request;
    c.ChipProcessCompletions = ql_process_completions;
    c.ChipFlushRequests = ql_flush;
    c.ChipCheckResidual = ql_check_residual;
    c.ChipReset = ql_reset;
    c.ChipOutboundDone = ql_outbound_done;
    c.ChipInbound = ql_inbound;
    c.ChipInvalidateEntry = ql_invalidate;
    c.ChipBuildScsiEntry = ql_build_scsi_entry;
    c.ChipBuildTargetData = ql_build_target_data;
    c.ChipTargetTransfer = ql_target_transfer;
}

}  // namespace fcm
