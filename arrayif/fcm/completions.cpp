// The chips' completion messages: the pass over the completion queue,
// outbound completions, and the inbound frames found in the receive
// buffers. Every index and reference a message carries is checked against
// the record's tables before it is used.
#include <cstring>

#include "formats.h"
#include "login.h"

namespace fcm {

namespace {

// Drains the completion queue of either chip and turns its messages into finished exchanges and
// handler calls. The two process functions take the message at cmp_consumer, switch on its low
// byte and advance the index; the chip is told the new index when the pass ends. Outbound messages
// go through the outbound_done functions, which settle errors first and then share outbound_end.
// Inbound ones go through ql_inbound or qs_inbound, which locate the frame, straighten it if it
// wraps and pass it to the record's frame handlers. The inbound functions read current_message, so
// it must be set before they are called.
constexpr uint32_t kPassLimit = 2 * kQueueEntries;
constexpr uint32_t kRxLists = 4, kRxPerList = 8;
constexpr uint32_t kFrameHead = 32;  // 8 chip bytes and the 24-byte header

const uint32_t* message_at(FCMNGR_ROOT* r) { return reinterpret_cast<const uint32_t*>(r->cmp_entries[r->cmp_consumer]); }

void unknown(FCMNGR_ROOT* r, const uint32_t* m, uint32_t line) {
    event(r, 1, line, const_cast<uint32_t*>(m), nullptr, "chip");
}

void link_message(FCMNGR_ROOT* r) {
    r->busy = 2;
    r->chip_ops.ChipLinkEvent(r);
    r->busy = 0;
}

// Where an inbound frame goes by its R_CTL and TYPE; the sender's login is
// checked first for basic link services.
void dispatch(FCMNGR_ROOT* r, uint32_t* h, uint32_t length, bool fcp_ok) {
    const uint8_t rc = uint8_t(h[0] >> 24), group = rc >> 4, type = uint8_t(h[2] >> 24);
    const FrameHandlers& f = r->frames;
    int32_t (*to)(FCMNGR_ROOT*, const uint32_t*, uint32_t) = nullptr;
    if (group == 0x8) {
        // A basic link service from a sender that is not logged in is dropped without an event;
        // with no logged_in handler the check is skipped.
        if (f.logged_in && !f.logged_in(r, h)) return;
        to = f.bls;
    } else if (group == 0x0 && type == 0x08 && fcp_ok) {
        to = f.scsi_frame;
    } else if (group == 0x0 && type == 0x20) {
        to = f.name_server;
    } else if (group == 0x2) {
        to = f.els;
    }
    if (to) to(r, h, length);
    else event(r, 11, 0, const_cast<uint32_t*>(h), nullptr, "chip");
}

// Compares only the lowest address byte, so the upper two bytes of the destination do not matter.
bool for_us(const FCMNGR_ROOT* r, const uint32_t* h) { return (h[0] & 0xFF) == (r->own_port_id & 0xFF); }

// The QUORLAN receive-queue bookkeeping: the list counter goes to the
// producer register when the list changes, the position moves on.
void ql_advance(FCMNGR_ROOT* r, int q, uint32_t list, uint16_t producer) {
    if (list != r->rbq_list[q]) {
        wr32(r, producer, r->rbq_counter[q]);
        r->rbq_counter[q] = (r->rbq_counter[q] + 1) % kRxLists;
    }
    // The slot is counted here, not taken from the message. After count 7 of list 3 the expected
    // position wraps to list 0, slot 0.
    if (r->rbq_slot[q] == kRxPerList - 1) {
        r->rbq_list[q] = (list + 1) % kRxLists;
        r->rbq_slot[q] = 0;
    } else {
        r->rbq_list[q] = list;
        r->rbq_slot[q] = r->rbq_slot[q] + 1;
    }
}

// A port that had a PDISC outstanding (and not a first retry) is gone:
// event 36, its entry freed, its exchanges ended.
bool pdisc_lost(FCMNGR_ROOT* r, FcPortEntry* p) {
    if (p->outstanding != kPdisc || p->retry == 4) return false;
    // Saved before free_port gives the entry up, because the exchanges are ended by this id
    // afterwards.
    const uint32_t id = p->port_id;
    port_gone(r, p, "iop");
    free_port(r, id);
    end_port_exchanges(r, id, kEndGone);
    return true;
}

// A PRLI that did not reach its port is sent again while the port's retry
// count lasts (each send takes one); after that the entry is freed.
void prli_again(FCMNGR_ROOT* r, FcPortEntry* p) {
    // A retry count of 3 allows two more sends, leaving 2 and then 1; the next failure frees the
    // entry.
    if (p->retry > 1) {
        --p->retry;
        send_prli(r, p->port_id);
    } else {
        free_port(r, p->port_id);
    }
}

void status_step(FCMNGR_ROOT* r, FcExchange* x, uint32_t status) {
    clear_latched_errors(r);
    if ((status & 0x800) && (x->state & kXLsRequest) && x->port) {
        FcPortEntry* p = x->port;
        if (pdisc_lost(r, p)) return;
        // A PRLI with tries left keeps its port entry for another attempt; any other request that
        // could not reach its port costs the port its entry.
        if (p->outstanding == kPrli && (p->retry == 3 || p->retry == 2)) p->retry = 2;
        else free_port(r, p->port_id);
    } else if (status & 0x4000) {
        r->link_condition = kLinkDown;
        // With the link down, a link-service request other than a basic one ends with an error,
        // since it belongs to the lost login state. Other exchanges are queued again with their
        // watchdog cleared.
        if ((x->state & kXLsRequest) && (r_ctl(x) >> 4) != 0x8) {
            x->completion |= 0x400 | 1;
            complete_exchange(x, nullptr);
        } else {
            x->watchdog = 0;
            queue_exchange(x);
        }
    }
}

// The common end of an outbound completion (QUORLAN step 4, QUORSLIM step 5).
void outbound_end(FcExchange* x, bool quorlan, uint8_t tag) {
    if (quorlan && (x->state & kXDeferred)) {
        undefer_exchange(x);
        if (tag) return;
    }
    // These exchanges are not finished by having been sent: they are left to the watchdog instead
    // of being completed here.
    if (((x->state & kXTargetReset) && !(x->state & kXResponder)) || (quorlan && (x->state & kXHeld))) {
        x->state |= kXWatchdog;
    } else if ((r_ctl(x) >> 4) == 0 && (r_ctl(x) & 0xF) == 5) {
        x->state &= ~kXQueued;
        if (x->state & kXPeerAborted) complete_exchange(x, nullptr);
    } else {
        complete_exchange(x, nullptr);
    }
}

// QUORLAN step 3 from the clearing of the queued bit on.
void failed_outbound(FCMNGR_ROOT* r, FcExchange* x, uint32_t status) {
    x->state &= ~kXQueued;
    if (x->state & kXTargetReset) {
        // The value 240 also marks that one failure has been seen. The first failure sets it and
        // defers the exchange; a second one finds it set and frees the exchange.
        if (x->watchdog != 240) {
            x->watchdog = 240;
            defer_exchange(x);
        } else {
            if ((r_ctl(x) & 0xF) != 7) event(r, 35, 0, reinterpret_cast<void*>(uintptr_t(destination(x))));
            free_exchange(x);
        }
        return;
    }
    x->completion = status | 1;
    x->watchdog = 0;
    if ((x->state & kXResponder) && (x->state & kXLsRequest)) {
        x->completion |= 0x10000;
        complete_exchange(x, nullptr);
    } else if ((x->state & kXScsi) && (x->state & kXPeerAborted)) {
        complete_exchange(x, nullptr);
        // The paired exchange is marked too, so that it shows its end came through its partner.
        if (x->index < r->scsi_exchanges && r->paired[x->index]) r->paired[x->index]->state |= kXViaPair;
    } else if (x->state & kXAbtsSent) {
        // The ABTS could not be sent as a link service, so the exchange becomes a SCSI one again.
        if (x->state & kXLinkService) x->state = (x->state & ~kXLinkService) | kXScsi;
    }
}

}  // namespace

int32_t ql_outbound_done(const uint32_t* m, FCMNGR_ROOT* r) {
    const QlOutbound f = decode_ql_outbound(m);
    if (r->req_full_marker == 1) r->req_full_marker = 0;
    FcExchange* x = exchange_by_ref(r, f.exchange_ref);
    // A reference that leads to no live exchange still gets the chip's latched errors cleared, but
    // touches no exchange.
    if (!x || !x->state) {
        clear_latched_errors(r);
        return 0;
    }
    if (f.status) {
        if (f.tag) return 0;
        status_step(r, x, f.status);
        // status_step has already completed or requeued the exchange on this bit, so going on
        // would settle it twice.
        if (f.status & 0x4000) return 0;
        failed_outbound(r, x, f.status);
        // failed_outbound may have freed the exchange; a zero state means it must not be
        // completed.
        if (!x->state) return 0;
    }
    outbound_end(x, true, f.tag);
    return 0;
}

int32_t qs_outbound_done(const uint32_t* m, FCMNGR_ROOT* r) {
    const QsOutbound f = decode_qs_outbound(m);
    if (f.index > r->scsi_exchanges + kLinkServiceExchanges) return 0;
    FcExchange* x = exchange_by_index(r, f.index);
    if (!x || !x->state) return 0;
    if (f.status & 0xFA000000u) {
        if (f.cls == 0b100) {
            // The port could not be reached. A PRLI is tried again, another request frees the
            // port, and 0x801 lets evaluate_exchange report the target as gone.
            if (f.status & 0x20000000) {
                if ((x->state & kXLsRequest) && x->port && !pdisc_lost(r, x->port)) {
                    if (x->port->outstanding == kPrli) prli_again(r, x->port);
                    else free_port(r, x->port->port_id);
                }
                x->completion |= 0x801;
            }
            if (f.status & 0x8000000) {
                r->link_condition = kLinkDown;
                if ((x->state & kXLsRequest) && (r_ctl(x) >> 4) != 0x8) {
                    x->completion |= 0x400 | 1;
                    complete_exchange(x, nullptr);
                } else {
                    x->watchdog = 0;
                    queue_exchange(x);
                }
                // The exchange has been completed or queued again just above, so the common end
                // must not run.
                return 0;
            }
            if (f.status & 0x2000000) {
                if (x->port && x->port->outstanding == kPrli) prli_again(r, x->port);
                x->completion |= 0x2001;
            }
            if (f.status & 0x50000000) {
                wr32(r, w2(r, 0xC4), 8);
                x->completion |= 0x101;
            }
            // The done bit is taken off because failed_outbound puts it back: 0x801 is passed as
            // 0x800 and stored as 0x801.
            failed_outbound(r, x, x->completion & ~1u);
            if (!x->state) return 0;
        } else {
            if (f.status & 0x2A000000) {
                x->state |= 0x200000;
                // Nothing is completed here; the exchange ends when the peer's answer to the ABTS
                // reaches bls_received.
                if (r->entry.FcmAbortExchange) r->entry.FcmAbortExchange(x);
                return 0;
            }
            if (f.status & 0x50000000) {
                wr32(r, w2(r, 0xC4), 8);
                x->completion |= 0x101;
            }
            complete_exchange(x, nullptr);
            return 0;
        }
    }
    outbound_end(x, false, 0);
    return 0;
}

int32_t ql_inbound(FCMNGR_ROOT* r, uint32_t type) {
    const uint32_t* m = r->current_message;
    r->inbound_activity = 1;
    const QlInbound f = decode_ql_inbound(m);
    // List and slot come from the chip and index the buffers, so they are checked before any
    // address is formed.
    if (f.list >= kRxLists || f.slot >= kRxPerList) return 0;
    // Runs before the length checks, so a frame that is dropped still moves the receive position
    // on.
    ql_advance(r, 1, f.list, w2(r, 0x08));
    const uint32_t at = f.list * kRxPerList + f.slot;
    const uint32_t skip = type == 6 ? 4 : 0;
    const uint32_t length = f.length;
    if (length < kFrameHead || length > kReassemblySize - skip) return 0;  // no wrap of length + skip
    // Buffers lie one after another: a frame that runs past the last one
    // wraps to the first and is put together first.
    const uint32_t area = kRxLists * kRxPerList * kReceiveBufferSize;
    const uint32_t start = at * kReceiveBufferSize + skip;
    uint8_t* base = r->rx_buffers[1][0];
    uint8_t* frame = base + start;
    if (start + length > area) {
        // A 300-byte frame that starts 100 bytes before the end is put together from those 100
        // bytes and 200 from the first buffer on.
        const uint32_t first = area - start;
        std::memcpy(r->reassembly, base + start, first);
        std::memcpy(r->reassembly + first, base, length - first);
        frame = r->reassembly;
    }
    uint32_t* h = reinterpret_cast<uint32_t*>(frame + 8);
    if (!for_us(r, h)) return 0;
    if (type == 13) {
        // 64 bytes are the 32 of chip bytes and header plus a 32-byte FCP command; another length
        // is dropped.
        if (length == 64 && r->frames.fcp_command && (!r->frames.logged_in || r->frames.logged_in(r, h)))
            r->frames.fcp_command(r, h, length);
        return 0;
    }
    if (type == 15) {
        // The frame answers one of our own exchanges, so the low 14 bits of its OX_ID are the
        // index: 0x4005 gives 5.
        const uint32_t index = (h[4] >> 16) & 0x3FFF;
        if (index < r->scsi_exchanges && r->exchanges[index])
            complete_exchange(r->exchanges[index], frame + kFrameHead);
        return 0;
    }
    dispatch(r, h, length, true);
    return 0;
}

int32_t qs_inbound(FCMNGR_ROOT* r, uint32_t) {
    const uint32_t* m = r->current_message;
    r->inbound_activity = 1;
    r->loop_attached = 1;
    const QsInbound f = decode_qs_inbound(m);
    const uint32_t now = r->qs_rx_index % kQueueEntries;
    const uint32_t next = f.new_index % kQueueEntries;
    auto done = [&] {
        // Each return below goes through this step, so a dropped frame gives its slots back too.
        // The register gets the slot before the next one; adding kQueueEntries first keeps a next
        // of 0 from wrapping below zero.
        wr32(r, w1(r, 0x58), (next + kQueueEntries - 1) % kQueueEntries);
        r->qs_rx_index = next;
        return 0;
    };
    uint32_t length = f.length;
    if (length < kFrameHead || length > kQsSlotArea) return done();
    uint8_t* area = r->rx_buffers[0][0];
    uint8_t* frame = area + now * kQsSlotSize;
    // A new index behind the old one or a frame that runs past the area means it wraps. Only
    // frames under 256 bytes are put together; longer ones are dropped.
    if (next < now || now * kQsSlotSize + length > kQsSlotArea) {
        if (length >= 256) return done();
        for (uint32_t i = 0; i < length; ++i) r->reassembly[i] = area[(now * kQsSlotSize + i) % kQsSlotArea];
        frame = r->reassembly;
    }
    // Only the payload is reversed, in place and in whole words, and before a handler reads it; a
    // 64-byte frame has 8 such words.
    reverse_words(reinterpret_cast<uint32_t*>(frame + kFrameHead), (length - kFrameHead) / 4);
    uint32_t* h = reinterpret_cast<uint32_t*>(frame + 8);
    if (!for_us(r, h)) return done();
    switch (f.frame_class) {
    case 1:
        if (r->frames.fcp_command && (!r->frames.logged_in || r->frames.logged_in(r, h)))
            r->frames.fcp_command(r, h, length);
        break;
    case 2:
        if (r->frames.scsi_frame) r->frames.scsi_frame(r, h, length);
        break;
    case 3: dispatch(r, h, length, true); break;
    default: break;
    }
    return done();
}

int32_t ql_process_completions(FCMNGR_ROOT* r) {
    // The earlier value is put back at the end, so a nested pass does not clear the mark of the
    // outer one.
    const uint8_t was_completing = r->completing;
    r->completing = 1;
    // The limit of two queue lengths ends the pass even if the chip keeps adding messages.
    for (uint32_t n = 0; n < kPassLimit && completion_pending(r); ++n) {
        const uint32_t* m = message_at(r);
        r->current_message = m;
        const uint32_t type = m[0] & 0xFF;
        // Any other message resets the count, so it covers only link events that follow one
        // another.
        if (type != 10) r->link_events = 0;
        switch (type) {
        case 0: ql_outbound_done(m, r); break;
        case 1:
            wr32(r, w2(r, 0xC4), 8);
            if (r->req_full_marker == 2) r->req_full_marker = 0;
            break;
        case 2: {
            const QlInbound f = decode_ql_inbound(m);
            // The remainders keep the reported buffer inside the table even for a bad message,
            // while the position moves only for a valid one.
            const uint32_t at = (f.list % kRxLists) * kRxPerList + f.slot % kRxPerList;
            event(r, 14, 0, r->rx_buffers[0][at], reinterpret_cast<void*>(uintptr_t(f.length + 480)), "chip");
            if (f.list < kRxLists && f.slot < kRxPerList) ql_advance(r, 0, f.list, w1(r, 0xC8));
            break;
        }
        case 4: case 6: case 13: case 14: case 15: ql_inbound(r, type); break;
        case 7: case 8: break;
        case 9: wr32(r, w1(r, 0x88), r->cmp_consumer); break;
        case 10: link_message(r); break;
        case 12: {
            r->inbound_activity = 1;
            const uint32_t index = (m[1] & 0xFFFF) & ~0x4000u;
            FcExchange* x = index < r->scsi_exchanges ? r->exchanges[index] : nullptr;
            // An exchange with an ABTS out is left alone, since bls_received will end it.
            if (x && x->state && !(x->state & kXAbtsSent) && x->target_flags == 4) {
                x->state &= ~kXQueued;
                x->watchdog = 0;
                // What the transfer-ready asked for less what the chip counted.
                const uint32_t moved = reinterpret_cast<const uint32_t*>(r->scsi_entries[index])[1];
                // With 4096 bytes asked for and 1024 counted, the event carries 3072.
                event(r, 13, 0, x, reinterpret_cast<void*>(uintptr_t(payload_words(x)[1] - moved)), "chip");
            }
            break;
        }
        default: unknown(r, m, __LINE__); break;
        }
        // Checked after each message; clearing link_condition makes the log-in preparation run
        // once for a link-up.
        if ((r->link_condition & kLinkUpLoginDue) && (r->options & 2)) {
            r->state |= 0x1000000;
            for (FcPortEntry& p : r->port_table)
                if (p.state == 0x50000000) p.retry = 3;
            r->link_condition = 0;
            if (r->options & 1) r->state |= 0x2000000;
        }
        // Advanced only after the message is handled, because m and current_message point into
        // this queue entry.
        r->cmp_consumer = (r->cmp_consumer + 1) % kQueueEntries;
    }
    r->current_message = nullptr;
    r->completing = was_completing;
    wr32(r, w1(r, 0x88), r->cmp_consumer);
    // The full mark goes away as soon as the request queue has room, whichever message made it.
    if (request_room(r)) r->req_full_marker = 0;
    return 0;
}

int32_t qs_process_completions(FCMNGR_ROOT* r) {
    const uint8_t was_completing = r->completing;
    r->completing = 1;
    for (uint32_t n = 0; n < kPassLimit && completion_pending(r); ++n) {
        const uint32_t* m = message_at(r);
        r->current_message = m;
        const uint32_t type = m[0] & 0xFF;
        if (type != 10) r->link_events = 0;
        const bool settled = (rd32(r, w2(r, 0xC8)) & 0xF0) < 0x80;
        // Reads the control register back and adds bits, so the settings already in it are kept.
        auto control = [&](uint32_t bits) { wr32(r, w2(r, 0x88), rd32(r, w2(r, 0x88)) | bits); };
        switch (type) {
        case 0: qs_outbound_done(m, r); break;
        case 1: if (settled) control(0x70000); break;
        case 4: qs_inbound(r, type); break;
        case 6: control(0x10000); break;
        case 7: control(0x60000); break;
        case 10: link_message(r); break;
        case 12: {
            const uint32_t index = m[1] & 0xFFFF;
            FcExchange* x = index < r->scsi_exchanges ? r->exchanges[index] : nullptr;
            // The message carries no payload pointer; the response is taken from the exchange's
            // own buffer.
            if (x && x->state) complete_exchange(x, x->response);
            break;
        }
        case 17: break;
        default: unknown(r, m, __LINE__); break;
        }
        r->cmp_consumer = (r->cmp_consumer + 1) % kQueueEntries;
    }
    r->current_message = nullptr;
    r->completing = was_completing;
    wr32(r, w1(r, 0x88), r->cmp_consumer);
    if (request_room(r)) r->req_full_marker = 0;
    return 0;
}

}  // namespace fcm
