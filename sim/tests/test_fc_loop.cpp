// The Fibre Channel loop: what its ports, its fabric and its links answer
// to the frames the host port sends.
#include "sim/fc_loop.h"
#include "sim/scsi_target.h"
#include "sim_test.h"

namespace fctest {

using sim::FcFrame;

// Link service codes, byte 0 of a request's payload. In a reply the same byte is 02h for an accept
// or 01h for a reject.
constexpr uint8_t kPlogi = 0x03, kLogo = 0x05, kRrq = 0x12, kPrli = 0x20, kPrlo = 0x21, kPdisc = 0x50,
                  kAdisc = 0x52, kFlogi = 0x04;

// Fibre Channel words are big-endian: 0x20090000 at 4 stores 20 09 00 00 in bytes 4 to 7. There is
// no bounds check, so at + 4 must not exceed the size of v.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (24 - 8 * i));
}

// The host's side of the loop: frames as a host port builds them.
class FcLoopTest : public ::testing::Test {
protected:
    // Builds a machine and brings up loop 0 as the host would. A test may call it again for each
    // case: the new machine has no logins or queued frames from the last one, while next_ox simply
    // runs on.
    void make(const std::string& text, uint8_t preferred = 0x01) {
        m_ = simtest::build(text);
        ASSERT_TRUE(m_);
        // The loop belongs to m_, so the pointer is fetched again each time m_ is replaced.
        loop = m_->fc_loop(0);
        ASSERT_TRUE(loop);
        own = loop->initialize(preferred).own;
        // Until a fabric login the loop address is also the address frames are sent from. A test
        // that logs in to the fabric changes id and leaves own alone.
        id = own;
    }
    // A frame that opens an exchange and hands the other side the initiative. RX_ID FFFFh means
    // not assigned yet, since the responder has not chosen one. Frames inside a running exchange
    // overwrite the RX_ID and, for data, the F_CTL.
    FcFrame frame(uint32_t to, uint8_t r_ctl, uint8_t type, std::vector<uint8_t> payload, uint16_t ox) {
        FcFrame f;
        f.set_r_ctl(r_ctl);
        f.set_d_id(to);
        f.set_s_id(id);
        f.set_type(type);
        f.set_f_ctl(sim::kFctlFirstSequence | sim::kFctlEndSequence | sim::kFctlSequenceInitiative);
        f.set_ox_id(ox);
        f.set_rx_id(0xFFFF);
        f.payload = std::move(payload);
        return f;
    }
    // Empties the host's queue. A frame left over from an earlier step would turn up in the next
    // result and upset its frame count.
    std::vector<FcFrame> take() {
        std::vector<FcFrame> out;
        FcFrame f;
        while (loop->receive(&f)) out.push_back(f);
        return out;
    }
    // The result of send is dropped, so a frame that nobody takes shows up as an empty answer;
    // tests that need to tell the cases apart look at undelivered(). Answers are ready as soon as
    // send returns.
    std::vector<FcFrame> exchange(const FcFrame& f) {
        loop->send(f);
        return take();
    }
    // Builds a request payload of the size its code calls for: 116 bytes for the logins, 20 for
    // PRLI and PRLO, 16 for the rest. The receive size must fit in 12 bits, because it shares its
    // word with flag bits.
    static std::vector<uint8_t> els(uint8_t code, uint16_t receive = 1024) {
        std::vector<uint8_t> p(code == kPlogi || code == kPdisc || code == kFlogi ? 116 : code == kPrli || code == kPrlo ? 20 : 16, 0);
        p[0] = code;
        if (p.size() == 116) {
            put32(p, 4, 0x20090000);
            put32(p, 8, 0xC8000000 | receive);
            // The host's port name, in bytes 20 to 27.
            put32(p, 20, 0x2100AAAA), put32(p, 24, 0x00000001);
            // The class 3 parameters start at byte 68. The top bit says that the class is
            // supported, and the next word repeats the receive size for it.
            put32(p, 68, 0x88000000);
            put32(p, 72, receive);
        } else if (code == kPrli || code == kPrlo) {
            // Replaces the code stored above with a full first word: the code, a page length of
            // 10h and a payload length of 14h, which is the 20 bytes allocated.
            put32(p, 0, uint32_t(code) << 24 | 0x100014);
            // One service parameter page: type 08h is FCP, and 2000h asks for an image pair to be
            // established.
            put32(p, 4, 0x08002000);
            put32(p, 16, 0x22);
        }
        return p;
    }
    // R_CTL 22h and type 01h make it a link service request. It uses up next_ox, so right after
    // the call next_ox - 1 is the OX_ID that was sent.
    std::vector<FcFrame> request(uint32_t to, std::vector<uint8_t> payload) {
        return exchange(frame(to, 0x22, 0x01, std::move(payload), next_ox++));
    }
    // The port login has to come first: a PRLI without it is answered by a LOGO. receive is the
    // largest data frame the host will take, so it decides how the port cuts up its read data.
    void login(uint32_t to, uint16_t receive = 1024) {
        auto a = request(to, els(kPlogi, receive));
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(a[0].byte(0), 0x02);
        auto b = request(to, els(kPrli));
        // More than one frame is allowed here, because a port may follow its accept with a frame
        // of its own.
        ASSERT_FALSE(b.empty());
        ASSERT_EQ(b[0].byte(0), 0x02);
    }
    // An FCP_CMND: LUN in the first bytes, task management flags in byte 10, control in byte 11 (1
    // for a write, 2 for a read), CDB from byte 12 and data length from byte 28. A CDB over 16
    // bytes would run into the length.
    FcFrame fcp(uint32_t to, uint16_t lun, std::vector<uint8_t> cdb, uint32_t length, uint8_t control, uint16_t ox,
                uint8_t task = 0) {
        std::vector<uint8_t> p(32, 0);
        p[0] = uint8_t(lun >> 8), p[1] = uint8_t(lun);
        p[10] = task, p[11] = control;
        std::copy(cdb.begin(), cdb.end(), p.begin() + 12);
        put32(p, 28, length);
        return frame(to, 0x06, 0x08, std::move(p), ox);
    }
    // The data of a command's frames in order, and its FCP_RSP.
    struct Answer {
        std::vector<uint8_t> data;
        std::vector<uint32_t> offsets;
        bool responded = false;
        uint8_t flags = 0, status = 0, response_code = 0;
        uint32_t residual = 0;
        std::vector<uint8_t> sense;
    };
    // Sorts frames by R_CTL, 01h for data and 07h for the response, and passes over others. Data
    // is joined in order of arrival, not by offset, so the offsets are kept for tests that check
    // them.
    static Answer read_answer(const std::vector<FcFrame>& frames) {
        Answer a;
        for (const FcFrame& f : frames) {
            if (f.r_ctl() == 0x01) {
                a.offsets.push_back(f.parameter());
                a.data.insert(a.data.end(), f.payload.begin(), f.payload.end());
            } else if (f.r_ctl() == 0x07) {
                a.responded = true;
                a.flags = f.byte(10), a.status = f.byte(11), a.residual = f.word(3);
                // The response information length counts only if flag 1 is set. Sense data follows
                // that information, so with 8 bytes of it the code is at byte 27 and sense would
                // begin at 24 + 8 = 32.
                const size_t info = a.flags & 1 ? f.word(5) : 0;
                if (info) a.response_code = f.byte(27);
                if (a.flags & 2) a.sense.assign(f.payload.begin() + 24 + info, f.payload.end());
            }
        }
        return a;
    }
    // LBA and block count are big-endian, in bytes 2 to 5 and 7 to 8. WRITE(10) has the same
    // layout, so the write test just replaces byte 0.
    static std::vector<uint8_t> read10(uint32_t lba, uint16_t count) {
        return {0x28, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
                uint8_t(count >> 8), uint8_t(count), 0};
    }

    std::unique_ptr<sim::SimMachine> m_;
    sim::FcLoop* loop = nullptr;
    uint8_t own = 0;
    uint32_t id = 0;  // the host's source address
    // Counts up from 10h. Tests that pick an OX_ID by hand use 30h and above, out of reach of the
    // few requests sent before them.
    uint16_t next_ox = 0x10;
};

TEST_F(FcLoopTest, InitialisationGivesTheHostAFreeAddressAndKeepsIt) {
    // own is the address expected when preferred is asked for. In the first case 01h and 02h are
    // taken and the host gets 04h, since 03h is not a valid loop address. In the last the fabric
    // adds address 00h to the map.
    struct Case {
        const char* text;
        uint8_t preferred, own;
        std::vector<uint8_t> addresses;
        bool fabric;
    } cases[] = {
        {"fc-port 0 0x01 disk\nfc-port 0 0x02 disk\n", 0x01, 0x04, {0x01, 0x02, 0x04}, false},
        {"fc-port 0 0x02 disk\n", 0xE8, 0xE8, {0x02, 0xE8}, false},
        {"fc-port 0 0x02 disk\n", 0x03, 0x01, {0x01, 0x02}, false},  // 03h is no loop address
        {"fc-loop 0 fabric=1:2\nfc-port 0 0x02 disk\n", 0, 0x01, {0x00, 0x01, 0x02}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        make(c.text, c.preferred);
        const sim::FcLoopMap& map = loop->map();
        EXPECT_TRUE(map.up);
        EXPECT_EQ(map.own, c.own);
        EXPECT_EQ(map.addresses, c.addresses);
        EXPECT_EQ(map.fabric, c.fabric);
    }

    // A LIP from a port keeps the address and the logins; a port that
    // leaves the loop re-initialises it and is gone from the map.
    make("fc-port 0 0x01 disk\nfc-port 0 0x02 disk\n", 0x04);
    login(0x01);
    // The event has to name the port that sent the LIP, and the login made just before must
    // outlive it.
    loop->lip(0x02);
    sim::FcLoopEvent e;
    ASSERT_TRUE(loop->next_event(&e));
    EXPECT_EQ(e.kind, sim::FcLoopEvent::Kind::lip);
    EXPECT_EQ(e.from, 0x02);
    EXPECT_EQ(loop->map().own, 0x04);
    EXPECT_TRUE(loop->logged_in(0x01));
    loop->set_present(0x02, false);
    EXPECT_EQ(loop->map().addresses, (std::vector<uint8_t>{0x01, 0x04}));
    // undelivered() is a running count, so tests compare it with its value just before the frame
    // in question.
    const size_t before = loop->undelivered();
    EXPECT_FALSE(loop->send(frame(0x02, 0x22, 0x01, els(kPlogi), 0x30)));
    EXPECT_EQ(loop->undelivered(), before + 1);
    EXPECT_TRUE(take().empty());
    // The port that stayed on the loop can still be reached after the re-initialisation.
    EXPECT_TRUE(loop->send(frame(0x01, 0x22, 0x01, els(kPlogi), 0x31)));
}

TEST_F(FcLoopTest, LinkServicesAnswerByLoginState) {
    // Each case gets a fresh machine, sends the requests in before to reach a login state, and
    // then checks the answer to code. The same PRLI is accepted after a PLOGI and answered by a
    // LOGO without one or after a logout.
    struct Case {
        const char* port;
        std::vector<uint8_t> before;  // requests sent first
        uint8_t code;
        uint8_t r_ctl, reply;         // the answer's R_CTL and payload byte 0
        uint8_t reason, explanation;  // of an LS_RJT
    } cases[] = {
        {"", {}, kPlogi, 0x23, 0x02, 0, 0},
        {"reject=plogi:0x09:0x29", {}, kPlogi, 0x23, 0x01, 0x09, 0x29},
        {"reject=plogi:0x03:0x01", {}, kPlogi, 0x23, 0x01, 0x03, 0x01},
        {"reject=plogi:0x03:0x07", {}, kPlogi, 0x23, 0x01, 0x03, 0x07},
        {"reject=plogi:0x05:0x00", {}, kPlogi, 0x23, 0x01, 0x05, 0x00},
        {"reject=plogi:0x0B:0x00", {}, kPlogi, 0x23, 0x01, 0x0B, 0x00},
        {"reject=prli:0x09:0x2C", {kPlogi}, kPrli, 0x23, 0x01, 0x09, 0x2C},
        {"", {}, kPrli, 0x22, kLogo, 0, 0},  // not logged in: the port logs the host out
        {"", {kPlogi}, kPrli, 0x23, 0x02, 0, 0},
        {"", {kPlogi, kPrli}, kPrlo, 0x23, 0x02, 0, 0},
        {"", {kPlogi}, kAdisc, 0x23, 0x02, 0, 0},
        {"", {kPlogi}, kPdisc, 0x23, 0x02, 0, 0},
        {"", {}, kPdisc, 0x22, kLogo, 0, 0},
        {"", {kPlogi}, kRrq, 0x23, 0x01, 0x03, 0x17},  // nothing was aborted
        {"", {kPlogi}, 0x77, 0x23, 0x01, 0x0B, 0x00},
        {"", {kPlogi}, kLogo, 0x23, 0x02, 0, 0},
        {"", {kPlogi, kLogo}, kPrli, 0x22, kLogo, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " code " + std::to_string(c.code));
        make(std::string("fc-port 0 0x02 disk ") + c.port + "\n");
        // request drains the replies, so the single frame expected below can only be the answer to
        // c.code.
        for (uint8_t b : c.before) request(0x02, els(b));
        auto a = request(0x02, els(c.code));
        ASSERT_EQ(a.size(), 1u);
        const FcFrame& f = a[0];
        EXPECT_EQ(f.r_ctl(), c.r_ctl);
        EXPECT_EQ(f.byte(0), c.reply);
        EXPECT_EQ(f.d_id(), own);
        EXPECT_EQ(f.s_id(), 0x02u);
        // R_CTL 23h is a reply and must carry the host's OX_ID. A LOGO comes as a request of the
        // port's own (22h), so its OX_ID is not compared.
        if (c.r_ctl == 0x23) {
            EXPECT_EQ(f.ox_id(), next_ox - 1);
            // The F_CTL bits of a closing reply: sent by the exchange responder, last sequence,
            // end of sequence.
            EXPECT_EQ(f.f_ctl(), 0x980000u);
        }
        if (c.reply == 0x01) {
            EXPECT_EQ(f.byte(5), c.reason);
            EXPECT_EQ(f.byte(6), c.explanation);
        }
        // What follows looks into accept payloads; rejects and LOGOs are done at this point.
        if (c.reply != 0x02) continue;
        switch (c.code) {
        case kPlogi:
        case kPdisc:
            ASSERT_EQ(f.payload.size(), 116u);
            EXPECT_EQ(f.word(1) >> 24, 0x20u);  // highest version
            // The low 12 bits of word 2 are the receive size the port offers.
            EXPECT_EQ(f.word(2) & 0xFFF, 2048u);
            EXPECT_EQ(f.word(5), 0x2100005Au);
            EXPECT_EQ(f.word(6), 0x00000002u);
            // Word 17 is byte 68, the class 3 parameters, with the top bit marking the class as
            // valid.
            EXPECT_TRUE(f.word(17) & 0x80000000u);
            break;
        case kPrli:
            EXPECT_EQ(f.word(0), 0x02100014u);
            EXPECT_EQ(f.word(1), 0x08002100u);  // image pair, request executed
            EXPECT_EQ(f.word(4), 0x12u);        // target function
            break;
        // Bits 8 to 11 hold the response code, and 1 means the request was executed.
        case kPrlo: EXPECT_EQ(f.word(1) & 0xF00, 0x100u); break;
        // The last word of an ADISC accept is the address of the port that answers.
        case kAdisc: EXPECT_EQ(f.word(6), 0x02u); break;
        default: break;
        }
    }
}

TEST_F(FcLoopTest, DisksAndTheArrayAnswerCommands) {
    make("fc-port 0 0x02 disk \"VASTEL\" \"FC DISK\" \"2.00\" blocks=4096 bad-block=100\n"
         "array-controller fibre loop=0 port=0x04 drives=2 blocks=256 physical=0:1 board=0x4030A0EC\n"
         "array-fault 0 bad-block=1:9\n"
         "array-fault 0 physical-bad-block=0:1:17\n");
    login(0x02);
    login(0x04);
    // Puts a mark at the start of block 7 of the first volume, byte 3584. The "volume read" case
    // must find it through the loop.
    m_->arrays().controller(0).drive(0)[7 * 512] = 0xA7;
    // On the array, LUN 0 is the controller, 4000h and 4001h are the volumes, and 0101h is the
    // physical drive 0:1. "capacity" expects the last block, 4095 or 0FFFh, in bytes 2 and 3, and
    // a block size of 0200h, whose 02h is byte 6.
    struct Case {
        const char* what;
        uint32_t port;
        uint16_t lun;
        std::vector<uint8_t> cdb;
        uint32_t length;
        uint8_t status;
        uint8_t key, asc;             // of a CHECK CONDITION
        // The failing block, when the sense data names one. read10(99, 2) covers blocks 99 and
        // 100; block 100 is bad, so info is 100, no data comes and all 1024 bytes are residual.
        std::optional<uint32_t> info;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // data bytes at offsets
        size_t data;
        // Bytes asked for but not sent: an inquiry for 255 that yields 96 leaves 159.
        uint32_t residual;
    } cases[] = {
        {"inquiry", 0x02, 0, {0x12, 0, 0, 0, 36, 0}, 36, 0, 0, 0, {}, {{0, 0x00}, {8, 'V'}, {16, 'F'}, {32, '2'}}, 36, 0},
        {"inquiry past LUN 0", 0x02, 1, {0x12, 0, 0, 0, 36, 0}, 36, 0, 0, 0, {}, {{0, 0x7F}}, 36, 0},
        {"short data", 0x02, 0, {0x12, 0, 0, 0, 255, 0}, 255, 0, 0, 0, {}, {}, 96, 255 - 96},
        {"capacity", 0x02, 0, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, 0, 0, 0, {}, {{2, 0x0F}, {3, 0xFF}, {6, 0x02}}, 8, 0},
        {"read", 0x02, 0, read10(0, 4), 2048, 0, 0, 0, {}, {}, 2048, 0},
        {"bad block", 0x02, 0, read10(99, 2), 1024, 2, 0x03, 0x11, 100, {}, 0, 1024},
        {"out of range", 0x02, 0, read10(4095, 2), 1024, 2, 0x05, 0x21, {}, {}, 0, 1024},
        {"unknown", 0x02, 0, {0xC5, 0, 0, 0, 0, 0}, 0, 2, 0x05, 0x20, {}, {}, 0, 0},
        {"no LUN", 0x02, 3, {0x00, 0, 0, 0, 0, 0}, 0, 2, 0x05, 0x25, {}, {}, 0, 0},
        {"array inquiry", 0x04, 0, {0x12, 0, 0, 0, 36, 0}, 36, 0, 0, 0, {},
         {{0, 0x0C}, {8, 'V'}, {14, ' '}, {15, ' '}, {16, 'A'}, {21, ' '}, {22, 'C'}, {31, 'R'}}, 36, 0},
        {"identify controller", 0x04, 0, {0x26, 0, 0, 0, 0, 0, 0x11, 0x02, 0x00, 0}, 512, 0, 0, 0, {},
         {{0, 2}, {1, 1}, {5, '1'}, {26, 0xEC}, {27, 0xA0}, {28, 0x30}, {29, 0x40}}, 512, 0},
        {"identify a drive it lacks", 0x04, 0, {0x26, 5, 0, 0, 0, 0, 0x10, 0x02, 0x00, 0}, 512, 2, 0x05, 0x24, {}, {},
         0, 512},
        {"volume read", 0x04, 0x4000, read10(7, 1), 512, 0, 0, 0, {}, {{0, 0xA7}}, 512, 0},
        {"volume bad block", 0x04, 0x4001, read10(8, 2), 1024, 2, 0x03, 0x11, 9, {}, 0, 1024},
        {"drive bad block", 0x04, 0x0101, read10(16, 2), 1024, 2, 0x03, 0x11, 17, {}, 0, 1024},
        {"drive read", 0x04, 0x0101, read10(0, 1), 512, 0, 0, 0, {}, {}, 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto frames = exchange(fcp(c.port, c.lun, c.cdb, c.length, c.length ? 2 : 0, next_ox++));
        const Answer a = read_answer(frames);
        ASSERT_TRUE(a.responded);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.data.size(), c.data);
        for (auto [at, v] : c.bytes) {
            // Stops the test before an index beyond the data that arrived.
            ASSERT_LT(at, a.data.size());
            EXPECT_EQ(a.data[at], v) << "byte " << at;
        }
        EXPECT_EQ(a.residual, c.residual);
        // Flag 08h announces an underrun and must be set exactly when there is a residual.
        EXPECT_EQ(bool(a.flags & 0x08), c.residual != 0);
        for (const FcFrame& f : frames) {
            EXPECT_EQ(f.ox_id(), next_ox - 1);
            // The port picks one RX_ID for the exchange and uses it in the data frames and the
            // response alike.
            EXPECT_EQ(f.rx_id(), frames[0].rx_id());
            EXPECT_EQ(f.s_id(), c.port);
        }
        if (c.status == 0) continue;
        // The checks below read up to sense byte 12, so the length is settled first.
        ASSERT_GE(a.sense.size(), 14u);
        EXPECT_EQ(a.sense[2] & 0x0F, c.key);
        EXPECT_EQ(a.sense[12], c.asc);
        // The top bit of sense byte 0 says whether bytes 3 to 6 hold a valid block address. An
        // illegal request names no block and must leave it clear.
        EXPECT_EQ(bool(a.sense[0] & 0x80), c.info.has_value());
        if (c.info)
            EXPECT_EQ(uint32_t(a.sense[3]) << 24 | uint32_t(a.sense[4]) << 16 | uint32_t(a.sense[5]) << 8 | a.sense[6],
                      *c.info);
    }
    // Data frames follow the host's receive size, each with its relative offset.
    const Answer read = read_answer(exchange(fcp(0x02, 0, read10(0, 4), 2048, 2, next_ox++)));
    EXPECT_EQ(read.offsets, (std::vector<uint32_t>{0, 1024}));
}

TEST_F(FcLoopTest, WritesTakeTheirDataAfterTransferReady) {
    make("fc-port 0 0x02 disk blocks=64\narray-controller fibre loop=0 port=0x04 drives=1 blocks=64\n");
    login(0x02, 512);
    login(0x04, 512);
    // The same steps run against a plain disk and a volume of the array.
    for (auto [at_port, at_lun] : {std::pair<uint32_t, uint16_t>{0x02, 0}, {0x04, 0x4000}}) {
        // Plain copies, because before C++20 a lambda cannot capture a structured binding, and
        // data below needs the port.
        const uint32_t port = at_port;
        const uint16_t lun = at_lun;
        SCOPED_TRACE(port);
        std::vector<uint8_t> cdb = read10(10, 2);
        cdb[0] = 0x2A;
        const uint16_t ox = next_ox++;
        auto ready = exchange(fcp(port, lun, cdb, 1024, 1, ox));
        ASSERT_EQ(ready.size(), 1u);
        ASSERT_EQ(ready[0].r_ctl(), 0x05);
        // The transfer ready names the offset, 0, and the length, 1024, of the data the port wants
        // next.
        EXPECT_EQ(ready[0].word(0), 0u);
        EXPECT_EQ(ready[0].word(1), 1024u);
        const uint16_t rx = ready[0].rx_id();
        // Sends one 512-byte frame filled with a value taken from its offset, 50h for 0 and 51h
        // for 512, so swapped blocks would show up on reading back. Just the last frame ends the
        // sequence and passes the initiative, which lets the port respond.
        auto data = [&](uint32_t offset, uint16_t their, bool last) {
            FcFrame f = frame(port, 0x01, 0x08, std::vector<uint8_t>(512, uint8_t(0x50 + offset / 512)), ox);
            f.set_rx_id(their);
            f.set_parameter(offset);
            f.set_f_ctl(sim::kFctlRelativeOffset | (last ? sim::kFctlEndSequence | sim::kFctlSequenceInitiative : 0));
            return exchange(f);
        };
        // A frame naming another exchange of the port is not taken.
        const size_t before = loop->undelivered();
        // The stray frame must not disturb the write: the right frame for the same offset is still
        // taken afterwards.
        EXPECT_TRUE(data(0, uint16_t(rx + 1), false).empty());
        EXPECT_EQ(loop->undelivered(), before + 1);
        EXPECT_TRUE(data(0, rx, false).empty());
        const Answer done = read_answer(data(512, rx, true));
        ASSERT_TRUE(done.responded);
        EXPECT_EQ(done.status, 0);
        EXPECT_EQ(done.flags, 0);
        // Reads back under a new OX_ID; the first and last bytes prove that both frames reached
        // their own block.
        const Answer back = read_answer(exchange(fcp(port, lun, read10(10, 2), 1024, 2, next_ox++)));
        ASSERT_EQ(back.data.size(), 1024u);
        EXPECT_EQ(back.data[0], 0x50);
        EXPECT_EQ(back.data[1023], 0x51);
    }
}

TEST_F(FcLoopTest, AbortsAnswerAndHoldTheExchangeUntilItsRrq) {
    struct Case {
        const char* abts;
        uint8_t r_ctl;  // 0: no answer
    } cases[] = {{"accept", 0x84}, {"reject", 0x85}, {"ignore", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abts);
        // stall= names a command code in hexadecimal. READ(10) is 28h and is never answered, while
        // the INQUIRY, 12h, used further down still is.
        make(std::string("fc-port 0 0x02 disk stall=28 abts=") + c.abts + "\n");
        login(0x02);
        const uint16_t ox = 0x0040;
        EXPECT_TRUE(exchange(fcp(0x02, 0, read10(0, 1), 512, 2, ox)).empty());  // stalled
        // An abort has no payload and names its exchange by the OX_ID. Its RX_ID stays FFFFh,
        // because the stalled read sent nothing that could have told the host one.
        FcFrame abts = frame(0x02, 0x81, 0x00, {}, ox);
        const auto a = exchange(abts);
        if (!c.r_ctl) {
            EXPECT_TRUE(a.empty());
            continue;
        }
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].r_ctl(), c.r_ctl);
        EXPECT_EQ(a[0].ox_id(), ox);
        if (c.r_ctl == 0x85) {
            EXPECT_EQ(a[0].byte(1), 0x03);  // logical error
            EXPECT_EQ(a[0].byte(2), 0x03);  // invalid OX_ID-RX_ID combination
            continue;
        }
        const uint16_t rx = a[0].rx_id();
        EXPECT_NE(rx, 0xFFFF);
        // The accept repeats both exchange identifiers in its payload, and the RRQ below has to
        // quote the same pair.
        EXPECT_EQ(uint16_t(a[0].byte(4) << 8 | a[0].byte(5)), ox);
        EXPECT_EQ(uint16_t(a[0].byte(6) << 8 | a[0].byte(7)), rx);
        // The OX_ID stays in recovery until the RRQ: a command on it is lost.
        const size_t before = loop->undelivered();
        const std::vector<uint8_t> inquiry = {0x12, 0, 0, 0, 36, 0};
        EXPECT_TRUE(exchange(fcp(0x02, 0, inquiry, 36, 2, ox)).empty());
        EXPECT_EQ(loop->undelivered(), before + 1);
        // The RRQ releases the pair: the host's address in word 1, then OX_ID and RX_ID packed
        // into word 2. One that matches no aborted exchange is rejected, as the link service test
        // shows.
        std::vector<uint8_t> rrq(12, 0);
        rrq[0] = kRrq;
        put32(rrq, 4, own);
        put32(rrq, 8, uint32_t(ox) << 16 | rx);
        auto accepted = request(0x02, rrq);
        ASSERT_EQ(accepted.size(), 1u);
        EXPECT_EQ(accepted[0].byte(0), 0x02);
        // The same command on the same OX_ID that was lost a moment ago is answered now.
        EXPECT_TRUE(read_answer(exchange(fcp(0x02, 0, inquiry, 36, 2, ox))).responded);
    }
}

TEST_F(FcLoopTest, TaskManagementAndUnitAttention) {
    // Flags 20h, 10h and 02h are target reset, LUN reset and abort task set, which succeed with
    // code 0. Code 4 is a function the port rejects, and code 2 a command with invalid fields.
    struct Case {
        uint8_t flags, code;
    } cases[] = {{0x20, 0}, {0x10, 0}, {0x02, 0}, {0x40, 4}, {0x80, 4}, {0x01, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        make("fc-port 0 0x02 disk stall=28\n");
        login(0x02);
        // Leaves a command open on OX_ID 40h for the task management request to act on.
        EXPECT_TRUE(exchange(fcp(0x02, 0, read10(0, 1), 512, 2, 0x40)).empty());
        const Answer a = read_answer(exchange(fcp(0x02, 0, {}, 0, 0, 0x41, c.flags)));
        ASSERT_TRUE(a.responded);
        EXPECT_EQ(a.flags, 0x01);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.response_code, c.code);
        // A reset ends the stalled command, so its OX_ID is free again.
        const std::vector<uint8_t> inquiry = {0x12, 0, 0, 0, 36, 0};
        // If the function was refused, the stalled read still holds 40h and the inquiry goes
        // unanswered; if it was carried out, the inquiry gets its response.
        EXPECT_EQ(read_answer(exchange(fcp(0x02, 0, inquiry, 36, 2, 0x40))).responded, c.code == 0);
    }

    make("fc-port 0 0x02 disk unit-attention=yes\n");
    login(0x02);
    // Six zero bytes are TEST UNIT READY. The first command after the login meets the unit
    // attention, key 6 with code 29h, and reporting it clears it, so the second one succeeds.
    const Answer first = read_answer(exchange(fcp(0x02, 0, {0, 0, 0, 0, 0, 0}, 0, 0, 0x50)));
    EXPECT_EQ(first.status, 2);
    ASSERT_GE(first.sense.size(), 14u);
    EXPECT_EQ(first.sense[2], 0x06);
    EXPECT_EQ(first.sense[12], 0x29);
    EXPECT_EQ(read_answer(exchange(fcp(0x02, 0, {0, 0, 0, 0, 0, 0}, 0, 0, 0x51))).status, 0);
}

TEST_F(FcLoopTest, ALinkLostMidExchangeComesBackWithTheLoop) {
    make("fc-port 0 0x02 disk drop-link=yes\n");
    login(0x02, 512);
    // With 512-byte frames this read would take four of them and a response.
    const auto frames = exchange(fcp(0x02, 0, read10(0, 4), 2048, 2, 0x40));
    ASSERT_EQ(frames.size(), 1u);  // the first data frame, then nothing
    EXPECT_EQ(frames[0].r_ctl(), 0x01);
    sim::FcLoopEvent e;
    ASSERT_TRUE(loop->next_event(&e));
    EXPECT_EQ(e.kind, sim::FcLoopEvent::Kind::down);
    const size_t before = loop->undelivered();
    EXPECT_TRUE(exchange(fcp(0x02, 0, read10(0, 4), 2048, 2, 0x41)).empty());
    EXPECT_EQ(loop->undelivered(), before + 1);

    // Initialising again brings the link up with the same address, and the login is still there.
    // The full read after it shows that the link drops once and not on each command.
    EXPECT_EQ(loop->initialize(0x01).own, own);
    EXPECT_TRUE(loop->logged_in(0x02));
    const Answer a = read_answer(exchange(fcp(0x02, 0, read10(0, 4), 2048, 2, 0x42)));
    EXPECT_TRUE(a.responded);
    EXPECT_EQ(a.data.size(), 2048u);
}

TEST_F(FcLoopTest, FabricLoginNameServerAndNotices) {
    make("fc-loop 0 fabric=1:2\n"
         "fc-port 0 0x02 disk\n"
         "fc-port 0 0x010300 disk wwpn=0x2100000000010300\n"
         "fc-port 0 0x010400 disk\n");
    ASSERT_EQ(own, 0x01);
    // A port behind the fabric is not reached before the fabric login.
    EXPECT_TRUE(request(0x010300, els(kPlogi)).empty());

    auto flogi = request(0xFFFFFE, els(kFlogi));
    ASSERT_EQ(flogi.size(), 1u);
    EXPECT_EQ(flogi[0].byte(0), 0x02);
    // Built from fabric=1:2, domain 01h and area 02h, with the host's loop address 01h at the end.
    EXPECT_EQ(flogi[0].d_id(), 0x010201u);  // the assigned address
    EXPECT_TRUE(flogi[0].word(2) & 0x10000000u);  // from an F_Port
    // Kept for the end of the test, where the notice after the LIP must carry the same name.
    const uint64_t fport_name = uint64_t(flogi[0].word(5)) << 32 | flogi[0].word(6);
    // From here frames go out under the fabric address.
    id = 0x010201;

    // Sends a request to the name server at FFFFFCh. The 16-byte header holds revision 01h, FCh
    // and 02h for the directory and its name server, and the command in bytes 8 and 9; the body
    // starts at byte 16.
    auto ct = [&](uint16_t command, std::vector<uint8_t> body) {
        std::vector<uint8_t> p(16, 0);
        p[0] = 0x01, p[4] = 0xFC, p[5] = 0x02;
        p[8] = uint8_t(command >> 8), p[9] = uint8_t(command);
        p.insert(p.end(), body.begin(), body.end());
        return exchange(frame(0xFFFFFC, 0x02, 0x20, p, next_ox++));
    };
    // A zeroed body of the given size with its first word filled in, usually a port address.
    auto body = [](uint32_t first, size_t size) {
        std::vector<uint8_t> b(size, 0);
        put32(b, 0, first);
        return b;
    };
    // Without a login the name server logs the host out.
    auto early = ct(0x0100, body(0, 4));
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].byte(0), kLogo);
    ASSERT_EQ(request(0xFFFFFC, els(kPlogi))[0].byte(0), 0x02);

    // 8002h is the accept and 8001h the reject. Registering for 010202h fails because a port may
    // register for itself only. In the 0217h case b[6] = 01h sets the FCP bit in the list of FC-4
    // types.
    struct Reg {
        uint16_t command;
        std::vector<uint8_t> body;
        uint16_t response;
    } regs[] = {
        {0x0212, body(0x010201, 12), 0x8002},
        {0x0213, body(0x010201, 12), 0x8002},
        {0x0214, body(0x010201, 8), 0x8002},
        {0x0217, [&] { auto b = body(0x010201, 36); b[6] = 0x01; return b; }(), 0x8002},
        {0x021A, body(0x010201, 8), 0x8002},
        {0x0212, body(0x010202, 12), 0x8001},  // not the host's id
        {0x0999, body(0, 4), 0x8001},
    };
    for (const Reg& r : regs) {
        SCOPED_TRACE(r.command);
        auto a = ct(r.command, r.body);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].r_ctl(), 0x03);
        EXPECT_EQ(a[0].type(), 0x20);
        EXPECT_EQ(uint16_t(a[0].byte(8) << 8 | a[0].byte(9)), r.response);
    }

    // GID_FT lists every FCP port, the host included, the last one marked.
    auto gid = ct(0x0171, body(0x08, 4));
    ASSERT_EQ(gid.size(), 1u);
    std::vector<uint32_t> listed;
    // Entries are one word each after the 16-byte header. The top bit marks the last one, which is
    // why 010400h appears as 80010400h.
    for (size_t at = 16; at + 4 <= gid[0].payload.size(); at += 4) listed.push_back(gid[0].word(at / 4));
    EXPECT_EQ(listed, (std::vector<uint32_t>{0x010201, 0x010202, 0x010300, 0x80010400}));

    // The GA_NXT walk visits every port in order and comes back to the first.
    std::vector<uint32_t> walk;
    uint32_t at = 0;
    // Each answer describes the port after the address sent, and that address is sent next. Four
    // ports in six steps show the walk wrapping round to the first.
    for (int i = 0; i < 6; ++i) {
        auto a = ct(0x0100, body(at, 4));
        ASSERT_EQ(a.size(), 1u);
        ASSERT_GE(a[0].payload.size(), 16u + 620u);
        // The top byte of this word is not part of the address, so it is masked off before the
        // address goes into the next request.
        at = a[0].word(4) & 0xFFFFFF;
        walk.push_back(at);
        if (at == 0x010300) EXPECT_EQ(a[0].word(5), 0x21000000u);  // port name
        // The FC-4 types sit 560 bytes into the port's record, after its names and addresses.
        EXPECT_EQ(a[0].word(4 + 560 / 4), 0x00000100u);             // FCP
    }
    EXPECT_EQ(walk, (std::vector<uint32_t>{0x010201, 0x010202, 0x010300, 0x010400, 0x010201, 0x010202}));

    // Behind the fabric a port takes the host's fabric address only.
    EXPECT_EQ(request(0x010300, els(kPlogi)).at(0).byte(0), 0x02);
    // The same request from the loop address gets no answer; id is set back for the steps that
    // follow.
    id = own;
    EXPECT_TRUE(request(0x010300, els(kPlogi)).empty());
    id = 0x010201;

    // After a LIP the FL_Port names itself; a port leaving the fabric is
    // told to a host that registered for it.
    loop->lip(0x02);
    auto fan = take();
    ASSERT_EQ(fan.size(), 1u);
    EXPECT_EQ(fan[0].byte(0), 0x60);
    EXPECT_EQ(fan[0].s_id(), 0xFFFFFEu);
    EXPECT_EQ(uint64_t(fan[0].word(2)) << 32 | fan[0].word(3), fport_name);
    // Registers the host for state changes at the fabric controller, FFFFFDh. This has to come
    // before the port leaves, or there would be no notice to take.
    std::vector<uint8_t> scr(8, 0);
    scr[0] = 0x62;
    scr[7] = 3;
    ASSERT_EQ(request(0xFFFFFD, scr).at(0).byte(0), 0x02);
    loop->set_present(0x010400, false);
    auto rscn = take();
    ASSERT_EQ(rscn.size(), 1u);
    // Code 61h, page length 4 and total length 8, followed by the address of the port that went
    // away.
    EXPECT_EQ(rscn[0].word(0), 0x61040008u);
    EXPECT_EQ(rscn[0].word(1), 0x010400u);
}

TEST_F(FcLoopTest, AnInitiatorSendsCommandsAndATargetReset) {
    make("fc-port 0 0x04 initiator reset-on-login=yes\n");
    // login() would throw the PRLI answer away, so both steps are written out. The receive size of
    // 512 set here shapes the data frames later.
    ASSERT_EQ(request(0x04, els(kPlogi, 512))[0].byte(0), 0x02);
    auto prli = request(0x04, els(kPrli));
    // The accept, then at once the target reset that reset-on-login asks for: flag 20h in byte 10
    // of a command frame.
    ASSERT_EQ(prli.size(), 2u);
    EXPECT_EQ(prli[0].word(4), 0x22u);  // initiator function
    const FcFrame& reset = prli[1];
    EXPECT_EQ(reset.r_ctl(), 0x06);
    EXPECT_EQ(reset.d_id(), own);
    EXPECT_EQ(reset.s_id(), 0x04u);
    EXPECT_EQ(reset.byte(10), 0x20);
    EXPECT_EQ(reset.rx_id(), 0xFFFF);

    // The host's answers reach the initiator's record of its commands.
    auto host_frame = [&](const FcFrame& to, uint8_t r_ctl, std::vector<uint8_t> payload, uint16_t rx) {
        FcFrame f = frame(0x04, r_ctl, r_ctl >= 0x80 ? 0x00 : 0x08, std::move(payload), to.ox_id());
        f.set_rx_id(rx);
        return f;
    };
    std::vector<uint8_t> rsp(32, 0);
    // Flag 01h with a length of 8 says that response information is present. Its code byte, 27,
    // stays zero, so the reset is recorded as done with code 0.
    rsp[10] = 0x01;
    put32(rsp, 20, 8);
    EXPECT_TRUE(exchange(host_frame(reset, 0x07, rsp, 0x8001)).empty());
    ASSERT_EQ(loop->results(0x04).size(), 1u);
    EXPECT_TRUE(loop->results(0x04)[0].done);
    EXPECT_EQ(loop->results(0x04)[0].response_code, 0);

    // A write: the initiator sends its data in frames the host takes.
    sim::FcpCommand w;
    w.cdb = {0x2A};
    w.length = 700;
    w.write = true;
    w.data_out.assign(700, 0x33);
    const uint16_t ox = loop->send_command(0x04, w);
    auto cmd = take();
    ASSERT_EQ(cmd.size(), 1u);
    EXPECT_EQ(cmd[0].byte(11), 0x01);
    EXPECT_EQ(cmd[0].word(7), 700u);
    std::vector<uint8_t> ready(12, 0);
    // Asks for 700 bytes from offset 0. At 512 per frame they arrive as 512 and 188, and the last
    // frame ends the sequence.
    put32(ready, 4, 700);
    auto data = exchange(host_frame(cmd[0], 0x05, ready, 0x0007));
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].parameter(), 0u);
    EXPECT_EQ(data[0].payload.size(), 512u);
    EXPECT_EQ(data[1].parameter(), 512u);
    EXPECT_EQ(data[1].payload.size(), 188u);
    EXPECT_EQ(data[1].rx_id(), 0x0007);
    EXPECT_TRUE(data[1].f_ctl() & sim::kFctlEndSequence);

    loop->abort_command(0x04, ox);
    auto abts = take();
    ASSERT_EQ(abts.size(), 1u);
    EXPECT_EQ(abts[0].r_ctl(), 0x81);
    // The host gave RX_ID 0007h in its transfer ready, and the abort must quote it.
    EXPECT_EQ(abts[0].rx_id(), 0x0007);
    exchange(host_frame(abts[0], 0x84, std::vector<uint8_t>(12, 0), 0x0007));
    // Results are kept in the order the commands were sent: 0 is the reset and 1 the write.
    EXPECT_TRUE(loop->results(0x04)[1].aborted);
}

// These are refused while the description is parsed, before a machine is built. Two entries
// claiming one loop address clash even when one is an array controller. The wording of the error
// is left open, but there must be one.
TEST(FcLoopDescription, RefusesPortsItCannotPlace) {
    const char* bad[] = {
        "fc-port 0 0x03 disk\n",                                  // no loop address
        "fc-port 0 0x010300 disk\n",                              // behind a fabric the loop lacks
        "fc-port 0 0x02 disk\nfc-port 0 0x02 initiator\n",
        "fc-port 0 0x02 disk\narray-controller fibre loop=0 port=0x02\n",
        "array-controller fibre loop=0\n",
        "fc-port 0 0x02 disk reject=flogi:1:2\n",
        "fc-port 0 0x02 tape\n",
        "fc-loop 0 fabric=0:1\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        sim::Description d;
        std::string error;
        EXPECT_FALSE(sim::parse_description(text, "m.txt", &d, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace fctest
