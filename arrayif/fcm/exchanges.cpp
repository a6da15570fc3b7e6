// The exchange pool as the chip operations use it: the records in region
// 15 with their frame buffers and descriptor blocks, taking and releasing
// them, the completed and deferred lists, and queuing to the chip.
#include <cstring>

#include "manager.h"

namespace fcm {

namespace {


FcExchange* record_at(FCMNGR_ROOT* r, uint32_t i) {
    return reinterpret_cast<FcExchange*>(r->exchange_records + i * kExchangeRecordSize);
}

void set_up(FcExchange* x, uint32_t port_id) {
    FCMNGR_ROOT* r = x->record;
    x->port = nullptr;
    // The port stays null when no table entry in use has this address; fill_header and
    // FcmStartExchange both allow for that.
    for (FcPortEntry& p : r->port_table)
        if (p.in_use && p.port_id == port_id) x->port = &p;
    // A nonzero state is what marks a record as live; free_exchange sets it back to 0.
    x->state = kXSetUp;
    x->completion = 0;
    std::memset(x->frame + 8, 0, 24);
    header(x)[0] = port_id & 0xFFFFFF;
    x->completed_next = x->deferred_next = nullptr;
    x->target_offset = x->hold = x->desc_count = x->total = x->target_flags = x->watchdog = 0;
    x->outstanding_bls = x->residual = 0;
    x->aborted = nullptr;
    // The response buffer's status, flags, residual and response code.
    x->response[8] = x->response[9] = 0;
    std::memset(x->response + 12, 0, 4);
    x->response[27] = 0;
    x->partner_id = 0xFFFF;
    set_rx_id(x, 0xFFFF);
    x->cur_desc = x->desc;
    x->cur_desc_phys = x->desc_phys;
    std::memset(x->payload, 0, 32);
    // Only the first 16 bytes are cleared: words 4 and 5, written once by build_exchange_pool,
    // have to survive reuse of the record.
    std::memset(x->desc, 0, 16);
}

// The preamble word and the header of a pool's exchanges.
void fill_header(FcExchange* x, bool scsi) {
    FCMNGR_ROOT* r = x->record;
    const uint32_t dest = destination(x);
    // An address with zero domain and area bytes is on the local loop: 0x0000E8 is, 0x010200 is
    // not. Loop peers are given just the low byte of the own address.
    const bool loop = (dest & 0xFFFF00) == 0;
    uint32_t preamble = 0x75000000u;
    if (x->port) preamble |= (x->port->bb_credit & 7) << 10;
    // For 0x0000E8 and no credit bits the preamble becomes 0x75E80000.
    if (r->chip == Chip::quorlan && loop) preamble |= (dest & 0xFF) << 16;
    std::memcpy(x->frame + 4, &preamble, 4);
    header(x)[1] = loop ? (r->own_port_id & 0xFF) : (r->own_port_id & 0xFFFFFF);
    set_rx_id(x, 0xFFFF);
    header(x)[5] = 0;
    if (scsi) {
        x->state |= kXScsi;
        // An unsolicited command: a target ignores FCP frames without it.
        header(x)[0] = (header(x)[0] & 0xFFFFFF) | 0x06u << 24;
        header(x)[2] = 0x08010000;
        // This reads the OX_ID, so an originator's must be set before this call: 0x0123 gives
        // 0x23000000.
        header(x)[3] = (r->options & 1) ? uint32_t(ox_id(x) & 0xFF) << 24 : 0;
    } else {
        x->state |= 0x20040;
        header(x)[2] = 0x23010000;
        header(x)[3] = 0;
    }
}

}  // namespace

void build_exchange_pool(FCMNGR_ROOT* r) {
    // Three groups share one array: n SCSI exchanges, the link service exchanges, then n paired
    // records. The regions must already be mapped and scsi_exchanges set.
    const uint32_t n = r->scsi_exchanges, pool = 2 * n + kLinkServiceExchanges;
    r->exchange_pool_size = pool;
    r->frames.bls = bls_received;
    r->frames.scsi_frame = scsi_frame_received;
    install_target_handlers(r);
    r->exchange_records = r->regions[kRgExchanges].virt;
    const RegionPlace& frames = r->regions[kRgFrames];
    const RegionPlace& descs = r->regions[kRgDescriptors];
    for (uint32_t i = 0; i < pool; ++i) {
        FcExchange* x = record_at(r, i);
        std::memset(x, 0, kExchangeRecordSize);
        x->record = r;
        x->frame = frames.virt + i * kFrameBufferSize;
        x->frame_phys = frames.phys + i * kFrameBufferSize;
        x->desc = descs.virt + i * kDescriptorBlockSize;
        x->desc_phys = descs.phys + i * kDescriptorBlockSize;
        x->payload = x->frame + 32;
        x->payload_phys = x->frame_phys + 32;
        // On quorlan the response shares the payload's memory; on the other chip it starts 32
        // bytes after the payload's start.
        x->response = r->chip == Chip::quorlan ? x->payload : x->frame + 64;
        uint32_t* d = reinterpret_cast<uint32_t*>(x->desc);
        d[4] = x->payload_phys;
        d[5] = 0x80000020u;
        x->partner_id = 0xFFFF;
    }
    // Pool indices 0..n+31 are the first records; the n paired exchanges
    // follow them.
    for (uint32_t i = 0; i < n + kLinkServiceExchanges; ++i) {
        record_at(r, i)->index = uint16_t(i);
        r->exchanges[i] = record_at(r, i);
    }
    for (uint32_t j = 0; j < n; ++j) {
        FcExchange* pair = record_at(r, n + kLinkServiceExchanges + j);
        // A pair carries the same index as its main exchange, so an index alone does not identify
        // a record. That is why free_exchange also compares the pointer.
        pair->index = uint16_t(j);
        r->paired[j] = pair;
        // The pair borrows its main exchange's response buffer, and its first descriptor points at
        // that exchange's payload; both records must therefore be built before this loop.
        pair->response = r->exchanges[j]->response;
        auto* ph = reinterpret_cast<uint32_t*>(pair->frame + 8);
        ph[2] = 0x00990008;
        ph[5] = 0;
        uint32_t* d = reinterpret_cast<uint32_t*>(pair->desc);
        d[0] = r->exchanges[j]->payload_phys;
        d[1] = 0x80000060u;
        if (r->options & 1) {
            r->exchanges[j]->template_frame = pair->frame;
            r->exchanges[j]->template_phys = pair->frame_phys;
        }
    }
}

// The low 32 bits suffice because exchange_by_ref compares them with the low half of the pool's
// base. This relies on the pool not crossing a 4 GiB boundary.
uint32_t exchange_ref(const FcExchange* x) { return uint32_t(reinterpret_cast<uintptr_t>(x)); }

// A reference is accepted only if it hits the exact start of a record inside the pool. An offset
// of two record sizes yields record 2; one byte more yields null. Paired records can be found this
// way too.
FcExchange* exchange_by_ref(FCMNGR_ROOT* r, uint32_t ref) {
    if (!r->exchange_records) return nullptr;
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(r->exchange_records));
    if (ref < base) return nullptr;
    const uint32_t off = ref - base;
    if (off % kExchangeRecordSize || off / kExchangeRecordSize >= r->exchange_pool_size) return nullptr;
    FcExchange* x = record_at(r, off / kExchangeRecordSize);
    return x->record == r ? x : nullptr;
}

// Reaches the SCSI and link service exchanges, not the paired ones; an index past them gives null.
FcExchange* exchange_by_index(FCMNGR_ROOT* r, uint32_t index) {
    return index < r->scsi_exchanges + kLinkServiceExchanges ? r->exchanges[index] : nullptr;
}

namespace {

// Takes an index from a pool: from the hint to the pool's end, then from
// the pool's start; the pool's end when it is full.
uint32_t take_index(FCMNGR_ROOT* r, bool scsi) {
    const uint32_t first = scsi ? 0 : r->scsi_exchanges;
    const uint32_t end = scsi ? r->scsi_exchanges : r->scsi_exchanges + kLinkServiceExchanges;
    uint32_t& hint = scsi ? r->hint_scsi : r->hint_ls;
    uint32_t found = end;
    // One round over the pool at most, so a full or empty pool ends with found still at end.
    for (uint32_t k = 0; k < end - first && found == end; ++k) {
        // With first 256, end 288 and hint 287, k = 0 tries 287 and k = 1 wraps to 256.
        const uint32_t i = first + (hint - first + k) % (end - first);
        if (!r->in_use[i]) found = i;
    }
    if (found == end) return end;
    r->in_use[found] = 1;
    // Starting after the last index taken delays the reuse of a freshly freed id, which a late
    // frame might still carry.
    hint = found + 1 >= end ? first : found + 1;
    return found;
}

FcExchange* alloc(FCMNGR_ROOT* r, uint32_t port_id, uint32_t pool, bool responder) {
    if (!r || !r->exchange_records) return nullptr;
    const bool scsi = pool == kPoolScsi;
    if (!scsi && pool != kPoolLinkService) return nullptr;
    const uint32_t i = take_index(r, scsi);
    if (i == (scsi ? r->scsi_exchanges : r->scsi_exchanges + kLinkServiceExchanges)) return nullptr;
    FcExchange* x = r->exchanges[i];
    set_up(x, port_id);
    // Bit 15 tells the pools apart on the wire: SCSI index 5 is id 0x0005, link service index 260
    // is 0x8104. end_all_exchanges tests that bit.
    const uint16_t id = uint16_t(scsi ? i : i | 0x8000);
    // The originator's id goes in before fill_header, which may copy its low byte into the header.
    // The responder's goes in afterwards, because fill_header resets the RX_ID to 0xFFFF.
    if (!responder) set_ox_id(x, id);
    fill_header(x, scsi);
    if (responder) {
        x->state |= kXResponder;
        set_rx_id(x, id);
    }
    return x;
}

// Added at the front, so FcmTakeCompleted meets the newest completion first.
void push_completed(FcExchange* x) {
    x->completed_next = x->record->completed;
    x->record->completed = x;
}

bool live(const FcExchange* x) { return x && x->state; }

// A port entry freed: what its table slot holds when nobody uses it.
void free_port(FcPortEntry* p) { *p = FcPortEntry{}; }

// The received FCP_RSP turned into the kept layout and kept when it
// reports anything. `chip_written`: the reduced chip put the response into
// the buffer itself; its numbers are in wire order. Frames otherwise come
// in host-order words, so the response information and the sense data are
// turned back to wire order.
void keep_response(FcExchange* x, const uint8_t* rsp, uint32_t length, bool chip_written) {
    // Work is done on a zero-filled copy: the source may be x->response itself, and a short frame
    // then reads as zeros past its end.
    uint8_t b[kResponseArea] = {};
    std::memcpy(b, rsp, length < kResponseArea ? length : kResponseArea);
    auto* w = reinterpret_cast<uint32_t*>(b);
    // Either way bytes 8 to 23 end up in host order and bytes 24 onward in wire order, which the
    // fixed offsets below depend on.
    if (chip_written) reverse_words(w + 2, 4);
    else reverse_words(w + 6, (kResponseArea - 24) / 4);
    // In host order the last byte of the wire word comes first, so the status is byte 8 and the
    // flags byte 9.
    const uint8_t status = b[8], flags = b[9];
    // Status 0 with flags 0 reports nothing, nor does flags 1 with response code 0. Status 2, a
    // check condition, is kept.
    if (!(status || (flags && flags != 1) || (flags == 1 && b[27]))) return;
    x->completion |= 0x40001;
    uint32_t info = 0;
    if (flags & 1) {
        std::memcpy(&info, b + 20, 4);
        if (info > kResponseInfoMax) info = kResponseInfoMax;
    }
    std::memcpy(x->response, b, 24 + info);
    // Sense data follows the response information in the frame but is kept at byte 32 whatever
    // that length: with 4 bytes of information it moves from byte 28 to 32.
    std::memcpy(x->response + 32, b + 24 + info, kSenseMax);
}

}  // namespace

FcExchange* FcmAllocExchange(FCMNGR_ROOT* r, uint32_t port_id, uint32_t pool) {
    return alloc(r, port_id, pool, false);
}

FcExchange* alloc_responder(FCMNGR_ROOT* r, uint32_t port_id, uint32_t pool) { return alloc(r, port_id, pool, true); }

FcExchange* alloc_responder_at(FCMNGR_ROOT* r, uint32_t port_id, uint32_t index) {
    // The index is the chip's choice: it is taken only when the pool has it
    // free, and marked in use before anything else happens on it.
    if (!r || !r->exchange_records || index >= r->scsi_exchanges || r->in_use[index]) return nullptr;
    r->in_use[index] = 1;
    FcExchange* x = r->exchanges[index];
    set_up(x, port_id);
    fill_header(x, true);
    x->state |= kXResponder;
    set_rx_id(x, uint16_t(index));
    return x;
}

void scsi_header(FcExchange* x) { fill_header(x, true); }

// A port with a domain or area, such as 0x010200, gets 10; a loop port or no port gets 4.
uint32_t hold_time(const FcPortEntry* p) { return p && (p->port_id & 0xFFFF00) ? 10 : 4; }

void free_exchange(FcExchange* x) {
    FCMNGR_ROOT* r = x->record;
    // The record leaves both lists before its index is given back, or a list would go on pointing
    // at a record already in new use.
    undefer_exchange(x);
    // Off the completed list.
    for (FcExchange** p = &r->completed; *p; p = &(*p)->completed_next)
        if (*p == x) {
            *p = x->completed_next;
            break;
        }
    x->state = 0;
    x->completed_next = nullptr;
    // A paired record has the index of its main exchange; the pointer check keeps freeing the pair
    // from releasing that exchange's index.
    if (x->index < r->scsi_exchanges + kLinkServiceExchanges && r->exchanges[x->index] == x) r->in_use[x->index] = 0;
}

int32_t FcmReleaseExchange(FcExchange* x) {
    if (!x) return 0;
    // While held, the exchange is only marked, and stays allocated until whoever drops the hold
    // acts on the mark.
    if (x->hold) {
        x->state |= kXReleaseAsked;
        return 0;
    }
    FCMNGR_ROOT* r = x->record;
    free_exchange(x);
    // free_exchange leaves the index intact, so it can still select the chip's entry. Link service
    // and paired exchanges clear none.
    if (x->index < r->scsi_exchanges && r->exchanges[x->index] == x)
        *reinterpret_cast<uint32_t*>(r->scsi_entries[x->index]) = 0;
    return 0;
}

// Central end of an exchange. A second completion is ignored, a target reset just frees the
// record, and a responder first gets its next target phase. Then SCSI exchanges go to the
// completed list, and link services are sorted by the high half of R_CTL.
void complete_with_response(FcExchange* x, const uint8_t* response, uint32_t length) {
    if (!x->state || (x->state & kXCompleted)) return;
    FCMNGR_ROOT* r = x->record;
    if (x->state & kXTargetReset) {
        free_exchange(x);
        return;
    }
    if ((x->state & kXResponder) && target_phase_step(x, x->index)) return;
    if (x->state & kXScsi) {
        r->chip_ops.ChipCheckResidual(x, x->index);
        // The chip operation may itself have ended the exchange, so the state is tested again;
        // pushing a record already at the head would link it to itself.
        if (x->state && !(x->state & kXCompleted)) {
            x->state = (x->state | kXCompleted) & ~kXQueued;
            x->completion |= kDone;
            push_completed(x);
        }
        // A null response means the exchange ended without one, and the completion then carries
        // just the status bits.
        if (response)
            keep_response(x, response, length, r->chip == Chip::quorslim && response == x->response);
        return;
    }
    // The high half of R_CTL is the frame's class: 2 an extended link service, 8 a basic one, 0
    // device data.
    switch (r_ctl(x) >> 4) {
    case 0x2:
        if (x->port && x->port->state == 0x50000000) {
            event(r, 36, destination(x), x->port, nullptr, "iop");
            free_port(x->port);
        }
        free_exchange(x);
        return;
    case 0x8: {
        if (x->state & kXAbtsSent) {
            // The ABTS itself went out: the answer or the watchdog follows.
            x->state |= kXWatchdog;
            return;
        }
        // 0x84 is BA_ACC, the acceptance of a peer's abort. Once it is out, the aborted exchange
        // it answers can be freed as well.
        const bool ba_acc = r_ctl(x) == 0x84 && destination(x) != 0xFFFFFD;
        // The ids are copied first because the record may be reused as soon as it is freed.
        const uint16_t partner = x->partner_id, own_rx = rx_id(x);
        free_exchange(x);
        if (!ba_acc) return;
        FcExchange* y = exchange_by_index(r, partner & 0x3FFF);
        // Both ids must match, since the slot may meanwhile serve a different exchange that should
        // not be freed.
        if (live(y) && (y->state & kXPeerAborted) && rx_id(y) == partner && y->partner_id == own_rx) {
            undefer_exchange(y);
            if (y->index < r->scsi_exchanges && r->paired[y->index]) undefer_exchange(r->paired[y->index]);
            free_exchange(y);
        }
        return;
    }
    case 0x0: free_exchange(x); return;
    default:
        x->state |= kXCompleted;
        push_completed(x);
        return;
    }
}

void complete_exchange(FcExchange* x, const uint8_t* response) { complete_with_response(x, response, kResponseArea); }

// Puts an exchange at the tail of the waiting list, so restart_deferred takes the oldest first.
// One already listed keeps its place. Some are completed at once instead of waiting: extended link
// service requests during a link condition, and exchanges the peer has aborted.
void defer_exchange(FcExchange* x) {
    if (!x->state || (x->state & kXDeferred)) return;
    FCMNGR_ROOT* r = x->record;
    if ((x->state & kXLsRequest) && r->link_condition) {
        // An extended link service request ends at once, and frees itself.
        if ((r_ctl(x) >> 4) == 0x2) return complete_exchange(x, nullptr);
    } else if (x->state & kXPeerAborted) {
        return complete_exchange(x, nullptr);
    }
    // kXQueued is cleared because restart_deferred reads it to learn whether an attempt reached
    // the chip.
    x->state = (x->state | kXDeferred) & ~kXQueued;
    x->deferred_next = nullptr;
    FcExchange** tail = &r->deferred;
    while (*tail) tail = &(*tail)->deferred_next;
    *tail = x;
}

// Harmless for an exchange that is not listed: the search finds nothing and the flag is cleared
// anyway.
void undefer_exchange(FcExchange* x) {
    FCMNGR_ROOT* r = x->record;
    for (FcExchange** p = &r->deferred; *p; p = &(*p)->deferred_next)
        if (*p == x) {
            *p = x->deferred_next;
            break;
        }
    x->deferred_next = nullptr;
    x->state &= ~kXDeferred;
}

int32_t queue_exchange(FcExchange* x) {
    FCMNGR_ROOT* r = x->record;
    // The marker stays set after this call, so later exchanges are deferred too, even if room
    // appears, and cannot overtake those waiting.
    if (!request_room(r)) r->req_full_marker = 1;
    if (r->req_full_marker || r->link_condition) {
        defer_exchange(x);
        // Deferral also returns 0, so a caller cannot take 0 to mean that the chip has the
        // request.
        return 0;
    }
    r->progress_consumer = *r->req_consumer_word;
    r->progress_toggle = 1;
    return r->chip_ops.ChipQueueRequest(x);
}

int32_t FcmStartExchange(FcExchange* x) {
    if (!x || !x->state) return kErrPortGone;
    if (x->state & kXStarted) return kErrStarted;
    if (x->state & kXPortGone) return kErrPortGone;
    x->state |= kXStarted;
    if (!x->port) return 0;
    if (x->port->state != kPortLoggedIn) {
        // Built only once the port is there: the restart starts it again.
        x->state |= kXRebuild;
        defer_exchange(x);
        return 0;
    }
    // Bit 21 of F_CTL marks the first sequence of an exchange.
    header(x)[2] |= 0x200000;
    x->cur_desc = nullptr;
    return x->record->chip_ops.ChipBuildScsiEntry(x);
}

int32_t FcmSendLinkService(FcExchange* x) {
    if (!x || !x->state) return kErrPortGone;
    if (x->state & kXStarted) return kErrStarted;
    if (x->state & kXPortGone) return kErrPortGone;
    // Bit 31 goes on the last descriptor's length; with a count of 1 that is descriptor 0. The
    // range check keeps the index from going below zero or past the block.
    if (x->record->chip == Chip::quorlan && x->desc_count && x->desc_count <= kMaxDescriptors)
        *desc_len(x, int(x->desc_count - 1)) |= 0x80000000u;
    queue_exchange(x);
    return 0;
}

void restart_deferred(FCMNGR_ROOT* r) {
    if (r->req_full_marker) return;
    FcExchange* x = r->deferred;
    // The step count bounds the walk by the number of records, and a queue that fills up ends it
    // early.
    for (uint32_t steps = 0; x && steps < r->exchange_pool_size && !r->req_full_marker; ++steps) {
        // Read before the exchange is handled, because undefer_exchange clears the link.
        FcExchange* next = x->deferred_next;
        // Without a logged-in port, only exchanges to addresses 0xFF0000 and up, such as 0xFFFFFC,
        // and extended link services may go: logins themselves have to pass here.
        const bool due = (x->port && x->port->state == kPortLoggedIn) || (destination(x) >> 16) == 0xFF ||
                         (r_ctl(x) >> 4) == 0x2;
        if (due) {
            // The exchange stays on the list (and deferred) while it is
            // started or queued again; queued, it leaves it.
            if (x->state & kXRebuild) {
                // FcmStartExchange would otherwise refuse it with kErrStarted.
                x->state &= ~kXStarted;
                FcmStartExchange(x);
                // If the start was deferred again, kXRebuild stays and the next pass builds the
                // entry anew.
                if (x->state & kXQueued) x->state &= ~kXRebuild;
            } else {
                if ((x->state & (kXScsi | kXResponder)) == kXScsi && x->index < kMaxScsiExchanges &&
                    x->index < r->scsi_exchanges)
                    *reinterpret_cast<uint32_t*>(r->scsi_entries[x->index]) |= 0x80000000u;
                queue_exchange(x);
            }
            if (x->state & kXQueued) undefer_exchange(x);
            // Pending completions come first; the rest of the list waits for the next call.
            if (completion_pending(r)) return;
        }
        x = next;
    }
}

// Takes the first completed exchange whose state has a bit of the mask, after polling the chip if
// it has completions waiting. It is off the list but still allocated, so the caller has to release
// it.
FcExchange* FcmTakeCompleted(FCMNGR_ROOT* r, uint32_t mask) {
    if (!r) return nullptr;
    if (completion_pending(r)) FcmPollInterrupt(r);
    for (FcExchange** p = &r->completed; *p; p = &(*p)->completed_next)
        if ((*p)->state & mask) {
            FcExchange* x = *p;
            *p = x->completed_next;
            x->completed_next = nullptr;
            return x;
        }
    return nullptr;
}

namespace {

void end_originator(FcExchange* x) {
    undefer_exchange(x);
    // With an ABTS out, complete_exchange would take the basic link service branch and merely arm
    // the watchdog. Turned back into a SCSI exchange, it reaches the completed list.
    if (x->state & kXAbtsSent) x->state = (x->state & ~kXLinkService) | kXScsi;
    // An exchange never started still belongs to its creator, so it is only marked;
    // FcmStartExchange then returns kErrPortGone.
    if ((x->state & (kXStarted | kXAbtsSent | kXTargetReset))) complete_exchange(x, nullptr);
    else x->state |= kXPortGone;
}

void end_responder_as(FcExchange* x, bool invalidate, const char* file, uint32_t line) {
    FCMNGR_ROOT* r = x->record;
    const uint32_t i = rx_id(x) & 0x3FFF;
    if (!(x->state & kXLsRequest) && (x->state & kXSetUp) && !(x->state & (kXPeerAborted | kXTargetReset)))
        event(r, 15, line, x, nullptr, file);
    undefer_exchange(x);
    // The chip's entry is invalidated before the record is freed, so the chip does not keep
    // working on a reused one. Bit 14 is added to the index for a responder's entry.
    if (invalidate && (payload_words(x)[2] & 1)) r->chip_ops.ChipInvalidateEntry(r, i | 0x4000);
    free_exchange(x);
    if (i < r->scsi_exchanges && r->paired[i]) {
        undefer_exchange(r->paired[i]);
        // Paired records have no in_use mark of their own; state 0 is enough to retire one.
        r->paired[i]->state = 0;
    }
}

}  // namespace

void end_responder(FcExchange* x, const char* file, uint32_t line) { end_responder_as(x, true, file, line); }

void end_port_exchanges(FCMNGR_ROOT* r, uint32_t port_id, uint32_t reason) {
    for (uint32_t i = 0; i < r->scsi_exchanges + kLinkServiceExchanges; ++i) {
        FcExchange* x = r->exchanges[i];
        if (!live(x) || (x->state & kXCompleted) || destination(x) != (port_id & 0xFFFFFF)) continue;
        if (x->state & kXResponder) {
            end_responder_as(x, true, "iop", 1576);
            continue;
        }
        end_originator(x);
        // Assigned after end_originator, so the reason replaces the kDone that completion has just
        // set.
        x->completion = reason | 1;
    }
}

void end_all_exchanges(FCMNGR_ROOT* r) {
    for (uint32_t i = 0; i < r->scsi_exchanges + kLinkServiceExchanges; ++i) {
        FcExchange* x = r->exchanges[i];
        if (!live(x)) continue;
        const bool responder = x->state & kXResponder;
        const uint16_t id = responder ? rx_id(x) : ox_id(x);
        // SCSI ids are withdrawn from the chip before their records are ended; link service ids,
        // with bit 15 set, are skipped. If the chip fails to comply, the reset takes over and the
        // remaining exchanges are left alone.
        if (!(id & 0x8000) && r->chip_ops.ChipInvalidateEntry(r, id) != 0) {
            report_and_reset(r, 2, 0, "intr", 179);
            return;
        }
        x->completion = 0x41;
        if (!responder) {
            if (i < r->scsi_exchanges) x->completion |= 0x10000;
            undefer_exchange(x);
            complete_exchange(x, nullptr);
        } else {
            // The invalidation was already asked for above, hence false.
            end_responder_as(x, false, "intr", 199);
        }
    }
}

// Hands out the exchanges marked by FcmMarkPortExchanges one per call, clearing each mark, so a
// caller repeats it until it gets null.
FcExchange* FcmFindPendingExchange(FCMNGR_ROOT* r) {
    for (uint32_t i = 0; r && i < r->scsi_exchanges + kLinkServiceExchanges; ++i) {
        FcExchange* x = r->exchanges[i];
        if (x && (x->state & 0x2000000)) {
            x->state &= ~0x2000000u;
            return x;
        }
    }
    return nullptr;
}

int32_t FcmMarkPortExchanges(FCMNGR_ROOT* r, uint32_t port_id) {
    for (uint32_t i = 0; r && i < r->scsi_exchanges + kLinkServiceExchanges; ++i) {
        FcExchange* x = r->exchanges[i];
        if (x && x->state && !(x->state & kXCompleted) && destination(x) == (port_id & 0xFFFFFF))
            x->state |= 0x2000000;
    }
    return 0;
}

}  // namespace fcm
