// The link side: link events (loop initialisation, address acquisition
// and loss, link failures), the loop login pass that finds the ports on the
// loop, the resets that recover a stuck link, going offline, and the
// periodic service pass with its link task and exchange watchdog.
#include "login.h"

namespace fcm {

namespace {

constexpr uint32_t kWaitPolls = 40000, kErrorClearPoll = 512;
constexpr uint32_t kLipWaitReads = 61440;
// Any of these bits in link_condition sends the link task from step 2 back to step 1 instead of on
// to a reset.
constexpr uint32_t kConditionBits = 0x1000000 | 0x4000000 | 0x1000;
constexpr uint32_t kLoginStateBits = 0xF00000;  // 0x100000-0x800000
constexpr uint32_t kFifthEvent = 5;

// The 127 arbitrated-loop physical addresses in ascending order.
constexpr uint8_t kLoopAddresses[127] = {
    0x00, 0x01, 0x02, 0x04, 0x08, 0x0F, 0x10, 0x17, 0x18, 0x1B, 0x1D, 0x1E, 0x1F, 0x23, 0x25, 0x26, 0x27, 0x29,
    0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x39, 0x3A, 0x3C, 0x43, 0x45, 0x46, 0x47,
    0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x59, 0x5A, 0x5C, 0x63, 0x65, 0x66,
    0x67, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x79, 0x7A, 0x7C, 0x80, 0x81,
    0x82, 0x84, 0x88, 0x8F, 0x90, 0x97, 0x98, 0x9B, 0x9D, 0x9E, 0x9F, 0xA3, 0xA5, 0xA6, 0xA7, 0xA9, 0xAA, 0xAB,
    0xAC, 0xAD, 0xAE, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB9, 0xBA, 0xBC, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA,
    0xCB, 0xCC, 0xCD, 0xCE, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD9, 0xDA, 0xDC, 0xE0, 0xE1, 0xE2, 0xE4, 0xE8,
    0xEF,
};

// Hands on the caller's line, so that resets of the same kind can be told apart by where they were
// asked for.
void rr(FCMNGR_ROOT* r, int32_t kind, uint32_t line) { report_and_reset(r, kind, 0, "link", line); }

// All three must hold. A kind 2 reset zeroes inbound_activity, so the case does not come up again
// until there is new inbound activity.
bool chip_condition_case(const FCMNGR_ROOT* r, uint32_t s) {
    return (s & kLinkDown) && r->inbound_activity && r->topology == 2;
}

// Defers the started link-service exchanges, whose indexes begin at scsi_exchanges, and leaves the
// SCSI ones alone. Those under the watchdog or already deferred are passed over, so none enters
// the list twice. The result is register 0x8C as read after the flush; callers only ask whether it
// is zero.
uint32_t flush_and_defer(FCMNGR_ROOT* r) {
    r->chip_ops.ChipFlushRequests(r);
    const uint32_t status = rd32(r, w2(r, 0x8C));
    for (uint32_t i = r->scsi_exchanges; i < r->scsi_exchanges + kLinkServiceExchanges; ++i) {
        FcExchange* x = r->exchanges[i];
        if (x && x->state && !(x->state & (kXWatchdog | kXDeferred))) defer_exchange(x);
    }
    return status;
}

// Deferred extended link service requests end at once.
void complete_deferred_requests(FCMNGR_ROOT* r) {
    for (FcExchange* x = r->deferred; x;) {
        // Taken first, because undefer_exchange removes x from the list being walked.
        FcExchange* next = x->deferred_next;
        if ((x->state & kXLsRequest) && (r_ctl(x) >> 4) == 0x2) {
            undefer_exchange(x);
            complete_exchange(x, nullptr);
        }
        x = next;
    }
}

void poll(FCMNGR_ROOT* r) { FcmPollInterrupt(r); }

// The link condition word from a link status value.
void update_condition(FCMNGR_ROOT* r, uint32_t s) {
    // Login due wins when s carries both bits. If s carries neither, a word that said down turns
    // into login due. The two tests after that can still overrule this: login due needs bit 31 of
    // s, and a loop state with 0x80 in it, such as 0x90, means down whatever came before.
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
        // The reduced chip reports its address in bits 16-23 of 0xE8, and it is copied to the two
        // registers below. Address 0xEF puts 0xEF in the top byte of 0xC0 and, with fabric_state
        // 1, 0x1EF in 0x6C.
        address = (rd32(r, w2(r, 0xE8)) >> 16) & 0xFF;
        wr32(r, w2(r, 0xC0), (rd32(r, w2(r, 0xC0)) & 0x00FFFFFF) | address << 24);
        wr32(r, w2(r, 0x6C), address + (r->fabric_state == 1 ? 256 : 0));
    }
    // Zero means no address yet; the flags and the port table stay as they are.
    if (address == 0) return;
    // Only the low byte is compared, since the upper bytes of own_port_id may hold a fabric's part
    // of the address. While kStateNoAddress is set this branch is skipped and the one for
    // own_port_id 0 takes the address instead.
    if (address != (r->own_port_id & 0xFF) && !(r->state & kStateNoAddress)) {
        r->own_port_id = address;
        event(r, 32, r->own_port_id, nullptr, nullptr, "link");
        r->state |= kStateAddressChanged;
        // On the full chip nothing outlives a changed address: exchanges are ended first, while
        // the port entries they refer to still exist, and then the entries are cleared.
        if (r->chip == Chip::quorlan) {
            end_all_exchanges(r);
            for (FcPortEntry& p : r->port_table) {
                if (p.state == kLoggedIn || p.state == kRediscover) event(r, 36, p.port_id, &p, p.page, "link");
                p = FcPortEntry{};
            }
        } else {
            // The reduced chip keeps its entries, to log in to them again.
            for (FcPortEntry& p : r->port_table) {
                if (p.state) event(r, 36, p.port_id, &p, p.page, "link");
                if (p.in_use) {
                    p.state = kPlogi;
                    p.bb_credit = 0;
                    p.max_frame = 256;
                }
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
    refresh_logo_template(r);
    // 20 has both bit 4 and bit 0x10 set. Bit 4 makes completion_pass drop the login condition
    // without logging in, and bit 0x10 keeps FcmService from starting a fabric login.
    if (r->fabric_state == 2) r->fabric_state = 20;
    // fabric_state 8 is what address_loss leaves when the F_Port is gone. The fabric's part of the
    // address is then dropped, so 0x0101EF becomes 0xEF, and the logo template has to be refreshed
    // a second time.
    if (r->fabric_state == 8 && area_of(r->own_port_id)) {
        r->own_port_id &= 0xFF;
        refresh_logo_template(r);
        log_out_ports(r, 1);
        event(r, 32, r->own_port_id, nullptr, nullptr, "link");
    }
    accumulate_link_errors(r);
}

// A port lost from the loop (or the F_Port); true when the handler ends.
bool address_loss(FCMNGR_ROOT* r) {
    // The lost address is in bits 8-15 of 0xE8: 0x0000EF00 names port 0xEF. Zero stands for the
    // F_Port.
    uint32_t a = (rd32(r, w2(r, 0xE8)) >> 8) & 0xFF;
    if (a == 0) a = kFPort;
    r->link_condition &= ~0x10000u;
    FcPortEntry* p = find_port(r, a);
    if (p && (p->state == kLoggedIn || p->state == kRediscover)) {
        if (p->outstanding && p->retry != 1) {
            p->retry = 4;
        } else {
            port_gone(r, p, "link");
            flush_and_defer(r);
            end_port_exchanges(r, a, kEndGone);
        }
    }
    free_port(r, a);
    // Losing the F_Port replaces the whole condition word with login due, and clearing
    // kStateLoginPass lets completion_pass start a new loop login pass.
    if (a == kFPort) {
        r->link_condition = kLinkUpLoginDue;
        r->state &= ~kStateLoginPass;
        r->fabric_state = 8;
        wr32(r, w2(r, 0xC4), 8);
    }
    return false;
}

void chip_condition(FCMNGR_ROOT* r, uint32_t s) {
    rr(r, 2, __LINE__);
    if (s & 0x3000000) event(r, 777, 0, nullptr, nullptr, "link");
    if (s & 0x4000000) event(r, 1033, 0, nullptr, nullptr, "link");
    if (s & 0x40000) event(r, 1289, 0, nullptr, nullptr, "link");
    if (s & 0x400) event(r, 521, 0, nullptr, nullptr, "link");
    if (s & 0x20000)
        event(r, 265, 0, reinterpret_cast<void*>(uintptr_t(rd32(r, w2(r, 0xE8)) & 0xFF)), nullptr, "link");
    // Added after the reset, so the bits that led here are in the word whatever the reset did to
    // it; kLinkDown is among them, as chip_condition_case requires it.
    r->link_condition |= s;
}

void link_status_condition(FCMNGR_ROOT* r, uint32_t s) {
    // Starts the link task, which the next FcmService call takes up before any other work.
    r->link_task = 1;
    r->link_condition |= kLinkDown;
    if (s & 0x3000000) event(r, 777, 0, nullptr, nullptr, "link");
    if (s & 0x4000000) {
        event(r, 1033, 0, nullptr, nullptr, "link");
        const uint32_t c = rd32(r, w2(r, 0xC0));
        // Bit 0x2000 is raised for 10 microseconds and then taken back; the other bits are written
        // as they were read.
        wr32(r, w2(r, 0xC0), c | 0x2000);
        delay_us(10);
        wr32(r, w2(r, 0xC0), c & ~0x2000u);
    }
    if ((s & 0xF0) == 0xF0) wr32(r, w2(r, 0xC4), 7);
    clear_latched_errors(r);
}

// The reduced chip's loop re-initialisation: its SCSI exchanges are
// rebuilt and reissued once the loop is up. False when the handler ends.
bool qs_loop_reinit(FCMNGR_ROOT* r, uint32_t s, uint32_t received) {
    // link_event writes 0x01F40010 here once a login is due; a kind 1 reset writes the same value
    // as this line.
    wr32(r, w2(r, 0xD8), 0x07D00010);
    reset_all_logins(r);
    log_out_ports(r, 1);
    // In loop state 0xC0 the handler ends before the SCSI entries are looked at, so no exchange is
    // marked for rebuilding.
    if ((s & 0xF0) == 0xC0) {
        wr32(r, w2(r, 0xC4), 3);
        clear_latched_errors(r);
        return false;
    }
    // The requests have to stand still before the flush and the table changes below. If they
    // cannot be frozen, a full reset takes the place of the rebuild.
    if (qs_freeze_requests(r) != 0) {
        FcmResetLink(r, 2, 0);
        return false;
    }
    r->chip_ops.ChipFlushRequests(r);
    for (uint32_t i = 0; i < r->scsi_exchanges; ++i) {
        uint32_t* e = reinterpret_cast<uint32_t*>(r->scsi_entries[i]);
        if (!(e[0] & 0x80000000u)) continue;
        // Cleared before the exchange is looked up, so an entry without a live exchange loses the
        // bit too. It also makes the rebuild happen once per entry: a second pass skips it.
        e[0] &= ~0x80000000u;
        FcExchange* x = r->exchanges[i];
        if (!x || !x->state) continue;
        // Words 2 and 7 of an FCP command hold its control flags and data length. The reversal is
        // done in place, so running it twice on one exchange would undo it.
        reverse_words(payload_words(x) + 7, 1);
        reverse_words(payload_words(x) + 2, 1);
        x->state |= kXRebuild;
        defer_exchange(x);
    }
    wr32(r, w2(r, 0x4C), 0xFFFFFFFF);
    qs_unfreeze_requests(r);
    r->link_task = 1;
    if (s & 0x20000) event(r, 265, 0, reinterpret_cast<void*>(uintptr_t(received)), nullptr, "link");
    // Turns down into login due, so that link_event goes on to settle_own_address in this same
    // call unless a later case ends it first.
    if ((s & kLinkDown) && !(s & kLinkUpLoginDue)) r->link_condition = (s & ~kLinkDown) | kLinkUpLoginDue;
    return true;
}

// The full chip's loop re-initialisation. False when the handler ends.
bool ql_loop_reinit(FCMNGR_ROOT* r, uint32_t& s, uint32_t t) {
    // s is a reference: the wait below reads the status again, and link_event carries on with the
    // newer value.
    reset_all_logins(r);
    log_out_ports(r, 1);
    if ((s & 0xF0) == 0xC0) {
        wr32(r, w2(r, 0xC4), 3);
        clear_latched_errors(r);
        return false;
    }
    const uint32_t left = flush_and_defer(r);
    r->link_task = 1;
    // A zero status after the flush ends the handler here, with recovery left to the link task
    // that was just started.
    if (!left) return false;
    uint32_t v = 0;
    if (s & 0x20000) {
        v = rd32(r, w2(r, 0xE8)) & 0xFF;
        if ((s & 0x10000) && address_loss(r)) return false;
    }
    event(r, 265, 0, reinterpret_cast<void*>(uintptr_t(v)), nullptr, "link");
    // Waits for bit 0x20000 to go away or bit 0x20000000 to appear. After 61440 reads without
    // either, the chip is reset. The wait also stops with a reset if the link goes down while bit
    // 0 of t, read before the wait, was clear.
    for (uint32_t n = 0; s & 0x20000; ++n) {
        if (n == kLipWaitReads) {
            rr(r, 2, __LINE__);
            return false;
        }
        s = rd32(r, w2(r, 0xC8));
        if (chip_condition_case(r, s) || ((s & kLinkDown) && !(t & 1))) {
            rr(r, 2, __LINE__);
            return false;
        }
        if (s & 0x20000000) break;
    }
    // Unlike chip_condition_case, this holds in every topology.
    if ((s & kLinkDown) && r->inbound_activity) {
        rr(r, 2, __LINE__);
        return false;
    }
    update_condition(r, s);
    return true;
}

void loop_login_pass_end(FCMNGR_ROOT* r) {
    enable_interrupts(r);
    r->busy = 0;
}

// Logs in to the loop addresses one at a time. Interrupts are off, so the replies come in only
// through poll, and busy makes FcmService return at once meanwhile. Returns -1 if the link goes
// down or a login never finishes, otherwise 0, even when the port table has no room for another
// entry.
int32_t loop_login_pass(FCMNGR_ROOT* r) {
    disable_interrupts(r);
    r->busy = 1;
    delay_us(1000);
    r->state |= kStateLoginPass;
    complete_deferred_requests(r);
    poll(r);
    const uint8_t own = uint8_t(r->own_port_id);
    for (uint32_t i = 0; i < 127; ++i) {
        const uint8_t a = kLoopAddresses[i];
        // Address 0 is never logged in to, nor is the manager's own.
        if (a == 0 || a == own) continue;
        FcPortEntry* e = find_or_make_port(r, a);
        if (!e) {
            r->state &= ~kStateLoginPass;
            loop_login_pass_end(r);
            return 0;
        }
        // A new entry starts at kPlogi, and a port to rediscover also starts the link task; both
        // go on to a login below. A port already logged in is skipped.
        if (e->state == 0) e->state = kPlogi;
        else if (e->state == kRediscover) r->link_task = 1;
        else if (e->state == kLoggedIn) continue;
        if (r->link_condition & kLinkUpLoginDue) {
            complete_deferred_requests(r);
            r->link_condition = 0;
            // The loop's increment makes this index 1, address 0x01; index 0 holds address 0,
            // which is skipped anyway. Ports that logged in before the restart are passed over
            // through their state.
            i = 0;  // from the first address again
            continue;
        }
        if (r->link_condition & kLinkDown) {
            r->state &= ~kStateLoginPass;
            r->chip_ops.ChipFlushRequests(r);
            complete_deferred_requests(r);
            loop_login_pass_end(r);
            return -1;
        }
        FcExchange* x = send_state_login(r, e);
        // Without an exchange this address is left for now; the poll gives outstanding ones a
        // chance to finish before the next address is tried.
        if (!x) {
            poll(r);
            continue;
        }
        // Looked up again because the entry may have gone while the login was being sent.
        if ((e = find_port(r, a))) e->retry = 5;
        // The wait ends when the exchange is idle or belongs to a responder, or when
        // link_condition becomes nonzero. That last case is dealt with at the top of the loop by
        // the next address that needs a login. The count starts at 1, so at most 39999 polls are
        // made before the timeout.
        for (uint32_t n = 1; x->state && !(x->state & kXResponder) && r->link_condition == 0; ++n) {
            if (n == kErrorClearPoll) clear_latched_errors(r);
            if (n == kWaitPolls) {
                r->state &= ~kStateLoginPass;
                complete_deferred_requests(r);
                enable_interrupts(r);
                rr(r, 2, __LINE__);
                r->busy = 0;
                return -1;
            }
            poll(r);
        }
        poll(r);
    }
    // kStateRetries makes later FcmService calls run login_retry_pass.
    r->state = (r->state & ~kLoginStateBits) | kStateAddressValid | kStateRetries;
    poll(r);
    loop_login_pass_end(r);
    return 0;
}

// One step of the link task.
int32_t link_task_step(FCMNGR_ROOT* r) {
    // Each call makes one step, so a condition has to last through several FcmService calls before
    // it leads to a reset. A link that stays down goes 1, 2, 4, 5, 10: a kind 1 reset on leaving
    // 2, a kind 2 reset on leaving 4. From steps 1, 4 and 5 a cleared condition ends the task.
    const uint32_t w = r->link_condition;
    switch (r->link_task) {
    case 1: r->link_task = w ? 2 : 0; break;
    case 2:
        if (w & kConditionBits) {
            r->link_task = 1;
        } else if (w & kLinkDown) {
            rr(r, 1, __LINE__);
            log_out_ports(r, 1);
            // A kind 1 FcmResetLink sets link_task to 1, so 4 has to be written after the reset.
            r->link_task = 4;
        } else if (w == 0) {
            r->link_task = 1;
        }
        break;
    case 4:
        if (w) {
            rr(r, 2, __LINE__);
            r->link_task = 5;
        } else {
            r->link_task = 0;
        }
        break;
    case 5:
        if (w) {
            // Step 10 has no case of its own. FcmService then does nothing more until a link event
            // or a reset sets link_task again.
            r->link_task = 10;
            event(r, 40, 0, nullptr, nullptr, "link");
        } else {
            r->link_task = 0;
        }
        break;
    default: break;
    }
    return 0;
}

// Tells a slow link from a dead one: 1 when the link is taken as down.
int32_t link_down_check(FCMNGR_ROOT* r) {
    // Set when the consumer index last moved; it excuses one call without a look at the chip, so
    // after progress the index is compared again only on the call after next.
    if (r->progress_toggle) {
        r->progress_toggle = 0;
        return 0;
    }
    // The word exists only once the memory phase has placed it.
    const uint32_t consumer = r->req_consumer_word ? *r->req_consumer_word : 0;
    if (consumer != r->progress_consumer) {
        r->progress_consumer = consumer;
        r->progress_toggle = 1;
        return 0;
    }
    const uint32_t s = rd32(r, w2(r, 0xC8));
    if (chip_condition_case(r, s)) {
        chip_condition(r, s);
        return 1;
    }
    const uint32_t loop = s & 0xF0;
    if (loop == 0) {
        r->last_loop_state = 0;
        return 1;
    }
    if (r->state & kStateOffline) return 0;
    // With no progress, the same loop state twice means the link is stuck. From last_loop_state 0,
    // a first look at 0x90 only records it, and a second look at 0x90 resets the chip.
    if (loop == r->last_loop_state) {
        rr(r, 2, __LINE__);
        return 0;
    }
    // Two different states that both carry 0x80, such as 0x80 and then 0x90, count as down as
    // well.
    if ((loop & 0x80) && (r->last_loop_state & 0x80)) {
        rr(r, 2, __LINE__);
        return 1;
    }
    r->last_loop_state = loop;
    return 0;
}

// One watchdog step of an exchange queued to the chip; true when a kind-1
// reset was asked for this pass.
void watchdog_step(FCMNGR_ROOT* r, FcExchange* x, bool& reset_done) {
    // An ordinary exchange swings between 0 and 1 and is never ended here. One with an ABTS or
    // target reset outstanding is queued again from step 1, or brings a reset if kXWatchdog is
    // already set. Step 2 repeats the recovery by its kind, step 3 logs the port out, and 16 has
    // no case, so nothing more is done.
    switch (x->watchdog) {
    case 0: x->watchdog = 1; break;
    case 1:
        x->watchdog = 2;
        if (x->state & (kXAbtsSent | kXTargetReset)) {
            if (x->state & kXWatchdog) {
                // reset_done is shared by the whole pass, so several stuck exchanges lead to one
                // reset between them.
                if (!reset_done) rr(r, 1, __LINE__);
                reset_done = true;
            } else {
                queue_exchange(x);
                x->watchdog = 0;
            }
        } else {
            x->watchdog = 0;
        }
        break;
    case 2:
        if (x->state & kXTargetReset) {
            queue_exchange(x);
            x->watchdog = 3;
        } else if (x->state & kXPeerAborted) {
            // The index is read before free_exchange gives the exchange back. Only SCSI indexes
            // have a place in paired.
            const uint32_t i = x->index;
            free_exchange(x);
            if (i < r->scsi_exchanges && r->paired[i] && r->paired[i]->state) r->paired[i]->state |= kXViaPair;
        } else if (x->state & kXAbtsSent) {
            // The abort side sends ABTS again on the entry point it fills.
            if (r->entry.FcmAbortExchange) r->entry.FcmAbortExchange(x);
            x->watchdog = 3;
        } else {
            x->watchdog = 16;
        }
        break;
    case 3:
        send_logout(r, destination(x), kLogo);
        x->watchdog = 16;
        break;
    default: break;
    }
}

// Returns 1 if a hold ran out. A held exchange is handled only as held, even when it is also
// marked queued, so its watchdog count stands still.
int32_t exchange_watchdog(FCMNGR_ROOT* r) {
    int32_t result = 0;
    bool reset_done = false;
    for (uint32_t i = 0; i < r->scsi_exchanges + kLinkServiceExchanges; ++i) {
        FcExchange* x = r->exchanges[i];
        if (!x || !r->in_use[i] || !x->state) continue;
        if (x->state & kXHeld) {
            if (expire_hold(x)) result = 1;
        } else if (x->state & kXQueued) {
            watchdog_step(r, x, reset_done);
        }
    }
    return result;
}

}  // namespace

// Works through the status bits in a fixed order, from those that need a full reset to those that
// only update the condition. Many cases return early, because a reset makes the rest of the status
// read here out of date. What remains in link_condition is acted on later by completion_pass and
// the link task.
int32_t link_event(FCMNGR_ROOT* r) {
    const bool ql = r->chip == Chip::quorlan;
    const uint32_t received = ql ? 0 : rd32(r, w2(r, 0xE8));
    uint32_t s = rd32(r, w2(r, 0xC8));
    if (!ql) wr32(r, w2(r, 0xC8), s);
    const uint32_t t = rd32(r, w2(r, 0x8C));
    if (s & 0x2000) r->fabric_state = 1;
    // Each chip has its own set of error bits in 0x8C; FcmService tests the same two sets.
    if (t & (ql ? 0x0F80u : 0x0C00u)) {
        event(r, 6, 0, reinterpret_cast<void*>(uintptr_t(s)), reinterpret_cast<void*>(uintptr_t(t)), "link");
        if (ql) rr(r, 2, __LINE__);
        else FcmResetLink(r, 2, 0);
        return 0;
    }
    if (ql) {
        if (s & kLinkDown) {
            event(r, 33, 0, nullptr, nullptr, "link");
            log_out_ports(r, 1);
        }
        if (chip_condition_case(r, s)) {
            chip_condition(r, s);
            return 0;
        }
        if ((s & kLinkDown) && !(t & 1)) {
            rr(r, 2, __LINE__);
            return 0;
        }
    }
    if (s & 0x8000) wr32(r, w2(r, 0xC4), 3);
    if (s & 0x40000000) {
        rr(r, 2, __LINE__);
        return 0;
    }
    update_condition(r, s);
    if (!ql && (s & 0xF0) >= 0x80) r->link_condition = kLinkDown;
    // On the reduced chip this bit is answered here and taken out of the condition, so it cannot
    // hold up deferred exchanges; the full chip gets a kind 1 reset for it further down.
    if (!ql && (s & 0x800)) {
        wr32(r, w2(r, 0x88), 4);
        r->link_condition &= ~0x800u;
    }
    if (s & 0x1000) {
        if (ql) {
            reset_all_logins(r);
            log_out_ports(r, 1);
            link_status_condition(r, s);
        } else {
            if (s & 0x5000000) event(r, 1033, 0, nullptr, nullptr, "link");
            if (s & 0x2000000) event(r, 777, 0, nullptr, nullptr, "link");
        }
    }
    if (s & (0x20000 | kLinkDown)) {
        // The full chip's version may replace s, and the tests below then work on the status as it
        // was after the wait.
        if (ql ? !ql_loop_reinit(r, s, t) : !qs_loop_reinit(r, s, received)) return 0;
    }
    if (ql && (s & 0x800)) {
        rr(r, 1, __LINE__);
        clear_latched_errors(r);
        return 0;
    }
    if (s & 0x80000) {
        if ((s & 0xF0) == 0xF0) {
            // Four separate writes to the same register, whose order matters; the kind 1 reset
            // follows them.
            for (uint32_t v : {2u, 0u, 5u, 0u}) wr32(r, w2(r, 0xC4), v);
            rr(r, 1, __LINE__);
            return 0;
        }
        clear_latched_errors(r);
    }
    if (s & 0x40000) {
        event(r, 1289, 0, nullptr, nullptr, "link");
        rr(r, 1, __LINE__);
        clear_latched_errors(r);
        return 0;
    }
    if ((s & 0x400) && (ql || r->link_condition == 0)) {
        event(r, 521, 0, nullptr, nullptr, "link");
        // The status is read a second time to see whether the bit persists. If it has gone, the
        // newer value decides the condition.
        const uint32_t again = rd32(r, w2(r, 0xC8));
        if (ql && (again & kLinkDown) && r->inbound_activity) {
            rr(r, 2, __LINE__);
            return 0;
        }
        if (again & 0x400) {
            // The first four such events let the handler go on and the fifth resets the link. An
            // event whose second read no longer shows the bit does not restart the count.
            if (++r->link_events >= kFifthEvent) {
                r->link_events = 0;
                rr(r, 1, __LINE__);
                return 0;
            }
        } else {
            update_condition(r, again);
        }
    }
    if ((s & 0x10000) && address_loss(r)) return 0;
    clear_latched_errors(r);
    if (s & 0x20000000) {
        r->own_port_id = 0;
        event(r, 1801, 0, nullptr, nullptr, "link");
        r->link_condition = 0x20000100;
        // While offline the loss of the address is only recorded; no reset brings the chip back
        // up.
        if (!(r->state & kStateOffline)) {
            r->state = (r->state & ~kLoginStateBits) | kStateAddressLost;
            if (ql) rr(r, 2, __LINE__);
            else FcmResetLink(r, 2, 0);
        }
        return 0;
    }
    if (r->link_condition & kLinkUpLoginDue) {
        // Set once more because address_loss above may have put 8 here.
        if (s & 0x2000) r->fabric_state = 1;
        if (r->fabric_state == 1) r->state &= ~kStateLoginPass;
        if (!ql) {
            wr32(r, w2(r, 0xD8), 0x01F40010);
            clear_latched_errors(r);
        }
        settle_own_address(r);
        event(r, 48, 0, nullptr, nullptr, "link");
    }
    return 0;
}

void completion_pass(FCMNGR_ROOT* r) {
    r->chip_ops.ChipProcessCompletions(r);
    // A reference, so the tests below see what the login calls and their polls have done to the
    // condition.
    uint32_t& w = r->link_condition;
    if ((r->options & 2) && w == 0) {
        if (r->state & kStateLoginDeferred) {
            w = kLinkUpLoginDue;
            r->state &= ~kStateLoginDeferred;
        }
        // With option 2, an idle link in fabric_state 1 is given a login even without a new link
        // event, unless a pass is already running.
        if (w == 0 && r->fabric_state == 1 && !(r->state & kStateLoginPass)) w = kLinkUpLoginDue;
    }
    if (w & kLinkUpLoginDue) {
        if (r->fabric_state == 1) {
            // Cleared before the login starts, so that a condition found afterwards is a new one.
            // loop_login_pass depends on the same order: it would take a leftover login due as a
            // reason to start over.
            w = 0;
            start_fabric_login(r);
        } else if (r->fabric_state & 4) {
            w = 0;
        } else if (r->options & 1) {
            // If this is reached from the polls of a running pass, the condition is left set for
            // that pass to find, and no second one is started inside it.
            if (!(r->state & kStateLoginPass)) {
                w = 0;
                loop_login_pass(r);
            }
        } else {
            mark_login_retries(r);
        }
    }
    // Deferred exchanges go out only when no link condition is left, including one raised by the
    // login just made.
    if (w == 0) restart_deferred(r);
}

int32_t FcmPollInterrupt(FCMNGR_ROOT* r) {
    if (!r || !r->chip_ops.ChipInterrupt) return 0;
    const uint8_t b = rd8(r, w2(r, 0xFF));
    // A byte of all ones is not handed to the chip's handler.
    if (b == 0xFF) return 0;
    return r->chip_ops.ChipInterrupt(r, b);
}

// Does the most urgent job and usually stops there: link task, fabric login, login retries, then
// the loop state. The exchange watchdog is reached only when none of them applies, so its counts
// advance only on those calls. busy keeps a nested call out, and every return past this point has
// to clear it.
int32_t FcmService(FCMNGR_ROOT* r) {
    if (!r || !r->chip_ops.ChipReset || r->busy) return 0;
    r->busy = 1;
    auto done = [r](int32_t v) {
        r->busy = 0;
        return v;
    };
    if (r->link_task) return done(link_task_step(r));
    if (r->fabric_state & 4) {
        // Bit 0x10 marks the state 20 set by settle_own_address, for which no new fabric login is
        // wanted.
        if (!(r->fabric_state & 0x10)) {
            r->fabric_state = 1;
            r->state &= ~kStateLoginPass;
            start_fabric_login(r);
            return done(0);
        }
    }
    if (r->state & kStateRetries) {
        login_retry_pass(r);
        return done(0);
    }
    uint32_t s = rd32(r, w2(r, 0xC8));
    if (chip_condition_case(r, s)) {
        chip_condition(r, s);
        return done(0);
    }
    const uint32_t loop = s & 0xF0;
    if (loop == 0x90) {
        link_down_check(r);
        return done(0);
    }
    if (loop == 0xC0) {
        // The first pass that sees 0xC0 only notes it; the next one that does writes 3 and starts
        // the count over.
        if (r->last_handled == 0xC0) {
            wr32(r, w2(r, 0xC4), 3);
            r->last_handled = 0;
        } else {
            r->last_handled = 0xC0;
        }
    } else if (loop == 0xF0) {
        rr(r, 1, __LINE__);
    } else if (loop) {
        link_down_check(r);
        return done(0);
    }
    // Read again because the steps above may have written to the chip or reset it.
    s = rd32(r, w2(r, 0xC8));
    if (chip_condition_case(r, s)) {
        chip_condition(r, s);
        return done(0);
    }
    uint32_t t = rd32(r, w2(r, 0x8C));
    if (r->chip == Chip::quorslim) t &= 0x0C00;
    if (t & 0x0F80) {
        event(r, 6, 0, reinterpret_cast<void*>(uintptr_t(s)), reinterpret_cast<void*>(uintptr_t(t)), "link");
        rr(r, 2, __LINE__);
        return done(0);
    }
    clear_latched_errors(r);
    r->last_link_status = s;
    const int32_t result = exchange_watchdog(r);
    // Cleared by hand, since the deferred exchanges are restarted after the pass itself is over.
    r->busy = 0;
    if (r->link_condition == 0) {
        if (request_room(r)) r->req_full_marker = 0;
        restart_deferred(r);
    }
    return result;
}

// Kind 1 resets the link, kind 2 sets the whole chip up again, and kind 4 sends a target reset to
// the port named by value. reset_guard turns a reset asked for from inside another into a no-op,
// so each way out has to clear it. Kind 4 returns 22 if the port is not logged in and 21 if no
// exchange is free.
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
        // With busy at 2 the index first moves past the entry it stands on, so that message is not
        // handled a second time by the loop below.
        if (r->busy == 2) r->cmp_consumer = (r->cmp_consumer + 1) % kQueueEntries;
        r->link_condition |= kLinkDown;
        // Messages already delivered are worked off before the chip is set up again. The limit of
        // two rounds ends the loop even if the queue never reads as empty. Types other than 0 and
        // 13 to 15 are dropped, though the index still moves past them.
        for (uint32_t n = 0; n < 2 * kQueueEntries && completion_pending(r); ++n) {
            const uint32_t* m = reinterpret_cast<const uint32_t*>(r->cmp_entries[r->cmp_consumer]);
            const uint32_t type = m[0] & 0xFF;
            // ChipInbound is not given the message, so it has to be set here first.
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
                // These are ended by hand, with no message, before the chip is set up again.
                x->state |= kXFinal;
                complete_exchange(x, nullptr);
            }
        }
        chip_setup(r);
        // One place before entry 0: an advance by (index + 1) % kQueueEntries, as used above, then
        // lands on 0.
        if (r->busy == 2) r->cmp_consumer = kQueueEntries - 1;
        r->reset_guard = 0;
        // After a failed setup interrupts stay off, and phase_start reads the same field to report
        // the failure.
        if (!r->setup_failed) enable_interrupts(r);
        return 0;
    } else if (kind == 4) {
        FcPortEntry* p = find_port(r, value);
        if (!p || p->state != kLoggedIn) {
            r->reset_guard = 0;
            return 22;
        }
        FcExchange* x = FcmAllocExchange(r, value, 0x20000);
        if (!x) {
            r->reset_guard = 0;
            return 21;
        }
        // An FCP command carrying the target reset flag.
        header(x)[0] = 0x06u << 24 | (value & 0xFFFFFF);
        // Type 0x08 is SCSI FCP; the low 24 bits are F_CTL, with first sequence and sequence
        // initiative set.
        header(x)[2] = 0x08210000;
        x->desc_count = 1;
        payload_words(x)[2] = 0x2000;
        for (int i = 0; i < 2; ++i) payload_words(x)[i] = 0;
        x->frame_length = 64;
        // Set before the start, so that watchdog_step recognises the exchange and sends it again
        // if no answer comes.
        x->state |= kXTargetReset;
        // Started as a SCSI command; a link-service exchange has no SCSI
        // table entry, so it is queued here.
        if (r->entry.FcmStartExchange && r->entry.FcmStartExchange(x) == 0) queue_exchange(x);
    }
    r->reset_guard = 0;
    return 0;
}

int32_t FcmGoOffline(FCMNGR_ROOT* r) {
    if (!r || !r->chip_ops.ChipReset) return 0;
    disable_interrupts(r);
    // Set before the chip is reset: from here on link_event no longer resets the chip when the
    // address is lost, and link_down_check leaves the link alone.
    r->state |= kStateOffline;
    r->chip_ops.ChipReset(r);
    if (r->chip == Chip::quorlan) {
        const uint8_t b = rd8(r, w2(r, 0xF1));
        if (!(b & 0x40)) wr8(r, w2(r, 0xF1), uint8_t(b | 0x7F));
    }
    for (FcPortEntry& p : r->port_table)
        if (p.in_use) {
            // Exchanges are ended while the entry still holds its port id. The entry itself stays
            // in use and goes back to kPlogi, so the port has to be logged in to afresh.
            end_port_exchanges(r, p.port_id, kEndOffline);
            p.state = kPlogi;
        }
    return 0;
}

}  // namespace fcm
