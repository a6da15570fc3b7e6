// Both chips under the manager on a simulated machine: the set-up's
// register sequence, the phases through to a loop with no other port, the
// interrupt path, frames out and in, the link error counters, and the
// chip faults.
#include <cstring>

#include "fc_machine.h"

namespace arraytest {
namespace {

using namespace fcm;
using W = sim::FcChip::Write;

// True when the writes hold `want` in this order (other writes between).
::testing::AssertionResult in_order(const std::vector<W>& writes, const std::vector<W>& want) {
    size_t at = 0;
    for (const W& w : writes) {
        const W& x = want[at];
        if (w.window == x.window && w.offset == x.offset && w.value == x.value && ++at == want.size())
            return ::testing::AssertionSuccess();
    }
    const W& missing = want[at];
    return ::testing::AssertionFailure() << "no write W" << missing.window << "+0x" << std::hex << missing.offset
                                         << " = 0x" << missing.value << " after the ones before it";
}

TEST_F(FcMachine, ChipSetUpWritesTheSequenceEachVariantNeeds) {
    ASSERT_TRUE(start_fc());
    FCMNGR_ROOT* ql = record(0);
    FCMNGR_ROOT* qs = record(1);
    ASSERT_EQ(init(ql), 0);
    ASSERT_EQ(init(qs), 0);
    const RegionPlace* g = ql->regions;
    EXPECT_TRUE(in_order(chip(0).writes(), {
        {2, 0xFE, 1, 0},                       // interrupts off
        {2, 0x84, 4, 0x40000744 | 6},          // reset through the configuration register
        {2, 0xFC, 4, 0xFF000007}, {2, 0xFC, 4, 0xFF000000},
        {2, 0xFE, 1, 0x9F},
        {2, 0xF3, 1, 0xFF},
        {2, 0xF4, 4, ql->dma_low | 1}, {2, 0xF8, 4, ql->dma_high},
        {2, 0xCC, 4, 0x001007D0},
        {2, 0x84, 4, 0x40000744},
        {1, 0x00, 4, g[kRgRequest].phys}, {1, 0x04, 4, 31}, {1, 0x0C, 4, g[kRgReqConsumer].phys},
        {1, 0x80, 4, g[kRgCompletion].phys}, {1, 0x84, 4, 31}, {1, 0x8C, 4, g[kRgCmpProducer].phys},
        {1, 0x40, 4, g[kRgSfDescriptors].phys}, {1, 0x44, 4, 7}, {1, 0x4C, 4, g[kRgSfIndex].phys},
        {2, 0x40, 4, g[kRgScsiTable].phys}, {2, 0x48, 4, 2047}, {2, 0x44, 4, 15},
        {1, 0xC0, 4, g[kRgRx1Lists].phys}, {1, 0xC8, 4, 3}, {1, 0xD0, 4, 511},
        {2, 0x00, 4, g[kRgRx2Lists].phys}, {2, 0x08, 4, 3}, {2, 0x10, 4, 511},
        {2, 0xC0, 4, 0x80},                    // no own address yet
        {2, 0xC4, 4, 6},
    }));
    const RegionPlace* h = qs->regions;
    EXPECT_TRUE(in_order(chip(1).writes(), {
        {2, 0xFB, 1, 0x1B},                    // phase '@'
        {2, 0xFE, 1, 0},
        {2, 0xFC, 1, 1}, {2, 0xFC, 1, 0}, {2, 0xFB, 1, 0x1B},
        {2, 0x88, 4, 0x10},
        {2, 0xCC, 4, 0x001001F5},
        {2, 0x84, 4, 0x80002040},
        {1, 0x00, 4, h[kRgRequest].phys}, {1, 0x04, 4, 31}, {1, 0x0C, 4, h[kRgReqConsumer].phys},
        {1, 0x80, 4, h[kRgCompletion].phys}, {1, 0x84, 4, 31}, {1, 0x8C, 4, h[kRgCmpProducer].phys},
        {2, 0x68, 4, 1}, {2, 0x40, 4, h[kRgScsiTable].phys}, {2, 0x44, 4, 16},
        {1, 0x50, 4, h[kRgRx2].phys}, {1, 0x54, 4, 31},
        {2, 0xC0, 4, 0xC0},
        {2, 0xC4, 4, 6},
    }));
    for (const W& w : chip(1).writes()) EXPECT_FALSE(w.window == 1 && (w.offset == 0x40 || w.offset == 0xC0)) << "QL-only register";
}

TEST_F(FcMachine, BothAdaptersComeUpOnALoopWithNoOtherPort) {
    ASSERT_TRUE(start_fc("link-errors=3,5,7 alpa=0x01", "link-errors=1,2,300 alpa=0x02"));
    FCMNGR_ROOT* r[2] = {record(0), record(1)};
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(init(r[n]), 0) << n;
        EXPECT_EQ(r[n]->own_port_id, uint32_t(n + 1));
        EXPECT_EQ(count_events(32, r[n]), 1u);
        EXPECT_EQ(count_events(48, r[n]), 1u);
        EXPECT_TRUE(r[n]->state & kStateAddressValid);
        EXPECT_FALSE(r[n]->state & kStateNoAddress);
        // The login pass ran at once: no address on the loop took a frame,
        // so no port is left in the table and retries are pending.
        EXPECT_EQ(r[n]->link_condition, 0u);
        EXPECT_TRUE(r[n]->state & 0x1000000);
        for (const FcPortEntry& p : r[n]->port_table) EXPECT_FALSE(p.in_use) << std::hex << p.port_id;
    }
    EXPECT_EQ(FcmLinkErrorCounter(r[0], 0), 3u);
    EXPECT_EQ(FcmLinkErrorCounter(r[0], 1), 5u);
    EXPECT_EQ(FcmLinkErrorCounter(r[0], 2), 7u);
    // A register byte holds at most 255: the rest comes with the next read.
    EXPECT_EQ(FcmLinkErrorCounter(r[1], 2), 255u);

    // A loop event later: the poll services it, and the counts add up.
    chip(0).add_link_errors(250, 0, 1);
    chip(0).loop_event();
    chip(1).loop_event();
    EXPECT_EQ(FcmPollInterrupt(r[0]), 1);
    EXPECT_EQ(FcmPollInterrupt(r[1]), 1);
    EXPECT_EQ(FcmLinkErrorCounter(r[0], 0), 253u);
    EXPECT_EQ(FcmLinkErrorCounter(r[0], 2), 8u);
    EXPECT_EQ(FcmLinkErrorCounter(r[1], 0), 1u);
    EXPECT_EQ(FcmLinkErrorCounter(r[1], 1), 2u);
    EXPECT_EQ(FcmLinkErrorCounter(r[1], 2), 300u);
    EXPECT_EQ(FcmLinkErrorCounter(r[1], 3), 0u);
    // Nothing pending: the poll answers 0 and the queue stays where it was.
    const uint32_t consumer = r[0]->cmp_consumer;
    EXPECT_EQ(FcmPollInterrupt(r[0]), 0);
    EXPECT_EQ(r[0]->cmp_consumer, consumer);
}

TEST_F(FcMachine, TheLowWordOfALinkErrorCounterCarriesIntoTheHighWord) {
    FCMNGR_ROOT r{};
    r.link_errors[2][0] = 0xFFFFFFF0u;  // counter 0
    r.link_errors[2][1] = 1;
    EXPECT_EQ(FcmLinkErrorCounter(&r, 0), 0x1FFFFFFF0ull);
}

// A frame sink that keeps what the chip sends.
struct Recorder : sim::FcFrameSink {
    std::vector<std::vector<uint8_t>> frames;
    uint32_t transmit(sim::FcChip&, const std::vector<uint8_t>& f) override {
        frames.push_back(f);
        return 0;
    }
};

// An extended link service frame to a loop address, on an exchange.
FcExchange* els_exchange(FCMNGR_ROOT* r, uint32_t to) {
    FcExchange* x = FcmAllocExchange(r, to, 0x20000);
    if (!x) return nullptr;
    header(x)[0] = 0x22u << 24 | to;
    header(x)[2] = 0x01000000u | (header(x)[2] & 0xFFFFFF);
    payload_words(x)[0] = 0x03000000;  // the command word
    x->frame_length = 32 + 16;
    x->state |= kXLsRequest;
    return x;
}

TEST_F(FcMachine, FramesGoOutThroughTheSinkAndTheirCompletionsAreServiced) {
    ASSERT_TRUE(start_fc());
    for (size_t n = 0; n < 2; ++n) {
        Recorder sink;
        FCMNGR_ROOT* r = record(n);
        ASSERT_EQ(init(r), 0);
        chip(n).attach(&sink);
        FcExchange* x = els_exchange(r, 0xE8);
        ASSERT_NE(x, nullptr);
        const uint32_t index = x->index;
        EXPECT_GE(index, r->scsi_exchanges);  // a link-service index
        EXPECT_LT(index, r->scsi_exchanges + kLinkServiceExchanges);
        ASSERT_EQ(r->chip_ops.ChipQueueRequest(x), 0);
        EXPECT_TRUE(x->state & kXQueued);
        ASSERT_EQ(sink.frames.size(), 1u) << n;
        uint32_t h[6];
        std::memcpy(h, sink.frames[0].data(), 24);
        EXPECT_EQ(h[0], 0x220000E8u);
        EXPECT_EQ(h[1] & 0xFF, r->own_port_id & 0xFF);
        // The outbound completion frees a link-service exchange.
        EXPECT_EQ(FcmPollInterrupt(r), 1);
        EXPECT_EQ(x->state, 0u);
        EXPECT_EQ(r->in_use[index], 0);
        EXPECT_EQ(*r->req_consumer_word, r->req_producer);  // the chip took it
        chip(n).attach(nullptr);
    }
}

// Inbound frames reach the handler of their kind; frames for another
// address are dropped.
struct Seen {
    static inline std::vector<uint32_t> words;
    static inline unsigned calls = 0;
    static int32_t els(FCMNGR_ROOT*, const uint32_t* h, uint32_t length) {
        ++calls;
        words.assign(h, h + (length - 8) / 4);
        return 0;
    }
};

TEST_F(FcMachine, InboundFramesReachTheirHandlerInHostOrder) {
    ASSERT_TRUE(start_fc());
    for (size_t n = 0; n < 2; ++n) {
        FCMNGR_ROOT* r = record(n);
        ASSERT_EQ(init(r), 0);
        r->frames.els = Seen::els;
        Seen::calls = 0;
        auto frame = [&](uint32_t to) {
            const uint32_t w[10] = {0x22u << 24 | to, 0xE8, 0x01000000, 0, 0x00011234, 0,
                                    0x02000000, 0x11223344, 0xAABBCCDD, 0x55667788};
            std::vector<uint8_t> b(sizeof w);
            std::memcpy(b.data(), w, sizeof w);
            return b;
        };
        ASSERT_TRUE(chip(n).receive(frame(0x999900 | (r->own_port_id & 0xFF))));
        EXPECT_EQ(FcmPollInterrupt(r), 1);
        ASSERT_EQ(Seen::calls, 1u) << n;
        ASSERT_EQ(Seen::words.size(), 10u);
        EXPECT_EQ(Seen::words[7], 0x11223344u);
        EXPECT_EQ(Seen::words[9], 0x55667788u);
        EXPECT_TRUE(r->inbound_activity);
        ASSERT_TRUE(chip(n).receive(frame(0x77)));
        EXPECT_EQ(FcmPollInterrupt(r), 1);
        EXPECT_EQ(Seen::calls, 1u);
        // Without a handler a frame is reported as not handled.
        r->frames.els = nullptr;
        ASSERT_TRUE(chip(n).receive(frame(r->own_port_id)));
        EXPECT_EQ(FcmPollInterrupt(r), 1);
        EXPECT_EQ(count_events(11, r), 1u);
    }
}

TEST_F(FcMachine, AChipThatDoesNotLeaveResetEndsTheLastPhaseWithItsError) {
    ASSERT_TRUE(start_fc("fault=reset", "fault=reset"));
    for (size_t n = 0; n < 2; ++n) {
        FCMNGR_ROOT* r = record(n);
        ASSERT_EQ(FcmInit(r, kPhaseConfig), 0);
        ASSERT_EQ(FcmInit(r, kPhaseMemory), 0);
        ASSERT_EQ(FcmInit(r, kPhaseNames), 0);
        EXPECT_EQ(FcmInit(r, kPhaseStart), kErrChipNotReady) << n;
        EXPECT_EQ(r->own_port_id, 0u);
        EXPECT_EQ(count_events(48, r), 0u);
    }
    // The full chip was asked to reset a bounded number of times.
    unsigned asks = 0;
    for (const W& w : chip(0).writes()) asks += w.window == 2 && w.offset == 0x84 && (w.value & 6) == 6;
    EXPECT_EQ(asks, kChipPollLimit);
}

TEST_F(FcMachine, AStalledRequestQueueFillsDefersAndRefusesItsFlush) {
    ASSERT_TRUE(start_fc("", ""));
    FCMNGR_ROOT* r[2] = {record(0), record(1)};
    for (FCMNGR_ROOT* x : r) ASSERT_EQ(init(x), 0);
    for (size_t n = 0; n < 2; ++n) {
        chip(n).set_fault(sim::FcChipDesc::Fault::stall);
        r[n]->link_condition = 0;
        const unsigned posted = chip(n).messages_posted();
        std::vector<FcExchange*> queued;
        for (int i = 0; i < 32; ++i) {
            FcExchange* x = els_exchange(r[n], 0xE8);
            ASSERT_NE(x, nullptr);
            queue_exchange(x);
            queued.push_back(x);
        }
        // 31 entries fill the queue; the last waits on the deferred list.
        for (int i = 0; i < 31; ++i) EXPECT_TRUE(queued[i]->state & kXQueued) << i;
        EXPECT_TRUE(queued[31]->state & kXDeferred);
        EXPECT_EQ(r[n]->req_full_marker, 1);
        EXPECT_EQ(r[n]->deferred, queued[31]);
        EXPECT_EQ(chip(n).messages_posted(), posted);
    }
    // The reduced chip's freeze never confirms: its flush gives up.
    EXPECT_EQ(r[1]->chip_ops.ChipFlushRequests(r[1]), -1);
}

TEST_F(FcMachine, AnInterruptStormIsBoundedOnBothChips) {
    ASSERT_TRUE(start_fc());
    FCMNGR_ROOT* r[2] = {record(0), record(1)};
    for (FCMNGR_ROOT* x : r) ASSERT_EQ(init(x), 0);
    for (size_t n = 0; n < 2; ++n) {
        chip(n).set_fault(sim::FcChipDesc::Fault::storm);
        chip(n).clear_writes();
    }
    auto acks = [&](size_t n) {
        unsigned a = 0;
        for (const W& w : chip(n).writes()) a += w.window == 2 && w.offset == 0xFF;
        return a;
    };
    // The full chip acknowledges an empty completion interrupt only on the
    // eleventh in a row.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(FcmPollInterrupt(r[0]), 1);
        EXPECT_EQ(r[0]->spurious, i);
    }
    EXPECT_EQ(acks(0), 0u);
    EXPECT_EQ(FcmPollInterrupt(r[0]), 1);
    EXPECT_EQ(acks(0), 1u);
    EXPECT_EQ(r[0]->spurious, 0);
    // The reduced chip acknowledges each and finds nothing to do.
    const uint32_t consumer = r[1]->cmp_consumer;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(FcmPollInterrupt(r[1]), 1);
    EXPECT_EQ(acks(1), 20u);
    EXPECT_EQ(r[1]->cmp_consumer, consumer);
    EXPECT_EQ(count_events(1), 0u);
}

TEST_F(FcMachine, InterruptStatusValuesGiveTheirResults) {
    ASSERT_TRUE(start_fc());
    FCMNGR_ROOT* ql = record(0);
    FCMNGR_ROOT* qs = record(1);
    ASSERT_EQ(init(ql), 0);
    ASSERT_EQ(init(qs), 0);
    struct Case {
        FCMNGR_ROOT* r;
        uint8_t status;
        int32_t result;
        int32_t event;  // sent once, or 0
    } cases[] = {
        {qs, 0x04, 1, 0}, {qs, 0x05, 0xFF, 38}, {qs, 0x00, 0, 0},
        {ql, 0x08, 0xFF, 7}, {ql, 0x02, 0xFF, 38}, {ql, 0x00, 0, 0},
    };
    for (const Case& c : cases) {
        fc_events().clear();
        EXPECT_EQ(c.r->chip_ops.ChipInterrupt(c.r, c.status), c.result) << int(c.status);
        if (c.event) EXPECT_EQ(count_events(c.event, c.r), 1u) << int(c.status);
    }
    // A request-queue flush of the full chip whose queue is not frozen
    // changes nothing and answers the chip status.
    chip(0).clear_writes();
    const uint32_t producer = ql->req_producer;
    EXPECT_EQ(ql->chip_ops.ChipFlushRequests(ql), 0x12);
    EXPECT_EQ(ql->req_producer, producer);
    EXPECT_TRUE(chip(0).writes().empty());
}

TEST_F(FcMachine, UnlinkingTheOnlyEntryOfTheExchangeListEmptiesIt) {
    ASSERT_TRUE(start_fc());
    FCMNGR_ROOT* qs = record(1);
    ASSERT_EQ(init(qs), 0);
    struct Case {
        uint32_t list, index, after;
        uint32_t next[3];  // word 5 of entries 0..2
    } cases[] = {
        {0x00030003, 3, 0xFFFFFFFFu, {0xFFFF, 0xFFFF, 0xFFFF}},  // the only entry
        {0x00010002, 1, 0x00020002, {0xFFFF, 0x0002, 0xFFFF}},  // the head of two
        {0x00010002, 2, 0x00010001, {0xFFFF, 0x0002, 0xFFFF}},  // the tail of two
        {0x00000002, 1, 0x00000002, {0x0001, 0x0002, 0xFFFF}},  // the middle one
    };
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < 4; ++i) {
            auto* e = reinterpret_cast<uint32_t*>(qs->scsi_entries[i]);
            e[0] = 0x88000000u;
            e[5] = i < 3 ? c.next[i] : 0xFFFF;
        }
        chip(1).port_out(0xB300 + 0x4C, 4, c.list);
        EXPECT_EQ(qs->chip_ops.ChipInvalidateEntry(qs, c.index), 0);
        EXPECT_EQ(chip(1).port_in(0xB300 + 0x4C, 4), c.after) << c.index;
        EXPECT_FALSE(reinterpret_cast<uint32_t*>(qs->scsi_entries[c.index])[0] & 0x80000000u);
    }
}

}  // namespace
}  // namespace arraytest
