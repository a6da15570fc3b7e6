// The chips' request, completion and exchange-table formats: each one
// built and read back field by field, and the SCSI entries the manager
// builds from an exchange, with their refusals.
#include <cstring>

#include "fc_machine.h"
#include "fcm/formats.h"

namespace arraytest {
namespace {

using namespace fcm;

template <class F, size_t N, class Decode>
void round_trip(const F& f, Decode decode, const char* what) {
    uint32_t w[N];
    std::memset(w, 0xA5, sizeof w);
    encode(f, w);
    const F back = decode(w);
    uint32_t again[N];
    std::memset(again, 0xA5, sizeof again);
    encode(back, again);
    EXPECT_EQ(std::memcmp(w, again, sizeof w), 0) << what;
}

TEST(FcmFormats, RequestEntriesReadBackEveryField) {
    // The two rows are opposites: data sets keep_bits_25_26 and with_data and leaves frame_length
    // 0, while plain clears both flags and has a frame length of 116. A flag stuck at either value
    // would fail on one of them.
    QlRequest data{0x12, 0x0000E8, 4096, 0x4001, true, 0x01234560, 0x00345678, true, 0, 2048, 0x00456780};
    QlRequest plain{0x00, 0xFFFFFE, 84, 0xFFFF, false, 0x00A00020, 0x00300020, false, 116, 256, 0x00500000};
    for (const QlRequest& f : {data, plain}) {
        uint32_t w[8] = {};
        encode(f, w);
        const QlRequest b = decode_ql_request(w);
        EXPECT_EQ(b.seq_id, f.seq_id);
        EXPECT_EQ(b.d_id, f.d_id);
        EXPECT_EQ(b.payload_length, f.payload_length);
        EXPECT_EQ(b.rx_id, f.rx_id);
        EXPECT_EQ(b.keep_bits_25_26, f.keep_bits_25_26);
        EXPECT_EQ(b.exchange_ref, f.exchange_ref);
        EXPECT_EQ(b.frame_phys, f.frame_phys);
        EXPECT_EQ(b.with_data, f.with_data);
        EXPECT_EQ(b.frame_length, f.frame_length);
        EXPECT_EQ(b.max_frame, f.max_frame);
        EXPECT_EQ(b.desc_phys, f.desc_phys);
        // The mask leaves out bits 25 and 26, which may differ between the two rows. Of the bits
        // it keeps, 31 and 30 must be set and 29, 28, 27 and 24 clear.
        EXPECT_EQ(w[2] & 0xF9000000u, 0xC0000000u);
    }
    const QsRequest q{0x04000054, 0x00345678, 0x0000E8, 0x1234};
    uint32_t w[8];
    encode(q, w);
    const QsRequest b = decode_qs_request(w);
    EXPECT_EQ(b.kind, q.kind);
    EXPECT_EQ(b.frame_phys, q.frame_phys);
    EXPECT_EQ(b.d_id, q.d_id);
    EXPECT_EQ(b.id, q.id);
    // The destination sits in the upper 24 bits of word 2, so 0x0000E8 becomes 0x0000E800 and the
    // low byte stays zero.
    EXPECT_EQ(w[2], 0x0000E800u);
}

TEST(FcmFormats, ExchangeTableEntriesReadBackEveryField) {
    using QlK = QlScsiEntry::Kind;
    // Fields that a kind has no use for are given as 0, so the checks below also require the
    // decoder to return 0 for them. A write names a paired frame and descriptors, a read names a
    // page list and an offset, and none has only the exchange reference.
    QlScsiEntry ql[] = {
        {QlK::write, 2048, 65536, 0x00120040, 0x00340060, 0x07, 0x00350000, 0, 0, 0},
        {QlK::read, 0, 0, 0, 0, 0, 0, 0x00360000, 1048, 0x1234},
        {QlK::none, 0, 0, 0x00120100, 0, 0, 0, 0, 0, 0},
    };
    for (const QlScsiEntry& f : ql) {
        uint32_t w[8];
        encode(f, w);
        const QlScsiEntry b = decode_ql_scsi(w);
        EXPECT_EQ(b.kind, f.kind);
        EXPECT_EQ(b.max_frame, f.max_frame);
        EXPECT_EQ(b.total, f.total);
        EXPECT_EQ(b.exchange_ref, f.exchange_ref);
        EXPECT_EQ(b.pair_frame_phys, f.pair_frame_phys);
        EXPECT_EQ(b.ox_id, f.ox_id);
        EXPECT_EQ(b.desc_phys, f.desc_phys);
        EXPECT_EQ(b.page_list_phys, f.page_list_phys);
        EXPECT_EQ(b.page_offset, f.page_offset);
        EXPECT_EQ(b.target_word, f.target_word);
        EXPECT_TRUE(w[0] & 0x80000000u);  // valid
    }
    using QsK = QsScsiEntry::Kind;
    // These entries are sixteen words long, twice the size of the QL ones. Only the none row sets
    // desc_block_phys; the write and the read have a total, a descriptor length and a descriptor
    // address instead.
    QsScsiEntry qs[] = {
        {QsK::write, 0x0000E8, 0x00120020, 0x00120000, 4096, 4096, 0x00400000, 0},
        {QsK::read, 0x010203, 0x00120020, 0, 512, 512, 0x00410000, 0},
        {QsK::none, 0x0000E8, 0x00120020, 0x00120000, 0, 0, 0, 0x00130000},
    };
    for (const QsScsiEntry& f : qs) {
        uint32_t w[16];
        encode(f, w);
        const QsScsiEntry b = decode_qs_scsi(w);
        EXPECT_EQ(b.kind, f.kind);
        EXPECT_EQ(b.d_id, f.d_id);
        EXPECT_EQ(b.command_phys, f.command_phys);
        EXPECT_EQ(b.frame_phys, f.frame_phys);
        EXPECT_EQ(b.total, f.total);
        EXPECT_EQ(b.desc_length, f.desc_length);
        EXPECT_EQ(b.desc_addr, f.desc_addr);
        EXPECT_EQ(b.desc_block_phys, f.desc_block_phys);
        // Bits 31, 27, 26 and 25 of word 0 and the 0x80 in the low byte of word 2 must be there
        // for all three kinds, so an encoder change for one kind must not drop them.
        EXPECT_EQ(w[0] & 0x8E000000u, 0x8E000000u);
        EXPECT_EQ(w[2] & 0xFF, 0x80u);
    }
}

TEST(FcmFormats, CompletionMessagesReadBackEveryField) {
    const QlOutbound o{0x00ABCDE0, 0x13, 0x4000};
    uint32_t w[8];
    encode(o, w);
    const QlOutbound ob = decode_ql_outbound(w);
    EXPECT_EQ(ob.exchange_ref, o.exchange_ref);
    EXPECT_EQ(ob.tag, o.tag);
    EXPECT_EQ(ob.status, o.status);
    // The low byte of word 0 stays clear although tag and status are set; the QS inbound message
    // at the end of this test has 4 there.
    EXPECT_EQ(w[0] & 0xFF, 0u);

    const QsOutbound s{35, 0b100, 0x20000000, 0x2800};
    encode(s, w);
    const QsOutbound sb = decode_qs_outbound(w);
    EXPECT_EQ(sb.index, s.index);
    EXPECT_EQ(sb.cls, s.cls);
    EXPECT_EQ(sb.status, s.status);
    EXPECT_EQ(sb.residual_flags, s.residual_flags);

    // List, slot and length are held constant while the type changes, so a type that spills into a
    // neighbouring field shows up as a wrong value there.
    for (uint8_t type : {2, 4, 6, 13, 14, 15}) {
        const QlInbound i{type, 3, 7, 630};
        encode(i, w);
        const QlInbound ib = decode_ql_inbound(w);
        EXPECT_EQ(ib.type, type);
        EXPECT_EQ(ib.list, 3);
        EXPECT_EQ(ib.slot, 7);
        EXPECT_EQ(ib.length, 630u);
    }
    const QsInbound q{29, 96, 3};
    encode(q, w);
    const QsInbound qb = decode_qs_inbound(w);
    EXPECT_EQ(qb.new_index, 29);
    EXPECT_EQ(qb.length, 96u);
    EXPECT_EQ(qb.frame_class, 3u);
    EXPECT_EQ(w[0] & 0xFF, 4u);
}

// A SCSI exchange to a logged-in-looking port with the descriptors given.
FcExchange* scsi_exchange(FCMNGR_ROOT* r, uint32_t cntl, std::initializer_list<std::pair<uint32_t, uint32_t>> d) {
    // The last argument picks the range the index comes from: 0x10000 gives one that has a SCSI
    // table entry, while the 0x20000 used in the last test gives one at or above scsi_exchanges.
    FcExchange* x = FcmAllocExchange(r, 0xE8, 0x10000);
    if (!x) return nullptr;
    // Word 2 of the command payload sets the direction: 1 makes the builder write a write entry
    // and 2 a read entry.
    payload_words(x)[2] = cntl;
    int i = 0;
    for (auto [addr, len] : d) {
        *desc_addr(x, i) = addr;
        *desc_len(x, i) = len;
        ++i;
    }
    // The descriptors are filled in by hand, so the count has to be set to match. The list must
    // fit the record's descriptors per exchange; the longest one used here has four, on a record
    // made with 4.
    x->desc_count = uint32_t(d.size());
    return x;
}

TEST_F(FcMachine, ScsiEntriesAreRefusedAsEachChipRequires) {
    ASSERT_TRUE(start_fc());
    // Four descriptors give the QL record a limit of 4 x 2048 - 2048 = 6144 bytes, which is why
    // 6145 is refused below and 5000 is accepted.
    FCMNGR_ROOT* ql = record(0, 0, 4);
    FCMNGR_ROOT* qs = record(1);
    ASSERT_EQ(init(ql), 0);
    ASSERT_EQ(init(qs), 0);
    // Refusals are paired with close accepted cases. QS takes a single descriptor of at most
    // 262144 bytes, so one byte more fails. On QL a middle descriptor of 2048 bytes passes and one
    // of 3000 does not, while the last may be shorter.
    struct Case {
        FCMNGR_ROOT* r;
        uint32_t cntl;
        std::initializer_list<std::pair<uint32_t, uint32_t>> d;
        int32_t result;
        const char* what;
    } cases[] = {
        {qs, 2, {{0x100000, 512}, {0x200000, 512}}, kErrTooLong, "QS, two descriptors"},
        {qs, 2, {{0x100000, 262145}}, kErrTooLong, "QS, above its transfer"},
        {qs, 2, {{0x100000, 262144}}, 0, "QS, at its transfer"},
        {ql, 1, {{0x100000, 2048}, {0x200000, 3000}, {0x300000, 100}}, kErrMiddleDescriptor, "QL, middle of 3000"},
        {ql, 1, {{0x100000, 2048}, {0x200000, 2048}, {0x300000, 100}}, 0, "QL, middle of 2048"},
        {ql, 2, {{0x100000, 6145}}, kErrTooLong, "QL, above d x 2048 - 2048"},
        {ql, 2, {{0x100000, 5000}}, 0, "QL, three pages"},
    };
    for (const Case& c : cases) {
        FcExchange* x = scsi_exchange(c.r, c.cntl, c.d);
        ASSERT_NE(x, nullptr) << c.what;
        const uint32_t producer = c.r->req_producer;
        EXPECT_EQ(c.r->chip_ops.ChipBuildScsiEntry(x), c.result) << c.what;
        // The producer must move exactly when the result is 0: a refused exchange leaves nothing
        // on the request queue.
        EXPECT_EQ(c.r->req_producer != producer, c.result == 0) << c.what;
        FcmReleaseExchange(x);
    }
}

TEST_F(FcMachine, AQuorlanReadBuildsItsPageListWithinItsWords) {
    ASSERT_TRUE(start_fc());
    FCMNGR_ROOT* r = record(0, 0, 4);
    ASSERT_EQ(init(r), 0);
    FcExchange* x = scsi_exchange(r, 2, {{0x100000, 5000}});
    ASSERT_NE(x, nullptr);
    const uint32_t index = x->index;
    ASSERT_EQ(r->chip_ops.ChipBuildScsiEntry(x), 0);
    // Each exchange owns d words of the page-list region, here 4 words or 16 bytes, so the list
    // for an index starts at index x 16.
    const auto* list = reinterpret_cast<const uint32_t*>(r->regions[kRgPageLists].virt + index * 16);
    // 5000 bytes from 0x100000 are cut into 2048 + 2048 + 904, which gives three page addresses
    // 0x800 apart and leaves the fourth word for the terminator.
    EXPECT_EQ(list[0], 0x100000u);
    EXPECT_EQ(list[1], 0x100800u);
    EXPECT_EQ(list[2], 0x101000u);
    EXPECT_EQ(list[3], 1u);  // the terminator
    const QlScsiEntry e = decode_ql_scsi(reinterpret_cast<const uint32_t*>(r->scsi_entries[index]));
    EXPECT_EQ(e.kind, QlScsiEntry::Kind::read);
    EXPECT_EQ(e.page_list_phys, r->page_list_phys[index]);
    EXPECT_EQ(e.page_offset, 0u);
    EXPECT_TRUE(ox_id(x) & 0x4000);
    // The helper filled in only word 2 of the payload; the builder adds the length here from the
    // descriptors.
    EXPECT_EQ(payload_words(x)[7], 5000u);  // FCP_DL
    // Building sets bit 31 in the descriptor's length word, so afterwards that word is no longer a
    // plain byte count.
    EXPECT_TRUE(*desc_len(x, 0) & 0x80000000u);
    FcmReleaseExchange(x);

    // Two descriptors: the first page starts early so that the first
    // descriptor ends on a page; the list never runs past its d words.
    x = scsi_exchange(r, 2, {{0x200400, 1024}, {0x300000, 2048}});
    ASSERT_EQ(r->chip_ops.ChipBuildScsiEntry(x), 0);
    // This is a new allocation, so its index is read again rather than taken from the first
    // exchange.
    const uint32_t at = x->index;
    list = reinterpret_cast<const uint32_t*>(r->regions[kRgPageLists].virt + at * 16);
    EXPECT_EQ(list[0], 0x200000u);
    EXPECT_EQ(list[1], 0x300000u);
    EXPECT_EQ(list[2], 1u);
    // The first descriptor ends at 0x200400 + 1024 = 0x200800. Its page therefore starts 2048
    // bytes earlier, at 0x200000, and the data begins 1024 bytes into it.
    EXPECT_EQ(decode_ql_scsi(reinterpret_cast<const uint32_t*>(r->scsi_entries[at])).page_offset, 1024u);
    FcmReleaseExchange(x);
    // Four pages of one each: every descriptor passes, the list would not.
    x = scsi_exchange(r, 2, {{0x200600, 512}, {0x300000, 2048}, {0x400000, 2048}, {0x500000, 512}});
    // The check below reads the list after this one, so the exchange must not be the last in the
    // table.
    ASSERT_LT(x->index + 1u, r->scsi_exchanges);
    const auto* next = reinterpret_cast<const uint32_t*>(r->regions[kRgPageLists].virt) + (x->index + 1) * 4;
    const uint32_t guard = next[0];
    // The total of 5120 is under the 6144 limit and both middle descriptors are 2048, so only the
    // list can cause the refusal: four pages and a terminator need five words and there are four.
    EXPECT_EQ(r->chip_ops.ChipBuildScsiEntry(x), kErrTooLong);
    // A fifth word would land on the first word of the next exchange's list, so it has to be
    // unchanged after the refusal.
    EXPECT_EQ(next[0], guard);
}

TEST_F(FcMachine, AQuorlanWriteEntryNamesItsPairedFrameAndQueuesTheCommand) {
    ASSERT_TRUE(start_fc());
    FCMNGR_ROOT* r = record(0);
    ASSERT_EQ(init(r), 0);
    FcExchange* x = scsi_exchange(r, 1, {{0x100000, 4096}});
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(r->chip_ops.ChipBuildScsiEntry(x), 0);
    const QlScsiEntry e = decode_ql_scsi(reinterpret_cast<const uint32_t*>(r->scsi_entries[x->index]));
    EXPECT_EQ(e.kind, QlScsiEntry::Kind::write);
    EXPECT_EQ(e.max_frame, 256u);  // no port entry
    EXPECT_EQ(e.total, 4096u);
    EXPECT_EQ(e.exchange_ref, exchange_ref(x));
    EXPECT_EQ(e.pair_frame_phys, r->paired[x->index]->frame_phys);
    EXPECT_EQ(e.desc_phys, x->desc_phys);
    const auto* pair = reinterpret_cast<const uint32_t*>(r->paired[x->index]->frame + 8);
    // The frame header starts 8 bytes into the paired frame. Its top byte, 0x01, marks solicited
    // data, and the low 24 bits are the same destination as the command's.
    EXPECT_EQ(pair[0], 0x010000E8u);
    // Header word 4 holds the exchange identifiers, so the data frames travel under the same
    // exchange as the command.
    EXPECT_EQ(pair[4], header(x)[4]);
    // The command went to the request queue as an FCP command frame.
    const QlRequest q = decode_ql_request(reinterpret_cast<const uint32_t*>(r->req_entries[(r->req_producer + 31) % 32]));
    // The entry was read from the slot just behind the producer. Adding 31 modulo 32 steps back by
    // one without going negative: a producer of 0 gives slot 31.
    EXPECT_EQ(q.d_id, 0xE8u);
    EXPECT_EQ(q.exchange_ref, exchange_ref(x));
    EXPECT_EQ(x->frame_length, 64u);
    EXPECT_EQ(r_ctl(x), 0x06);
    EXPECT_TRUE(x->state & kXQueued);
}

TEST_F(FcMachine, AnExchangeIndexAtOrPastTheTableGetsNoEntry) {
    ASSERT_TRUE(start_fc());
    FCMNGR_ROOT* r = record(1);
    ASSERT_EQ(init(r), 0);
    FcExchange* x = FcmAllocExchange(r, 0xE8, 0x20000);  // a link-service index, n or above
    ASSERT_NE(x, nullptr);
    const uint32_t producer = r->req_producer;
    // The answer is 0 and not an error, so the result alone does not tell a caller that an entry
    // was built; the unmoved producer shows that nothing was queued.
    EXPECT_EQ(r->chip_ops.ChipBuildScsiEntry(x), 0);
    EXPECT_EQ(r->req_producer, producer);
    // References the chip hands back are looked up, never followed blindly.
    EXPECT_EQ(exchange_by_ref(r, exchange_ref(x)), x);
    // A reference has to match an exchange exactly: one that is 4 too high finds nothing, and
    // neither does 0.
    EXPECT_EQ(exchange_by_ref(r, exchange_ref(x) + 4), nullptr);
    EXPECT_EQ(exchange_by_ref(r, 0), nullptr);
    EXPECT_EQ(exchange_by_index(r, r->scsi_exchanges + 32), nullptr);
}

}  // namespace
}  // namespace arraytest
