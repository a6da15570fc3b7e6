// The chip's queues in the main block: the request and completion queues,
// the SCSI exchange table, the receive queues and buffer lists, and their
// registers.
#include <cstring>

#include "manager.h"

namespace fcm {

namespace {

// These must agree with the sizes in layout_regions: 8 buffers of 136 bytes make the 1088-byte
// buffer region, 8 descriptors of 32 bytes make 256, and 4 lists of 8 addresses make 128.
constexpr uint32_t kSfBuffers = 8, kSfBufferSize = 136, kRxLists = 4, kRxPerList = 8;

void put32(uint8_t* at, uint32_t word, uint32_t v) { std::memcpy(at + 4 * word, &v, 4); }

// The virtual addresses are stored on a rebuild alone, while descriptors and buffer contents are
// written anew each time, so frames changed in use return to their prepared form.
void setup_single_frame_queue(FCMNGR_ROOT* r, bool rebuild) {
    const RegionPlace& desc = r->regions[kRgSfDescriptors];
    const RegionPlace& buf = r->regions[kRgSfBuffers];
    for (uint32_t i = 0; i < kSfBuffers; ++i) {
        uint8_t* d = desc.virt + i * 32;
        uint8_t* b = buf.virt + i * kSfBufferSize;
        if (rebuild) r->sf_buffers[i] = b;
        std::memset(d, 0, 32);
        put32(d, 5, buf.phys + i * kSfBufferSize);
        put32(d, 6, kSfBufferSize);
        // Each buffer is a response frame made ready.
        std::memset(b, 0, kSfBufferSize);
        b[40] = 8;
        b[41] = 0;
        put32(b, 1, 0x70000000);
        put32(b, 2, 0x07000000);
        put32(b, 4, 0x08890008);
        b[24] = b[25] = 0xFF;
        // Word 33 is the last one of the buffer: 33 * 4 + 4 = 136.
        put32(b, 33, 0x04002000);
    }
    wr32(r, w1(r, 0x40), desc.phys);
    // The register takes the last index, 7, and not the count.
    wr32(r, w1(r, 0x44), kSfBuffers - 1);
    wr32(r, w1(r, 0x4C), r->regions[kRgSfIndex].phys);
}

// The QUORSLIM has one receive queue of fixed slots in region 1. The QUORLAN has two, each with
// lists of buffer addresses, and its list, slot and counter positions restart at zero together
// with the registers.
void setup_receive_queues(FCMNGR_ROOT* r) {
    if (r->chip == Chip::quorslim) {
        const RegionPlace& slots = r->regions[kRgRx2];
        for (uint32_t i = 0; i < kQueueEntries; ++i) r->rx_buffers[0][i] = slots.virt + i * kQsSlotSize;
        r->qs_rx_index = 0;
        wr32(r, w1(r, 0x50), slots.phys);
        wr32(r, w1(r, 0x54), kQueueEntries - 1);
        wr32(r, w1(r, 0x58), kQueueEntries - 1);
        return;
    }
    // Queue 1: lists in region 10, buffers in region 6; queue 2: lists in
    // region 8, buffers in region 1.
    const Region lists[2] = {kRgRx1Lists, kRgRx2Lists}, bufs[2] = {kRgRx1, kRgRx2};
    for (int q = 0; q < 2; ++q) {
        const RegionPlace& l = r->regions[lists[q]];
        const RegionPlace& b = r->regions[bufs[q]];
        for (uint32_t i = 0; i < kRxLists * kRxPerList; ++i) {
            // Index i names the same buffer in both places: the virtual address for the driver and
            // the physical one for the chip. List k starts at index 8 * k, so index 19 is slot 3
            // of list 2.
            r->rx_buffers[q][i] = b.virt + i * kReceiveBufferSize;
            put32(l.virt, i, b.phys + i * kReceiveBufferSize);
        }
        r->rbq_list[q] = r->rbq_slot[q] = r->rbq_counter[q] = 0;
    }
    wr32(r, w1(r, 0xC0), r->regions[kRgRx1Lists].phys);
    wr32(r, w1(r, 0xC4), kRxLists - 1);
    wr32(r, w1(r, 0xC8), 3);
    wr32(r, w1(r, 0xD0), kReceiveBufferSize - 1);
    wr32(r, w2(r, 0x00), r->regions[kRgRx2Lists].phys);
    wr32(r, w2(r, 0x04), kRxLists - 1);
    wr32(r, w2(r, 0x08), 3);
    wr32(r, w2(r, 0x10), kReceiveBufferSize - 1);
}

}  // namespace

// The producer word lies in memory shared with the chip. A value outside the queue counts as
// nothing pending, so it can't lead to a read past the entries, and so does a word that has no
// address yet.
bool completion_pending(const FCMNGR_ROOT* r) {
    if (!r->cmp_producer_word) return false;
    const uint32_t producer = *r->cmp_producer_word;
    return producer < kQueueEntries && producer != r->cmp_consumer;
}

// One entry always stays unused, because equal indices mean an empty queue. With the consumer at
// 0, the queue is full once the producer reaches kQueueEntries - 1.
bool request_room(const FCMNGR_ROOT* r) {
    const uint32_t consumer = r->req_consumer_word ? *r->req_consumer_word : 0;
    return (r->req_producer + 1) % kQueueEntries != consumer;
}

void setup_queues(FCMNGR_ROOT* r) {
    // Without kStateNoAddress the entry pointers of an earlier pass are reused, so the first call
    // must come with that state set.
    const bool rebuild = r->state & kStateNoAddress;
    for (uint32_t i = 0; i < kQueueEntries; ++i) {
        if (rebuild) {
            r->req_entries[i] = r->regions[kRgRequest].virt + i * kEntrySize;
            r->cmp_entries[i] = r->regions[kRgCompletion].virt + i * kEntrySize;
        }
        std::memset(r->req_entries[i], 0, kEntrySize);
        std::memset(r->cmp_entries[i], 0, kEntrySize);
    }
    r->req_producer = 0;
    *r->req_consumer_word = 0;
    r->req_full_marker = 0;
    r->progress_toggle = 1;
    // No real index equals kQueueEntries, so this value cannot match a consumer position.
    r->progress_consumer = kQueueEntries;
    wr32(r, w1(r, 0x00), r->regions[kRgRequest].phys);
    wr32(r, w1(r, 0x04), kQueueEntries - 1);
    wr32(r, w1(r, 0x0C), r->regions[kRgReqConsumer].phys);

    r->cmp_consumer = 0;
    *r->cmp_producer_word = 0;
    wr32(r, w1(r, 0x80), r->regions[kRgCompletion].phys);
    wr32(r, w1(r, 0x84), kQueueEntries - 1);
    wr32(r, w1(r, 0x8C), r->regions[kRgCmpProducer].phys);

    // The single-frame regions have size zero on the QUORSLIM and are never placed there.
    if (r->chip == Chip::quorlan) setup_single_frame_queue(r, rebuild);
}

void setup_scsi_table(FCMNGR_ROOT* r) {
    const uint32_t n = r->scsi_exchanges;
    const uint32_t phys = r->regions[kRgScsiTable].phys;
    if (r->chip == Chip::quorslim) {
        std::memset(r->in_use, 0, n + kLinkServiceExchanges);
        wr32(r, w2(r, 0x68), 1);
        wr32(r, w2(r, 0x40), phys);
        // The QUORSLIM is given the number of entries, while the QUORLAN below is given the last
        // index, n - 1.
        wr32(r, w2(r, 0x44), n);
    } else {
        for (uint32_t i = 0; i < n; ++i) put32(r->scsi_entries[i], 0, 0);
        std::memset(r->in_use, 0, n + kLinkServiceExchanges);
        wr32(r, w2(r, 0x40), phys);
        wr32(r, w2(r, 0x48), 2047);
        wr32(r, w2(r, 0x44), n - 1);
    }
    setup_receive_queues(r);
}

void init_scsi_entries(FCMNGR_ROOT* r) {
    const uint32_t n = r->scsi_exchanges, d = r->descriptors;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* e = r->scsi_entries[i];
        if (r->chip == Chip::quorslim) {
            put32(e, 0, 0);
            continue;
        }
        // Words 3 to 5 are left as they are.
        for (uint32_t w : {0u, 1u, 2u, 6u, 7u}) put32(e, w, 0);
        // Each exchange owns d consecutive words of the page-list region. With d = 16 that is 64
        // bytes, so the list of exchange 3 starts at offset 192.
        std::memset(r->regions[kRgPageLists].virt + i * 4 * d, 0, 4 * d);
        r->page_list_phys[i] = r->regions[kRgPageLists].phys + i * 4 * d;
    }
}

}  // namespace fcm
