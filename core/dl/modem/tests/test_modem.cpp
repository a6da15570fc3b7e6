// The modem module on simulated machines: the reply parsers, the port scan
// and identification, the ISDN adapter, and each test passing on a sim modem
// and failing on its fault with its keys.
#include <algorithm>
#include <cstring>
#include <memory>

#include "modem_fixture.h"
#include "sim/modem_model.h"

namespace modemtest {
namespace {

// Tests describe the machine first and call identify() next, because the devices, and the
// diagnostic tests attached to them, come from that scan. Settings the scan depends on, such as
// the factory mode, must be in place before identify().
class Modem : public ModemFixture {
protected:
    // COM1 and COM2 with modems of these attributes (an empty text: none).
    void machine(const std::string& com1, const std::string& com2 = "", const std::string& extra = "") {
        // With only "modem=merlin-56k" given, the lines are "com 1 0x3F8 plug=modem
        // modem=merlin-56k" and "com 2 0x2F8 plug=none". The extra text follows as it is, so it
        // must bring its own line end.
        std::string lines = "com 1 0x3F8 plug=" + (com1.empty() ? std::string("none") : "modem " + com1) + "\n";
        lines += "com 2 0x2F8 plug=" + (com2.empty() ? std::string("none") : "modem " + com2) + "\n" + extra;
        use_reference_with(lines);
    }
    // The index counts the modems found, not the COM ports: when COM1 is skipped, modem(0) is the
    // one on COM2. Past the last modem it is null.
    ModemDevice* modem(size_t i) {
        auto d = devices();
        return i < d.size() ? d[i] : nullptr;
    }
    template <class T>
    T* test(size_t i) { return test_of<T>(modem(i)); }
    // Gives the keys only when exactly one error was recorded. None or several give an empty list,
    // which cannot equal the keys a failing test expects, so a stray second error is caught too.
    std::vector<uint16_t> only_error() {
        auto e = errors();
        return e.size() == 1 ? keys(e[0]) : std::vector<uint16_t>{};
    }
};

TEST_F(Modem, RepliesParse) {
    // The parsers below take the library as an argument, so one is brought up on a machine without
    // modems.
    machine("");
    identify();
    // When no version is recognised the function returns false, yet the output still receives the
    // whole reply, line ends and OK included.
    struct Case {
        const char* reply;
        bool found;
        const char* firmware;
    } firmware[] = {
        {"\r\nVersion 1.23 \r\nOK\r\n", true, "1.23"},
        {"\r\nRev.C1\r\nOK", true, "C1"},
        {"\r\n2.10\r\nOK", true, "2.10"},
        {"\r\nPCtel HSP56 MR 3.21\r\nOK", true, "3.21"},
        {"\r\nno label here\r\nOK", false, "\r\nno label here\r\nOK"},
    };
    for (const Case& c : firmware) {
        std::string out;
        EXPECT_EQ(FirmwareFromReply(*library_, c.reply, &out), c.found) << c.reply;
        EXPECT_EQ(out, c.firmware) << c.reply;
    }
    EXPECT_EQ(library_->Text(VariantFromReply("\r\nCountry ,0E\r\nOK", IDS_VARIANT_US)), "United Kingdom");
    // A reply without a country code keeps the variant passed as the default, here Spain.
    EXPECT_EQ(library_->Text(VariantFromReply("\r\nno code\r\nOK", IDS_VARIANT_SPAIN)), "Spain");
    // 24000 next to 2400 proves that the whole number is read and not just a prefix that is also a
    // valid rate. A bare CONNECT gives the default 28800, and "/ARQ" after the number does no
    // harm.
    const std::pair<const char*, uint32_t> rates[] = {
        {"\r\nCONNECT 24000\r\n", 24000}, {"\r\nCONNECT 2400\r\n", 2400}, {"\r\nCONNECT\r\n", 28800},
        {"CONNECT 33600/ARQ", 33600}};
    for (const auto& [reply, rate] : rates) EXPECT_EQ(GetConnectRate(reply, 28800), rate) << reply;
    // The limits 0E80 and 1980 themselves pass; the next line takes the values one step outside
    // them, and the empty text a too short reply produces.
    for (const char* energy : {"0E80", "1200", "1980"}) EXPECT_TRUE(EnergyInBand(energy)) << energy;
    for (const char* energy : {"0E7F", "1981", ""}) EXPECT_FALSE(EnergyInBand(energy)) << energy;
    EXPECT_EQ(AppendPhoneNumber("ate0q0v1dt\r\n", "4029", 90), "ate0q0v1dt4029\r\n");
    EXPECT_EQ(AppendPhoneNumber("ate0q0v1dt\r\n", "9,4029", 90), "ate0q0v1dt9,4029\r\n");
    // Ten characters remain of the dial text once its CR LF is cut off; 15 digits and a new CR LF
    // make 10 + 15 + 2 = 27, well within the size of 90.
    EXPECT_EQ(AppendPhoneNumber("ats11=45dt\r\n", "123456789012345", 90).size(), 27u);
    // Identification texts match without regard to case; ATI5 and ATI0 texts exactly.
    EXPECT_EQ(MatchModel(*library_, "\r\nmerlin pci 56k\r\n", nullptr, nullptr, nullptr), 10);
    // The text is found inside a longer reply, since "xx " stands before it here.
    EXPECT_EQ(MatchModel(*library_, nullptr, nullptr, "xx S3K", nullptr), 22);
    EXPECT_EQ(MatchModel(*library_, nullptr, nullptr, "xx s3k", nullptr), kUnknownModel);
    EXPECT_EQ(MatchModel(*library_, nullptr, nullptr, nullptr, "27502"), 19);
}

TEST_F(Modem, ScanIdentifiesEachModemAndTheIsdnAdapter) {
    machine("modem=merlin-56k", "modem=softk56", "isdn \"Orca ISDN Adapter\" capi=2.0 driver=3.4\n");
    set_factory(true);
    identify();
    ASSERT_TRUE(identified_);
    auto d = ports();
    // The ISDN adapter is not among these ports, though it takes the next number, 3, in the
    // configuration checked below.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].title, "Modem1");
    EXPECT_EQ(d[0].keyword, "Modem1");
    EXPECT_EQ(d[0].description, "Merlin PCI 56K Modem");
    EXPECT_EQ(d[1].keyword, "Modem2");
    EXPECT_EQ(cfg("Modem 1", "Firmware"), "2.10");
    EXPECT_EQ(cfg("Modem 1", "Port"), "COM1");
    EXPECT_EQ(cfg("Modem 1", "Variant"), "United States");
    EXPECT_EQ(cfg("Modem 2", "Variant"), "United Kingdom");
    EXPECT_EQ(cfg("Modem 2", "Firmware"), "1.23");
    EXPECT_EQ(cfg("Modem 3", "Type"), "Orca ISDN Adapter");
    const std::string page = communication_page();
    EXPECT_NE(page.find("Merlin PCI 56K Modem"), std::string::npos) << page;
    EXPECT_NE(page.find("56000"), std::string::npos) << page;
    // The modem's nodes: a name, the tree's colon, the value.
    auto tree = std::make_unique<TestOutlineTree>();
    BuildTestOutlineTreeEx(tree.get());
    std::vector<std::string> rows;
    for (int32_t i = 0; i < tree->Count; ++i) rows.emplace_back(tree->Rows[i].Text);
    for (const char* row : {"Baud: 56000", "Port: COM1", "Firmware: 2.10"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
    // The tree adds the colon itself, so a node name that already ended in one would show up as a
    // double colon.
    for (const std::string& row : rows) EXPECT_EQ(row.find("::"), std::string::npos) << row;
    // Echo, loop-back, Talk and ROM for the Merlin; the unknown modem's two only.
    EXPECT_TRUE(test<ModemEchoTest>(0) && test<ModemLoopbackTest>(0) && test<ModemTalkTest>(0) &&
                test<ModemROMTest>(0));
    EXPECT_FALSE(test<ModemRAMTest>(0));
    // The adapter is a device of another class, so it is searched for by id over the whole
    // library. A dynamic_cast of a null pointer gives null, so ids without a device are passed
    // over.
    for (int32_t id = 0; id < kDLMaxDevices; ++id)
        if (auto* isdn = dynamic_cast<IsdnDevice*>(library_->GetDevice(id))) {
            EXPECT_STREQ(GetMsgEx(isdn->GetTitleHandle()), "Modem3");
            EXPECT_STREQ(isdn->GetKeyword(), "ISDN3");
            EXPECT_EQ(isdn->GetErrorFamily(), 99);
        }
}

// The adapter is numbered after the modems found: one modem makes it number 2, with the title
// Modem2 but the keyword ISDN2. COM2 has no modem and uses up no number.
TEST_F(Modem, IsdnAfterOneModemIsModem2AndAFailingVersionLeavesItsNodesOut) {
    machine("modem=generic", "", "isdn \"Orca ISDN Adapter\" version=fails\n");
    identify();
    auto d = ports();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].description, "Generic 33.6 Modem Rev 2.10");  // the unknown modem's own ATI3 reply
    EXPECT_TRUE(test<ModemTalkTest>(0) && test<ModemROMTest>(0) && !test<ModemEchoTest>(0));
    IsdnDevice* isdn = nullptr;
    // The condition on isdn ends the search at the first adapter, so a later id cannot overwrite
    // the pointer with null.
    for (int32_t id = 0; id < kDLMaxDevices && !isdn; ++id) isdn = dynamic_cast<IsdnDevice*>(library_->GetDevice(id));
    ASSERT_TRUE(isdn);
    EXPECT_STREQ(GetMsgEx(isdn->GetTitleHandle()), "Modem2");
    EXPECT_STREQ(isdn->GetKeyword(), "ISDN2");
    EXPECT_EQ(cfg("Modem 2", "Type"), "Orca ISDN Adapter");
}

// Two ways to find nothing: COM1 has a modem that stays silent, COM2 a working one whose port is
// held. Identification must still succeed, with no devices and no modem on the communication page.
TEST_F(Modem, NoAnswerAndHeldPortsGiveNoModem) {
    machine("modem=merlin-56k modem-fault=no-answer", "modem=merlin-56k held=yes");
    identify();
    EXPECT_TRUE(identified_);
    EXPECT_TRUE(devices().empty());
    EXPECT_EQ(communication_page().find("Modem"), std::string::npos);
    // The held port was never written.
    EXPECT_TRUE(sim_->serial().modem_commands(2).empty());
}

TEST_F(Modem, SkipListsHoldInTheFactoryModeOnly) {
    machine("modem=merlin-56k", "modem=merlin-56k");
    // Two settings work together here: SkipCom1 excludes COM1 by itself, and the list in
    // SkipComPort excludes COM2 through its leading 2. SkipCom1 stays set for the rest of the
    // test.
    SaveZVXItemEx("Modem", "SkipCom1", "1");
    SaveZVXItemEx("Modem", "SkipComPort", "2 x 4");
    identify();
    EXPECT_EQ(devices().size(), 2u);  // outside the factory mode both are scanned
    // Saving the list is not enough, as the ports are chosen during the scan; identify() has to
    // run again for each new list.
    auto again = [&](const char* skip) {
        SaveZVXItemEx("Modem", "SkipComPort", skip);
        identify();
    };
    set_factory(true);
    again("2 x 4");
    EXPECT_TRUE(devices().empty());
    // Reading stops at "x", so the 2 behind it is not reached and COM2 is scanned again. COM1
    // stays out through SkipCom1, which leaves one modem, on port 2.
    again("x 2");  // a piece that is no number ends the list
    ASSERT_EQ(devices().size(), 1u);
    EXPECT_EQ(modem(0)->GetPortNumber(), 2);
}

struct TestCase {
    const char* name;
    const char* com1;
    const char* com2;
    int kind;  // 0 echo, 1 loop-back, 2 talk, 3 ROM, 4 RAM, 5 transformer (second kind)
    bool passes;
    // The expected keys of the single error, in order: 12 in every failing case here, then the two
    // keys the test hands to Finish. The last one tells the causes apart, such as 1 for no carrier
    // and 3 for garbled data. Passing cases leave the list empty.
    std::vector<uint16_t> keys;
};

// GoogleTest calls this to show the parameter in its messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const TestCase& c, std::ostream* os) { *os << c.name; }

// Modem already derives from the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class ModemTests : public Modem, public ::testing::WithParamInterface<TestCase> {};

// The kind selects the test class, and the test is taken from the first modem found, which is the
// one on COM1 in all the cases below. COM2 is filled only for Talk, which needs a second modem to
// connect to.
TEST_P(ModemTests, PassOrFailWithTheirKeys) {
    const TestCase& c = GetParam();
    machine(c.com1, c.com2);
    identify();
    ASSERT_FALSE(devices().empty());
    DiagnosticTest* t = nullptr;
    switch (c.kind) {
    case 0: t = test<ModemEchoTest>(0); break;
    case 1: t = test<ModemLoopbackTest>(0); break;
    case 2: t = test<ModemTalkTest>(0); break;
    case 3: t = test<ModemROMTest>(0); break;
    case 4: t = test<ModemRAMTest>(0); break;
    default: t = test<ModemTransformerTestLucent>(0); break;
    }
    // A model offers only some of the tests, so a case naming the wrong model must stop here,
    // before the pointer is dereferenced.
    ASSERT_TRUE(t) << c.name;
    const Outcome out = launch(*t);
    EXPECT_EQ(out.passed, c.passes) << c.name;
    if (!c.passes) EXPECT_EQ(only_error(), c.keys) << c.name;
}

// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// and underscores. The transformer cases take both limits of the energy band and the value just
// below the lower one: 0E80 and 1980 pass, 0E7F fails with code 7.
INSTANTIATE_TEST_SUITE_P(
    OnSimModems, ModemTests,
    ::testing::Values(
        TestCase{"echo", "modem=merlin-56k", "", 0, true, {}},
        TestCase{"echo_garbled", "modem=merlin-56k modem-fault=garbled", "", 0, false, {12, 1, 3}},
        TestCase{"loopback", "modem=merlin-56k", "", 1, true, {}},
        TestCase{"loopback_no_carrier", "modem=merlin-56k modem-fault=no-carrier", "", 1, false, {12, 2, 1}},
        TestCase{"loopback_garbled", "modem=merlin-56k modem-fault=garbled", "", 1, false, {12, 2, 3}},
        TestCase{"talk", "modem=merlin-56k", "modem=merlin-56k", 2, true, {}},
        TestCase{"talk_no_carrier", "modem=merlin-56k", "modem=merlin-56k modem-fault=no-carrier", 2, false,
                 {12, 6, 1}},
        TestCase{"talk_garbled", "modem=merlin-56k modem-fault=garbled", "modem=merlin-56k", 2, false, {12, 6, 3}},
        TestCase{"talk_no_simulator", "modem=merlin-56k", "", 2, false, {12, 6, 8}},
        TestCase{"rom", "modem=merlin-56k", "", 3, true, {}},
        TestCase{"rom_wrong_checksum", "modem=merlin-56k modem-fault=wrong-checksum", "", 3, false, {12, 4, 5}},
        TestCase{"ram", "modem=vastel-56k", "", 4, true, {}},
        TestCase{"transformer", "modem=merlin-mini energy=0E80", "", 5, true, {}},
        TestCase{"transformer_top", "modem=merlin-mini energy=1980", "", 5, true, {}},
        TestCase{"transformer_low", "modem=merlin-mini energy=0E7F", "", 5, false, {12, 3, 7}},
        TestCase{"transformer_unplugged", "modem=merlin-mini transformer=no", "", 5, false, {12, 3, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Modem, APortAnotherHolderKeepsFailsAfterElevenTries) {
    machine("modem=merlin-56k");
    identify();
    auto* echo = test<ModemEchoTest>(0);
    ASSERT_TRUE(echo);
    // Taken only after identify(): a port already held during the scan would yield no modem, and
    // so no echo test to launch.
    const plat::CommHandle held = plat::comm_open("COM1");
    ASSERT_TRUE(held);
    const uint64_t start = plat::tick_count64();
    EXPECT_FALSE(launch(*echo).passed);
    EXPECT_EQ(only_error(), (std::vector<uint16_t>{12, 0, 11}));
    // Eleven tries of at least 500 ms each make 5500 ms, so giving up early fails here even when
    // the keys are right.
    EXPECT_GE(plat::tick_count64() - start, 11u * 500u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 125099u);
    plat::comm_close(held);
}

// With the plug missing every attempt fails, which drives the loop through all its retries. This
// model carries the base test, whose RunAttempt restores the factory profile at the start of each
// attempt.
TEST_F(Modem, TransformerKeepsTheStoredProfileAndPromptsOnce) {
    machine("modem=vastel-56k transformer=no");
    identify();
    auto* t = test<ModemTransformerTest>(0);
    ASSERT_TRUE(t);
    const Outcome out = launch(*t, std::vector<int32_t>{}, {.type = kDLTestLong});
    EXPECT_FALSE(out.passed);
    EXPECT_EQ(only_error(), (std::vector<uint16_t>{12, 3, 7}));
    // Four attempts miss, but only the first miss prompts.
    EXPECT_EQ(t->prompts, 1);
    sim::ModemModel* m = sim_->serial().modem(1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->profile_writes, 0u);
    const auto& sent = m->commands;
    // The model records commands without their CR LF, so the texts are compared without it.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "AT&F"), 4);  // one an attempt, Retries 3
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "AT&F&W"), 0);
}

TEST_F(Modem, RingIndicateSeesTheCallOfTheExternalModem) {
    plat::set_os_profile(plat::OsProfile::Win98);
    for (bool ring : {true, false}) {
        machine("modem=merlin-56k", std::string("modem=heron-34") + (ring ? "" : " modem-fault=no-ring"));
        set_factory(true);
        identify();
        RingIndicateTest* t = nullptr;
        // Which of the two modems carries the ring test is not assumed; the first one that has it
        // is used.
        for (ModemDevice* d : devices())
            if (!t) t = test_of<RingIndicateTest>(d);
        ASSERT_TRUE(t);
        const Outcome out = launch(*t);
        EXPECT_EQ(out.passed, ring);
        if (!ring) EXPECT_EQ(only_error(), (std::vector<uint16_t>{12, 7, 10}));
        // The modem on COM1 places the call, and the fault sits on the one at COM2. The dial
        // command is checked in both turns, so the failing turn shows a ring that was not seen and
        // not a call that was never made.
        EXPECT_NE(std::find(sim_->serial().modem_commands(1).begin(), sim_->serial().modem_commands(1).end(),
                            "ATE0Q0V1DT4029"),
                  sim_->serial().modem_commands(1).end());
        // The next turn builds a new machine, so the library and the error records of this one are
        // dropped first; otherwise old errors could be counted with the new ones.
        drop_library();
        errors_.DestroyRecords();
    }
}

}  // namespace
}  // namespace modemtest
