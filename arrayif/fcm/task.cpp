// Task management the manager answers itself: a TARGET RESET from an
// initiator (with the target function, a local reset that answers the
// other initiators' interrupted commands; without it, the end of every
// exchange to the sender), and the functions it refuses.
#include <cstring>

#include "manager.h"

namespace fcm {

namespace {

constexpr uint32_t kTargetReset = 0x2000;
constexpr uint8_t kCheckCondition = 2, kUnitAttention = 6, kClearedByAnotherInitiator = 0x2F;
constexpr uint32_t kSenseLength = 18, kResponseInfoLength = 8;
constexpr uint32_t kAnsweredForOther = 0x50202;  // responder, SCSI, answered for another initiator, set up

void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

void* port_ref(uint32_t id) { return reinterpret_cast<void*>(uintptr_t(id)); }

bool logged_in(FCMNGR_ROOT* r, uint32_t id) {
    for (const FcPortEntry& p : r->port_table)
        if (p.in_use && p.port_id == id) return p.state == kPortLoggedIn;
    return false;
}

// The interrupted command of another initiator: CHECK CONDITION, UNIT
// ATTENTION, commands cleared by another initiator.
void answer_cleared(FcExchange* x) {
    FCMNGR_ROOT* r = x->record;
    r->in_use[x->index] = 1;
    x->state = kAnsweredForOther;
    uint8_t* b = x->response;
    std::memset(b, 0, kResponseArea);
    b[8] = kCheckCondition;
    b[9] = 3;
    put32(b + 16, kSenseLength);
    // The response information holds the response code 0; the sense data
    // follows it at byte 32.
    put32(b + 20, kResponseInfoLength);
    uint8_t* sense = b + 32;
    sense[0] = 0xF0;
    sense[2] = kUnitAttention;
    sense[7] = 10;
    sense[12] = kClearedByAnotherInitiator;
    x->target_flags = kTfResponse;
    TargetRespond(x);
    // The answers may fill the request queue; a pass already running
    // takes the completions once it goes on.
    if (!r->completing && completion_pending(r)) FcmPollInterrupt(r);
}

void local_target_reset(FCMNGR_ROOT* r, uint32_t s) {
    disable_interrupts(r);
    const uint32_t count = r->scsi_exchanges + kLinkServiceExchanges;
    auto target = [](const FcExchange* x) {
        return x->state && (x->state & kXResponder) && !(x->state & kXCompleted);
    };
    for (uint32_t i = 0; i < count; ++i) {
        FcExchange* x = r->exchanges[i];
        if (target(x) && !((x->state & kXQueued) && (x->target_flags & kTfResponse))) x->state |= kXMarked;
    }
    for (uint32_t i = 0; i < count; ++i) {
        FcExchange* x = r->exchanges[i];
        if (!target(x) || !(x->state & kXMarked)) continue;
        const uint32_t d = destination(x);
        const bool scsi = i < r->scsi_exchanges;
        end_responder(x, "task", 88);
        if (scsi && d != s && logged_in(r, d)) answer_cleared(x);
    }
    enable_interrupts(r);
}

}  // namespace

void task_management(FcExchange* x, uint32_t s, uint32_t flags) {
    FCMNGR_ROOT* r = x->record;
    x->target_flags = kTfResponse;
    uint8_t* b = x->response;
    std::memset(b, 0, kResponseArea);
    b[9] = 1;
    put32(b + 20, kResponseInfoLength);
    uint8_t code = 2;
    switch (flags) {
    case kTargetReset: {
        // Hidden from its own reset pass while that runs.
        const uint32_t kept = x->state;
        x->state = 0;
        local_target_reset(r, s);
        event(r, 34, 61, port_ref(s), nullptr, "task");
        x->state = kept | kXTargetReset;
        code = 0;
        break;
    }
    case 0x200:   // ABORT TASK SET
    case 0x400:   // CLEAR TASK SET
    case 0x4000:  // CLEAR ACA
    case 0x8000:  // TERMINATE TASK
        code = 4;
        break;
    default: break;
    }
    b[27] = code;
    TargetRespond(x);
}

void answer_peer_reset(FCMNGR_ROOT* r, const uint32_t* h) {
    const uint32_t s = h[1] & 0xFFFFFF;
    event(r, 34, 919, port_ref(s), nullptr, "scsi");
    const uint32_t n = r->scsi_exchanges;
    for (uint32_t i = 0; i < n + kLinkServiceExchanges; ++i) {
        FcExchange* x = r->exchanges[i];
        if (!x->state || (x->state & kXCompleted) || destination(x) != s) continue;
        undefer_exchange(x);
        if (i >= n || (x->state & kXResponder)) {
            complete_exchange(x, nullptr);
            continue;
        }
        if (x->state & kXAbtsSent) x->state = (x->state & ~kXLinkService) | kXScsi;
        x->completion = kDoneTargetReset | kDone;
        complete_exchange(x, nullptr);
    }
    FcExchange* y = alloc_responder(r, s, kPoolScsi);
    if (!y) return;
    set_ox_id(y, uint16_t(h[4] >> 16));
    header(y)[3] = h[3] & 0xFF000000u;
    header(y)[2] |= 0x800008;
    y->state |= kXTargetReset;
    std::memset(y->response + 8, 0, 2);
    std::memset(y->response + 16, 0, 8);
    y->target_flags = kTfResponse;
    TargetRespond(y);
}

}  // namespace fcm
