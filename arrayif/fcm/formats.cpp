// What the manager writes into the chips' request queue and SCSI exchange
// table, the QUORLAN page list, and the fields of the completion messages.
#include "formats.h"

#include <cstring>

#include "manager.h"

namespace fcm {

// --- encoders and decoders -------------------------------------------------------

void encode(const QlRequest& f, uint32_t w[8]) {
    w[0] = uint32_t(f.seq_id) << 24 | (f.d_id & 0xFFFFFF);
    w[1] = f.payload_length;
    w[2] = 0xC6000000u | f.rx_id;
    // Clearing bits 25 and 26 turns 0xC6000000 into 0xC0000000, with the RX_ID untouched in the
    // low half.
    if (!f.keep_bits_25_26) w[2] &= ~0x06000000u;
    w[4] = f.exchange_ref;
    w[5] = f.frame_phys;
    // Bit 31 tells the decoder that no data is attached, so the frame size is cut to 15 bits to
    // keep out of it. With max_frame 2048, a 64-byte frame without data gives 0x88000040, and one
    // with data gives 0x08000020.
    w[6] = (f.max_frame & 0x7FFF) << 16 | (f.with_data ? 32 : 0x80000000u | (f.frame_length & 0xFFFF));
    w[7] = f.desc_phys;
}
QlRequest decode_ql_request(const uint32_t w[8]) {
    QlRequest f;
    f.seq_id = uint8_t(w[0] >> 24);
    f.d_id = w[0] & 0xFFFFFF;
    f.payload_length = w[1];
    f.rx_id = uint16_t(w[2]);
    f.keep_bits_25_26 = (w[2] & 0x06000000) != 0;
    f.exchange_ref = w[4];
    f.frame_phys = w[5];
    f.with_data = !(w[6] & 0x80000000u);
    f.max_frame = (w[6] >> 16) & 0x7FFF;
    // With data attached the low half holds the constant 32, not the frame length, so the length
    // cannot be recovered and decodes as 0.
    f.frame_length = f.with_data ? 0 : w[6] & 0xFFFF;
    f.desc_phys = w[7];
    return f;
}

void encode(const QsRequest& f, uint32_t w[8]) {
    std::memset(w, 0, 32);
    w[0] = f.kind;
    w[1] = f.frame_phys;
    // The port id sits in the upper 24 bits, and the decoder shifts it back down by 8.
    w[2] = (f.d_id & 0xFFFFFF) << 8;
    w[3] = f.id;
}
QsRequest decode_qs_request(const uint32_t w[8]) { return {w[0], w[1], w[2] >> 8, uint16_t(w[3])}; }

void encode(const QlScsiEntry& f, uint32_t w[8]) {
    std::memset(w, 0, 32);
    switch (f.kind) {
    case QlScsiEntry::Kind::write:
        w[0] = 0x80000000u;
        // The frame size has only the top 12 bits: 2048 becomes 0x80000000, and the word
        // 0x8000C600. The 0xC600 pattern is also what tells a write from an entry of kind none
        // when decoding, since both carry the same word 0.
        w[1] = f.max_frame << 20 | 0xC600;
        w[2] = f.total;
        w[3] = 0xFFFF0000u;
        w[4] = f.exchange_ref | 1;
        w[5] = f.pair_frame_phys;
        w[6] = 0x20 | uint32_t(f.ox_id) << 24;
        w[7] = f.desc_phys;
        break;
    case QlScsiEntry::Kind::read:
        // Bit 29 marks a read entry. scsi_frame_received compares it with bit 0x4000 of an
        // incoming OX_ID, the bit ql_page_list sets, and drops the frame when the two disagree.
        w[0] = 0xA0000000u;
        w[4] = f.page_list_phys;
        w[6] = f.target_word;
        w[7] = f.page_offset;
        break;
    case QlScsiEntry::Kind::none:
        w[0] = 0x80000000u;
        w[2] = f.total;
        w[4] = f.exchange_ref | 1;
        break;
    }
}
QlScsiEntry decode_ql_scsi(const uint32_t w[8]) {
    QlScsiEntry f;
    if (w[0] == 0xA0000000u) {
        f.kind = QlScsiEntry::Kind::read;
        f.page_list_phys = w[4];
        f.target_word = w[6];
        f.page_offset = w[7];
        return f;
    }
    f.kind = (w[1] & 0xC600) == 0xC600 ? QlScsiEntry::Kind::write : QlScsiEntry::Kind::none;
    f.total = w[2];
    // The encoder set bit 0 beside the reference, so it is removed here; a reference must have
    // that bit clear to survive the round trip.
    f.exchange_ref = w[4] & ~1u;
    if (f.kind == QlScsiEntry::Kind::write) {
        f.max_frame = w[1] >> 20;
        f.pair_frame_phys = w[5];
        f.ox_id = uint8_t(w[6] >> 24);
        f.desc_phys = w[7];
    }
    return f;
}

void encode(const QsScsiEntry& f, uint32_t w[16]) {
    std::memset(w, 0, 64);
    w[2] = (f.d_id & 0xFFFFFF) << 8 | 0x80;
    w[3] = f.command_phys;
    switch (f.kind) {
    case QsScsiEntry::Kind::write:
        w[0] = 0x20020;
        // Word 4 differs for each kind and is the word the decoder switches on, so these three
        // values must stay in step with decode_qs_scsi.
        w[4] = 0xF8000000u;
        w[5] = 0xFFFF;
        w[1] = f.frame_phys;
        w[9] = f.total;
        // The length field has 19 bits, so it can state at most 524287 bytes.
        w[10] = f.desc_length & 0x7FFFF;
        w[11] = f.desc_addr;
        break;
    case QsScsiEntry::Kind::read:
        w[0] = 0x40000000u;
        w[9] = f.total;
        w[10] = f.desc_length & 0x7FFFF;
        w[11] = f.desc_addr;
        w[4] = 0x80000000u;
        break;
    case QsScsiEntry::Kind::none:
        w[0] = 0x10020;
        w[4] = 0x78000000u;
        w[5] = 0xFFFF;
        w[1] = f.frame_phys;
        // This kind keeps its total in word 7, while the read and write kinds use word 9 and leave
        // word 7 zero.
        w[7] = f.total;
        w[11] = f.desc_block_phys;
        break;
    }
    // Shared by the three kinds, this gives 0x8E020020 for a write, 0xCE000000 for a read and
    // 0x8E010020 for none. Bit 31 is what scsi_frame_received requires of an entry; bit 29 stays
    // clear here.
    w[0] |= 0x8E000000u;
}
QsScsiEntry decode_qs_scsi(const uint32_t w[16]) {
    QsScsiEntry f;
    f.d_id = w[2] >> 8;
    f.command_phys = w[3];
    switch (w[4]) {
    case 0xF8000000u:
        f.kind = QsScsiEntry::Kind::write;
        f.frame_phys = w[1];
        f.total = w[9];
        f.desc_length = w[10];
        f.desc_addr = w[11];
        break;
    case 0x80000000u:
        f.kind = QsScsiEntry::Kind::read;
        f.total = w[9];
        f.desc_length = w[10];
        f.desc_addr = w[11];
        break;
    default:
        f.kind = QsScsiEntry::Kind::none;
        f.frame_phys = w[1];
        f.total = w[7];
        f.desc_block_phys = w[11];
        break;
    }
    return f;
}

void encode(const QlOutbound& f, uint32_t w[8]) {
    std::memset(w, 0, 32);
    // The tag shares the word with the reference, which must therefore be a multiple of 32:
    // reference 0x12340 with tag 3 is stored as 0x12343.
    w[1] = (f.exchange_ref & ~0x1Fu) | (f.tag & 0x1F);
    w[2] = uint32_t(f.status) << 16;
}
QlOutbound decode_ql_outbound(const uint32_t w[8]) { return {w[1] & ~0x1Fu, uint8_t(w[1] & 0x1F), uint16_t(w[2] >> 16)}; }

void encode(const QsOutbound& f, uint32_t w[8]) {
    std::memset(w, 0, 32);
    w[1] = uint32_t(f.residual_flags) << 16;
    // The class takes the top three bits and the exchange index the low 16, which are the parts
    // the decoder picks out.
    w[2] = uint32_t(f.cls & 7) << 29 | f.index;
    w[3] = f.status;
}
QsOutbound decode_qs_outbound(const uint32_t w[8]) {
    return {uint16_t(w[2]), uint8_t(w[2] >> 29), w[3], uint16_t(w[1] >> 16)};
}

void encode(const QlInbound& f, uint32_t w[8]) {
    std::memset(w, 0, 32);
    w[0] = f.type;
    w[1] = uint32_t(f.list) << 16 | f.slot;
    w[2] = f.length;
}
QlInbound decode_ql_inbound(const uint32_t w[8]) {
    return {uint8_t(w[0]), uint16_t(w[1] >> 16), uint16_t(w[1]), w[2]};
}

void encode(const QsInbound& f, uint32_t w[8]) {
    std::memset(w, 0, 32);
    w[0] = 4;
    // The index is held to 12 bits on both sides, so 0x1005 would come back as 0x005.
    w[1] = f.new_index & 0xFFF;
    w[2] = f.length;
    w[3] = f.frame_class;
}
QsInbound decode_qs_inbound(const uint32_t w[8]) { return {uint16_t(w[1] & 0xFFF), w[2], w[3]}; }

// --- what the manager builds from an exchange ------------------------------------

namespace {

uint32_t* entry_words(uint8_t* e) { return reinterpret_cast<uint32_t*>(e); }
// An exchange with no port gets 256, the same value a fresh port-table entry starts with.
uint32_t max_frame(const FcExchange* x) { return x->port ? x->port->max_frame : 256; }
// Bit 31 of a length is the last-descriptor mark, not part of the size. Masking it keeps the sum
// right before and after mark_last_descriptor has run.
uint32_t data_sum(FcExchange* x) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < x->desc_count && i < kMaxDescriptors; ++i) sum += *desc_len(x, int(i)) & 0x7FFFFFFF;
    return sum;
}
void mark_last_descriptor(FcExchange* x) {
    // With no descriptors the index would be -1 and the write would land before the block, hence
    // the test. Marking twice does no harm.
    if (x->desc_count) *desc_len(x, int(x->desc_count - 1)) |= 0x80000000u;
}
// Bits 25 and 26 of QUORLAN request word 2 stay for these frames only.
bool keeps_bits_25_26(const FcExchange* x) {
    // R_CTL splits into a group (high four bits) and a category (low four). A command, 0x06, keeps
    // the bits unless it is a target reset; 0x22 loses them by its group, and 0x01 loses them only
    // once kXFinal is set.
    const uint8_t rc = r_ctl(x), group = rc >> 4, category = rc & 0xF;
    if (x->state & kXTargetReset) return false;
    if (group == 0x8 || group == 0x2) return false;
    if (group == 0x0) {
        if (category == 2 || category == 4 || category == 5 || category == 7) return false;
        if (category == 1 && (x->state & kXFinal)) return false;
    }
    return true;
}
uint32_t index_of(const FcExchange* x) { return x->index; }

// Publishes the entry at the current producer index, so the entry must be completely encoded
// before this is called. The index wraps from 31 to 0, and the register write comes last because
// it shows the chip the new index. Room in the ring is a precondition and is not tested here.
void advance_producer(FCMNGR_ROOT* r, FcExchange* x) {
    x->state = (x->state | kXQueued) & ~kXDeferred;
    r->req_producer = (r->req_producer + 1) % kQueueEntries;
    wr32(r, w1(r, 0x08), r->req_producer);
}

}  // namespace

// Each descriptor is a pair of words whose order depends on the chip. For n = 1 the address is
// word 2 on QUORLAN and word 3 on QUORSLIM; desc_len takes the other word of the pair.
uint32_t* desc_addr(FcExchange* x, int n) {
    auto* w = reinterpret_cast<uint32_t*>(x->desc);
    return w + 2 * n + (x->record->chip == Chip::quorslim ? 1 : 0);
}
uint32_t* desc_len(FcExchange* x, int n) {
    auto* w = reinterpret_cast<uint32_t*>(x->desc);
    return w + 2 * n + (x->record->chip == Chip::quorslim ? 0 : 1);
}

int32_t ql_queue_request(FcExchange* x) {
    FCMNGR_ROOT* r = x->record;
    QlRequest f;
    f.seq_id = uint8_t(header(x)[3] >> 24);
    f.d_id = destination(x);
    // Without descriptors the payload is the frame less 32 bytes, the 8 chip bytes and the 24-byte
    // header, so frame_length must be at least 32.
    f.payload_length = x->desc_count ? data_sum(x) : x->frame_length - 32;
    f.rx_id = rx_id(x);
    f.keep_bits_25_26 = keeps_bits_25_26(x);
    f.exchange_ref = exchange_ref(x);
    f.frame_phys = x->frame_phys;
    // Both conditions are needed: a command may own descriptors while no block has been given to
    // the chip, and it then goes out as a plain frame.
    f.with_data = x->desc_count && x->cur_desc;
    f.frame_length = x->frame_length;
    f.max_frame = max_frame(x);
    f.desc_phys = x->cur_desc ? x->cur_desc_phys : x->desc_phys;
    encode(f, entry_words(r->req_entries[r->req_producer]));
    advance_producer(r, x);
    return 0;
}

int32_t qs_queue_request(FcExchange* x) {
    FCMNGR_ROOT* r = x->record;
    const uint8_t rc = r_ctl(x), group = rc >> 4, category = rc & 0xF;
    uint32_t* p = payload_words(x);
    // Bit 23 of header word 2 is the F_CTL exchange-context bit, set in frames sent by the
    // responder.
    const bool responder = header(x)[2] & 0x800000;
    const bool receive_pending = x->target_flags & 4;
    QsRequest f;
    f.d_id = destination(x);
    f.frame_phys = x->frame_phys;
    if (responder) {
        // The 0x4000 mark is removed from the header itself, not just from the request, so the
        // peer sees the RX_ID without it.
        set_rx_id(x, uint16_t(rx_id(x) & ~0x4000));
        f.id = rx_id(x) & 0x3FFF;
    } else {
        // Bit 15, which qs_build_scsi_entry sets for reads, is dropped from the request but stays
        // in the header: OX_ID 0x8005 is queued as 5.
        f.id = ox_id(x) & 0x7FFF;
    }
    const uint32_t first = x->cur_desc && x->desc_count ? (*desc_len(x, 0) & 0x7FFFFFFF) + 32 : x->frame_length;
    if (group == 0x0) {
        uint32_t kind = 0x30000000;
        // This matches only while the control word is still in CPU order. A command from
        // qs_build_scsi_entry has had words 2 and 7 reversed already and must not be reversed
        // again.
        if (p[2] == 0x2000) {  // a target reset
            reverse_words(p + 7, 1);
            reverse_words(p + 2, 1);
        }
        // Replaces the starting 0x30000000 instead of adding to it. For category 6 the result is
        // 0x04000040, whose low part is the 64-byte command frame; for category 5 the low part is
        // 44, the size of a transfer-ready frame.
        auto with = [&](uint32_t v) { kind = (kind & ~0x30000000u) | v; };
        switch (category) {
        case 1: break;
        case 2: with(x->frame_length | 0x04000000); reverse_words(p, 32); break;
        case 4: with(((*desc_len(x, 0) & 0x7FFFFFFF) + 32) | 0x04000000); f.frame_phys = 0; break;
        case 5: with(0x0400002C); break;
        case 6: with(0x04000040); break;
        case 7:
            if (!receive_pending) with(0x04000080);
            else f.frame_phys = 0;
            // With a receive still pending the kind keeps its 0x30000000 and no frame address is
            // passed.
            break;
        default: reverse_words(p, 32); break;
        }
        f.kind = kind;
    } else {
        // A responder's link-service frame (a BA_ACC, an accept) is named
        // by its RX_ID as every responder frame is.
        f.kind = first | 0x04000000;
        if (!responder) f.id = ox_id(x) & 0x7FFF;
        reverse_words(p, 32);
    }
    encode(f, entry_words(r->req_entries[r->req_producer]));
    advance_producer(r, x);
    return 0;
}

namespace {

// The preparation both chips share; 0 or a refusal.
int32_t prepare_fcp(FcExchange* x) {
    // The refusals come before the words are reversed, so a refused command keeps its byte order,
    // though its total and payload word 7 are already set. The reversal is done in place, so a
    // payload must pass through here once only.
    FCMNGR_ROOT* r = x->record;
    if (x->desc_count > kMaxDescriptors) return kErrTooLong;
    uint32_t* p = payload_words(x);
    const uint32_t total = data_sum(x);
    p[7] = total;
    x->total = total;
    if (r->chip == Chip::quorlan) {
        // Just the descriptors between the first and the last are checked: with four, numbers 1
        // and 2; with two, none. The page list can absorb a partial page at either end but not in
        // the middle.
        for (uint32_t i = 1; i + 1 < x->desc_count; ++i)
            if ((*desc_len(x, int(i)) & 0x7FFFFFFF) % kPageSize) return kErrMiddleDescriptor;
    }
    if (total > r->max_transfer) return kErrTooLong;
    // The QUORSLIM entry has room for a single address and length.
    if (r->chip == Chip::quorslim && x->desc_count > 1) return kErrTooLong;
    if (r->chip == Chip::quorlan) {
        // Words 2 and 7, the control word and data length, are left in CPU order for QUORLAN; the
        // QUORSLIM builder does the opposite and reverses only those two.
        reverse_words(p + 3, 4);
        reverse_words(p, 2);
    }
    header(x)[2] |= 0x8;
    header(x)[0] |= 0x06u << 24;
    // 8 chip bytes, the 24-byte header and a 32-byte command payload.
    x->frame_length = 64;
    if (r->chip == Chip::quorlan) x->target_word = 0;
    return 0;
}

// The QUORLAN page list of an exchange that moves data into memory; the
// total, or -1 when the list's d words cannot hold it.
int32_t ql_page_list(FcExchange* x, QlScsiEntry* entry) {
    FCMNGR_ROOT* r = x->record;
    // The 0x4000 mark goes on whichever id this side owns. Lookups mask ids with 0x3FFF, so the
    // exchange index is still found.
    if (x->state & kXResponder) set_rx_id(x, uint16_t(rx_id(x) | 0x4000));
    else set_ox_id(x, uint16_t(ox_id(x) | 0x4000));
    const uint32_t idx = index_of(x), d = r->descriptors;
    if (idx >= r->scsi_exchanges) return -1;
    // Each exchange owns d words of the region, so index 2 with d = 8 starts at byte 64.
    auto* list = reinterpret_cast<uint32_t*>(r->regions[kRgPageLists].virt + idx * 4 * d);
    const uint32_t count = x->desc_count < kMaxDescriptors ? x->desc_count : kMaxDescriptors;
    uint32_t c = 0, written = 0, total = 0;
    const uint32_t len0 = count ? *desc_len(x, 0) & 0x7FFFFFFF : 0;
    // The first descriptor is padded at its front to whole pages when others follow. A length of
    // 3000 leaves 952 over, so c is 1096: the start moves back 1096 bytes, two pages are listed,
    // and page_offset tells the chip how much to skip.
    if (count > 1 && len0 % kPageSize) c = kPageSize - len0 % kPageSize;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t addr = *desc_addr(x, int(i)), len = *desc_len(x, int(i)) & 0x7FFFFFFF;
        // Added before the padding, so the total counts real data only.
        total += len;
        if (i == 0) addr -= c, len += c;
        const uint32_t pages = (len + kPageSize - 1) / kPageSize;
        if (pages >= d) return -1;
        for (uint32_t k = 0; k < pages; ++k) {
            // The terminator needs the last word.
            if (written + 1 >= d) return -1;
            list[written++] = addr + k * kPageSize;
        }
    }
    // The value 1 ends the list. With no descriptors it is the only word and the total is 0.
    list[written] = 1;
    entry->kind = QlScsiEntry::Kind::read;
    entry->page_list_phys = r->page_list_phys[idx];
    entry->page_offset = c;
    entry->target_word = x->target_word;
    return int32_t(total);
}

}  // namespace

int32_t ql_build_scsi_entry(FcExchange* x) {
    FCMNGR_ROOT* r = x->record;
    if (index_of(x) >= r->scsi_exchanges) return 0;
    // Bit 0 of the control word means write and bit 1 read; if both are set, the write branch
    // wins.
    const uint32_t cntl = payload_words(x)[2];
    if (const int32_t refused = prepare_fcp(x)) return refused;
    QlScsiEntry e;
    e.total = x->total;
    e.exchange_ref = exchange_ref(x);
    if (cntl & 1) {
        e.kind = QlScsiEntry::Kind::write;
        e.max_frame = max_frame(x);
        e.pair_frame_phys = x->template_phys;
        e.ox_id = uint8_t(ox_id(x));
        e.desc_phys = x->desc_phys;
        if (x->template_frame) {
            // Prepares the paired exchange's frame for the outgoing data: R_CTL 0x01, the same
            // destination, and the command's own OX_ID and RX_ID word. The 8 chip bytes come
            // before the header.
            auto* t = reinterpret_cast<uint32_t*>(x->template_frame + 8);
            t[0] = 0x01u << 24 | destination(x);
            t[2] |= 0x8;
            t[4] = header(x)[4];
        }
    } else if (cntl & 2) {
        r->link_reset_done = 0;
        if (ql_page_list(x, &e) < 0) return kErrTooLong;
    }
    // The table entry is written before the request is queued, so the chip finds it complete when
    // it takes up the command.
    encode(e, entry_words(r->scsi_entries[index_of(x)]));
    mark_last_descriptor(x);
    return r->chip_ops.ChipQueueRequest(x);
}

int32_t qs_build_scsi_entry(FcExchange* x) {
    FCMNGR_ROOT* r = x->record;
    if (index_of(x) >= r->scsi_exchanges) return 0;
    // Read before the reversal of word 2 below, after which these bit tests would look at the
    // wrong byte.
    const uint32_t cntl = payload_words(x)[2];
    if (const int32_t refused = prepare_fcp(x)) return refused;
    QsScsiEntry e;
    e.d_id = destination(x);
    e.command_phys = x->payload_phys;
    e.total = x->total;
    if (x->desc_count) {
        e.desc_length = *desc_len(x, 0) & 0x7FFFFFFF;
        e.desc_addr = *desc_addr(x, 0);
    }
    if (cntl & 1) {
        e.kind = QsScsiEntry::Kind::write;
        e.frame_phys = x->frame_phys;
    } else if (cntl & 2) {
        e.kind = QsScsiEntry::Kind::read;
        set_ox_id(x, uint16_t(ox_id(x) | 0x8000));
        r->link_reset_done = 0;
    } else {
        e.kind = QsScsiEntry::Kind::none;
        e.frame_phys = x->frame_phys;
        e.desc_block_phys = x->desc_phys;
    }
    encode(e, entry_words(r->scsi_entries[index_of(x)]));
    uint32_t* p = payload_words(x);
    reverse_words(p + 7, 1);
    reverse_words(p + 2, 1);
    mark_last_descriptor(x);
    return r->chip_ops.ChipQueueRequest(x);
}

int32_t ql_build_target_data(FcExchange* x) {
    QlScsiEntry e;
    const int32_t total = ql_page_list(x, &e);
    // When the list does not fit, the old table entry is left alone and the caller gets -1.
    if (total >= 0) encode(e, entry_words(x->record->scsi_entries[index_of(x)]));
    return total;
}

int32_t ql_target_transfer(FcExchange* x) {
    mark_last_descriptor(x);
    // Flag 8 is the response phase. Without it the exchange is marked kXTargetMore and kXFinal
    // (0x44) and handed to the dispatch handler, if one is set; with it nothing is sent from here.
    if (!(x->target_flags & 8)) {
        x->state |= 0x44;
        if (x->record->frames.dispatch_by_port_state) return x->record->frames.dispatch_by_port_state(x);
    }
    return 0;
}

int32_t ql_check_residual(FcExchange* x, uint32_t index) {
    FCMNGR_ROOT* r = x->record;
    if (index >= r->scsi_exchanges || !(payload_words(x)[2] & 2)) return 0;
    const uint32_t* e = entry_words(r->scsi_entries[index]);
    // Encoding a read leaves word 1 zero, and here it is taken as the bytes moved. With a total of
    // 4096 and 3584 in the word, the residual is 512 and the completion gains kDone and
    // kDoneUnderrun.
    if (e[1] < x->total) {
        x->completion |= 3;
        x->residual = x->total - e[1];
    }
    if (e[0] & 0x40000000) x->completion |= 5;
    return 0;
}

int32_t qs_check_residual(FcExchange* x, uint32_t index) {
    FCMNGR_ROOT* r = x->record;
    if (index >= r->scsi_exchanges || !r->current_message) return 0;
    const uint32_t flags = r->current_message[1] >> 16;
    // Bit 0x0800 gates the rest: flags 0x2800 report an underrun, while 0x2000 alone changes
    // nothing.
    if (!(flags & 0x0800)) return 0;
    const uint32_t* e = entry_words(r->scsi_entries[index]);
    if (flags & 0x2000) {
        x->completion |= 3;
        // Word 7 holds the count moved on this chip: a total of 4096 with 1024 there leaves 3072.
        x->residual = x->total - e[7];
    }
    if (flags & 0x1000) x->completion |= 5;
    if (flags & 0x4000) x->completion |= 0x4001;
    return 0;
}

}  // namespace fcm
