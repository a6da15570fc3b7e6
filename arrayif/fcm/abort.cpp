// Aborting an exchange with ABTS, answering a peer's ABTS with BA_ACC or
// BA_RJT, the RRQ that follows an accepted abort and the hold of the
// aborted exchange until it is accepted or runs out.
#include "manager.h"

namespace fcm {

namespace {

// Runs both directions of an abort and the clean-up after it. FcmAbortExchange takes a SCSI
// exchange out of the chip's table and sends ABTS; the peer's answer reaches bls_received, which
// completes the exchange and, if the abort was accepted, holds it and sends an RRQ. rrq_done ends
// that hold, and expire_hold reaches it when the time runs out. A peer's own ABTS goes through
// bls_received to abts_received, which replies on the exchange or on a separate responder. The
// steps are tied together by the exchange's state bits, outstanding_bls, hold and aborted.
constexpr uint32_t kAbtsOutstanding = 0x1000000;
constexpr uint8_t kAbts = 0x81, kBaAcc = 0x84, kBaRjt = 0x85;
constexpr uint32_t kFabricController = 0xFFFFFD;
constexpr uint32_t kRejectInvalidIds = 0x00030300;  // logical error, invalid OX_ID-RX_ID combination

// The frame the basic link services share: no payload, TYPE 0.
int32_t send_bls(FcExchange* x, uint8_t r_ctl, uint32_t parameter) {
    x->state |= kXLsRequest;
    x->cur_desc = nullptr;
    header(x)[0] = uint32_t(r_ctl) << 24 | destination(x);
    header(x)[5] = parameter;
    // Clears the TYPE byte but keeps the lower 24 bits, so a caller has to write word 2 before it
    // calls.
    header(x)[2] &= 0x00FFFFFF;
    x->desc_count = 0;
    x->frame_length = 32;
    x->state &= ~(kXScsi | kXStarted);
    return FcmSendLinkService(x);
}

void remove_completed(FcExchange* x) {
    // Walks the links rather than the nodes, so the head of the list is unlinked like any other
    // entry; an exchange that is not listed leaves the list unchanged.
    for (FcExchange** p = &x->record->completed; *p; p = &(*p)->completed_next)
        if (*p == x) {
            *p = x->completed_next;
            break;
        }
    x->completed_next = nullptr;
}

// A responder on the link-service pool for an inbound ABTS, carrying its
// OX_ID and SEQ_ID.
FcExchange* bls_responder(FCMNGR_ROOT* r, const uint32_t* h) {
    FcExchange* z = alloc_responder(r, h[1] & 0xFFFFFF, kPoolLinkService);
    if (!z) return nullptr;
    set_ox_id(z, uint16_t(h[4] >> 16));
    header(z)[3] = h[3] & 0xFF000000u;
    return z;
}

}  // namespace

int32_t send_abts(FcExchange* x, uint32_t parameter) {
    header(x)[2] = 0x00090000;
    x->state |= kXLinkService;
    send_bls(x, kAbts, parameter);
    return 0;
}

int32_t send_bls_reply(FcExchange* x, uint8_t r_ctl, uint32_t parameter) {
    header(x)[2] = 0x00990000;
    x->state |= kXLinkService;
    return send_bls(x, r_ctl, parameter);
}

// Returns 0 once an ABTS is out or was out already, kErrCompleted if the exchange finished first,
// and -1 for null or an exchange not in use. After 0 the caller still has to wait for the
// completion, as fc_send does.
int32_t FcmAbortExchange(FcExchange* x) {
    if (!x) return -1;
    FCMNGR_ROOT* r = x->record;
    const uint32_t i = ox_id(x) & 0x3FFF;
    if (i >= r->scsi_exchanges + kLinkServiceExchanges || !r->in_use[i]) return -1;
    if (x->state & kXAbtsSent) return 0;
    // A completed target reset can still be aborted: its done bits and its place on the completed
    // list are undone first, so the check below does not turn it away.
    if ((x->state & kXCompleted) && (x->completion & kDoneTargetReset)) {
        x->completion &= ~(kDoneTargetReset | kDone);
        x->state &= ~(kXStarted | kXCompleted);
        remove_completed(x);
    }
    if (x->state & kXCompleted) return kErrCompleted;
    undefer_exchange(x);
    // A SCSI exchange leaves the chip's exchange table first.
    if (i < r->scsi_exchanges) {
        const int32_t invalidated = r->chip_ops.ChipInvalidateEntry(r, ox_id(x));
        auto* e = reinterpret_cast<uint32_t*>(r->scsi_entries[i]);
        if (r->chip == Chip::quorlan && !(e[0] & 0x20000000)) e[4] |= 2;
        if (invalidated == -1) {
            // The reset may itself complete the exchange, and then there is nothing left to abort;
            // otherwise the ABTS still goes out.
            report_and_reset(r, 2, 0, "iop", 705);
            if (x->state & kXCompleted) return kErrCompleted;
        }
    }
    // bls_received takes an answer as valid only while this mark stands, so it is set before the
    // frame is sent.
    x->outstanding_bls = kAbtsOutstanding;
    send_abts(x, 0);
    x->state |= kXAbtsSent;
    x->watchdog = 0;
    return 0;
}

int32_t bls_received(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    if (length < 32) return 0;
    // The low half of R_CTL tells the frames apart: 0x81 gives 1 (ABTS), 0x84 gives 4 (BA_ACC) and
    // 0x85 gives 5 (BA_RJT).
    const uint8_t category = uint8_t(h[0] >> 24) & 0xF;
    if (category == 1) {
        abts_received(r, h);
        return 0;
    }
    if (category != 4 && category != 5) return 0;
    const uint16_t ox = uint16_t(h[4] >> 16), rx = uint16_t(h[4]);
    FcExchange* x = exchange_by_index(r, ox & 0x3FFF);
    if (!x || !x->state) return 0;
    x->state &= ~kXQueued;
    if (x->outstanding_bls != kAbtsOutstanding) {
        x->outstanding_bls = 0;
        return 0;
    }
    const bool accepted = category == 4;
    if ((x->state & kXAbtsSent) && !(x->state & kXCompleted)) {
        x->state |= accepted ? kXScsi | kXHeld : kXScsi;
        x->completion |= (x->state & kXTransferAborted) ? kDoneTransferAborted | kDone : kDoneAborted | kDone;
        if (accepted) x->hold = hold_time(x->port);
        complete_exchange(x, nullptr);
    }
    x->outstanding_bls = 0;
    if (accepted && !r->reset_guard) send_rrq(r, h[1] & 0xFFFFFF, ox, rx, x);
    return 0;
}

void abts_received(FCMNGR_ROOT* r, const uint32_t* h) {
    const uint16_t ox = uint16_t(h[4] >> 16), rx = uint16_t(h[4]);
    const uint32_t s_id = h[1] & 0xFFFFFF;
    FcExchange* x = nullptr;
    for (uint32_t i = 0; i < r->scsi_exchanges; ++i) {
        FcExchange* e = r->exchanges[i];
        if (!e->state || ox_id(e) != ox || destination(e) != s_id) continue;
        // An RX_ID of 0xFFFF means unassigned and matches whatever the exchange has. On any other
        // mismatch x stays null and the ABTS is answered as one for an unknown exchange.
        if (rx == 0xFFFF || rx == rx_id(e)) x = e;
        break;
    }
    if (!x) {
        FcExchange* z = bls_responder(r, h);
        if (!z) return;
        if (s_id == kFabricController) send_bls_reply(z, kBaAcc, 0);
        else send_bls_reply(z, kBaRjt, kRejectInvalidIds);
        return;
    }
    // Dropping bit 0x4000 turns the RX_ID into a table index: 0x4012 gives 0x12.
    const uint32_t own = rx_id(x) & 0xBFFF;
    FcExchange* p = own < r->scsi_exchanges ? r->paired[own] : nullptr;
    if (!(x->state & kXPeerAborted) && (x->state & kXSetUp) && (x->state & kXScsi)) {
        event(r, 15, 150, x, nullptr, "link");
        x->state |= kXPeerAborted;
        if (p && p->state) p->state |= kXPeerAborted;
        if ((payload_words(x)[2] & 2) || x->target_flags == 4) r->chip_ops.ChipInvalidateEntry(r, own | 0x4000);
    }
    undefer_exchange(x);
    if (p) undefer_exchange(p);
    if (x->state & kXQueued) {
        // The exchange is still marked queued, so the reply goes out on a responder of its own,
        // and partner_id ties the two together.
        FcExchange* z = bls_responder(r, h);
        if (!z) return;
        z->partner_id = rx_id(x);
        x->partner_id = rx_id(z);
        send_bls_reply(z, kBaAcc, 0);
    } else {
        // Answered on the exchange itself: its completion frees it.
        x->partner_id = rx_id(x);
        send_bls_reply(x, kBaAcc, 0);
    }
}

int32_t send_rrq(FCMNGR_ROOT* r, uint32_t port_id, uint16_t ox, uint16_t rx, FcExchange* aborted) {
    FcExchange* y = FcmAllocExchange(r, port_id, kPoolLinkService);
    if (!y) return -1;
    header(y)[0] = 0x22u << 24 | (port_id & 0xFFFFFF);
    header(y)[2] = 0x01000000u | (header(y)[2] & 0xFFFFFF) | 0x080000;
    header(y)[3] = 0x86u << 24;
    uint32_t* p = payload_words(y);
    p[0] = 0x12000000;
    p[1] = r->own_port_id & 0xFFFFFF;
    p[2] = uint32_t(ox) << 16 | rx;
    y->frame_length = 32 + 12;
    // The RRQ remembers the exchange it is for and has a hold of its own, so expire_hold can end
    // it if no answer comes.
    y->aborted = aborted;
    y->hold = hold_time(y->port);
    y->state |= kXHeld | kXLsRequest;
    if (y->port) y->port->outstanding = 0x12000000;
    return FcmSendLinkService(y);
}

void rrq_done(FCMNGR_ROOT* r, const uint32_t* h) {
    FcExchange* y = exchange_by_index(r, (h[4] >> 16) & 0x3FFF);
    if (!y) return;
    // Held still, or gone back on its own completion and not taken since.
    if (!(y->state & kXHeld) && (y->state || !y->aborted)) return;
    FcExchange* a = y->aborted;
    // The aborted exchange goes back here only if its release was already asked for; otherwise it
    // stays with the host.
    if (a && (a->state & kXReleaseAsked) && a->hold) {
        a->hold = 0;
        FcmReleaseExchange(a);
    }
    y->hold = 0;
    if (y->port) y->port->outstanding = 0;
    // Once the RRQ exchange has gone back, dropping the link makes a repeated answer fail the
    // check above.
    if (y->state) FcmReleaseExchange(y);
    else y->aborted = nullptr;
}

int32_t expire_hold(FcExchange* x) {
    if (!(x->state & kXHeld) || !x->hold) return 0;
    // Each call takes 2 and stops at zero instead of wrapping: a hold of 5 goes to 3, 1 and 0, so
    // the third call ends it.
    x->hold = x->hold > 2 ? x->hold - 2 : 0;
    if (x->hold) return 0;
    if ((x->state & kXScsi) && !(x->state & kXReleaseAsked)) {
        // The host still has it: its release returns it to the pool.
        x->state &= ~kXHeld;
        return 0;
    }
    // The exchange's own header carries its OX_ID, so rrq_done finds this same exchange.
    rrq_done(x->record, header(x));
    return 1;
}

}  // namespace fcm
