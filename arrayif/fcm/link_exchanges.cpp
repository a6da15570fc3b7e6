// The exchange operations the link and login sides use: sending a
// prepared link-service frame, restarting deferred exchanges and ending
// the exchanges of a port or of every port.
#include "login.h"

namespace fcm {

// Returns 3 for an exchange already started and 24 for one that end_port_exchanges marked with
// 0x1000 before it could start; neither is queued.
int32_t FcmSendLinkService(FcExchange* x) {
    if (x->state & kXStarted) return 3;
    if (x->state & 0x1000) return 24;
    if (x->record->chip == Chip::quorlan && x->desc_count) *desc_len(x, int(x->desc_count - 1)) |= 0x80000000u;
    return queue_exchange(x);
}

// Deferred exchanges whose port may take them go to the chip again.
void restart_deferred(FCMNGR_ROOT* r) {
    if (r->req_full_marker) return;
    for (FcExchange* x = r->deferred; x && !r->req_full_marker;) {
        // The successor is read first, since undefer_exchange may take x off the list.
        FcExchange* next = x->deferred_next;
        // Link services (R_CTL 0x22 or 0x23) and well-known addresses go without a login; other
        // frames wait until their port reaches kLoggedIn.
        const bool due = (x->port && x->port->state == kLoggedIn) || (destination(x) >> 16) == 0xFF ||
                         (r_ctl(x) >> 4) == 0x2;
        if (due) {
            queue_exchange(x);
            if (x->state & kXQueued) undefer_exchange(x);
            if (completion_pending(r)) return;
        }
        x = next;
    }
}

void end_port_exchanges(FCMNGR_ROOT* r, uint32_t port_id, uint32_t reason) {
    port_id &= 0xFFFFFF;
    // SCSI exchanges fill the first scsi_exchanges slots, link services the rest; paired is
    // indexed for the SCSI slots only.
    for (uint32_t i = 0; i < r->scsi_exchanges + kLinkServiceExchanges; ++i) {
        FcExchange* x = r->exchanges[i];
        if (!x || !x->state || (x->state & kXCompleted) || destination(x) != port_id) continue;
        undefer_exchange(x);
        if (x->state & kXResponder) {
            free_exchange(x);
            if (i < r->scsi_exchanges && r->paired[i]) r->paired[i]->state = 0;
            continue;
        }
        if (x->state & kXAbtsSent) x->state = (x->state & ~kXLinkService) | kXScsi;
        if (x->state & kXTargetReset) x->state |= kXStarted;
        // What has started is completed here with the reason, so kEndGone (32) is stored as 33.
        // What has not is only marked 0x1000.
        if (x->state & (kXStarted | kXAbtsSent)) {
            complete_exchange(x, nullptr);
            if (x->state) x->completion = reason | 1;
        } else {
            x->state |= 0x1000;
        }
    }
}

void end_all_exchanges(FCMNGR_ROOT* r) {
    for (uint32_t i = 0; i < r->scsi_exchanges + kLinkServiceExchanges; ++i) {
        FcExchange* x = r->exchanges[i];
        if (!x || !x->state) continue;
        // The chip's entry must be invalid before its exchange completes. On failure the queues
        // are reset and the loop stops there.
        if (i < r->scsi_exchanges && r->chip_ops.ChipInvalidateEntry(r, i) != 0) {
            report_and_reset(r, 2, 0, "intr", 179);
            return;
        }
        x->completion = 0x41;
        undefer_exchange(x);
        if (x->state & kXResponder) {
            free_exchange(x);
            if (i < r->scsi_exchanges && r->paired[i]) r->paired[i]->state = 0;
            continue;
        }
        if (i < r->scsi_exchanges) x->state |= kXScsi;
        complete_exchange(x, nullptr);
    }
}

}  // namespace fcm
