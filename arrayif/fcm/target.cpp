// Target mode: an FCP command that arrives from an initiator, the phases a
// target exchange sends (data, transfer-ready, response), queuing them by
// the initiator's login state, and the step that ends each phase.
#include <cstring>

#include "manager.h"

namespace fcm {

namespace {

constexpr uint32_t kCommandFrame = 32 + 32;  // 8 chip bytes, the header and FCP_CMND
constexpr uint32_t kXferRdyFrame = 44;
constexpr uint32_t kResponderOffset = 0x800008;   // exchange responder, relative offset present
constexpr uint32_t kLastFrameFctl = 0x990008;     // and last sequence, end sequence, sequence initiative
constexpr uint32_t kLastSequence = 0x100000, kSequenceInitiative = 0x10000;
constexpr uint8_t kRctlData = 0x01, kRctlXferRdy = 0x05, kRctlResponse = 0x07;

void set_r_ctl(FcExchange* x, uint8_t v) { header(x)[0] = uint32_t(v) << 24 | destination(x); }

// The response buffer as the chip sends it. It keeps bytes 8-23 as numbers
// and the response information and sense data in wire order. The full chip
// sends a response's payload as host-order words, so the bytes from 24 on
// are turned; the reduced chip sends bytes as they lie, so the numbers are
// turned. `to` is the buffer itself or the payload below it.
void response_for_chip(FcExchange* x, uint8_t* to) {
    uint8_t b[kResponseArea];
    std::memcpy(b, x->response, kResponseArea);
    auto* w = reinterpret_cast<uint32_t*>(b);
    w[0] = w[1] = 0;
    if (x->record->chip == Chip::quorlan) reverse_words(w + 6, (kResponseArea - 24) / 4);
    else reverse_words(w + 2, 4);
    std::memcpy(to, b, kResponseArea);
}

}  // namespace

int32_t DispatchByPortState(FcExchange* first, FcExchange* second) {
    const uint32_t state = first->port ? first->port->state : 0;
    if (state == kPortToLogIn || state == kPortRediscovery) {
        if (second) defer_exchange(second);
        defer_exchange(first);
    } else if (state == kPortLoggedIn) {
        if (second && queue_exchange(second) != 0) defer_exchange(first);
        else queue_exchange(first);
    }
    return 0;
}

namespace {

int32_t dispatch_one(FcExchange* x) { return DispatchByPortState(x, nullptr); }

}  // namespace

int32_t fcp_command_received(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    if (length < kCommandFrame) return 0;
    const uint32_t* p = h + 6;
    const uint32_t cntl = p[2], tm = cntl & 0xFF00;
    if (!(r->options & 2)) {
        if (tm & 0x2000) answer_peer_reset(r, h);
        return 0;
    }
    const uint32_t d_id = h[0] & 0xFFFFFF, s_id = h[1] & 0xFFFFFF;
    const bool loop = (d_id & 0xFFFF00) == 0;
    if (d_id != (r->own_port_id & 0xFFFFFF) && !(loop && d_id == (r->own_port_id & 0xFF))) return 0;
    const uint16_t rx = uint16_t(h[4]);
    FcExchange* x = rx == 0xFFFF ? alloc_responder(r, s_id, kPoolScsi) : alloc_responder_at(r, s_id, rx & 0xBFFF);
    if (!x) return 0;
    std::memcpy(x->payload, p, 32);
    uint32_t* w = payload_words(x);
    reverse_words(w + 3, 4);
    reverse_words(w, 2);
    x->target_flags = kTfCommand;
    set_ox_id(x, uint16_t(h[4] >> 16));
    header(x)[3] = h[3] & 0xFF000000u;
    header(x)[2] |= kResponderOffset;
    if (tm) {
        task_management(x, s_id, tm);
        return 0;
    }
    if (cntl & 1) {
        header(x)[2] &= ~kLastSequence;
        set_rx_id(x, uint16_t(rx_id(x) | 0x4000));
        set_r_ctl(x, kRctlXferRdy);
    } else if (cntl & 2) {
        header(x)[2] &= ~kSequenceInitiative;
        set_r_ctl(x, kRctlData);
    } else {
        set_r_ctl(x, kRctlResponse);
        header(x)[2] |= kLastFrameFctl;
    }
    event(r, 12, 520, x, nullptr, "scsi");
    return 0;
}

int32_t TargetRespond(FcExchange* x) {
    FCMNGR_ROOT* r = x->record;
    const uint32_t i = rx_id(x) & 0xBFFF;
    const uint32_t flags = x->target_flags;
    // The reduced chip has no target data operations: a data phase is
    // refused as one that cannot be described.
    if ((flags & (kTfSendData | kTfReceiveData)) &&
        !(r->chip_ops.ChipTargetTransfer && r->chip_ops.ChipBuildTargetData))
        return kErrTooLong;
    if (flags & kTfSendData) {
        r->chip_ops.ChipTargetTransfer(x);
    } else if (flags & kTfReceiveData) {
        const int32_t total = r->chip_ops.ChipBuildTargetData(x);
        if (total < 0) return kErrTooLong;
        uint32_t* w = payload_words(x);
        w[0] = x->target_offset;
        w[1] = uint32_t(total);
        w[2] = 0;
        x->frame_length = kXferRdyFrame;
        x->cur_desc = nullptr;
        DispatchByPortState(x, nullptr);
    }
    if (!(flags & kTfResponse)) return 0;
    const bool full = x->response[9] != 0;
    if (flags & kTfSendData) {
        if (i >= r->scsi_exchanges) return kErrTooLong;
        FcExchange* pair = r->paired[i];
        pair->state = kXSetUp | (x->state & ~(kXCompleted | kXDeferred | kXQueued)) | kXPairResponse | kXFinal;
        header(pair)[0] = destination(x);
        pair->completed_next = pair->deferred_next = nullptr;
        pair->total = pair->target_flags = pair->watchdog = pair->hold = pair->residual = 0;
        pair->outstanding_bls = 0;
        pair->port = x->port;
        set_ox_id(pair, ox_id(x));
        scsi_header(pair);
        header(pair)[2] = 0x08990008;
        set_r_ctl(pair, kRctlResponse);
        set_rx_id(pair, uint16_t(i));
        set_ox_id(pair, ox_id(x));
        // Descriptor 0 is the main exchange's payload: the response goes
        // out from there, after the data.
        pair->desc_count = 1;
        pair->cur_desc = pair->desc;
        pair->cur_desc_phys = pair->desc_phys;
        *desc_len(pair, 0) = full ? 0x80000060u : 0x80000020u;
        response_for_chip(x, x->response);
        DispatchByPortState(pair, x);
    } else {
        x->frame_length = full ? 128 : 64;
        x->cur_desc = nullptr;
        set_r_ctl(x, kRctlResponse);
        header(x)[2] |= kLastFrameFctl;
        header(x)[5] = 0;
        // The response is the last phase: nothing follows it.
        x->state = (x->state | kXFinal) & ~kXTargetMore;
        response_for_chip(x, x->payload);
        DispatchByPortState(x, nullptr);
    }
    return 0;
}

bool target_phase_step(FcExchange* e, uint32_t i) {
    if (fc_type(e) != 0x08) return false;
    FCMNGR_ROOT* r = e->record;
    if (i >= r->scsi_exchanges || (e != r->exchanges[i] && e != r->paired[i])) return false;
    FcExchange* main = r->exchanges[i];
    FcExchange* pair = r->paired[i];
    undefer_exchange(e == pair ? main : pair);
    undefer_exchange(e);
    e->state &= ~kXQueued;
    if (e->state & kXViaPair) {
        e->state = 0;
        return true;
    }
    FcExchange* m = (e->state & kXPairResponse) ? main : e;
    auto release = [&] {
        m->state = 0;
        e->state = 0;
        r->in_use[i] = 0;
    };
    if (m->state & kXPeerAborted) {
        release();
        return true;
    }
    if (!m->state || (m->state & kXCompleted)) {
        m->state = 0;
        r->in_use[i] = 0;
        return true;
    }
    if (e->state & kXFinal) {
        event(r, 16, 607, m, nullptr, "iop");
        if (!(e->state & kXTargetMore)) release();
    }
    return true;
}

void install_target_handlers(FCMNGR_ROOT* r) {
    r->frames.fcp_command = fcp_command_received;
    r->frames.dispatch_by_port_state = dispatch_one;
}

}  // namespace fcm
