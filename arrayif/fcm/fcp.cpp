// FCP frames that come back on a command the manager sent: the response,
// a transfer-ready and the data burst it asks for, and the answer to a
// target reset.
#include <algorithm>

#include "manager.h"

namespace fcm {

namespace {

constexpr uint32_t kXferRdyFrame = 44;  // 8 chip bytes, the header, offset, length and a reserved word
constexpr uint32_t kFrameHead = 32;

// The pair words of the block's second half in the chip's order.
uint32_t* burst_addr(FcExchange* x, int n) {
    auto* w = reinterpret_cast<uint32_t*>(x->desc + 16);
    return w + 2 * n + (x->record->chip == Chip::quorslim ? 1 : 0);
}
uint32_t* burst_len(FcExchange* x, int n) {
    auto* w = reinterpret_cast<uint32_t*>(x->desc + 16);
    return w + 2 * n + (x->record->chip == Chip::quorslim ? 0 : 1);
}

// The data the target asks for: `rel` bytes into the exchange's data,
// `burst` bytes long, described in the block's second half (two pairs).
void send_burst(FcExchange* x, const uint32_t* h, uint32_t rel, uint32_t burst) {
    const uint32_t count = x->desc_count < kMaxDescriptors ? x->desc_count : kMaxDescriptors;
    uint32_t k = 0, start = 0;
    for (; k < count; ++k) {
        const uint32_t len = *desc_len(x, int(k)) & 0x7FFFFFFF;
        if (start + len > rel) break;
        start += len;
    }
    if (k == count || burst == 0) return;
    const uint32_t o = rel - start;
    std::fill_n(reinterpret_cast<uint32_t*>(x->desc + 16), 4, 0u);
    int pairs = 0;
    uint32_t left = burst, avail = (*desc_len(x, int(k)) & 0x7FFFFFFF) - o;
    *burst_addr(x, 0) = *desc_addr(x, int(k)) + o;
    *burst_len(x, 0) = left > avail ? avail : left;
    left -= *burst_len(x, 0);
    ++pairs;
    for (uint32_t j = k + 1; left && j < count && pairs < 2; ++j, ++pairs) {
        const uint32_t len = *desc_len(x, int(j)) & 0x7FFFFFFF;
        *burst_addr(x, pairs) = *desc_addr(x, int(j));
        *burst_len(x, pairs) = left > len ? len : left;
        left -= *burst_len(x, pairs);
    }
    *burst_len(x, pairs - 1) |= 0x80000000u;
    x->cur_desc = x->desc + 16;
    x->cur_desc_phys = x->desc_phys + 16;

    uint32_t* t = header(x);
    t[0] = (t[0] & ~0x0F000000u) | 0x01000000u;
    t[2] &= ~0x200000u;
    x->frame[7] = 0x75;
    t[3] = 0;
    set_rx_id(x, uint16_t(h[4]));
    t[5] = rel;
    x->state &= ~kXQueued;
    queue_exchange(x);
}

}  // namespace

int32_t scsi_frame_received(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    if (length < kFrameHead) return 0;
    const uint32_t d_id = h[0] & 0xFFFFFF, s_id = h[1] & 0xFFFFFF;
    const bool loop = (d_id & 0xFFFF00) == 0;
    if (d_id != (r->own_port_id & 0xFFFFFF) && !(loop && d_id == (r->own_port_id & 0xFF))) return 0;
    const uint16_t ox = uint16_t(h[4] >> 16);
    FcExchange* x = exchange_by_index(r, ox & 0x3FFF);
    if (!x || !x->state || !x->port || x->port->state != kPortLoggedIn) return 0;
    uint32_t cntl = payload_words(x)[2];
    if (r->chip == Chip::quorslim) cntl = bswap(cntl);
    const uint8_t rc = uint8_t(h[0] >> 24);
    const uint32_t* payload = h + 6;
    const uint32_t payload_length = length - kFrameHead;

    if ((cntl & 0xFF00) == 0x2000 && (rc & 0xF) == 7) {
        const uint32_t dest = destination(x);
        undefer_exchange(x);
        complete_exchange(x, nullptr);
        // The response code: the last byte of the response information.
        const uint32_t code = payload_length >= 28 ? payload[6] & 0xFF : 0;
        if (code == 0) {
            end_port_exchanges(r, dest, kDoneTargetReset);
            event(r, 34, 694, reinterpret_cast<void*>(uintptr_t(dest)), nullptr, "scsi");
        } else {
            event(r, 35, 699, reinterpret_cast<void*>(uintptr_t(dest)), nullptr, "scsi");
        }
        return 0;
    }
    // A command the peer aborted goes through the target phase step.
    if (x->state & kXPeerAborted) {
        target_phase_step(x, rx_id(x) & 0x3FFF);
        return 0;
    }

    if (ox != ox_id(x) || s_id != destination(x) || x->index >= r->scsi_exchanges) return 0;
    const uint32_t w0 = *reinterpret_cast<const uint32_t*>(r->scsi_entries[x->index]);
    if (!(w0 & 0x80000000u) || bool(ox & 0x4000) != bool(w0 & 0x20000000)) return 0;

    switch (rc & 0xF) {
    case 1: break;
    case 5:
        if (length == kXferRdyFrame) send_burst(x, h, payload[0], payload[1]);
        break;
    case 7:
        if (!(x->state & kXCompleted)) {
            complete_with_response(x, reinterpret_cast<const uint8_t*>(payload), payload_length);
        }
        break;
    default:
        if ((rc >> 4) != 0x8) event(r, 4, 905, const_cast<uint32_t*>(h), nullptr, "scsi");
        break;
    }
    return 0;
}

}  // namespace fcm
