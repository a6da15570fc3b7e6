// The Fibre Channel exchange path of the command block's transports: one
// SCSI exchange started through its manager, waited for, evaluated and
// released, and the poll of a target that reported itself busy.
#include <algorithm>

#include "fcm/manager.h"
#include "kcxhal95.h"
#include "krab_library.h"
#include "platform/clock.h"

namespace krab {
namespace {

using fcm::FcExchange;
using fcm::FCMNGR_ROOT;

constexpr uint32_t kWaitMs = 10000;
constexpr uint32_t kServiceEveryMs = 2000;
// The wait polls the manager without sleeping; every so many passes it
// gives the clock a millisecond, so its bound is reached on any clock.
constexpr unsigned kPassesPerMs = 16;
constexpr uint32_t kBusySleepMs = 500;
// A target that never becomes ready: 60 rounds of 500 ms.
constexpr unsigned kBusyRounds = 60;
constexpr uint8_t kFailedStatus = 4;
constexpr uint32_t kBlock = 512;

// Completion word bits the evaluation reads.
constexpr uint32_t kRepeat = 0x10 | 0x20 | 0x40 | 0x2000;
constexpr uint32_t kTargetGone = 0x800;
constexpr uint32_t kTransferFailed = 0x100 | 0x200 | 0x400 | 0x4000 | 0x8000;
// The kept FCP response: SCSI status, flags, response code, sense data.
enum : uint32_t { kRspStatus = 8, kRspFlags = 9, kRspCode = 27, kRspSense = 32 };
enum : uint8_t { kRspInfoValid = 1, kRspSenseValid = 2 };
enum : uint8_t { kKeyNotReady = 2, kKeyUnitAttention = 6 };

bool g_busy = false;

void set_block_status(uint8_t status) {
    if (KrabCommandBlock* b = buffers().block) b->status = status;
}

// Runs the manager until `x` completes or the wait's time is up. An
// exchange taken that is not `x` has no other owner (one command at a
// time): it goes back to its pool.
bool wait_for(FCMNGR_ROOT* r, FcExchange* x) {
    const uint64_t start = plat::tick_count64();
    uint64_t serviced = start;
    r->entry.FcmService(r);
    for (unsigned passes = 1;; ++passes) {
        const uint64_t now = plat::tick_count64();
        if (now - start >= kWaitMs) return false;
        if (now - serviced > kServiceEveryMs) {
            r->entry.FcmService(r);
            serviced = now;
        }
        if (r->entry.FcmPollInterrupt(r) == 1) {
            while (FcExchange* taken = r->entry.FcmTakeCompleted(r, fcm::kPoolScsi)) {
                if (taken == x) return true;
                r->entry.FcmReleaseExchange(taken);
            }
        }
        if (passes % kPassesPerMs == 0) plat::sleep_ms(1);
    }
}

}  // namespace

bool fc_target_busy() { return g_busy; }

int32_t evaluate_exchange(FcExchange* x) {
    const uint32_t done = x->completion;
    if (!(done & fcm::kDone)) return kDone;
    int32_t result = kDone;
    if (done & fcm::kDoneResponse) {
        const uint8_t* rsp = x->response;
        const uint8_t flags = rsp[kRspFlags];
        if (flags & kRspSenseValid) {
            const uint8_t key = rsp[kRspSense + 2] & 0x0F;
            if (key == kKeyUnitAttention) {
                set_block_status(0);
                result = kTimedOut;
            } else {
                if (key == kKeyNotReady) g_busy = true;
                set_block_status(kFailedStatus);
                result = kControllerError;
            }
        } else if (rsp[kRspStatus] != 0) {
            // A failed command without sense data is no success.
            set_block_status(kFailedStatus);
            result = kControllerError;
        }
        if ((flags & kRspInfoValid) && rsp[kRspCode] != 0) {
            set_block_status(kFailedStatus);
            result = kControllerError;
        }
    }
    if (done & kRepeat) {
        result = kTimedOut;
        g_busy = true;
    }
    if (done & kTargetGone) {
        result = kInactive;
        if (ControllerContext* c = find_fc_target(x->record, fcm::destination(x))) c->active = 0;
    }
    if (done & kTransferFailed) {
        set_block_status(kFailedStatus);
        result = kControllerError;
    }
    return result;
}

int32_t fc_send(FcExchange* x) {
    g_busy = false;
    if (!x) return kFailed;
    FCMNGR_ROOT* r = x->record;
    if (const int32_t refused = r->entry.FcmStartExchange(x)) {
        r->entry.FcmReleaseExchange(x);
        return refused == fcm::kErrPortGone ? kTimedOut : kFailed;
    }
    int32_t result = kDone;
    if (!wait_for(r, x)) {
        const ControllerContext* c = find_fc_target(r, fcm::destination(x));
        result = c && c->active == 0 ? kInactive : kTimedOut;
        const int32_t abort = r->entry.FcmAbortExchange(x);
        if (abort == 0) {
            wait_for(r, x);
        } else if (abort == fcm::kErrCompleted) {
            wait_for(r, x);
            result = kDone;
        }
    }
    if (result == kDone && (x->completion & fcm::kDone)) result = evaluate_exchange(x);
    r->entry.FcmReleaseExchange(x);
    return result;
}

void fc_prepare(FcExchange* x, uint32_t length, uint8_t lun0, uint8_t lun1, int32_t direction) {
    const uint32_t rounded = std::min((((length & 0xFFFF) + kBlock - 1) / kBlock) * kBlock, kDataBufferSize);
    x->desc_count = 1;
    *fcm::desc_addr(x, 0) = dwPhysicalAddr(buffers().data);
    *fcm::desc_len(x, 0) = rounded;
    x->payload[0] = lun0;
    x->payload[1] = lun1;
    fcm::payload_words(x)[2] = direction == kFromController ? 2u : direction == kToController ? 1u : 0u;
}

int32_t fc_poll_busy(FCMNGR_ROOT* r, uint32_t port_id) {
    int32_t result = kControllerError;
    for (unsigned round = 0; round < kBusyRounds && result == kControllerError && g_busy; ++round) {
        FcExchange* x = r->entry.FcmAllocExchange(r, port_id, fcm::kPoolScsi);
        if (!x) return kFailed;
        fc_prepare(x, 0, 0, 0, kNoData);  // TEST UNIT READY: the command bytes stay zero
        result = fc_send(x);
        plat::sleep_ms(kBusySleepMs);
    }
    return result;
}

}  // namespace krab
