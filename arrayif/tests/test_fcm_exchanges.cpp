// Exchanges on a loop: SCSI commands a host starts on both chips and the
// loop's disks answer, their responses, deferral until the port is logged
// in, aborts with ABTS, the RRQ and the hold, aborts from a peer, and a
// link lost in the middle of an exchange.
#include <cstring>
#include <map>

#include "fc_machine.h"
#include "fcm/login.h"
#include "sim/fc_attach.h"
#include "sim/fc_loop.h"

namespace arraytest {
namespace {

using namespace fcm;

constexpr uint32_t kDisk = 0xE8;
constexpr uint32_t kBadBlock = 77;
constexpr uint32_t kPoolScsi = fcm::kPoolScsi;

uint32_t be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

// The chip's link to the loop, as the machine's own attachment makes it:
// frames leave the chip as host-order words and go to the loop, a frame no
// port takes fails, and what the loop answers goes to the chip's receive
// queue once the chip is done with the frame it sent. Solicited data is
// placed in the command's buffer as the chip would, and counted in the full
// chip's exchange table entry.
struct LoopLink : sim::FcFrameSink {
    sim::FcLoop* loop = nullptr;
    sim::FcChip* chip = nullptr;
    FCMNGR_ROOT* r = nullptr;
    bool hold = false;  // answers wait in the loop until the next pump()
    std::map<uint32_t, std::vector<uint8_t>*> buffers;  // by exchange index

    uint32_t transmit(sim::FcChip& from, const std::vector<uint8_t>& bytes) override {
        if (loop->send(sim::FcLoopPort::from_chip(bytes))) return 0;
        if (loop->link_down()) return from.quorlan() ? 0x4000 : 0x8000000;
        return from.quorlan() ? 0x800 : 0x20000000;
    }
    void transmitted(sim::FcChip&) override {
        if (!hold) pump();
    }
    uint8_t initialize(sim::FcChip&, uint8_t preferred) override {
        if (loop->link_down() && loop->map().up) return 0;
        return loop->initialize(preferred).own;
    }
    void pump() {
        sim::FcFrame f;
        while (loop->receive(&f)) to_chip(f);
    }
    void to_chip(const sim::FcFrame& f) {
        if (f.r_ctl() == 0x01 && f.type() == 0x08) return place(f);
        const uint32_t cls = f.type() != 0x08 ? 3 : f.r_ctl() == 0x06 ? 1 : 2;
        chip->receive(sim::FcLoopPort::to_chip(f), cls);
    }
    void place(const sim::FcFrame& f) {
        const uint32_t index = f.ox_id() & 0x3FFF;
        auto it = buffers.find(index);
        if (it == buffers.end()) return;
        std::vector<uint8_t>& to = *it->second;
        const size_t at = f.parameter();
        const size_t n = at < to.size() ? std::min(f.payload.size(), to.size() - at) : 0;
        std::copy_n(f.payload.begin(), n, to.begin() + long(at));
        if (chip->quorlan() && index < r->scsi_exchanges)
            reinterpret_cast<uint32_t*>(r->scsi_entries[index])[1] += uint32_t(n);
    }
};

class FcExchanges : public FcMachine {
protected:
    // Chip n on loop 0 with the ports the lines give, logged in to the
    // disk by its own login pass.
    FCMNGR_ROOT* bring_up(size_t n, const std::string& lines) {
        if (!start(std::string(kAdapters) + "fc-chip quorlan io1=0xB000 io2=0xB100 alpa=0x01\n" +
                   "fc-chip quorslim io1=0xB200 io2=0xB300 alpa=0x01\n" + lines))
            return nullptr;
        loop = sim_->fc_loop(0);
        if (!loop) return nullptr;
        link = LoopLink{};
        FCMNGR_ROOT* r = record(n);
        link.loop = loop;
        link.chip = &chip(n);
        link.r = r;
        chip(n).attach(&link);
        if (init(r) != 0) return nullptr;
        const FcPortEntry* p = find_port(r, kDisk);
        if (loop->map().own != r->own_port_id || !p || p->state != kPortLoggedIn || r->link_condition) return nullptr;
        loop->clear_sent();
        return r;
    }
    // A SCSI command as the host prepares it.
    FcExchange* command(FCMNGR_ROOT* r, std::vector<uint8_t> cdb, uint32_t cntl, std::vector<uint8_t>* data,
                        uint32_t to = kDisk) {
        FcExchange* x = FcmAllocExchange(r, to, kPoolScsi);
        if (!x) return nullptr;
        std::copy(cdb.begin(), cdb.end(), x->payload + 12);
        if (data) {
            x->desc_count = 1;
            *desc_addr(x, 0) = 0x00200000;
            *desc_len(x, 0) = uint32_t(data->size());
            link.buffers[x->index] = data;
        }
        payload_words(x)[2] = cntl;
        return x;
    }
    void service(FCMNGR_ROOT* r) {
        for (int i = 0; i < 8; ++i) {
            link.pump();
            FcmPollInterrupt(r);
        }
    }
    // The frames the host sent with this R_CTL.
    std::vector<sim::FcFrame> sent(uint8_t r_ctl) const {
        std::vector<sim::FcFrame> out;
        for (const sim::FcFrame& f : loop->sent())
            if (f.r_ctl() == r_ctl) out.push_back(f);
        return out;
    }

    sim::FcLoop* loop = nullptr;
    LoopLink link;
};

const std::vector<uint8_t> kInquiry = {0x12, 0, 0, 0, 36, 0};
std::vector<uint8_t> read10(uint32_t lba, uint8_t blocks) { return {0x28, 0, 0, 0, 0, uint8_t(lba), 0, 0, blocks, 0}; }

TEST_F(FcExchanges, AnInquiryReachesTheLoopDiskAndCompletes) {
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        FCMNGR_ROOT* r = bring_up(n, "fc-port 0 0xE8 disk\n");
        ASSERT_NE(r, nullptr);
        std::vector<uint8_t> data(36, 0xEE);
        FcExchange* x = command(r, kInquiry, 2, &data);
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(FcmStartExchange(x), 0);
        EXPECT_EQ(FcmStartExchange(x), kErrStarted);
        const auto cmds = sent(0x06);
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_EQ(cmds[0].type(), 0x08);
        EXPECT_EQ(cmds[0].d_id(), kDisk);
        EXPECT_EQ(cmds[0].byte(11), 2);         // read data
        EXPECT_EQ(cmds[0].byte(12), 0x12);      // the CDB in its order
        EXPECT_EQ(cmds[0].byte(16), 36);
        EXPECT_EQ(cmds[0].word(7), 36u);        // FCP_DL
        service(r);
        FcExchange* done = FcmTakeCompleted(r, kPoolScsi);
        ASSERT_EQ(done, x);
        // Good status with nothing to report: the response is not kept.
        EXPECT_EQ(x->completion, fcm::kDone);
        EXPECT_EQ(data[0], 0);
        EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "VASTEL  ");
        const uint32_t index = x->index;
        EXPECT_EQ(FcmReleaseExchange(x), 0);
        EXPECT_EQ(r->in_use[index], 0);
        EXPECT_EQ(FcmAbortExchange(x), -1);     // released
        TearDown();
    }
}

TEST_F(FcExchanges, AReadOfABadBlockKeepsTheSenseNamingTheBlock) {
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        FCMNGR_ROOT* r = bring_up(n, "fc-port 0 0xE8 disk blocks=1000 bad-block=77\n");
        ASSERT_NE(r, nullptr);
        std::vector<uint8_t> data(2 * 512);
        FcExchange* x = command(r, read10(kBadBlock - 1, 2), 2, &data);
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(FcmStartExchange(x), 0);
        service(r);
        ASSERT_EQ(FcmTakeCompleted(r, kPoolScsi), x);
        EXPECT_EQ(x->completion & (kDoneResponse | fcm::kDone), kDoneResponse | fcm::kDone);
        const uint8_t* rsp = x->response;
        EXPECT_EQ(rsp[8], 0x02);  // CHECK CONDITION
        EXPECT_TRUE(rsp[9] & 2);  // sense valid
        uint32_t sense_length;
        std::memcpy(&sense_length, rsp + 16, 4);
        EXPECT_EQ(sense_length, 18u);
        const uint8_t* sense = rsp + 32;
        EXPECT_EQ(sense[0], 0xF0);        // information valid
        EXPECT_EQ(sense[2] & 0xF, 0x03);  // medium error
        EXPECT_EQ(be32(sense + 3), kBadBlock);
        EXPECT_EQ(sense[12], 0x11);
        FcmReleaseExchange(x);
        TearDown();
    }
}

TEST_F(FcExchanges, ACommandForAPortNotLoggedInWaitsUntilItIs) {
    FCMNGR_ROOT* r = bring_up(0, "fc-port 0 0xE8 disk\n");
    ASSERT_NE(r, nullptr);
    FcPortEntry* p = find_port(r, kDisk);
    ASSERT_NE(p, nullptr);
    p->state = kPortToLogIn;
    std::vector<uint8_t> data(36);
    FcExchange* x = command(r, kInquiry, 2, &data);
    ASSERT_EQ(FcmStartExchange(x), 0);
    EXPECT_TRUE(x->state & kXDeferred);
    EXPECT_EQ(r->deferred, x);
    restart_deferred(r);
    EXPECT_TRUE(sent(0x06).empty());
    // Logged in: the next pass builds and sends it.
    p->state = kPortLoggedIn;
    restart_deferred(r);
    EXPECT_EQ(r->deferred, nullptr);
    ASSERT_EQ(sent(0x06).size(), 1u);
    EXPECT_EQ(sent(0x06)[0].byte(12), 0x12);
    service(r);
    ASSERT_EQ(FcmTakeCompleted(r, kPoolScsi), x);
    EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "VASTEL  ");

    // A login request while the link is not idle ends at once.
    r->link_condition = kLinkDown;
    FcExchange* els = FcmAllocExchange(r, kDisk, kPoolLinkService);
    ASSERT_NE(els, nullptr);
    header(els)[0] = 0x22u << 24 | kDisk;
    els->state |= kXLsRequest;
    els->frame_length = 48;
    const uint32_t index = els->index;
    EXPECT_EQ(FcmSendLinkService(els), 0);
    EXPECT_EQ(els->state, 0u);
    EXPECT_EQ(r->in_use[index], 0);
}

TEST_F(FcExchanges, APoolGivesItsFreeIndicesFromTheHintOn) {
    ASSERT_TRUE(start_fc());
    FCMNGR_ROOT* r = record(0, 4);
    ASSERT_EQ(init(r), 0);
    FcExchange* x[4];
    for (uint32_t i = 0; i < 4; ++i) {
        x[i] = FcmAllocExchange(r, kDisk, kPoolScsi);
        ASSERT_NE(x[i], nullptr);
        EXPECT_EQ(x[i]->index, i);
        EXPECT_EQ(r_ctl(x[i]), 0x06);
    }
    EXPECT_EQ(FcmAllocExchange(r, kDisk, kPoolScsi), nullptr);
    FcmReleaseExchange(x[2]);
    FcExchange* again = FcmAllocExchange(r, kDisk, kPoolScsi);
    ASSERT_EQ(again, x[2]);
    EXPECT_EQ(ox_id(again), 2);
    // Without a port entry a start waits, neither queued nor deferred.
    EXPECT_EQ(FcmStartExchange(again), 0);
    EXPECT_EQ(again->state & (kXQueued | kXDeferred), 0u);
}

TEST_F(FcExchanges, AnAbortedStalledCommandIsAnsweredHeldAndReleased) {
    struct Case {
        const char* abts;
        bool transfer_error, rrq_answered, accepted;
        uint32_t completion;
    } cases[] = {
        {"accept", false, true, true, kDoneAborted | fcm::kDone},
        {"accept", false, false, true, kDoneAborted | fcm::kDone},  // the hold runs out
        {"accept", true, true, true, kDoneTransferAborted | fcm::kDone},
        {"reject", false, false, false, kDoneAborted | fcm::kDone},
    };
    for (const Case& c : cases) {
        for (size_t n = 0; n < 2; ++n) {
            SCOPED_TRACE(std::string(c.abts) + (c.transfer_error ? " transfer error" : "") +
                         (c.rrq_answered ? "" : " hold") + " chip " + std::to_string(n));
            FCMNGR_ROOT* r = bring_up(n, std::string("fc-port 0 0xE8 disk stall=0x00 abts=") + c.abts + "\n");
            ASSERT_NE(r, nullptr);
            FcExchange* x = command(r, {0x00, 0, 0, 0, 0, 0}, 0, nullptr);  // TEST UNIT READY never ends
            ASSERT_EQ(FcmStartExchange(x), 0);
            service(r);
            EXPECT_EQ(FcmTakeCompleted(r, kPoolScsi), nullptr);
            if (c.transfer_error) x->state |= kXTransferAborted;
            const uint16_t ox = ox_id(x);
            const uint32_t index = x->index;

            link.hold = true;  // the RRQ's answer waits
            ASSERT_EQ(FcmAbortExchange(x), 0);
            EXPECT_EQ(FcmAbortExchange(x), 0);
            ASSERT_EQ(sent(0x81).size(), 1u);  // one ABTS
            EXPECT_EQ(sent(0x81)[0].ox_id(), ox);
            EXPECT_TRUE(sent(0x81)[0].payload.empty());
            // One pass: the answer comes in, the RRQ goes out.
            link.pump();
            FcmPollInterrupt(r);
            link.hold = false;
            ASSERT_EQ(FcmTakeCompleted(r, kPoolScsi), x);
            EXPECT_EQ(x->completion, c.completion);
            const auto rrq = sent(0x22);
            if (!c.accepted) {
                EXPECT_TRUE(rrq.empty());
                EXPECT_EQ(x->hold, 0u);
                FcmReleaseExchange(x);
                EXPECT_EQ(r->in_use[index], 0);
                TearDown();
                continue;
            }
            EXPECT_TRUE(x->state & kXHeld);
            EXPECT_EQ(x->hold, 4u);  // a loop port
            ASSERT_EQ(rrq.size(), 1u);
            EXPECT_EQ(rrq[0].word(0), 0x12000000u);
            EXPECT_EQ(rrq[0].word(1), r->own_port_id);
            EXPECT_EQ(rrq[0].word(2) >> 16, ox);
            // Released by the host, it stays reserved until the RRQ is
            // accepted or its hold runs out.
            FcmReleaseExchange(x);
            EXPECT_EQ(r->in_use[index], 1);
            if (c.rrq_answered) {
                service(r);
            } else {
                sim::FcFrame lost;
                while (loop->receive(&lost)) {}
                EXPECT_EQ(expire_hold(x), 0);
                EXPECT_EQ(expire_hold(x), 1);
            }
            EXPECT_EQ(r->in_use[index], 0);
            EXPECT_EQ(x->state, 0u);
            TearDown();
        }
    }
}

TEST_F(FcExchanges, AnAbtsForNoExchangeIsAcceptedOnlyFromTheFabricController) {
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        FCMNGR_ROOT* r = bring_up(n, "fc-port 0 0xE8 disk\n");
        ASSERT_NE(r, nullptr);
        auto abts = [&](uint32_t from) {
            loop->clear_sent();
            const uint32_t h[6] = {0x81u << 24 | r->own_port_id, from, 0x00090000, 0x05000000, 0x0123FFFFu, 0};
            std::vector<uint8_t> b(sizeof h);
            std::memcpy(b.data(), h, sizeof h);
            ASSERT_TRUE(chip(n).receive(b));
            service(r);
        };
        // A sender without a port entry is not answered at all.
        abts(0xFFFFFD);
        EXPECT_TRUE(loop->sent().empty());
        // The entry the fabric registration makes for the fabric controller.
        ASSERT_NE(find_or_make_port(r, 0xFFFFFD), nullptr);
        for (uint32_t from : {0xFFFFFDu, kDisk}) {
            abts(from);
            ASSERT_EQ(loop->sent().size(), 1u) << from;
            const sim::FcFrame& a = loop->sent()[0];
            EXPECT_EQ(a.d_id(), from);
            EXPECT_EQ(a.ox_id(), 0x0123);
            EXPECT_EQ(a.seq_id(), 0x05);
            EXPECT_EQ(a.type(), 0);
            if (from == 0xFFFFFD) {
                EXPECT_EQ(a.r_ctl(), 0x84);
            } else {
                EXPECT_EQ(a.r_ctl(), 0x85);
                EXPECT_EQ(a.parameter(), 0x00030300u);
            }
            // The answer's exchange went back to the pool.
            for (uint32_t i = r->scsi_exchanges; i < r->scsi_exchanges + kLinkServiceExchanges; ++i)
                EXPECT_EQ(r->in_use[i], 0) << i;
        }
        TearDown();
    }
}

TEST_F(FcExchanges, AnAbtsFromAnInitiatorIsAnsweredForItsExchange) {
    for (bool queued : {false, true}) {
        for (size_t n = 0; n < 2; ++n) {
            SCOPED_TRACE(std::string(queued ? "queued " : "") + "chip " + std::to_string(n));
            FCMNGR_ROOT* r = bring_up(n, "fc-port 0 0xE8 disk\n");
            ASSERT_NE(r, nullptr);
            // A command the port sent us, as target mode holds it.
            FcExchange* x = alloc_responder(r, kDisk, kPoolScsi);
            ASSERT_NE(x, nullptr);
            set_ox_id(x, 0x0456);
            if (queued) x->state |= kXQueued;
            const uint32_t index = x->index;
            const uint32_t h[6] = {0x81u << 24 | r->own_port_id, kDisk, 0x00090000, 0x07000000, 0x0456FFFFu, 0};
            std::vector<uint8_t> b(sizeof h);
            std::memcpy(b.data(), h, sizeof h);
            ASSERT_TRUE(chip(n).receive(b));
            service(r);
            EXPECT_EQ(count_events(15, r), 1u);
            const auto acc = sent(0x84);
            ASSERT_EQ(acc.size(), 1u);
            EXPECT_EQ(acc[0].ox_id(), 0x0456);
            EXPECT_EQ(acc[0].d_id(), kDisk);
            if (!queued) EXPECT_EQ(acc[0].rx_id(), index);
            // The exchange goes back to the pool with its answer.
            EXPECT_EQ(x->state, 0u);
            EXPECT_EQ(r->in_use[index], 0);
            for (uint32_t i = r->scsi_exchanges; i < r->scsi_exchanges + kLinkServiceExchanges; ++i)
                EXPECT_EQ(r->in_use[i], 0) << i;
            TearDown();
            fc_events().clear();
        }
    }
}

TEST_F(FcExchanges, ATargetResetTheDiskAcceptsEndsItsExchanges) {
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        FCMNGR_ROOT* r = bring_up(n, "fc-port 0 0xE8 disk stall=0x00\n");
        ASSERT_NE(r, nullptr);
        FcExchange* stalled = command(r, {0x00, 0, 0, 0, 0, 0}, 0, nullptr);
        ASSERT_EQ(FcmStartExchange(stalled), 0);
        service(r);
        // The reset as the link side sends it: FCP_CNTL TARGET RESET.
        FcExchange* reset = FcmAllocExchange(r, kDisk, kPoolScsi);
        payload_words(reset)[2] = 0x2000;
        reset->state |= kXTargetReset;
        reset->frame_length = 64;
        ASSERT_EQ(queue_exchange(reset), 0);
        const auto cmds = sent(0x06);
        ASSERT_EQ(cmds.size(), 2u);
        EXPECT_EQ(cmds[1].byte(10), 0x20);
        service(r);
        EXPECT_EQ(reset->state, 0u);
        EXPECT_EQ(count_events(34, r), 1u);
        ASSERT_EQ(FcmTakeCompleted(r, kPoolScsi), stalled);
        EXPECT_EQ(stalled->completion, kDoneTargetReset | fcm::kDone);
        // An abort takes such an exchange back and sends its ABTS.
        EXPECT_EQ(FcmAbortExchange(stalled), 0);
        EXPECT_EQ(sent(0x81).size(), 1u);
        TearDown();
        fc_events().clear();
    }
}

TEST_F(FcExchanges, AResetOfKind4SendsTheTargetResetThroughTheStartEntry) {
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        FCMNGR_ROOT* r = bring_up(n, "fc-port 0 0xE8 disk stall=0x00\n");
        ASSERT_NE(r, nullptr);
        FcExchange* stalled = command(r, {0x00, 0, 0, 0, 0, 0}, 0, nullptr);
        ASSERT_EQ(FcmStartExchange(stalled), 0);
        service(r);
        EXPECT_EQ(FcmResetLink(r, 4, 0xE4), 22);  // no such port
        ASSERT_EQ(FcmResetLink(r, 4, kDisk), 0);
        const auto cmds = sent(0x06);
        ASSERT_EQ(cmds.size(), 2u);
        EXPECT_EQ(cmds[1].d_id(), kDisk);
        EXPECT_EQ(cmds[1].type(), 0x08);
        EXPECT_EQ(cmds[1].byte(10), 0x20);
        service(r);
        EXPECT_EQ(count_events(34, r), 1u);
        ASSERT_EQ(FcmTakeCompleted(r, kPoolScsi), stalled);
        EXPECT_EQ(stalled->completion, kDoneTargetReset | fcm::kDone);
        for (uint32_t i = r->scsi_exchanges; i < r->scsi_exchanges + kLinkServiceExchanges; ++i)
            EXPECT_EQ(r->in_use[i], 0) << i;
        TearDown();
        fc_events().clear();
    }
}

TEST_F(FcExchanges, ALinkLostInTheMiddleOfAReadEndsItWithItsError) {
    FCMNGR_ROOT* r = bring_up(0, "fc-port 0 0xE8 disk blocks=1000 drop-link=yes\n");
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> data(8 * 512);
    FcExchange* x = command(r, read10(0, 8), 2, &data);
    ASSERT_EQ(FcmStartExchange(x), 0);
    service(r);
    sim::FcLoopEvent e;
    ASSERT_TRUE(loop->next_event(&e));
    EXPECT_EQ(e.kind, sim::FcLoopEvent::Kind::down);
    EXPECT_EQ(FcmTakeCompleted(r, kPoolScsi), nullptr);
    // The link side finds the port gone and ends its exchanges; a command
    // started meanwhile waits for the login.
    FcPortEntry* disk = find_port(r, kDisk);
    ASSERT_NE(disk, nullptr);
    disk->state = kPortToLogIn;
    end_port_exchanges(r, kDisk, kDonePortGone);
    std::vector<uint8_t> inquiry(36);
    FcExchange* later = command(r, kInquiry, 2, &inquiry);
    ASSERT_EQ(FcmStartExchange(later), 0);
    ASSERT_EQ(FcmTakeCompleted(r, kPoolScsi), x);
    EXPECT_EQ(x->completion, kDonePortGone | fcm::kDone);
    FcmReleaseExchange(x);

    // The link back and the port logged in again: the waiting command goes.
    loop->restore();
    disk->state = kPortLoggedIn;
    restart_deferred(r);
    service(r);
    ASSERT_EQ(FcmTakeCompleted(r, kPoolScsi), later);
    EXPECT_EQ(later->completion, fcm::kDone);
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 16), "VASTEL  ");
}

TEST_F(FcExchanges, ATransferReadyGetsTheBurstItAsksFor) {
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        FCMNGR_ROOT* r = bring_up(n, "fc-port 0 0xE8 disk\n");
        ASSERT_NE(r, nullptr);
        chip(n).attach(nullptr);
        // The full chip moves at most 6,144 bytes with four descriptors.
        const bool ql = n == 0;
        const uint32_t burst = ql ? 4000 : 6000;
        std::vector<uint8_t> data(ql ? 6144 : 8192);
        FcExchange* x = command(r, {0x2A, 0, 0, 0, 0, 0, 0, 0, 16, 0}, 1, &data);
        ASSERT_EQ(FcmStartExchange(x), 0);
        const uint32_t h[9] = {0x05u << 24 | r->own_port_id, kDisk, 0x08890000, 0, uint32_t(ox_id(x)) << 16 | 0x0123,
                               0, 2000, burst, 0};
        scsi_frame_received(r, h, 44);
        const uint32_t* w = reinterpret_cast<const uint32_t*>(x->desc + 16);
        EXPECT_EQ(w[ql ? 0 : 1], 0x00200000u + 2000);
        EXPECT_EQ(w[ql ? 1 : 0], burst | 0x80000000u);
        EXPECT_EQ(x->cur_desc, x->desc + 16);
        EXPECT_EQ(r_ctl(x), 0x01);
        EXPECT_EQ(rx_id(x), 0x0123);
        EXPECT_EQ(header(x)[5], 2000u);
        EXPECT_FALSE(header(x)[2] & 0x200000);
        TearDown();
    }
}

}  // namespace
}  // namespace arraytest
