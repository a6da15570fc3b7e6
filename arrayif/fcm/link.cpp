// The link side as far as the chip needs it: interrupts polled, the resets
// that re-initialise the loop or set the chip up again, going offline, and
// the link event that brings the own address up on a loop. Loop discovery,
// logins and the periodic link task join these steps.
#include "manager.h"

namespace fcm {

namespace {

void reset_all_logins(FCMNGR_ROOT* r) {
    for (FcPortEntry& p : r->port_table) {
        p.retry = 0;
        if (p.state == 0x20000000) p.state = r->chip == Chip::quorlan ? 0x50000000 : 0x3000000;
        else if (p.state != 0x50000000) p.state = 0x3000000;
    }
    r->req_full_marker = 0;
    event(r, 33, 0, nullptr, nullptr, "link");
}

uint32_t flush_and_defer(FCMNGR_ROOT* r) {
    r->chip_ops.ChipFlushRequests(r);
    const uint32_t status = rd32(r, w2(r, 0x8C));
    for (uint32_t i = r->scsi_exchanges; i < r->scsi_exchanges + kLinkServiceExchanges; ++i) {
        FcExchange* x = r->exchanges[i];
        if (x && x->state && !(x->state & (kXWatchdog | kXDeferred))) defer_exchange(x);
    }
    return status;
}

// The link condition word from a link status value.
void update_condition(FCMNGR_ROOT* r, uint32_t s) {
    uint32_t& w = r->link_condition;
    if (s & kLinkUpLoginDue) w = s & ~kLinkDown;
    else if (s & kLinkDown) w = s & ~kLinkUpLoginDue;
    else if (w & kLinkDown) w = kLinkUpLoginDue;
    if ((w & kLinkUpLoginDue) && !(s & 0x80000000u)) w = kLinkDown;
    if (s & 0x80) w = kLinkDown;
}

void settle_own_address(FCMNGR_ROOT* r) {
    uint32_t address;
    if (r->chip == Chip::quorlan) {
        address = rd32(r, w2(r, 0xC0)) >> 24;
    } else {
        address = (rd32(r, w2(r, 0xE8)) >> 16) & 0xFF;
        wr32(r, w2(r, 0xC0), (rd32(r, w2(r, 0xC0)) & 0x00FFFFFF) | address << 24);
        wr32(r, w2(r, 0x6C), address + (r->fabric_state == 1 ? 256 : 0));
    }
    if (address == 0) return;
    if (address != (r->own_port_id & 0xFF) && !(r->state & kStateNoAddress)) {
        r->own_port_id = address;
        event(r, 32, r->own_port_id, nullptr, nullptr, "link");
        r->state |= kStateAddressChanged;
        for (FcPortEntry& p : r->port_table) {
            if (r->chip == Chip::quorlan) {
                if (p.state == 0x20000000 || p.state == 0x50000000) event(r, 36, p.port_id, &p, nullptr, "link");
                p = FcPortEntry{};
                continue;
            }
            // The reduced chip keeps its entries, to log in to them again.
            if (p.state) event(r, 36, p.port_id, &p, nullptr, "link");
            if (p.in_use) {
                p.state = 0x3000000;
                p.bb_credit = 0;
                p.max_frame = 256;
            }
        }
    }
    if (r->own_port_id == 0) {
        r->own_port_id = address;
        event(r, 32, r->own_port_id, nullptr, nullptr, "link");
        r->state &= ~kStateNoAddress;
    }
    r->link_condition &= ~0xFFu;
    r->state = (r->state & ~kStateSetupRunning) | kStateAddressValid;
    if (r->fabric_state == 2) r->fabric_state = 20;
    accumulate_link_errors(r);
}

}  // namespace

int32_t link_event(FCMNGR_ROOT* r) {
    const bool ql = r->chip == Chip::quorlan;
    if (!ql) rd32(r, w2(r, 0xE8));
    const uint32_t s = rd32(r, w2(r, 0xC8));
    if (!ql) wr32(r, w2(r, 0xC8), s);
    const uint32_t t = rd32(r, w2(r, 0x8C));
    if (s & 0x2000) r->fabric_state = 1;
    if (t & (ql ? 0x0F80u : 0x0C00u)) {
        event(r, 6, 0, reinterpret_cast<void*>(uintptr_t(s)), reinterpret_cast<void*>(uintptr_t(t)), "link");
        if (ql) report_and_reset(r, 2, 0, "link", 0);
        else FcmResetLink(r, 2, 0);
        return 0;
    }
    update_condition(r, s);
    if (!ql && (s & 0xF0) >= 0x80) r->link_condition = kLinkDown;
    clear_latched_errors(r);
    if (r->link_condition & kLinkUpLoginDue) {
        if (!ql) wr32(r, w2(r, 0xD8), 0x01F40010);
        settle_own_address(r);
        event(r, 48, 0, nullptr, nullptr, "link");
    }
    return 0;
}

void completion_pass(FCMNGR_ROOT* r) { r->chip_ops.ChipProcessCompletions(r); }

int32_t FcmPollInterrupt(FCMNGR_ROOT* r) {
    if (!r || !r->chip_ops.ChipInterrupt) return 0;
    const uint8_t b = rd8(r, w2(r, 0xFF));
    if (b == 0xFF) return 0;
    return r->chip_ops.ChipInterrupt(r, b);
}

// The periodic pass; its link task and exchange watchdog come with loop
// discovery and login.
int32_t FcmService(FCMNGR_ROOT*) { return 0; }

int32_t FcmResetLink(FCMNGR_ROOT* r, int32_t kind, uint32_t value) {
    if (!r || !r->chip_ops.ChipReset) return 0;
    if (r->reset_guard) return 0;
    r->reset_guard = 1;
    if (kind == 1 && r->inbound_activity && r->topology == 2) kind = 2;
    if (kind == 1) {
        if (r->chip == Chip::quorslim) wr32(r, w2(r, 0xD8), 0x07D00010);
        r->link_condition |= kLinkDown;
        reset_all_logins(r);
        if (flush_and_defer(r)) wr32(r, w2(r, 0xC4), 6);
        else if (r->busy == 2) r->cmp_consumer = kQueueEntries - 1;
        r->link_reset_done = 1;
        r->link_task = 1;
    } else if (kind == 2) {
        if (r->busy == 2) r->cmp_consumer = (r->cmp_consumer + 1) % kQueueEntries;
        r->link_condition |= kLinkDown;
        for (uint32_t n = 0; n < 2 * kQueueEntries && completion_pending(r); ++n) {
            const uint32_t* m = reinterpret_cast<const uint32_t*>(r->cmp_entries[r->cmp_consumer]);
            const uint32_t type = m[0] & 0xFF;
            r->current_message = m;
            if (type == 0) r->chip_ops.ChipOutboundDone(m, r);
            else if (type >= 13 && type <= 15) r->chip_ops.ChipInbound(r, type);
            r->cmp_consumer = (r->cmp_consumer + 1) % kQueueEntries;
        }
        r->current_message = nullptr;
        reset_all_logins(r);
        r->inbound_activity = 0;
        flush_and_defer(r);
        for (uint32_t i = 0; i < r->scsi_exchanges; ++i) {
            FcExchange* x = r->exchanges[i];
            if (x && (x->state & (kXResponder | kXQueued)) == (kXResponder | kXQueued) && (x->target_flags & 8) &&
                !(x->state & kXDeferred)) {
                x->state |= kXFinal;
                complete_exchange(x, nullptr);
            }
        }
        chip_setup(r);
        if (r->busy == 2) r->cmp_consumer = kQueueEntries - 1;
        r->reset_guard = 0;
        if (!r->setup_failed) enable_interrupts(r);
        return 0;
    } else if (kind == 4) {
        // Only a logged-in port takes a target reset.
        bool known = false;
        for (const FcPortEntry& p : r->port_table) known |= p.in_use && p.port_id == value && p.state == 0x20000000;
        r->reset_guard = 0;
        return known ? 21 : 22;
    }
    r->reset_guard = 0;
    return 0;
}

int32_t FcmGoOffline(FCMNGR_ROOT* r) {
    if (!r || !r->chip_ops.ChipReset) return 0;
    disable_interrupts(r);
    r->state |= kStateOffline;
    r->chip_ops.ChipReset(r);
    if (r->chip == Chip::quorlan) {
        const uint8_t b = rd8(r, w2(r, 0xF1));
        if (!(b & 0x40)) wr8(r, w2(r, 0xF1), uint8_t(b | 0x7F));
    }
    for (FcPortEntry& p : r->port_table)
        if (p.in_use) p.state = 0x3000000;
    return 0;
}

}  // namespace fcm
