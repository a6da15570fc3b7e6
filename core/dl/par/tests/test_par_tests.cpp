// The tests of the module against the simulated port: each passes on a good
// port or its fixture and fails, with its keys, on the fault it looks for.
#include "par_bidir.h"
#include "par_ctrl_reg.h"
#include "par_data_reg.h"
#include "par_external_loopback.h"
#include "par_fixture.h"
#include "par_internal_loopback.h"
#include "par_lines.h"
#include "par_modes.h"
#include "par_status_lines.h"

namespace {

using namespace partest;

class ParTests : public ParFixture {
protected:
    // LPT1 at 378h with the plug and faults of the lines.
    void port(const std::string& lines, bool factory = false) {
        use_machine_lines("lpt-board cable=no\n" + lines);
        set_factory(factory);
        ASSERT_TRUE(identify());
    }
    sim::LptPort& lpt() { return *sim_->lpt(0x378); }
};

TEST_F(ParTests, RegisterTestsFindStuckAndShortedLines) {
    const struct {
        const char* lines;
        bool factory;
        int test;  // 0 control register, 1 data register, 2 internal loop-back
        bool passes;
        uint16_t key3;
        int32_t number;
        const char* description;
    } cases[] = {
        {"lpt 0x378\n", false, 0, true, 0, 0, ""},
        {"lpt 0x378\n", false, 1, true, 0, 0, ""},
        {"lpt 0x378\n", false, 2, true, 0, 0, ""},
        {"lpt 0x378\nlpt-fault 0x378 control-stuck=0:0\n", false, 0, false, 16, 41010, "Strobe Line Error"},
        {"lpt 0x378\nlpt-fault 0x378 control-stuck=3:1\n", false, 0, false, 19, 41014, "Select-In Line Error"},
        // Init is checked only with the factory prompts.
        {"lpt 0x378\nlpt-fault 0x378 control-stuck=2:0\n", false, 0, true, 0, 0, ""},
        {"lpt 0x378\nlpt-fault 0x378 control-stuck=2:0\n", true, 0, false, 18, 41012, "Init Line Error"},
        {"lpt 0x378\nlpt-fault 0x378 data-stuck=3:1\n", false, 1, false, 11, 41004, "Data Line 3: Data Invalid"},
        {"lpt 0x378\nlpt-fault 0x378 data-short=0\n", false, 1, false, 8, 41001, "Data Line 0: Data Invalid"},
        {"lpt 0x378\nlpt-fault 0x378 data-stuck=7:0\n", false, 1, false, 15, 41008, "Data Line 7: Data Invalid"},
        {"lpt 0x378\nlpt-fault 0x378 data-stuck=5:0\n", false, 2, false, 28, 41030, "Data Compare Error"},
        // A control register whose top bits read back set fails the latch
        // check, which runs with the factory prompts only.
        {"lpt 0x378\nlpt-fault 0x378 control-stuck=6:1\nlpt-fault 0x378 control-stuck=7:1\n", true, 2, false, 28, 41030,
         "Data Compare Error"},
        {"lpt 0x378\nlpt-fault 0x378 control-stuck=6:1\nlpt-fault 0x378 control-stuck=7:1\n", false, 2, true, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + " test " + std::to_string(c.test) + (c.factory ? " factory" : ""));
        port(c.lines, c.factory);
        DiagnosticTest* test = c.test == 0   ? static_cast<DiagnosticTest*>(test_of<ParallelCtrlRegTest>())
                               : c.test == 1 ? static_cast<DiagnosticTest*>(test_of<ParallelDataRegTest>())
                                             : static_cast<DiagnosticTest*>(test_of<ParallelInternalLoopbackTest>());
        ASSERT_NE(test, nullptr);
        const Outcome o = launch(*test);
        EXPECT_EQ(o.passed, c.passes);
        if (!c.passes) {
            EXPECT_EQ(o.keys, (std::vector<uint16_t>{4, static_cast<uint16_t>(c.test == 0 ? 1 : c.test == 1 ? 2 : 9), c.key3}));
            EXPECT_EQ(o.error, c.number);
            EXPECT_EQ(o.description, c.description);
        }
        drop_library();
    }
}

// Each pass writes the data register twice a bit, until the first bit that
// fails; the control register is written once before and the data register
// once after.
TEST_F(ParTests, DataRegisterPassesAndTheirBits) {
    const struct {
        const char* fault;
        int32_t repeats;
        unsigned writes;
    } cases[] = {
        {"", 1, 1 + 16 + 1},
        {"", 3, 1 + 3 * 16 + 1},
        {"lpt-fault 0x378 data-stuck=3:1\n", 3, 1 + 3 * 2 + 1 + 1},  // bits 4-7 never tried, one pass
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + std::to_string(c.repeats));
        port(std::string("lpt 0x378\n") + c.fault);
        auto* test = test_of<ParallelDataRegTest>();
        set_spin(test->CountControl(), c.repeats);
        const unsigned before = lpt().writes();
        launch(*test);
        EXPECT_EQ(lpt().writes() - before, c.writes);
        drop_library();
    }
}

TEST_F(ParTests, RegisterTestsGiveBackThePortAndTheConfigurationRegister) {
    // A chip of id 0Eh at 2Eh: register 25h is narrowed for the test.
    port("lpt 0x378\nsuperio smc 0x2E id=0e regs=ff:25:b7\n");
    auto* test = test_of<ParallelCtrlRegTest>();
    ASSERT_NE(test, nullptr);
    const uint8_t control = devices()[0]->GetControlValue();
    EXPECT_TRUE(launch(*test).passed);
    EXPECT_EQ(lpt().control_latch(), control & 0x1F);
    EXPECT_TRUE(boxes_.empty());
    std::vector<uint8_t> data;
    for (auto [p, v] : sim_->superio()[0]->trace())
        if (p == 0x2F) data.push_back(v);
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[data.size() - 2], 0x07);  // narrowed to the low four bits
    EXPECT_EQ(data.back(), 0xB7);            // and given back
    // A port that fails the pre-check asks for nothing attached, once.
    drop_library();
    port("lpt 0x378\nlpt-fault 0x378 control-stuck=1:1\n");
    EXPECT_FALSE(launch(*test_of<ParallelCtrlRegTest>()).passed);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Attention!!!: Make sure there is NOTHING attached to parallel port. Then press OK to proceed.");
}

// Where the control register reads back only a copy (the host's ppdev), its
// test cannot fail and so does not run: aborted, the port untouched.
TEST_F(ParTests, ControlRegisterTestNeedsTheRegisterItself) {
    port("lpt 0x378 control-copy=yes\n");
    const unsigned before = lpt().writes();
    const Outcome o = launch(*test_of<ParallelCtrlRegTest>());
    EXPECT_TRUE(o.aborted);
    EXPECT_FALSE(o.passed);
    EXPECT_TRUE(o.keys.empty());
    EXPECT_EQ(lpt().writes(), before);
    // The data register is read from the port through such a driver too.
    EXPECT_TRUE(launch(*test_of<ParallelDataRegTest>()).passed);
}

TEST_F(ParTests, ABusyPortIsReportedAndNotWritten) {
    const struct {
        int test;
        uint16_t key2;
        int32_t number;
    } cases[] = {{0, 1, 410031}, {1, 2, 410030}, {2, 9, 410037}, {3, 3, 410032}, {4, 6, 410035}, {5, 5, 410034}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.test);
        port("lpt 0x378 busy=yes\nsuperio smc 0x2E id=0e\n");
        DiagnosticTest* test = nullptr;
        switch (c.test) {
        case 0: test = test_of<ParallelCtrlRegTest>(); break;
        case 1: test = test_of<ParallelDataRegTest>(); break;
        case 2: test = test_of<ParallelInternalLoopbackTest>(); break;
        case 3: test = test_of<ParallelLoopback1Test>(); break;
        case 4: test = test_of<ModesTest>(); break;
        default: test = test_of<BIDIRTest>(); break;
        }
        ASSERT_NE(test, nullptr);
        // Not read at identification either: the idle state is what the
        // tests would give back.
        EXPECT_EQ(devices()[0]->GetControlValue(), 0x0C);
        const unsigned writes = lpt().writes(), board = sim_->lpt_board()->writes(0x65);
        const size_t chip = sim_->superio()[0]->trace().size();
        const Outcome o = launch(*test);
        EXPECT_FALSE(o.passed);
        EXPECT_EQ(o.keys, (std::vector<uint16_t>{4, c.key2, 27}));
        EXPECT_EQ(o.error, c.number);
        EXPECT_EQ(o.description, "Printer Busy");
        EXPECT_EQ(lpt().writes(), writes);
        EXPECT_EQ(sim_->lpt_board()->writes(0x65), board);
        EXPECT_EQ(sim_->superio()[0]->trace().size(), chip);
        drop_library();
    }
}

TEST_F(ParTests, ExternalLoopbackFindsMissingAndShortedLines) {
    const struct {
        const char* lines;
        bool passes;
        uint16_t key3, text;
    } cases[] = {
        {"lpt 0x378 plug=loopback\n", true, 1, IDS_INVALID_DATA},
        {"lpt 0x378\n", false, 20, IDS_INVALID_DATA},
        {"lpt 0x378 plug=loopback\nlpt-fault 0x378 open-line=3\n", false, 24, IDS_INVALID_DATA},
        // Two carried lines shorted together already fail their loops.
        {"lpt 0x378 plug=loopback\nlpt-fault 0x378 status-short=6:5\n", false, 22, IDS_INVALID_DATA},
        {"lpt 0x378 plug=loopback\nlpt-fault 0x378 status-data-short=6:1\n", false, 24, IDS_SHORT_ACK},
        {"lpt 0x378 plug=loopback\nlpt-fault 0x378 status-data-short=7:2\n", false, 21, IDS_SHORT_BUSY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        port(c.lines);
        auto* test = test_of<ParallelLoopback1Test>();
        ASSERT_NE(test, nullptr);
        uint16_t key3 = 1, text = IDS_INVALID_DATA;
        EXPECT_EQ(test->RunLoopback(&key3, &text), c.passes);
        EXPECT_EQ(key3, c.key3);
        EXPECT_EQ(text, c.text);
        drop_library();
    }
}

TEST_F(ParTests, ExternalLoopbackWithoutAPlugReportsTheBusyLine) {
    port("lpt 0x378\n");
    const Outcome o = launch(*test_of<ParallelLoopback1Test>());
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.keys, (std::vector<uint16_t>{4, 3, 20}));
    EXPECT_EQ(o.error, 41015);
    EXPECT_EQ(o.description, "Busy Line Error");
    const Typeless* item = errors_.At(errors_.Count() - 1)->GetItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::string(item->text), "Invalid Data Detected");
    // The control register gets the identification value back, and the
    // port is released.
    EXPECT_EQ(lpt().control_latch(), devices()[0]->GetControlValue() & 0x1F);
    EXPECT_EQ(sim_->sim_parallel()->claims(), 0u);
}

TEST_F(ParTests, AttachAndRemovalPromptsFollowTheAttemptsAndTheMode) {
    const struct {
        int32_t mode, retries;
        bool removal;
        size_t attach;
    } cases[] = {
        {kDLModeInteractive, 2, false, 2},
        {kDLModeInteractive, 0, false, 0},
        {kDLModeUnattended, 2, false, 0},
        {kDLModeUnattended, 2, true, 0},
        {kDLModeInteractive, 1, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.retries) + " " + std::to_string(c.removal));
        port("lpt 0x378\n");
        auto* test = test_of<ParallelLoopback1Test>();
        set_spin(test->CountControl(), c.retries);
        set_selected(test->RemovalControl(), c.removal);
        const Outcome o = launch(*test, c.mode);
        EXPECT_FALSE(o.passed);
        std::vector<std::string> expected(c.attach, "Attach an external loopback to :LPT1");
        if (c.removal) expected.push_back("Remove the external loopback from :LPT1");
        EXPECT_EQ(o.prompts, expected);
        drop_library();
    }
}

TEST_F(ParTests, FixtureTestsPassOnTheirFixtureAndFailOnItsFault) {
    enum Which { Lines, Status, Modes, Bidir };
    const struct {
        const char* lines;
        Which test;
        bool passes;
        uint16_t key3;
    } cases[] = {
        {"lpt 0x378 plug=plux537\n", Lines, true, 0},
        {"lpt 0x378 plug=plux537\nlpt-fault 0x378 fixture=mirror\n", Lines, false, 5},
        {"lpt 0x378 plug=plux537\nlpt-fault 0x378 fixture=toggle\n", Lines, false, 6},
        {"lpt 0x378 plug=plux537\nlpt-fault 0x378 fixture=nibbles\n", Lines, false, 7},
        {"lpt 0x378 plug=plux537\n", Bidir, true, 0},
        {"lpt 0x378 plug=plux537\nlpt-fault 0x378 fixture=bidirectional\n", Bidir, false, 26},
        {"lpt 0x378\n", Bidir, false, 26},
        {"lpt 0x378 plug=plux901\n", Status, true, 0},
        {"lpt 0x378 plug=plux901\nlpt-fault 0x378 status-stuck=3:1\n", Status, false, 24},
        {"lpt 0x378 plug=plux901\nlpt-fault 0x378 status-stuck=4:0\n", Status, false, 20},
        {"lpt 0x378 plug=plux901\nlpt-fault 0x378 status-stuck=6:1\n", Status, false, 21},
        {"lpt 0x378 plug=plux901\n", Modes, true, 0},
        {"lpt 0x378 plug=plux901\nlpt-fault 0x378 fixture=standard\n", Modes, false, 25},
        {"lpt 0x378 plug=plux901\nlpt-fault 0x378 fixture=enhanced\n", Modes, false, 3},
        {"lpt 0x378 plug=plux901\nlpt-fault 0x378 fixture=extended\n", Modes, false, 4},
        {"lpt 0x378 plug=plux537\n", Modes, false, 25},
        {"lpt 0x378\n", Modes, false, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + " " + std::to_string(c.test));
        port(c.lines);
        DiagnosticTest* test = nullptr;
        uint16_t key2 = 0;
        switch (c.test) {
        case Lines: test = test_of<LinesTest>(), key2 = 4; break;
        case Status: test = test_of<StatusLinesTest>(), key2 = 7; break;
        case Modes: test = test_of<ModesTest>(), key2 = 6; break;
        case Bidir: test = test_of<BIDIRTest>(), key2 = 5; break;
        }
        ASSERT_NE(test, nullptr);
        const Outcome o = launch(*test);
        EXPECT_EQ(o.passed, c.passes);
        if (!c.passes) EXPECT_EQ(o.keys, (std::vector<uint16_t>{4, key2, c.key3}));
        drop_library();
    }
}

TEST_F(ParTests, FixtureAttemptsAndRows) {
    // The modes test runs row 0 first whatever is checked; with only
    // "Extended" checked a fault of the enhanced exchange goes unseen.
    port("lpt 0x378 plug=plux901\nlpt-fault 0x378 fixture=enhanced\n");
    auto* modes = test_of<ModesTest>();
    set_selected(modes->ModeControl(1), 0);
    set_selected(modes->ModeControl(2), 0);
    EXPECT_TRUE(launch(*modes).passed);
    drop_library();

    // Retries 3 without a fixture: four attempts, one attach prompt.
    port("lpt 0x378\n");
    modes = test_of<ModesTest>();
    set_spin(modes->CountControl(), 3);
    Outcome o = launch(*modes);
    EXPECT_EQ(o.prompts, std::vector<std::string>{"Attach a PLUX 901 to :LPT1"});
    EXPECT_EQ(o.keys, (std::vector<uint16_t>{4, 6, 25}));
    // Retries 1: two attempts of the bi-directional test, two prompts.
    auto* bidir = test_of<BIDIRTest>();
    set_spin(bidir->CountControl(), 1);
    o = launch(*bidir);
    EXPECT_EQ(o.prompts, std::vector<std::string>(2, "Attach a PLUX 537/764 to :LPT1"));
    drop_library();

    // The lines test with no group checked passes without touching the port.
    port("lpt 0x378\n");
    auto* lines = test_of<LinesTest>();
    for (int g = 0; g < 3; ++g) set_selected(lines->GroupControl(g), 0);
    const unsigned writes = lpt().writes();
    EXPECT_TRUE(launch(*lines).passed);
    EXPECT_EQ(lpt().writes(), writes);
}

}  // namespace
