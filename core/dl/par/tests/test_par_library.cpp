// Identification: the port search, the inventory lines, the configuration
// items and the devices with their tests, on simulated machines.
#include "hrv.h"
#include "par_ctrl_reg.h"
#include "par_data_reg.h"
#include "par_fixture.h"
#include "par_internal_loopback.h"
#include "par_search.h"

namespace {

using namespace partest;

class ParLibrary : public ParFixture {};

// Each case builds a fresh simulated machine and follows one port through everything
// identification leaves behind. Port i has the title "Parallel Port" plus i + 1, the keyword "LPT"
// plus i + 1 and the port number i + 1, so the numbering follows the position in the device list,
// not the address: a lone port at 3BCh is still LPT 1.
TEST_F(ParLibrary, PortsGetTheirLinesItemsAndTests) {
    const struct {
        const char* lines;
        std::vector<std::string> shown;  // the address line of each port, in order
    } cases[] = {
        {"lpt 0x378\n", {"LPT 1 (Address 0x0378)"}},
        {"lpt 0x3BC\n", {"LPT 1 (Address 0x03BC)"}},
        {"lpt 0x378\nlpt 0x3BC\n", {"LPT 1 (Address 0x0378)", "LPT 2 (Address 0x03BC)"}},
        {"lpt 0x278\nlpt 0x378\nlpt 0x3BC\n",
         {"LPT 1 (Address 0x0278)", "LPT 2 (Address 0x0378)", "LPT 3 (Address 0x03BC)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        use_machine_lines(c.lines);
        ASSERT_TRUE(identify());
        const auto d = devices();
        // Stops the test on a wrong count, because the loop below uses one index for both the
        // devices and the expected lines.
        ASSERT_EQ(d.size(), c.shown.size());
        EXPECT_EQ(cfg("Parallel", "Number Of Ports"), std::to_string(c.shown.size()));
        const std::string text = inventory(3);
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_NE(text.find(c.shown[i]), std::string::npos) << "[" << text << "]";
            EXPECT_EQ(std::string(GetMsgEx(d[i]->GetTitleHandle())), "Parallel Port" + std::to_string(i + 1));
            EXPECT_EQ(std::string(d[i]->GetKeyword()), "LPT" + std::to_string(i + 1));
            EXPECT_EQ(d[i]->GetPortNumber(), int32_t(i + 1));
            EXPECT_EQ(d[i]->GetErrorFamily(), 4);
            int tests = 0;
            // Walks every id up to the limit, since the tests need not have consecutive ids; each
            // one found adds 1.
            for (int32_t id = 0; id < kDLMaxTests; ++id) tests += d[i]->GetTest(id) != nullptr;
            EXPECT_EQ(tests, 8);
        }
        // Only the first port's lines carry the label.
        size_t labels = 0;
        // The search resumes one character past each hit, so a second label anywhere in the text
        // would be counted.
        for (size_t at = text.find("LPT Ports"); at != std::string::npos; at = text.find("LPT Ports", at + 1)) ++labels;
        EXPECT_EQ(labels, 1u) << text;
        next_case();
    }
}

// The group node comes with the first port: a machine without one gets no
// "Parallel Port(s)" group, and its ports hang under the one group.
TEST_F(ParLibrary, TheGroupComesWithItsPortsAndACountOfZeroWithout) {
    const struct {
        const char* lines;
        size_t ports;
    } cases[] = {{"memory 4M\n", 0}, {"lpt 0x378\n", 1}, {"lpt 0x378\nlpt 0x3BC\n", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        use_machine_lines(c.lines);
        ASSERT_TRUE(identify());
        const auto d = devices();
        ASSERT_EQ(d.size(), c.ports);
        EXPECT_EQ(cfg("Parallel", "Number Of Ports"), std::to_string(c.ports));
        if (c.ports == 0) {
            EXPECT_EQ(UnmarkAllTestsEx(), 0);  // no record at all, the group's neither
            EXPECT_EQ(inventory(3).find("LPT"), std::string::npos);
        }
        // With no ports this loop has no turns, so d[0] is read only when a first device exists.
        // Every port must have the same parent record as the first, and that parent must itself be
        // a root, with -1 for its own parent.
        for (ParallelDevice* device : d) {
            const int32_t group = GetParentForTestEx(device->GetRecordIndex());
            EXPECT_GE(group, 0);
            EXPECT_EQ(group, GetParentForTestEx(d[0]->GetRecordIndex()));
            EXPECT_EQ(GetParentForTestEx(group), -1);
        }
        next_case();
    }
}

// The case with a cable runs first and saves "1". Without next_case() that item would still be
// there for the second case, which expects an empty string. The sense bit is expected in both
// cases, since the board has to be switched on before it can tell whether a cable is there.
TEST_F(ParLibrary, CableSenseItemOnlyWithACable) {
    for (bool cable : {true, false}) {
        SCOPED_TRACE(cable);
        use_machine_lines(std::string("lpt 0x378\nlpt-board cable=") + (cable ? "yes" : "no") + "\n");
        ASSERT_TRUE(identify());
        EXPECT_EQ(cfg("Parallel Port Cable", "CableConnect"), cable ? "1" : "");
        // The sense is switched on by bit 0 of FA31h.
        EXPECT_EQ(sim_->lpt_board()->value(0xFA31) & 1, 1);
        next_case();
    }
}

// Port_Number names only port 1, yet both ports lose their tests. Each device still has a record
// index of 0 or more, so the nodes stay in the tree.
TEST_F(ParLibrary, DataCollectionPortKeepsTheNodesWithoutTests) {
    use_machine_lines("lpt 0x378\nlpt 0x3BC\n");
    SaveZVXItemEx("Data Collection", "Port_Type", "2");
    SaveZVXItemEx("Data Collection", "Port_Number", "1");
    ASSERT_TRUE(identify());
    const auto d = devices();
    ASSERT_EQ(d.size(), 2u);
    for (ParallelDevice* device : d) {
        EXPECT_GE(device->GetRecordIndex(), 0);
        for (int32_t id = 0; id < kDLMaxTests; ++id) EXPECT_EQ(device->GetTest(id), nullptr);
    }
}

// Each family's viewer finds the port that the device keys list for it.
TEST_F(ParLibrary, EveryFamilysViewerFindsThePorts) {
    // The higher address is listed first on purpose: index 0 must give 3BCh and index 1 278h, so
    // the order of the list counts and not the address. Index 2 is one past the last port and
    // gives 0.
    const char* profiles[] = {"xp", "2000", "nt4", "98"};
    for (const char* name : profiles) {
        SCOPED_TRACE(name);
        plat::OsProfile p;
        ASSERT_TRUE(plat::parse_os_profile(name, &p));
        plat::set_os_profile(p);
        use_machine_lines("lpt 0x3BC\nlpt 0x278\n");
        EXPECT_EQ(FindParallelPortBase(0), 0x3BC);
        EXPECT_EQ(FindParallelPortBase(1), 0x278);
        EXPECT_EQ(FindParallelPortBase(2), 0);
    }
}

TEST_F(ParLibrary, OrvexSearchReadsOnlyTheFirstIsaAdapter) {
    use_machine_lines("memory 4M\n");
    const std::string root = "Hardware\\Description\\System\\MultifunctionAdapter";
    // The ASSERT_EQ in here leaves only the lambda when it fails; the test body goes on with that
    // key missing. The size of 4 passed with the identifiers counts the terminating zero.
    auto set = [](const std::string& path, const char* name, uint32_t type, const void* data, uint32_t size) {
        plat::HKey key = 0;
        ASSERT_EQ(plat::reg_create_key(plat::kHkeyLocalMachine, path.c_str(), &key), 0);
        plat::reg_set_value(key, name, type, data, size);
        plat::reg_close_key(key);
    };
    set(root + "\\0", "Identifier", plat::kRegSz, "PCI", 4);
    set(root + "\\1", "Identifier", plat::kRegSz, "ISA", 4);
    set(root + "\\2", "Identifier", plat::kRegSz, "ISA", 4);
    // The port base lies at bytes 20 and 21, low byte first: 78h and 03h make 378h. Only byte 20
    // is changed for the second entry, so 03h stays and the base becomes 3BCh.
    uint8_t data[32] = {};
    data[20] = 0x78, data[21] = 0x03;
    set(root + "\\1\\ParallelController\\0", "Configuration Data", plat::kRegFullResourceDescriptor, data, sizeof data);
    data[20] = 0xBC;
    set(root + "\\2\\ParallelController\\1", "Configuration Data", plat::kRegFullResourceDescriptor, data, sizeof data);
    // Adapter 0 is passed over because its identifier is not ISA, so this value comes from adapter
    // 1.
    EXPECT_EQ(ReadRegistryParallelBase(0), 0x378);
    EXPECT_EQ(ReadRegistryParallelBase(1), 0);  // adapter 2 is never looked at
}

}  // namespace
