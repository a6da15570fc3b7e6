// The exchange pool as the chip operations use it: the records in region
// 15 with their frame buffers and descriptor blocks, taking and releasing
// them, the completed and deferred lists, and queuing to the chip.
#include <cstring>

#include "manager.h"

namespace fcm {

namespace {

constexpr uint32_t kPoolScsi = 0x10000, kPoolLinkService = 0x20000;

FcExchange* record_at(FCMNGR_ROOT* r, uint32_t i) {
    return reinterpret_cast<FcExchange*>(r->exchange_records + i * kExchangeRecordSize);
}

void set_up(FcExchange* x, uint32_t port_id) {
    FCMNGR_ROOT* r = x->record;
    x->port = nullptr;
    for (FcPortEntry& p : r->port_table)
        if (p.in_use && p.port_id == port_id) x->port = &p;
    x->state = kXSetUp;
    x->completion = 0;
    std::memset(x->frame + 8, 0, 24);
    header(x)[0] = port_id & 0xFFFFFF;
    x->completed_next = x->deferred_next = nullptr;
    x->target_offset = x->hold = x->desc_count = x->total = x->target_flags = x->watchdog = 0;
    x->outstanding_bls = x->residual = 0;
    x->aborted = nullptr;
    x->partner_id = 0xFFFF;
    set_rx_id(x, 0xFFFF);
    x->cur_desc = x->desc;
    x->cur_desc_phys = x->desc_phys;
    std::memset(x->payload, 0, 32);
    std::memset(x->desc, 0, 16);
}

// The preamble word and the header of a pool's exchanges.
void fill_header(FcExchange* x, bool scsi) {
    FCMNGR_ROOT* r = x->record;
    const uint32_t dest = destination(x);
    const bool loop = (dest & 0xFFFF00) == 0;
    uint32_t preamble = 0x75000000u;
    if (x->port) preamble |= (x->port->bb_credit & 7) << 10;
    if (r->chip == Chip::quorlan && loop) preamble |= (dest & 0xFF) << 16;
    std::memcpy(x->frame + 4, &preamble, 4);
    header(x)[1] = loop ? (r->own_port_id & 0xFF) : (r->own_port_id & 0xFFFFFF);
    set_rx_id(x, 0xFFFF);
    header(x)[5] = 0;
    if (scsi) {
        x->state |= kXScsi;
        header(x)[2] = 0x08010000;
        header(x)[3] = (r->options & 1) ? uint32_t(ox_id(x) & 0xFF) << 24 : 0;
    } else {
        x->state |= 0x20040;
        header(x)[2] = 0x23010000;
        header(x)[3] = 0;
    }
}

}  // namespace

void build_exchange_pool(FCMNGR_ROOT* r) {
    const uint32_t n = r->scsi_exchanges, pool = 2 * n + kLinkServiceExchanges;
    r->exchange_pool_size = pool;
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
        pair->index = uint16_t(j);
        r->paired[j] = pair;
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

uint32_t exchange_ref(const FcExchange* x) { return uint32_t(reinterpret_cast<uintptr_t>(x)); }

FcExchange* exchange_by_ref(FCMNGR_ROOT* r, uint32_t ref) {
    if (!r->exchange_records) return nullptr;
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(r->exchange_records));
    if (ref < base) return nullptr;
    const uint32_t off = ref - base;
    if (off % kExchangeRecordSize || off / kExchangeRecordSize >= r->exchange_pool_size) return nullptr;
    FcExchange* x = record_at(r, off / kExchangeRecordSize);
    return x->record == r ? x : nullptr;
}

FcExchange* exchange_by_index(FCMNGR_ROOT* r, uint32_t index) {
    return index < r->scsi_exchanges + kLinkServiceExchanges ? r->exchanges[index] : nullptr;
}

FcExchange* FcmAllocExchange(FCMNGR_ROOT* r, uint32_t port_id, uint32_t pool) {
    if (!r || !r->exchange_records) return nullptr;
    const bool scsi = pool == kPoolScsi;
    if (!scsi && pool != kPoolLinkService) return nullptr;
    const uint32_t first = scsi ? 0 : r->scsi_exchanges;
    const uint32_t end = scsi ? r->scsi_exchanges : r->scsi_exchanges + kLinkServiceExchanges;
    uint32_t& hint = scsi ? r->hint_scsi : r->hint_ls;
    uint32_t found = end;
    for (uint32_t k = 0; k < end - first && found == end; ++k) {
        const uint32_t i = first + (hint - first + k) % (end - first);
        if (!r->in_use[i]) found = i;
    }
    if (found == end) return nullptr;
    r->in_use[found] = 1;
    hint = found + 1 >= end ? first : found + 1;
    FcExchange* x = r->exchanges[found];
    set_up(x, port_id);
    set_ox_id(x, uint16_t(scsi ? found : found | 0x8000));
    fill_header(x, scsi);
    return x;
}

void free_exchange(FcExchange* x) {
    FCMNGR_ROOT* r = x->record;
    undefer_exchange(x);
    // Off the completed list.
    for (FcExchange** p = &r->completed; *p; p = &(*p)->completed_next)
        if (*p == x) {
            *p = x->completed_next;
            break;
        }
    x->state = 0;
    x->completed_next = nullptr;
    if (x->index < r->scsi_exchanges + kLinkServiceExchanges && r->exchanges[x->index] == x) r->in_use[x->index] = 0;
}

int32_t FcmReleaseExchange(FcExchange* x) {
    if (!x) return 0;
    if (x->hold) {
        x->state |= 0x4000;
        return 0;
    }
    FCMNGR_ROOT* r = x->record;
    free_exchange(x);
    if (x->index < r->scsi_exchanges && r->exchanges[x->index] == x)
        *reinterpret_cast<uint32_t*>(r->scsi_entries[x->index]) = 0;
    return 0;
}

void complete_exchange(FcExchange* x, const uint8_t* response) {
    if (!x->state || (x->state & kXCompleted)) return;
    FCMNGR_ROOT* r = x->record;
    if (x->state & kXTargetReset) {
        free_exchange(x);
        return;
    }
    if (x->state & kXScsi) {
        r->chip_ops.ChipCheckResidual(x, x->index);
        if (x->state && !(x->state & kXCompleted)) {
            x->state = (x->state | kXCompleted) & ~kXQueued;
            x->completed_next = nullptr;
            FcExchange** tail = &r->completed;
            while (*tail) tail = &(*tail)->completed_next;
            *tail = x;
        }
        if (response) {
            const uint8_t status = response[8], flags = response[9];
            if (status || (flags && flags != 1) || (flags == 1 && response[27])) {
                x->completion |= 0x40001;
                if (response != x->response) {
                    std::memcpy(x->response, response, 24);
                    std::memcpy(x->response + 32, response + 24, 64);
                }
            }
        }
        return;
    }
    free_exchange(x);
}

void defer_exchange(FcExchange* x) {
    if (!x->state || (x->state & kXDeferred)) return;
    FCMNGR_ROOT* r = x->record;
    x->state = (x->state | kXDeferred) & ~kXQueued;
    x->deferred_next = nullptr;
    FcExchange** tail = &r->deferred;
    while (*tail) tail = &(*tail)->deferred_next;
    *tail = x;
}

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
    if (!request_room(r)) r->req_full_marker = 1;
    if (r->req_full_marker || r->link_condition) {
        defer_exchange(x);
        return 0;
    }
    r->progress_consumer = *r->req_consumer_word;
    r->progress_toggle = 1;
    return r->chip_ops.ChipQueueRequest(x);
}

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
