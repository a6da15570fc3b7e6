// The manager on a loop of the loop model, for both chips: the loop comes
// up and every port is logged in to; a LIP rediscovers the loop; logins we
// refuse and logins a port refuses.
#include <algorithm>
#include <cstring>

#include "fc_machine.h"
#include "fcm/login.h"
#include "sim/fc_loop.h"

namespace arraytest {
namespace {

using namespace fcm;

class FcLoopLogin : public FcMachine {
protected:
    // Both chips, each on a loop of its own with the same ports.
    bool start_loops(const std::string& ports) {
        std::string d = std::string(kAdapters) + "fc-chip quorlan io1=0xB000 io2=0xB100 loop=0\n" +
                        "fc-chip quorslim io1=0xB200 io2=0xB300 alpa=0x02 loop=1\n";
        for (int n = 0; n < 2; ++n) {
            std::string p = ports;
            for (size_t at = 0; (at = p.find("fc-port L", at)) != std::string::npos; ++at) p[at + 8] = char('0' + n);
            d += p;
        }
        return start(d);
    }
    sim::FcLoop& loop(size_t n) { return *sim_->fc_loop(n); }
    // The frames the host sent a port with this ELS code in payload byte 0.
    static size_t sent(const sim::FcLoop& l, uint32_t to, uint8_t code) {
        return size_t(std::count_if(l.sent().begin(), l.sent().end(), [&](const sim::FcFrame& f) {
            return f.d_id() == to && f.r_ctl() == 0x22 && f.byte(0) == code;
        }));
    }
    // The host's polls and service passes until the manager has nothing
    // more to do.
    static void settle(FCMNGR_ROOT* r) {
        for (int round = 0; round < 8; ++round) {
            for (int n = 0; n < 64 && FcmPollInterrupt(r); ++n) {
            }
            FcmService(r);
        }
    }
    static std::vector<uint32_t> values(int32_t code, const FCMNGR_ROOT* r) {
        std::vector<uint32_t> v;
        for (const FcEvent& e : fc_events())
            if (e.code == code && e.record == r) v.push_back(e.value);
        return v;
    }
};

TEST_F(FcLoopLogin, TheLoopGoesUpAndEveryPortIsLoggedInToWithPlogiThenPrli) {
    ASSERT_TRUE(start_loops("fc-port L 0x04 disk\nfc-port L 0xE8 disk receive-size=512\n"));
    for (size_t n = 0; n < 2; ++n) {
        FCMNGR_ROOT* r = record(n);
        ASSERT_EQ(init(r), 0);
        EXPECT_EQ(values(10, r), (std::vector<uint32_t>{0x04, 0xE8})) << n;
        for (uint32_t id : {0x04u, 0xE8u}) {
            EXPECT_TRUE(loop(n).logged_in(id)) << n << " " << id;
            EXPECT_EQ(sent(loop(n), id, 0x03), 1u);
            EXPECT_EQ(sent(loop(n), id, 0x20), 1u);
            const FcPortEntry* p = find_port(r, id);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->state, kLoggedIn);
            EXPECT_EQ(p->hold, 4u);  // a loop port
        }
        // The class 3 receive size sets the frame size each chip uses.
        EXPECT_EQ(find_port(r, 0x04)->max_frame, n == 0 ? 928u : 1024u);
        EXPECT_EQ(find_port(r, 0xE8)->max_frame, 512u);
        // The PLOGI left before the PRLI, and the PRLI names FCP.
        const auto& f = loop(n).sent();
        auto plogi = std::find_if(f.begin(), f.end(), [](auto& x) { return x.d_id() == 0x04 && x.byte(0) == 0x03; });
        auto prli = std::find_if(f.begin(), f.end(), [](auto& x) { return x.d_id() == 0x04 && x.byte(0) == 0x20; });
        ASSERT_LT(plogi, prli);
        EXPECT_EQ(plogi->seq_id(), 0x80);
        EXPECT_EQ(plogi->word(1), 0x20090000u);
        EXPECT_EQ(prli->word(0), 0x20100014u);
        EXPECT_EQ(prli->word(1), 0x08002000u);
        EXPECT_EQ(prli->word(4), 0x22u);  // initiator, read transfer-ready disabled
        // Only the two ports kept entries; the next passes find no retry
        // pending and report it once.
        unsigned used = 0;
        for (const FcPortEntry& p : r->port_table) used += p.in_use;
        EXPECT_EQ(used, 2u);
        for (int pass = 0; pass < 3; ++pass) FcmService(r);
        EXPECT_EQ(count_events(39, r), 1u);
        EXPECT_FALSE(r->state & kStateRetries);
    }
}

TEST_F(FcLoopLogin, ALipRediscoversTheLoop) {
    ASSERT_TRUE(start_loops("fc-port L 0x04 disk\nfc-port L 0x08 disk\n"));
    for (size_t n = 0; n < 2; ++n) {
        loop(n).set_present(0x08, false);
        FCMNGR_ROOT* r = record(n);
        ASSERT_EQ(init(r), 0);
        ASSERT_EQ(values(10, r), std::vector<uint32_t>{0x04}) << n;
        // A port joins: its LIP makes the manager walk the loop again.
        loop(n).set_present(0x08, true);
        EXPECT_EQ(FcmPollInterrupt(r), 1);
        EXPECT_EQ(count_events(265, r), 1u) << n;
        EXPECT_EQ(values(10, r), (std::vector<uint32_t>{0x04, 0x04, 0x08})) << n;
        EXPECT_TRUE(loop(n).logged_in(0x08));
        EXPECT_EQ(find_port(r, 0x04)->state, kLoggedIn);
        // The full chip proves the known port again with PDISC; the reduced
        // one logs in to it again.
        EXPECT_EQ(sent(loop(n), 0x04, 0x50), n == 0 ? 1u : 0u);
        EXPECT_EQ(sent(loop(n), 0x04, 0x03), n == 0 ? 1u : 2u);
    }
}

// A port that refuses a step of the login loses its entry with event 36.
TEST_F(FcLoopLogin, ALoginAPortRejectsEndsWithEvent36AndItsEntryFreed) {
    for (const char* step : {"plogi", "prli"}) {
        SCOPED_TRACE(step);
        TearDown();
        SetUp();
        ASSERT_TRUE(start_loops(std::string("fc-port L 0x04 disk reject=") + step + ":9:0x31\nfc-port L 0x08 disk\n"));
        for (size_t n = 0; n < 2; ++n) {
            FCMNGR_ROOT* r = record(n);
            ASSERT_EQ(init(r), 0);
            EXPECT_EQ(values(36, r), std::vector<uint32_t>{0x04}) << n;
            EXPECT_EQ(find_port(r, 0x04), nullptr);
            EXPECT_EQ(values(10, r), std::vector<uint32_t>{0x08});
        }
    }
}

// A PLOGI payload (host-order words) a port sends the host.
struct Plogi {
    uint32_t w[29] = {};
    Plogi() {
        w[0] = 0x03000000;
        w[1] = 0x20200010;
        w[2] = 0x88000800;  // receive size 2,048
        w[5] = 0x21000011, w[6] = 0x22334455;
        w[7] = 0x20000011, w[8] = 0x22334455;
        w[17] = 0x80000000;
        w[18] = 2048;
    }
};

std::vector<uint8_t> inbound(uint32_t to, uint32_t from, const uint32_t* payload, size_t words) {
    std::vector<uint32_t> f = {0x22u << 24 | to, from, 0x01290000, 0, 0x0123FFFF, 0};
    f.insert(f.end(), payload, payload + words);
    std::vector<uint8_t> b(f.size() * 4);
    std::memcpy(b.data(), f.data(), b.size());
    return b;
}

TEST_F(FcLoopLogin, ALoginWeRefuseCarriesItsReasonAndExplanation) {
    struct Case {
        const char* what;
        uint32_t from;
        void (*change)(Plogi&);
        uint8_t reason, explanation;
    };
    const Case cases[] = {
        {"no known version", 0x10, [](Plogi& p) { p.w[1] = 0x30300010; }, 3, 0x01},
        {"common receive size 128", 0x10, [](Plogi& p) { p.w[2] = 0x88000080; }, 3, 0x07},
        {"class 3 not valid", 0x10, [](Plogi& p) { p.w[17] = 0; }, 3, 0x01},
        {"class 3 receive size 4,096", 0x10, [](Plogi& p) { p.w[18] = 4096; }, 3, 0x0F},
        {"X_ID reassignment", 0x10, [](Plogi& p) { p.w[17] |= 0xC000; }, 3, 0x03},
        {"a well-known sender", 0xFFFFFA, [](Plogi&) {}, 9, 0x29},
        {"an unknown command", 0x10, [](Plogi& p) { p.w[0] = 0x7E000000; }, 1, 0x00},
    };
    ASSERT_TRUE(start_loops("fc-port L 0x10 initiator\n"));
    FCMNGR_ROOT* r[2] = {record(0), record(1)};
    for (size_t n = 0; n < 2; ++n) ASSERT_EQ(init(r[n]), 0);
    for (const Case& c : cases) {
        for (size_t n = 0; n < 2; ++n) {
            SCOPED_TRACE(std::string(c.what) + (n ? " (reduced chip)" : ""));
            Plogi p;
            c.change(p);
            loop(n).clear_sent();
            ASSERT_TRUE(chip(n).receive(inbound(r[n]->own_port_id, c.from, p.w, 29)));
            FcmPollInterrupt(r[n]);
            ASSERT_EQ(loop(n).sent().size(), 1u);
            const sim::FcFrame& f = loop(n).sent()[0];
            EXPECT_EQ(f.r_ctl(), 0x23);
            EXPECT_EQ(f.d_id(), c.from);
            EXPECT_EQ(f.ox_id(), 0x0123);
            EXPECT_EQ(f.byte(0), 0x01);
            EXPECT_EQ(f.byte(5), c.reason);
            EXPECT_EQ(f.byte(6), c.explanation);
        }
    }
}

TEST_F(FcLoopLogin, APlogiWeAcceptTakesTheSizesItOffers) {
    ASSERT_TRUE(start_loops("fc-port L 0x10 initiator\n"));
    for (size_t n = 0; n < 2; ++n) {
        FCMNGR_ROOT* r = record(n);
        ASSERT_EQ(init(r), 0);
        Plogi p;
        p.w[2] = 0x88001000;  // common receive size 4,096: taken as 1,024
        loop(n).clear_sent();
        ASSERT_TRUE(chip(n).receive(inbound(r->own_port_id, 0x10, p.w, 29)));
        FcmPollInterrupt(r);
        ASSERT_EQ(loop(n).sent().size(), 1u);
        const sim::FcFrame& f = loop(n).sent()[0];
        EXPECT_EQ(f.r_ctl(), 0x23);
        EXPECT_EQ(f.word(0), 0x02000000u);
        EXPECT_EQ(f.payload.size(), 116u);
        const FcPortEntry* e = find_port(r, 0x10);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->state, kPlogi);
        uint32_t common;
        std::memcpy(&common, e->parameters + 8, 4);
        EXPECT_EQ(common & 0xFFFF, 1024u);
        EXPECT_EQ(e->max_frame, n == 0 ? 928u : 1024u);
    }
}

}  // namespace
}  // namespace arraytest

namespace arraytest {
namespace {

TEST_F(FcLoopLogin, OnAPublicLoopTheFabricLoginRegistersAndFindsThePortsBehindIt) {
    ASSERT_TRUE(start(std::string(kAdapters) + "fc-chip quorlan io1=0xB000 io2=0xB100 loop=0\n" +
                      "fc-loop 0 fabric=1:2\nfc-port 0 0x04 disk\nfc-port 0 0x030405 disk\n"));
    FCMNGR_ROOT* r = record(0);
    ASSERT_EQ(init(r), 0);
    sim::FcLoop& l = loop(0);
    settle(r);
    EXPECT_EQ(r->own_port_id, 0x010201u);
    EXPECT_EQ(r->fabric_state, 2u);
    // The registrations went to the name server in order, each on the
    // previous one's accept.
    std::vector<uint16_t> ct;
    for (const sim::FcFrame& f : l.sent())
        if (f.d_id() == kNameServer && f.type() == 0x20) ct.push_back(uint16_t(f.word(2) >> 16));
    EXPECT_EQ(ct, (std::vector<uint16_t>{0x0212, 0x0213, 0x0214, 0x0217, 0x021A, 0x0171}));
    // The port behind the fabric came from GID_FT, the one on the loop
    // from the loop login pass.
    EXPECT_TRUE(l.logged_in(0x030405));
    EXPECT_TRUE(l.logged_in(0x04));
    const std::vector<uint32_t> logged = values(10, r);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), 0x030405u), 1);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), 0x04u), 1);
    ASSERT_NE(find_port(r, 0x030405), nullptr);
    EXPECT_EQ(find_port(r, 0x030405)->hold, 10u);
    EXPECT_EQ(sent(l, 0x010204, 0x03), 0u);  // the loop port is not logged in to by its public id

    // A name-server walk: each GA_NXT answer (636 bytes of payload) names
    // the next port, until the first one comes round again. The known port
    // behind the fabric is confirmed; the loop port is left to the loop.
    l.clear_sent();
    send_ct(r, kGaNxt, r->own_port_id);
    settle(r);
    std::vector<uint32_t> asked;
    for (const sim::FcFrame& f : l.sent())
        if (f.d_id() == kNameServer && (f.word(2) >> 16) == kGaNxt) asked.push_back(f.word(4));
    EXPECT_EQ(asked, (std::vector<uint32_t>{0x010201, 0x010204, 0x030405, 0x010201}));
    EXPECT_EQ(r->walk_start, 0u);
    const std::vector<uint32_t> again = values(10, r);
    EXPECT_EQ(std::count(again.begin(), again.end(), 0x030405u), 2);
    EXPECT_EQ(find_port(r, 0x010204), nullptr);
}

}  // namespace
}  // namespace arraytest

namespace arraytest {
namespace {

TEST_F(FcLoopLogin, ALinkThatStaysDownIsGivenUpAndRediscoveredWhenItComesBack) {
    ASSERT_TRUE(start_loops("fc-port L 0x04 disk\n"));
    for (size_t n = 0; n < 2; ++n) {
        FCMNGR_ROOT* r = record(n);
        ASSERT_EQ(init(r), 0);
        settle(r);
        loop(n).drop_link();
        FcmPollInterrupt(r);
        EXPECT_TRUE(r->link_condition & kLinkDown) << n;
        // Re-initialisation, a queue rebuild, then event 40.
        for (int pass = 0; pass < 6; ++pass) FcmService(r);
        EXPECT_EQ(r->link_task, 10u) << n;
        EXPECT_EQ(count_events(40, r), 1u);
        loop(n).restore();
        settle(r);
        EXPECT_EQ(r->link_condition, 0u);
        EXPECT_EQ(r->link_task, 0u);
        EXPECT_EQ(values(10, r), (std::vector<uint32_t>{0x04, 0x04})) << n;
        EXPECT_TRUE(loop(n).logged_in(0x04));
    }
}

TEST_F(FcLoopLogin, APrliRequestIsAnsweredWithTheResponseCodeOfItsPage) {
    ASSERT_TRUE(start_loops("fc-port L 0x10 initiator\n"));
    struct Case {
        uint32_t length_word, parameters;
        uint32_t code;
        bool logged_in;
    };
    const Case cases[] = {
        {0x20100024, 0x22, 7, false},  // two pages
        {0x20100014, 0x2A, 5, false},  // bit 3 without bit 0
        {0x20100014, 0x02, 8, false},  // neither initiator nor target
        {0x20100014, 0x22, 1, true},
    };
    FCMNGR_ROOT* r = record(0);
    ASSERT_EQ(init(r), 0);
    Plogi login;
    ASSERT_TRUE(chip(0).receive(inbound(r->own_port_id, 0x10, login.w, 29)));
    FcmPollInterrupt(r);
    const unsigned before = count_events(10, r);  // the login pass's
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const uint32_t page[5] = {c.length_word, 0x08002000, 0, 0, c.parameters};
        loop(0).clear_sent();
        ASSERT_TRUE(chip(0).receive(inbound(r->own_port_id, 0x10, page, 5)));
        FcmPollInterrupt(r);
        ASSERT_EQ(loop(0).sent().size(), 1u);
        const sim::FcFrame& f = loop(0).sent()[0];
        EXPECT_EQ(f.word(0), 0x02100014u);
        EXPECT_EQ((f.word(1) >> 8) & 0xF, c.code);
        EXPECT_EQ(find_port(r, 0x10)->state, c.logged_in ? kLoggedIn : kPlogi);
    }
    EXPECT_EQ(count_events(10, r), before + 1);
}

TEST_F(FcLoopLogin, ALoginRequestNoPortTakesEndsOrKeepsThePortByWhatWasAsked) {
    ASSERT_TRUE(start_loops("fc-port L 0x04 disk\n"));
    struct Case {
        const char* what;
        uint32_t request, retry;
        bool kept, gone_event;
        uint32_t retry_after;   // full chip; the reduced one sends PRLI again
        size_t prli_sent[2];    // by chip
    };
    // 0x10 has no port on the loop: every frame to it fails.
    const Case cases[] = {
        {"PDISC", kPdisc, 3, false, true, 0, {0, 0}},
        {"PDISC first retry", kPdisc, 4, false, false, 0, {0, 0}},
        {"PRLI", kPrli, 3, true, false, 2, {1, 3}},
        {"PRLI last", kPrli, 1, false, false, 0, {1, 1}},
        {"PLOGI", kPlogi, 3, false, false, 0, {0, 0}},
    };
    for (size_t n = 0; n < 2; ++n) {
        FCMNGR_ROOT* r = record(n);
        ASSERT_EQ(init(r), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " chip " + std::to_string(n));
            FcPortEntry* p = find_or_make_port(r, 0x10);
            ASSERT_NE(p, nullptr);
            p->state = c.request == kPdisc ? kRediscover : kPlogi;
            p->retry = c.retry;
            loop(n).clear_sent();
            const unsigned gone = count_events(36, r);
            if (c.request == kPrli) send_prli(r, 0x10);
            else send_login(r, 0x10, c.request);
            for (int k = 0; k < 64 && FcmPollInterrupt(r); ++k) {
            }
            const bool kept = n == 0 ? c.kept : false;
            EXPECT_EQ(find_port(r, 0x10) != nullptr, kept);
            if (kept) EXPECT_EQ(find_port(r, 0x10)->retry, c.retry_after);
            EXPECT_EQ(count_events(36, r) - gone, c.gone_event ? 1u : 0u);
            EXPECT_EQ(sent(loop(n), 0x10, 0x20), c.prli_sent[n]);
            if (FcPortEntry* left = find_port(r, 0x10)) free_port(r, left->port_id);
        }
    }
}

}  // namespace
}  // namespace arraytest

namespace arraytest {
namespace {

// A loop whose ports take every frame and never answer.
struct Silent : sim::FcFrameSink {
    std::vector<uint32_t> plogi_to;
    uint32_t transmit(sim::FcChip&, const std::vector<uint8_t>& f) override {
        uint32_t h[7] = {};
        std::memcpy(h, f.data(), std::min<size_t>(f.size(), sizeof h));
        if ((h[0] >> 24) == 0x22 && (h[6] >> 24) == 0x03) plogi_to.push_back(h[0] & 0xFFFFFF);
        return 0;
    }
};

TEST_F(FcMachine, APortThatNeverAnswersIsAskedAgainAsItsRetryCountRunsDown) {
    ASSERT_TRUE(start_fc());
    Silent loop;
    chip(0).attach(&loop);
    FCMNGR_ROOT* r = record(0);
    ASSERT_EQ(init(r), 0);
    const FcPortEntry* p = find_port(r, 0x04);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->retry, 5u);
    EXPECT_TRUE(r->state & kStateRetries);
    FcmService(r);  // the link task goes idle first
    ASSERT_EQ(r->link_task, 0u);
    auto asked = [&] { return std::count(loop.plogi_to.begin(), loop.plogi_to.end(), 0x04u); };
    // 5 -> 4 without a PLOGI, then 3, 2 and 1 each with one.
    const struct { uint32_t retry; long asked; } steps[] = {{4, 1}, {3, 2}, {2, 3}, {1, 4}, {1, 4}};
    for (const auto& s : steps) {
        // The host's polls between service passes give the exchanges back.
        for (int n = 0; n < 64 && FcmPollInterrupt(r); ++n) {
        }
        FcmService(r);
        ASSERT_EQ(find_port(r, 0x04), p);
        EXPECT_EQ(p->retry, s.retry);
        EXPECT_EQ(asked(), s.asked);
    }
    // The initiator keeps a port whose PLOGI went unanswered; nothing is
    // pending any more.
    EXPECT_FALSE(r->state & kStateRetries);
    EXPECT_EQ(count_events(39, r), 1u);
    EXPECT_EQ(count_events(36, r), 0u);
    chip(0).attach(nullptr);
}

}  // namespace
}  // namespace arraytest
