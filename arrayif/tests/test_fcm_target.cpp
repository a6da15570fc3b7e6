// Target mode on a loop of the loop model, for both chips: initiator ports
// send the host FCP commands, a TARGET RESET and other task management;
// the manager answers the reset and the functions it refuses itself, ends
// or answers the interrupted commands, and runs a command's data,
// transfer-ready and response phases when the host asks for them.
#include <algorithm>
#include <cstring>

#include "fc_machine.h"
#include "fcm/login.h"
#include "sim/fc_loop.h"

namespace arraytest {
namespace {

using namespace fcm;

constexpr uint32_t kA = 0x04, kB = 0x08;

struct Seen {
    int32_t code;
    uint32_t value;
    void* d1;
    void* d2;
};
std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}
int32_t keep(int32_t code, const char* file, uint32_t value, FCMNGR_ROOT* r, void* d1, void* d2) {
    seen().push_back({code, value, d1, d2});
    return record_event(code, file, value, r, d1, d2);
}

class FcTarget : public FcMachine {
protected:
    void SetUp() override {
        FcMachine::SetUp();
        seen().clear();
    }
    // Both chips, each on its own loop with initiators at A and B; the
    // manager of chip n logged in to both, with the target function when
    // asked.
    FCMNGR_ROOT* bring_up(size_t n, bool target, const std::string& a_options = "") {
        if (!start(std::string(kAdapters) + "fc-chip quorlan io1=0xB000 io2=0xB100 loop=0\n" +
                   "fc-chip quorslim io1=0xB200 io2=0xB300 alpa=0x02 loop=1\n" + "fc-port 0 0x04 initiator " +
                   a_options + "\nfc-port 0 0x08 initiator\n" + "fc-port 1 0x04 initiator " + a_options +
                   "\nfc-port 1 0x08 initiator\n"))
            return nullptr;
        FCMNGR_ROOT* r = record(n);
        if (!r) return nullptr;
        r->host.HostEvent = keep;
        if (target) r->options |= 2;
        if (init(r) != 0) return nullptr;
        loop = sim_->fc_loop(n);
        settle(r);
        for (uint32_t id : {kA, kB})
            if (!find_port(r, id) || find_port(r, id)->state != kPortLoggedIn) return nullptr;
        return r;
    }
    static void settle(FCMNGR_ROOT* r) {
        for (int round = 0; round < 4; ++round) {
            for (int n = 0; n < 64 && FcmPollInterrupt(r); ++n) {
            }
            FcmService(r);
        }
    }
    // The exchanges event 12 handed the host, oldest first.
    static std::vector<FcExchange*> received() {
        std::vector<FcExchange*> x;
        for (const Seen& s : seen())
            if (s.code == 12) x.push_back(static_cast<FcExchange*>(s.d1));
        return x;
    }
    static unsigned count(int32_t code) {
        return unsigned(std::count_if(seen().begin(), seen().end(), [&](const Seen& s) { return s.code == code; }));
    }
    const sim::FcpResult& result(uint32_t from, uint16_t ox) const {
        static const sim::FcpResult none;
        for (const sim::FcpResult& r : loop->results(from))
            if (r.ox_id == ox) return r;
        return none;
    }
    uint16_t send(uint32_t from, const sim::FcpCommand& c) { return loop->send_command(from, c); }
    static sim::FcpCommand read10(uint32_t length) {
        sim::FcpCommand c;
        c.cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, uint8_t(length / 512), 0};
        c.length = length;
        c.read = true;
        return c;
    }
    static sim::FcpCommand task(uint8_t flags) {
        sim::FcpCommand c;
        c.task_management = flags;
        return c;
    }
    static const std::vector<uint8_t>& pattern() {
        static const std::vector<uint8_t> p = [] {
            std::vector<uint8_t> v(4096);
            for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 7 + 1);
            return v;
        }();
        return p;
    }
    // What a host does with a command it takes: the data in a buffer of
    // its own as the exchange's one descriptor, and a response with good
    // status. The buffer's physical address.
    uint32_t host_data(FcExchange* x, const std::vector<uint8_t>& data) {
        uint32_t phys = 0;
        EXPECT_TRUE(sim_->mem_allocate(data.size(), &phys));
        EXPECT_TRUE(sim_->memory().write(phys, data.data(), data.size()));
        x->desc_count = 1;
        *desc_addr(x, 0) = phys;
        *desc_len(x, 0) = uint32_t(data.size());
        std::memset(x->response + 8, 0, 16);
        return phys;
    }
    static bool pool_free(const FCMNGR_ROOT* r) {
        for (uint32_t i = 0; i < r->scsi_exchanges + kLinkServiceExchanges; ++i)
            if (r->in_use[i]) return false;
        return true;
    }

    sim::FcLoop* loop = nullptr;
};

TEST_F(FcTarget, WithoutTheTargetFunctionATargetResetIsAnsweredAndEndsTheExchangesToItsSender) {
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        FCMNGR_ROOT* r = bring_up(n, false, "reset-on-login=yes");
        ASSERT_NE(r, nullptr);
        // A resets us as soon as we logged in to it.
        ASSERT_EQ(loop->results(kA).size(), 1u);
        EXPECT_TRUE(loop->results(kA)[0].done);
        EXPECT_EQ(loop->results(kA)[0].status, 0);
        EXPECT_EQ(count(34), 1u);
        // A command of ours to A that A never answers.
        FcExchange* mine = FcmAllocExchange(r, kA, kPoolScsi);
        ASSERT_NE(mine, nullptr);
        ASSERT_EQ(FcmStartExchange(mine), 0);
        settle(r);
        const uint16_t read = send(kA, read10(512));
        settle(r);
        EXPECT_EQ(count(12), 0u);
        EXPECT_FALSE(result(kA, read).done);

        const uint16_t reset = send(kA, task(0x20));
        settle(r);
        const sim::FcpResult& answer = result(kA, reset);
        EXPECT_TRUE(answer.done);
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.flags, 0);
        EXPECT_EQ(count(34), 2u);
        ASSERT_EQ(FcmTakeCompleted(r, kPoolScsi), mine);
        EXPECT_EQ(mine->completion, kDoneTargetReset | fcm::kDone);
        FcmReleaseExchange(mine);
        EXPECT_TRUE(pool_free(r));
        TearDown();
        seen().clear();
    }
}

TEST_F(FcTarget, ATargetResetEndsItsSendersCommandsAndAnswersTheOthersWithCommandsCleared) {
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        FCMNGR_ROOT* r = bring_up(n, true);
        ASSERT_NE(r, nullptr);
        const uint16_t b_read = send(kB, read10(512));
        const uint16_t a_read = send(kA, read10(1024));
        settle(r);
        ASSERT_EQ(received().size(), 2u);
        const uint16_t reset = send(kA, task(0x20));
        settle(r);

        const sim::FcpResult& answer = result(kA, reset);
        EXPECT_TRUE(answer.done);
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.flags, 1);
        EXPECT_EQ(answer.response_code, 0);
        EXPECT_EQ(count(34), 1u);
        // Both commands end early; A's goes without an answer.
        EXPECT_FALSE(result(kA, a_read).done);
        EXPECT_EQ(count(15), 2u);
        // B's is answered: CHECK CONDITION, UNIT ATTENTION, commands cleared
        // by another initiator.
        const sim::FcpResult& cleared = result(kB, b_read);
        ASSERT_TRUE(cleared.done);
        EXPECT_EQ(cleared.status, 2);
        EXPECT_EQ(cleared.flags & 2, 2);
        EXPECT_EQ(cleared.response_code, 0);
        ASSERT_EQ(cleared.sense.size(), 18u);
        EXPECT_EQ(cleared.sense[0], 0xF0);
        EXPECT_EQ(cleared.sense[2], 6);
        EXPECT_EQ(cleared.sense[7], 10);
        EXPECT_EQ(cleared.sense[12], 0x2F);
        EXPECT_TRUE(pool_free(r));
        TearDown();
        seen().clear();
    }
}

TEST_F(FcTarget, TaskManagementOtherThanATargetResetIsRefusedAndChangesNothing) {
    struct Case {
        uint8_t flags;
        uint8_t code;
    };
    const Case cases[] = {
        {0x02, 4},  // ABORT TASK SET
        {0x04, 4},  // CLEAR TASK SET
        {0x40, 4},  // CLEAR ACA
        {0x80, 4},  // TERMINATE TASK
        {0x10, 2},  // LOGICAL UNIT RESET
        {0x30, 2},  // two at once
    };
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        FCMNGR_ROOT* r = bring_up(n, true);
        ASSERT_NE(r, nullptr);
        const uint16_t held = send(kA, read10(512));
        settle(r);
        for (const Case& c : cases) {
            SCOPED_TRACE(int(c.flags));
            const uint16_t ox = send(kA, task(c.flags));
            settle(r);
            const sim::FcpResult& answer = result(kA, ox);
            EXPECT_TRUE(answer.done);
            EXPECT_EQ(answer.status, 0);
            EXPECT_EQ(answer.flags, 1);
            EXPECT_EQ(answer.response_code, c.code);
        }
        EXPECT_EQ(count(34) + count(15), 0u);
        EXPECT_FALSE(result(kA, held).done);
        // Only the held command keeps its exchange.
        ASSERT_EQ(received().size(), 1u);
        EXPECT_EQ(r->in_use[received()[0]->index], 1);
        TearDown();
        seen().clear();
    }
}

TEST_F(FcTarget, AReadSendsItsDataWithTheResponseBesideItOnTheFullChipOnly) {
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const bool ql = n == 0;
        FCMNGR_ROOT* r = bring_up(n, true);
        ASSERT_NE(r, nullptr);
        const uint16_t rd = send(kA, read10(4096));
        settle(r);
        ASSERT_EQ(received().size(), 1u);
        FcExchange* x = received()[0];
        EXPECT_EQ(x->target_flags, kTfCommand);
        EXPECT_EQ(x->payload[12], 0x28);  // the CDB in its own byte order
        EXPECT_EQ(x->payload[20], 8);
        EXPECT_EQ(r_ctl(x), 0x01);
        host_data(x, pattern());
        x->target_flags = kTfSendData | kTfResponse;
        if (!ql) {
            // The reduced chip has no target data phases: nothing goes out.
            loop->clear_sent();
            EXPECT_EQ(TargetRespond(x), kErrTooLong);
            EXPECT_TRUE(loop->sent().empty());
            x->target_flags = kTfResponse;
        }
        ASSERT_EQ(TargetRespond(x), 0);
        settle(r);
        const sim::FcpResult& read = result(kA, rd);
        EXPECT_TRUE(read.done);
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.data, ql ? pattern() : std::vector<uint8_t>{});
        EXPECT_EQ(count(16), 1u);
        EXPECT_TRUE(pool_free(r));
        TearDown();
        seen().clear();
    }
}

TEST_F(FcTarget, PhasesTheHostAsksForOneAfterAnotherEndTheExchangeWithTheResponse) {
    FCMNGR_ROOT* r = bring_up(0, true);
    ASSERT_NE(r, nullptr);
    // A read: the data, then the response.
    const uint16_t rd = send(kA, read10(4096));
    settle(r);
    ASSERT_EQ(received().size(), 1u);
    FcExchange* x = received()[0];
    host_data(x, pattern());
    x->target_flags = kTfSendData;
    ASSERT_EQ(TargetRespond(x), 0);
    settle(r);
    EXPECT_EQ(result(kA, rd).data, pattern());
    EXPECT_FALSE(result(kA, rd).done);
    EXPECT_EQ(count(16), 1u);
    x->target_flags = kTfResponse;
    ASSERT_EQ(TargetRespond(x), 0);
    settle(r);
    EXPECT_TRUE(result(kA, rd).done);
    EXPECT_EQ(count(16), 2u);
    EXPECT_TRUE(pool_free(r));

    // A write: transfer-ready, the initiator's data into the host's
    // buffer, then the response.
    sim::FcpCommand w;
    w.cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0, 6, 0};
    w.length = 3000;
    w.write = true;
    w.data_out.assign(pattern().begin() + 5, pattern().begin() + 3005);
    const uint16_t wr = send(kB, w);
    settle(r);
    ASSERT_EQ(received().size(), 2u);
    FcExchange* y = received()[1];
    EXPECT_EQ(r_ctl(y), 0x05);
    EXPECT_TRUE(rx_id(y) & 0x4000);
    const uint32_t phys = host_data(y, std::vector<uint8_t>(3000, 0));
    y->target_flags = kTfReceiveData;
    ASSERT_EQ(TargetRespond(y), 0);
    settle(r);
    // The data phase's message: nothing of the burst is missing.
    auto data_done = std::find_if(seen().begin(), seen().end(), [](const Seen& s) { return s.code == 13; });
    ASSERT_NE(data_done, seen().end());
    EXPECT_EQ(data_done->d1, y);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data_done->d2), 0u);
    std::vector<uint8_t> got(3000);
    ASSERT_TRUE(sim_->memory().read(phys, got.data(), got.size()));
    EXPECT_EQ(got, w.data_out);
    EXPECT_FALSE(result(kB, wr).done);
    y->target_flags = kTfResponse;
    ASSERT_EQ(TargetRespond(y), 0);
    settle(r);
    EXPECT_TRUE(result(kB, wr).done);
    EXPECT_EQ(result(kB, wr).status, 0);
    EXPECT_EQ(count(16), 3u);
    EXPECT_TRUE(pool_free(r));
}

}  // namespace
}  // namespace arraytest
