// Commands to a drive-array controller on a Fibre Channel loop: the wrapped
// command block, the direct SCSI path, the exchange and what its completion
// says, the poll of a busy target, and the kind-4 members of the command
// family.
#include <algorithm>
#include <cstring>
#include <functional>

#include "fc_machine.h"
#include "fcm/login.h"
#include "sim/array_controller.h"
#include "sim/fc_attach.h"
#include "sim/fc_loop.h"

namespace arraytest::fc_transport {

using fcm::FcExchange;
using fcm::FCMNGR_ROOT;
using fcm::FcPortEntry;
using fcm::kDoneResponse;
using fcm::kPoolScsi;

constexpr uint32_t kArray = 0xE4, kDisk = 0xE8;
// The fibre controller's number among the machine's array controllers (the
// reference machine's two and the array machine's three come first).
constexpr size_t kFibreArray = 3;
constexpr const char* kLines =
    "array-controller fibre loop=0 port=0xE4 drives=2 blocks=256 physical=0:2\n"
    "array-fault 5 bad-block=1:77\n"
    "fc-port 0 0xE8 disk blocks=1000\n";

uint32_t be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

// The chip's link to the loop, as the machine's attachment makes it, with
// the chip's own DMA of solicited data: data frames land at the exchange's
// data descriptor in the machine's memory (and are counted in the full
// chip's exchange table entry). Answers go to the chip once it is done with
// the frame it sent.
struct DmaLink : sim::FcFrameSink {
    sim::FcLoop* loop = nullptr;
    sim::FcChip* chip = nullptr;
    sim::PhysMemory* memory = nullptr;
    FCMNGR_ROOT* r = nullptr;
    std::vector<uint8_t> last_response;  // the payload of the last FCP_RSP

    uint32_t transmit(sim::FcChip& from, const std::vector<uint8_t>& bytes) override {
        if (loop->send(sim::FcLoopPort::from_chip(bytes))) return 0;
        if (loop->link_down()) return from.quorlan() ? 0x4000 : 0x8000000;
        return from.quorlan() ? 0x800 : 0x20000000;
    }
    void transmitted(sim::FcChip&) override {
        sim::FcFrame f;
        while (loop->receive(&f)) to_chip(f);
    }
    uint8_t initialize(sim::FcChip&, uint8_t preferred) override {
        if (loop->link_down() && loop->map().up) return 0;
        return loop->initialize(preferred).own;
    }
    void to_chip(const sim::FcFrame& f) {
        if (f.type() == 0x08 && f.r_ctl() == 0x01) return place(f);
        if (f.type() == 0x08 && f.r_ctl() == 0x07) last_response = f.payload;
        const uint32_t cls = f.type() != 0x08 ? 3 : f.r_ctl() == 0x06 ? 1 : 2;
        chip->receive(sim::FcLoopPort::to_chip(f), cls);
    }
    void place(const sim::FcFrame& f) {
        const uint32_t index = f.ox_id() & 0x3FFF;
        FcExchange* x = fcm::exchange_by_index(r, index);
        if (!x || !x->desc_count) return;
        const uint32_t room = *fcm::desc_len(x, 0) & 0x7FFFFFFF, at = f.parameter();
        const uint32_t n = at < room ? std::min(uint32_t(f.payload.size()), room - at) : 0;
        memory->write(*fcm::desc_addr(x, 0) + at, f.payload.data(), n);
        if (chip->quorlan() && index < r->scsi_exchanges) reinterpret_cast<uint32_t*>(r->scsi_entries[index])[1] += n;
    }
};

class FcTransport : public FcMachine {
protected:
    // Chip n with the loop's ports logged in, and a registered kind-4
    // context of the target at `port` reached through it.
    uint16_t bring_up(size_t n, const std::string& lines = kLines, uint32_t port = kArray) {
        if (!start(std::string(kAdapters) + "fc-chip quorlan io1=0xB000 io2=0xB100 alpa=0x01\n" +
                   "fc-chip quorslim io1=0xB200 io2=0xB300 alpa=0x01\n" + lines))
            return 0;
        loop = sim_->fc_loop(0);
        if (!loop) return 0;
        r = record(n);
        link = DmaLink{};
        link.loop = loop;
        link.chip = &chip(n);
        link.memory = &sim_->memory();
        link.r = r;
        chip(n).attach(&link);
        if (const int32_t e = init(r)) {
            ADD_FAILURE() << "the manager did not start: " << e;
            return 0;
        }
        for (uint32_t id : {kArray, kDisk, port}) {
            const FcPortEntry* p = fcm::find_port(r, id);
            if (!p || p->state != fcm::kPortLoggedIn) {
                ADD_FAILURE() << "port " << id << " not logged in";
                return 0;
            }
        }
        loop->clear_sent();
        return target(port);
    }
    uint16_t target(uint32_t port, bool active = true) {
        ControllerContext c = fresh();
        c.clientId = client_;
        c.interfaceKind = kKindFcArray;
        c.busType = 3;
        c.targetAddress = int32_t(port);
        c.active = active ? 1 : 0;
        if (!table_) {
            table_ = static_cast<KrabCallTable*>(plat::low_alloc(sizeof(KrabCallTable)));
            if (load_call_table(512, table_) != 1) return 0;
        }
        c.callTable = plat::low_addr(table_);
        void* holder = plat::low_alloc(4);
        const uint32_t at = plat::low_addr(r);
        std::memcpy(holder, &at, 4);
        c.boardId = plat::low_addr(holder);
        const uint16_t h = add_controller(&c);  // the registered copy has a holder of its own
        plat::low_free(holder);
        return h;
    }
    // The FCP commands the host sent, by their operation code.
    std::vector<sim::FcFrame> commands(int op = -1) const {
        std::vector<sim::FcFrame> out;
        for (const sim::FcFrame& f : loop->sent())
            if (f.r_ctl() == 0x06 && f.type() == 0x08 && (op < 0 || f.byte(12) == op)) out.push_back(f);
        return out;
    }
    // A SCSI exchange to the target with the data buffer, as the library
    // prepares one.
    FcExchange* exchange(std::vector<uint8_t> cdb, uint32_t length, int32_t direction, uint32_t port = kArray) {
        FcExchange* x = fcm::FcmAllocExchange(r, port, kPoolScsi);
        if (!x) return nullptr;
        fc_prepare(x, length, 0, 0, direction);
        std::copy(cdb.begin(), cdb.end(), x->payload + 12);
        return x;
    }
    void TearDown() override {
        FcMachine::TearDown();
        plat::low_free(table_);
        table_ = nullptr;
    }
    sim::ArrayController& array() { return model(kFibreArray); }
    const uint8_t* data() const { return buffers().data; }

    sim::FcLoop* loop = nullptr;
    FCMNGR_ROOT* r = nullptr;
    DmaLink link;
    KrabCallTable* table_ = nullptr;  // the client's copy of the call table
};

const std::vector<uint8_t> kInquiry = {0x12, 0, 0, 0, 40, 0};

TEST_F(FcTransport, AnExchangeToTheArrayCompletesOnBothChips) {
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_NE(bring_up(n), 0);
        const uint32_t free_before = std::count(r->in_use, r->in_use + r->scsi_exchanges, 0);
        ASSERT_EQ(fc_send(exchange(kInquiry, 40, kFromController)), kDone);
        EXPECT_FALSE(fc_target_busy());
        EXPECT_EQ(data()[0], 0x0C);  // the array controller's device type
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data()) + 8, 24), "VASTEL  ARRAY CONTROLLER");
        // Released: the pool is as it was.
        EXPECT_EQ(std::count(r->in_use, r->in_use + r->scsi_exchanges, 0), free_before);
        TearDown();
    }
}

TEST_F(FcTransport, ATargetThatLeftTheLoopMakesItsContextInactive) {
    const uint16_t h = bring_up(0);
    ASSERT_NE(h, 0);
    loop->set_present(kArray, false);
    EXPECT_EQ(fc_send(exchange(kInquiry, 40, kFromController)), kInactive);
    EXPECT_EQ(+find_controller(h)->active, 0);
}

// The completion word and the kept response, as the evaluation reads them.
TEST_F(FcTransport, TheEvaluationFollowsTheCompletionAndTheResponse) {
    struct Case {
        const char* what;
        uint32_t completion;
        uint8_t scsi_status, flags, sense_key, response_code;
        int32_t result;
        uint8_t block_status;
        bool busy, active;
    };
    const Case cases[] = {
        {"not done", 0, 0, 0, 0, 0, kDone, 0x55, false, true},
        {"good", fcm::kDone, 0, 0, 0, 0, kDone, 0x55, false, true},
        {"not ready", fcm::kDone | kDoneResponse, 2, 2, 2, 0, kControllerError, 4, true, true},
        {"unit attention", fcm::kDone | kDoneResponse, 2, 2, 6, 0, kTimedOut, 0, false, true},
        {"medium error", fcm::kDone | kDoneResponse, 2, 2, 3, 0, kControllerError, 4, false, true},
        {"response code", fcm::kDone | kDoneResponse, 0, 1, 0, 2, kControllerError, 4, false, true},
        {"response code 0", fcm::kDone | kDoneResponse, 0, 1, 0, 0, kDone, 0x55, false, true},
        {"status without sense", fcm::kDone | kDoneResponse, 0x18, 0, 0, 0, kControllerError, 4, false, true},
        {"logged in again", fcm::kDone | 0x10, 0, 0, 0, 0, kTimedOut, 0x55, true, true},
        {"port gone", fcm::kDone | 0x20, 0, 0, 0, 0, kTimedOut, 0x55, true, true},
        {"own address changed", fcm::kDone | 0x40, 0, 0, 0, 0, kTimedOut, 0x55, true, true},
        {"transfer aborted", fcm::kDone | 0x2000, 0, 0, 0, 0, kTimedOut, 0x55, true, true},
        {"target gone", fcm::kDone | 0x800, 0, 0, 0, 0, kInactive, 0x55, false, false},
        {"transfer failed", fcm::kDone | 0x100, 0, 0, 0, 0, kControllerError, 4, false, true},
        {"frame failed", fcm::kDone | 0x8000, 0, 0, 0, 0, kControllerError, 4, false, true},
    };
    const uint16_t h = bring_up(0);
    ASSERT_NE(h, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        find_controller(h)->active = 1;
        buffers().block->status = 0x55;
        ASSERT_EQ(fc_send(nullptr), kFailed);  // clears the busy mark
        FcExchange* x = fcm::FcmAllocExchange(r, kArray, kPoolScsi);
        ASSERT_NE(x, nullptr);
        x->completion = c.completion;
        x->response[8] = c.scsi_status;
        x->response[9] = c.flags;
        x->response[27] = c.response_code;
        x->response[32 + 2] = c.sense_key;
        EXPECT_EQ(evaluate_exchange(x), c.result);
        EXPECT_EQ(buffers().block->status, c.block_status);
        EXPECT_EQ(fc_target_busy(), c.busy);
        EXPECT_EQ(+find_controller(h)->active, c.active ? 1 : 0);
        fcm::FcmReleaseExchange(x);
    }
}

// The block's fields in the 10-byte command, by the members that differ
// for a Fibre Channel array: the direction, the index in the parameter's
// low byte, the 3228 bytes of command A8h, a length rounded up to 512.
TEST_F(FcTransport, AWrappedCommandCarriesTheBlocksFields) {
    const uint16_t h = bring_up(0);
    ASSERT_NE(h, 0);
    std::vector<uint8_t> buf(kDataBufferSize, 0x5A);
    void* p = buf.data();
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        std::vector<uint8_t> cdb;  // bytes 0-8
        uint8_t cntl;              // FCP_CNTL: 2 data in, 1 data out
    };
    const Case cases[] = {
        {"72, 600 bytes out", [&] { return slots::CommandD2(h, 1, 2, 600, p); },
         {0x27, 0, 0, 0, 1, 2, 0xD2, 0x04, 0x00}, 1},
        {"7, drive 1", [&] { return slots::IdentifyLogicalDrive(h, 1, p); },
         {0x26, 1, 0, 0, 0, 0, 0x10, 0x02, 0x00}, 2},
        {"10, bus 1 target 8", [&] { return slots::IdentifyPhysicalDrive(h, 1, 8, p); },
         {0x26, 0, 0, 0, 0, 24, 0x15, 0x02, 0x00}, 2},
        {"79", [&] { return slots::CommandA8(h, 1, 0, p); },
         {0x26, 0, 0, 0, 1, 0, 0xA8, 0x0E, 0x00}, 2},
        {"73, no data", [&] { return slots::CommandD3(h); },
         {0x27, 0, 0, 0, 0, 0, 0xD3, 0x00, 0x00}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loop->clear_sent();
        c.call();
        const auto sent = commands();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(sent[0].payload.begin() + 12, sent[0].payload.begin() + 21), c.cdb);
        EXPECT_EQ(sent[0].byte(21), 0);
        EXPECT_EQ(sent[0].byte(11), c.cntl);
        EXPECT_EQ(sent[0].word(7), uint32_t(c.cdb[7]) << 8 | c.cdb[8]);  // FCP_DL
        EXPECT_EQ(sent[0].byte(0), 0);                                   // the controller's own unit
    }
    // What the controller answers comes back to the caller.
    std::fill(buf.begin(), buf.end(), 0x5A);
    ASSERT_EQ(slots::IdentifyController(h, p), kDone);
    EXPECT_EQ(buf[0], 2);  // logical drives
    EXPECT_EQ(buf[1], 1);  // physical drives
    EXPECT_EQ(buf[109], 0x5A);
}

TEST_F(FcTransport, BlockReadsGoStraightToTheVolumeOrTheDrive) {
    const uint16_t h = bring_up(0);
    ASSERT_NE(h, 0);
    std::vector<uint8_t>& volume = array().drive(1);
    for (size_t i = 0; i < volume.size(); ++i) volume[i] = uint8_t(i * 7 + i / 512);
    std::vector<uint8_t>& disk = *array().physical(0, 2);
    for (size_t i = 0; i < disk.size(); ++i) disk[i] = uint8_t(i * 3 + 1);
    struct Case {
        const char* what;
        bool physical;
        uint32_t block;
        int32_t length;
        std::vector<uint8_t> lun;
        uint8_t blocks;
        uint32_t fcp_length;
    };
    const Case cases[] = {
        {"two blocks of a volume", false, 9, 1024, {0x40, 1}, 2, 1024},
        {"1000 bytes: one block", false, 3, 1000, {0x40, 1}, 1, 1024},
        {"a physical drive", true, 4, 512, {1, 2}, 1, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loop->clear_sent();
        std::vector<uint8_t> buf(1024, 0xEE);
        const int32_t result = c.physical ? slots::ReadPhysicalBlocks(h, 0, 2, c.block, buf.data(), c.length)
                                          : slots::ReadBlocks(h, 1, c.block, buf.data(), c.length);
        ASSERT_EQ(result, kDone);
        const std::vector<uint8_t>& from = c.physical ? disk : volume;
        const auto at = from.begin() + long(c.block) * 512;
        const long moved = long(c.blocks) * 512;
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + moved, at));
        EXPECT_TRUE(std::all_of(buf.begin() + moved, buf.end(), [](uint8_t v) { return v == 0xEE; }));
        const auto sent = commands(0x28);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(sent[0].payload.begin(), sent[0].payload.begin() + 2), c.lun);
        EXPECT_EQ(be32(sent[0].payload.data() + 14), c.block);
        EXPECT_EQ(sent[0].byte(20), c.blocks);
        EXPECT_EQ(sent[0].word(7), c.fcp_length);
        if (c.physical) EXPECT_EQ(sent[0].byte(12 + 12), 0x10);  // the command area's marker and length
        if (c.physical) EXPECT_EQ(sent[0].byte(12 + 15), 10);
    }
}

TEST_F(FcTransport, ABadBlockFailsWithTheSenseNamingIt) {
    const uint16_t h = bring_up(0);
    ASSERT_NE(h, 0);
    std::vector<uint8_t> buf(1024);
    EXPECT_EQ(slots::ReadBlocks(h, 1, 76, buf.data(), 1024), kControllerError);
    EXPECT_EQ(slots::GetLastStatus(), 4);
    const std::vector<uint8_t>& rsp = link.last_response;
    ASSERT_GE(rsp.size(), 24u + 18u);
    EXPECT_EQ(rsp[11], 0x02);             // CHECK CONDITION
    EXPECT_EQ(rsp[24 + 2] & 0x0F, 0x03);  // medium error
    EXPECT_EQ(be32(rsp.data() + 24 + 3), 77u);
    EXPECT_EQ(commands(0x28).size(), 1u);  // not sent again
}

TEST_F(FcTransport, AUnitAttentionIsAnsweredBySendingOnceMore) {
    const uint16_t h = bring_up(0);
    ASSERT_NE(h, 0);
    std::vector<uint8_t> buf(1024);
    loop->set_unit_attention(kArray);
    EXPECT_EQ(slots::IdentifyController(h, buf.data()), kDone);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(commands(0x26).size(), 2u);
    loop->set_unit_attention(kArray);
    EXPECT_EQ(slots::ReadBlocks(h, 0, 1, buf.data(), 512), kDone);
    EXPECT_EQ(commands(0x28).size(), 2u);
}

TEST_F(FcTransport, ABusyTargetIsPolledWithTestUnitReady) {
    const uint16_t h = bring_up(0);
    ASSERT_NE(h, 0);
    std::vector<uint8_t>& volume = array().drive(0);
    for (size_t i = 0; i < 512; ++i) volume[512 * 5 + i] = uint8_t(i + 9);
    std::vector<uint8_t> buf(512);
    // The poll asks the controller's own unit.
    sim::ScsiTarget* unit = loop->unit(kArray, 0x4000);
    sim::ScsiTarget* controller = loop->unit(kArray, 0);
    ASSERT_TRUE(unit && controller);
    // The read finds the volume becoming ready, and two polls the
    // controller; the third poll finds it ready and the read goes again.
    unit->set_not_ready(1);
    controller->set_not_ready(2);
    ASSERT_EQ(slots::ReadBlocks(h, 0, 5, buf.data(), 512), kDone);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), volume.begin() + 512 * 5));
    const auto polls = commands(0x00);
    ASSERT_EQ(polls.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(polls[0].payload.begin(), polls[0].payload.begin() + 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(polls[0].word(7), 0u);
    EXPECT_EQ(polls[0].byte(11), 0);
    EXPECT_EQ(commands(0x28).size(), 2u);
    // A target that never becomes ready ends the poll after its bound.
    loop->clear_sent();
    unit->set_not_ready(1);
    controller->set_not_ready(1000);
    EXPECT_EQ(slots::ReadBlocks(h, 0, 5, buf.data(), 512), kControllerError);
    EXPECT_EQ(commands(0x00).size(), 60u);
}

// Nothing answers within the wait: the exchange is aborted, and the
// command goes once more before the repeats are used up.
TEST_F(FcTransport, ATargetThatNeverAnswersIsAbortedAndTriedOnceMore) {
    const uint16_t h = bring_up(0, std::string(kLines) + "fc-port 0 0xE0 disk blocks=100 stall=0x28\n", 0xE0);
    ASSERT_NE(h, 0);
    std::vector<uint8_t> buf(512);
    const uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    const uint64_t start = plat::tick_count64();
    EXPECT_EQ(send_cdb(h, 0, read, 10, buf.data(), 512, kFromController, 0), kTimedOut);
    EXPECT_GE(plat::tick_count64() - start, 2 * 10000u);
    EXPECT_EQ(commands(0x28).size(), 2u);
    size_t aborts = 0;
    for (const sim::FcFrame& f : loop->sent()) aborts += f.r_ctl() == 0x81;  // ABTS
    EXPECT_EQ(aborts, 2u);
    EXPECT_EQ(+find_controller(h)->active, 1);
}

TEST_F(FcTransport, NoExchangeOrNoManagerFailsAsEachPathSays) {
    const uint16_t h = bring_up(0);
    ASSERT_NE(h, 0);
    std::vector<uint8_t> buf(512);
    std::vector<FcExchange*> taken;
    while (FcExchange* x = fcm::FcmAllocExchange(r, kArray, kPoolScsi)) taken.push_back(x);
    EXPECT_EQ(slots::IdentifyController(h, buf.data()), kFailed);
    EXPECT_EQ(slots::ReadBlocks(h, 0, 0, buf.data(), 512), kControllerError);
    for (FcExchange* x : taken) fcm::FcmReleaseExchange(x);
    // A context whose holder names no manager.
    ControllerContext* c = find_controller(h);
    *plat::from_low_addr<uint32_t>(c->boardId) = 0;
    EXPECT_EQ(slots::IdentifyController(h, buf.data()), kFailed);
    EXPECT_EQ(slots::ReadBlocks(h, 0, 0, buf.data(), 512), kControllerError);
    EXPECT_EQ(slots::GetLastStatus(), 4);
    EXPECT_TRUE(loop->sent().empty());
}

TEST_F(FcTransport, AnInactiveControllerAnswersTwoAndNothingIsSent) {
    ASSERT_NE(bring_up(0), 0);
    const uint16_t h = target(kArray, false);
    ASSERT_NE(h, 0);
    std::vector<uint8_t> buf(512);
    const uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(slots::IdentifyController(h, buf.data()), kInactive);
    EXPECT_EQ(slots::ReadBlocks(h, 0, 0, buf.data(), 512), kInactive);
    EXPECT_EQ(slots::ScsiPassThrough(h, 0x40, 0, read, 10, buf.data(), 512, 0), kInactive);
    EXPECT_TRUE(loop->sent().empty());
    EXPECT_EQ(send_cdb(0x7FFF, 0, read, 10, buf.data(), 512, kFromController, 0), kFailed);  // unknown
}

// Slots 18 and 84 on the direct path: the command area, the two address
// bytes and the direction as coded for it.
TEST_F(FcTransport, PassThroughsTakeTheDirectPath) {
    const uint16_t h = bring_up(0);
    ASSERT_NE(h, 0);
    std::vector<uint8_t>& volume = array().drive(1);
    for (size_t i = 0; i < 512; ++i) volume[i] = uint8_t(0xA0 + i);
    const uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    struct Case {
        int32_t direction;
        uint8_t cntl;
    };
    for (const Case c : {Case{0, 2}, Case{1, 1}, Case{2, 0}, Case{7, 2}}) {
        SCOPED_TRACE(c.direction);
        loop->clear_sent();
        std::vector<uint8_t> buf(512);
        slots::ScsiPassThrough(h, 0x40, 1, read, 10, buf.data(), 512, c.direction);
        const auto sent = commands(0x28);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].byte(0), 0x40);
        EXPECT_EQ(sent[0].byte(1), 1);
        EXPECT_EQ(sent[0].byte(11), c.cntl);
        if (c.direction == 0) EXPECT_TRUE(std::equal(buf.begin(), buf.end(), volume.begin()));
    }
    loop->clear_sent();
    std::vector<uint8_t> buf(512);
    uint8_t status[kPassThroughStatusSize];
    std::memset(status, 0xFF, sizeof status);
    EXPECT_EQ(slots::ScsiPassThroughEx(h, 0, 2, read, 10, buf.data(), 512, 0, 0, status), kDone);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), array().physical(0, 2)->begin()));
    EXPECT_TRUE(std::all_of(std::begin(status), std::end(status), [](uint8_t v) { return v == 0; }));
    ASSERT_EQ(commands(0x28).size(), 1u);
    EXPECT_EQ(commands(0x28)[0].byte(0), 1);  // bus + 1
    EXPECT_EQ(commands(0x28)[0].byte(1), 2);
    // A transfer never reaches past the data buffer.
    FcExchange* x = exchange({}, 20000, kFromController);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(*fcm::desc_len(x, 0), kDataBufferSize);
    fcm::FcmReleaseExchange(x);
    // Slot 84 takes no command its area cannot hold, and no controller
    // without the direct path.
    const uint8_t long_command[16] = {0x88};
    EXPECT_EQ(slots::ScsiPassThrough(h, 0x40, 1, long_command, 16, buf.data(), 512, 0), kFailed);
    const uint16_t eisa_h = eisa_controller();
    ASSERT_NE(eisa_h, 0);
    EXPECT_EQ(slots::ScsiPassThrough(eisa_h, 0x40, 1, read, 10, buf.data(), 512, 0), kFailed);
}

}  // namespace arraytest::fc_transport
