// The drive-array module on the reference machine: binding, enumeration,
// the logical-drive devices with their report lines, and the read tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "array_fixture.h"
#include "array_ids.h"

namespace arraytest {
namespace {

using namespace darray;

// The report has a line with the label and, after its leaders, the value.
bool HasLine(const std::string& report, const std::string& label, const std::string& value) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.find(label) != std::string::npos && line.size() >= value.size() &&
            line.compare(line.size() - value.size(), value.size(), value) == 0)
            return true;
    }
    return false;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Records with that name's text, and their descriptions.
std::vector<std::string> NodesNamed(const std::string& name) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < 2500; ++i) {
        const int32_t prefix = GetItemPrefixForTestEx(i);
        if (prefix == 0 && GetParentForTestEx(i) == -1 && i > 0) continue;
        if (GetMsgEx(prefix) == name) out.push_back(GetMsgEx(GetDataItemForTestEx(i)));
    }
    return out;
}

// --- binding and identification ---------------------------------------------------

TEST_F(ArrayModuleTest, BothFamiliesFindTheReferenceMachinesControllersThroughTheirLibrary) {
    for (plat::OsProfile family : {plat::OsProfile::Win98, plat::OsProfile::WinXp}) {
        plat::set_os_profile(family);
        ASSERT_TRUE(Start());
        ASSERT_TRUE(library_->State().IsInterfaceReady());
        EXPECT_EQ(Titles(), (std::vector<std::string>{"Drive Array 1 (Ctrl 1, LD 1)", "Drive Array 2 (Ctrl 1, LD 2)",
                                                     "Drive Array 3 (Ctrl 2, LD 1)"}));
        EXPECT_EQ(Keywords(), (std::vector<std::string>{"DARRAY 1", "DARRAY 2", "DARRAY 3"}));
        EXPECT_EQ(Drive(0)->GetErrorFamily(), 42);
        EXPECT_EQ(Drive(1)->GetLogicalDrive(), 1);
        EXPECT_EQ(Drive(2)->GetBlockCount(), 8192u);
        EXPECT_EQ(Drive(2)->GetBlockSize(), 512);
        TearDown();
        SetUp();
        plat::set_os_profile(family);
    }
}

TEST_F(ArrayModuleTest, TheReportNamesEachControllerOnceAndEveryDriveWithItsPhysicalDrives) {
    ASSERT_TRUE(Start());
    const std::string r = Report();
    EXPECT_EQ(Count(r, "RALLY-2/E Array Controller"), 1u) << r;
    EXPECT_EQ(Count(r, "RALLY-2SL Array Controller"), 1u) << r;
    EXPECT_TRUE(HasLine(r, "RAM/ROM Firmware versions", "2.10/2.10")) << r;
    EXPECT_TRUE(HasLine(r, "Controller in Slot", "2")) << r;
    EXPECT_TRUE(HasLine(r, "Controller in Slot", "5")) << r;
    EXPECT_EQ(Count(r, "Logical Drive 1"), 2u) << r;
    EXPECT_EQ(Count(r, "Logical Drive 2"), 1u) << r;
    EXPECT_TRUE(HasLine(r, "Logical Drive Capacity", "2 MB")) << r;
    EXPECT_TRUE(HasLine(r, "Logical Drive Capacity", "4 MB")) << r;
    EXPECT_TRUE(HasLine(r, "This logical drive consists of", "Three 2 MB drive(s)")) << r;
    EXPECT_TRUE(HasLine(r, "Fault Tolerance", "None")) << r;
    // Drive map bits 0, 1 and 7: bus 0 targets 0 and 1, bus 1 target 0.
    EXPECT_EQ(Count(r, "Physical Drive 3"), 2u) << r;
    EXPECT_TRUE(HasLine(r, "SCSI Bus", "1")) << r;
    // The serial's leading blanks are left out: its value follows the leaders.
    EXPECT_TRUE(HasLine(r, "Drive Serial Number", ".  VD100")) << r;
    EXPECT_TRUE(HasLine(r, "Drive Model", "VASTEL VS9100 DISK")) << r;
    EXPECT_EQ(NodesNamed("Controller in Slot"), (std::vector<std::string>{"2", "2", "5"}));
}

TEST_F(ArrayModuleTest, AMachineWithoutTheLibraryRegistersNothingAndSaysSoToTheDebugger) {
    std::filesystem::create_directories(file("empty"));
    ASSERT_TRUE(Start("", file("empty")));
    EXPECT_FALSE(library_->State().IsInterfaceReady());
    EXPECT_TRUE(Titles().empty());
    EXPECT_TRUE(NodesNamed("Drive Array(s)").empty());
    EXPECT_EQ(Report().find("Drive Array"), std::string::npos);
    EXPECT_NE(debug_.find("no array controller interface library"), std::string::npos) << debug_;
}

TEST_F(ArrayModuleTest, ASecondIdentifyAddsNoSecondGroupNode) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(library_->Identify());
    EXPECT_EQ(NodesNamed("Drive Array(s)").size(), 1u);
}

TEST_F(ArrayModuleTest, ADriveThatMayNotBeTestedSaysWhyAndHasNoTest) {
    // Slot 3: a drive in state 8 with mirroring.
    ASSERT_TRUE(Start("eisa-slot 3 0x4B524030\n"
                      "array-controller eisa slot=3 state=8 fault-tolerance=2 board=0x40304B52\n"));
    ASSERT_EQ(Titles().size(), 4u);
    DriveArray* hot = Drive(2);
    ASSERT_NE(hot, nullptr);
    EXPECT_EQ(hot->GetDriveState(), 8);
    EXPECT_EQ(hot->GetTest(0), nullptr);
    EXPECT_EQ(NodesNamed("Testing not allowed"), (std::vector<std::string>{"Hardware is overheating"}));
    EXPECT_TRUE(HasLine(Report(), "Fault Tolerance", "Mirroring"));
}

// A controller in slot 4 with two drives that answers, does not answer or
// answers every command that it is inactive: but for the first it is listed
// once, in place of its first drive, with the reason in the tree, the
// report and the log, and not tested; the other controllers' drives keep
// their keywords whatever it does.
TEST_F(ArrayModuleTest, AControllerThatDoesNotComeUpIsListedWithItsReasonAndKeepsItsPlace) {
    struct Case {
        const char* line;
        const char* reason;  // null: it answers
    };
    for (const Case& c : {Case{"", nullptr}, Case{"answer=silent", "Controller is not answering"},
                          Case{"answer=inactive", "The array controller reported an error"}}) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(Start(std::string("eisa-slot 4 0x4B524030\narray-controller eisa slot=4 drives=2 board=0x40304B52 ") +
                          c.line + "\n"));
        if (!c.reason) {
            EXPECT_EQ(Keywords(), (std::vector<std::string>{"DARRAY 1", "DARRAY 2", "DARRAY 3", "DARRAY 4",
                                                            "DARRAY 5"}));
            EXPECT_TRUE(NodesNamed("Testing not allowed").empty());
        } else {
            // The drive after it is numbered apart: a list made while it
            // answered named its own second drive "DARRAY 4".
            EXPECT_EQ(Keywords(), (std::vector<std::string>{"DARRAY 1", "DARRAY 2", "DARRAY 3", "DARRAY 104"}));
            DriveArray* silent = Drive(2);
            ASSERT_NE(silent, nullptr);
            EXPECT_EQ(silent->GetTest(0), nullptr);
            EXPECT_EQ(description_of(silent), c.reason);
            EXPECT_EQ(NodesNamed("Testing not allowed"), (std::vector<std::string>{c.reason}));
            EXPECT_EQ(NodesNamed("Controller in Slot"), (std::vector<std::string>{"2", "2", "4", "5"}));
            const std::string r = Report();
            EXPECT_NE(r.find("RALLY Array Controller"), std::string::npos) << r;
            EXPECT_TRUE(HasLine(r, "Controller in Slot", "4")) << r;
            EXPECT_TRUE(HasLine(r, "Testing not allowed", c.reason)) << r;
            EXPECT_NE(debug_.find(std::string("Drive Array 3 (Ctrl 2): RALLY Array Controller, Controller in Slot 4: ") + c.reason),
                      std::string::npos)
                << debug_;
            // Every drive that answers is tested as before.
            for (size_t id : {0u, 1u, 3u}) EXPECT_NE(Drive(id)->GetTest(0), nullptr) << id;
        }
        TearDown();
        SetUp();
    }
}

// --- texts -------------------------------------------------------------------------------

TEST_F(ArrayModuleTest, CapacityTexts) {
    ASSERT_TRUE(Start());
    struct Case {
        uint32_t blocks;
        uint16_t size;
        const char* text;
    };
    for (const Case& c : {Case{2097152, 512, "1073 MB"}, Case{8388608, 512, "4.2 GB"},
                          Case{1073741824, 512, "549.7 GB"}, Case{0, 512, "0 MB"}, Case{2146973, 512, "1099 MB"},
                          Case{2148926, 512, "1.1 GB"}, Case{2097152, 1024, "2.1 GB"}, Case{4096, 0, "0 MB"}})
        EXPECT_EQ(CapacityText(*library_, c.blocks, c.size), c.text) << c.blocks << " x " << c.size;
}

// A keyword is the drive's number within the device keyword's 10
// characters; past them there is none, rather than a cut one that names
// another drive.
TEST_F(ArrayModuleTest, KeywordsAreTheDrivesNumbersWithinTenCharacters) {
    ASSERT_TRUE(Start());
    struct Case {
        int32_t number;
        const char* keyword;
    };
    for (const Case& c : {Case{1, "DARRAY 1"}, Case{12, "DARRAY 12"}, Case{200, "DARRAY 200"}, Case{999, "DARRAY 999"},
                          Case{1000, ""}, Case{0, ""}, Case{-1, ""}})
        EXPECT_EQ(library_->DriveKeyword(c.number), c.keyword) << c.number;
}

TEST(ArrayDriveMap, BitsNameBusZeroThenBusOneUpToTheLastNumberedTarget) {
    struct Case {
        uint32_t bit;
        bool shown;
        uint8_t bus, target;
    };
    for (const Case& c : {Case{0, true, 0, 0}, Case{6, true, 0, 6}, Case{7, true, 1, 0}, Case{21, true, 1, 14},
                          Case{22, false, 1, 15}, Case{31, false, 1, 24}}) {
        uint8_t bus = 9, target = 99;
        EXPECT_EQ(PhysicalDriveOfBit(c.bit, &bus, &target), c.shown) << c.bit;
        EXPECT_EQ(bus, c.bus) << c.bit;
        EXPECT_EQ(target, c.target) << c.bit;
    }
}

// --- the read tests -----------------------------------------------------------------------

std::mutex g_readLock;
std::vector<uint32_t> g_reads;
int32_t g_status = 0;
int32_t g_lastStatus = 0;
std::atomic<int> g_inFlight{0}, g_mostInFlight{0};
std::set<std::thread::id> g_readers;

int32_t StubRead(int32_t, int32_t, uint32_t block, void*, int32_t) {
    const int now = ++g_inFlight;
    g_mostInFlight = std::max(g_mostInFlight.load(), now);
    {
        std::lock_guard g(g_readLock);
        g_reads.push_back(block);
        g_readers.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    --g_inFlight;
    return g_status;
}
int32_t StubLastStatus() { return g_lastStatus; }

class ArrayReadTest : public ArrayModuleTest {
protected:
    // A read of every block of the drive fails with one error, which names
    // the block.
    void ExpectReadFailsAt(int32_t drive, uint32_t bad) {
        auto* t = Test<SequentialReadTest>(Drive(drive));
        ASSERT_NE(t, nullptr);
        set_spin(&t->BlocksToSkip(), 1);
        EXPECT_FALSE(Unattended(t).passed);
        ASSERT_EQ(errors().size(), 1u);
        VErrorClass* e = errors()[0];
        EXPECT_EQ(e->GetErrorNumber(), 422504);
        const Typeless* block = e->GetItem(e->GetItemCount() - 1);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(+block->textId, IDS_BLOCK);
        EXPECT_EQ(block->GetUnsigned(), bad);
    }
    void SetUp() override {
        ArrayModuleTest::SetUp();
        g_reads.clear();
        g_readers.clear();
        g_status = g_lastStatus = 0;
        g_inFlight = g_mostInFlight = 0;
    }
    void Stub() {
        Replace(11, &StubRead);
        Replace(31, &StubLastStatus);
    }
};

TEST_F(ArrayReadTest, SequentialWalks) {
    ASSERT_TRUE(Start());
    Stub();
    auto* t = Test<SequentialReadTest>(Drive(0));
    ASSERT_NE(t, nullptr);
    struct Case {
        int32_t start, end, skip;
        std::vector<uint32_t> blocks;
    };
    std::vector<uint32_t> down;
    for (uint32_t b = 19; b >= 10; --b) down.push_back(b);
    std::vector<uint32_t> whole;
    for (uint32_t b = 1; b <= 4095; ++b) whole.push_back(b);
    for (const Case& c : {Case{10, 19, 5, {10, 15}}, Case{19, 10, 1, down}, Case{-1, -1, 1, whole},
                          Case{10, 19, 0, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}}) {
        set_spin(&t->StartBlock(), c.start);
        set_spin(&t->EndBlock(), c.end);
        set_spin(&t->BlocksToSkip(), c.skip);
        g_reads.clear();
        EXPECT_TRUE(Unattended(t).passed) << c.start << ".." << c.end;
        EXPECT_EQ(g_reads, c.blocks) << c.start << ".." << c.end << " skip " << c.skip;
    }
}

TEST_F(ArrayReadTest, ParameterDefaultsOfSmallDrivesStayInTheirControlsRange) {
    ASSERT_TRUE(Start());
    auto* seq = Test<SequentialReadTest>(Drive(0));
    auto* rnd = Test<RandomReadTest>(Drive(0));
    ASSERT_TRUE(seq && rnd);
    // 4096 blocks: (N-1)/5000 is 0, (N-1)/100 is 40.
    EXPECT_EQ(seq->BlocksToSkip().GetValue(), 1);
    EXPECT_EQ(rnd->BlocksToTest().GetValue(), 0);
    EXPECT_EQ(seq->EndBlock().GetValue(), 4095);
    Stub();
    EXPECT_TRUE(Unattended(rnd).passed);
    EXPECT_EQ(g_reads.size(), 4096u);  // 0: the whole range
    EXPECT_EQ(g_reads.front(), 0u);
    EXPECT_TRUE(std::all_of(g_reads.begin(), g_reads.end(), [](uint32_t b) { return b <= 4095; }));
}

TEST_F(ArrayReadTest, AFailedReadIsReportedByTheControllersStatus) {
    ASSERT_TRUE(Start());
    Stub();
    struct Case {
        bool random;
        int32_t status;
        int32_t number;
        const char* description;
    };
    for (const Case& c : {Case{true, 2, 422403, "Attempted to send command to inactive controller"},
                          Case{false, 2, 422503, "Attempted to send command to inactive controller"},
                          Case{false, 1, 422501, "Invalid Data"}, Case{true, 255, 422405, "Internal diagnostic error"},
                          Case{false, 240, 422504, "The array controller reported an error"}}) {
        DiagnosticTest* t = c.random ? static_cast<DiagnosticTest*>(Test<RandomReadTest>(Drive(1)))
                                     : Test<SequentialReadTest>(Drive(1));
        g_status = c.status;
        g_lastStatus = 0;
        errors_.DestroyRecords();
        EXPECT_FALSE(Unattended(t).passed);
        ASSERT_EQ(errors().size(), 1u) << c.number;
        EXPECT_EQ(errors()[0]->GetErrorNumber(), c.number);
        EXPECT_STREQ(errors()[0]->GetDescription(), c.description);
        const Typeless* block = errors()[0]->GetItem(errors()[0]->GetItemCount() - 1);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(+block->textId, IDS_BLOCK);
        EXPECT_EQ(block->GetUnsigned(), 0u);  // the first block read
    }
}

TEST_F(ArrayReadTest, AControllerErrorCarriesItsErrorBits) {
    ASSERT_TRUE(Start());
    Stub();
    g_status = 240;
    g_lastStatus = 0x06;
    auto* t = Test<RandomReadTest>(Drive(0));
    EXPECT_FALSE(Unattended(t).passed);
    ASSERT_EQ(errors().size(), 1u);
    VErrorClass* e = errors()[0];
    EXPECT_EQ(e->GetErrorNumber(), 422404);
    ASSERT_EQ(e->GetItemCount(), 3);
    EXPECT_EQ(+e->GetItem(0)->textId, 2398);  // Non-Fatal Error
    EXPECT_EQ(+e->GetItem(0)->nameId, 7109);
    EXPECT_EQ(e->GetItem(0)->GetUnsigned(), 6u);
    EXPECT_EQ(+e->GetItem(1)->textId, 2399);  // Fatal Error
    EXPECT_EQ(e->GetItem(1)->GetUnsigned(), 6u);
    EXPECT_EQ(+e->GetItem(2)->textId, IDS_BLOCK);
}

TEST_F(ArrayReadTest, GoodDrivesPassAndABadBlockFailsNamingIt) {
    ASSERT_TRUE(Start("array-fault 0 bad-block=1:100\n"));
    EXPECT_TRUE(Unattended(Test<SequentialReadTest>(Drive(0))).passed);
    EXPECT_TRUE(Unattended(Test<RandomReadTest>(Drive(2))).passed);
    EXPECT_TRUE(errors().empty());
    ExpectReadFailsAt(1, 100);
}

TEST_F(ArrayReadTest, ReadsOfTwoTestsAtOnceNeverOverlap) {
    ASSERT_TRUE(Start());
    Stub();
    auto* a = Test<RandomReadTest>(Drive(0));
    auto* b = Test<SequentialReadTest>(Drive(2));
    ASSERT_TRUE(a && b);
    set_spin(&a->StartBlock(), 0);
    set_spin(&a->EndBlock(), 50);
    set_spin(&a->BlocksToTest(), 20);
    set_spin(&b->StartBlock(), 0);
    set_spin(&b->EndBlock(), 40);
    set_spin(&b->BlocksToSkip(), 1);
    fwtest::FrontEndDouble frontA, frontB;
    DLReply replyA, replyB;
    ASSERT_TRUE(fwtest::launch_to(a, frontA, errors_.RequestHandle(), replyA));
    ASSERT_TRUE(fwtest::launch_to(b, frontB, errors_.RequestHandle(), replyB));
    fwtest::finish(frontA, replyA);
    fwtest::finish(frontB, replyB);
    EXPECT_FALSE(frontA.of(WM_DL_TEST_PASSED).empty());
    EXPECT_FALSE(frontB.of(WM_DL_TEST_PASSED).empty());
    EXPECT_EQ(g_reads.size(), 20u + 41u);
    EXPECT_EQ(g_readers.size(), 2u);
    EXPECT_EQ(g_mostInFlight.load(), 1);
}

}  // namespace
}  // namespace arraytest

namespace arraytest {
namespace {

// Each build of the interface library serves its own family's clients.
TEST(ArrayInterfaceBuilds, EachBuildRefusesAClientOfTheOtherFamily) {
    struct Case {
        const char* file;
        uint32_t platform;
        bool taken;
    };
    for (const Case& c : {Case{"/KRABW95.DLL", 3, true}, Case{"/KRABW95.DLL", 2, false},
                          Case{"/KRABNT.DLL", 2, true}, Case{"/KRABNT.DLL", 3, false}}) {
        const plat::Instance lib = plat::module_load((std::string(VSL_BIN_DIR) + c.file).c_str());
        ASSERT_NE(lib, 0u) << c.file;
        auto load = reinterpret_cast<krab::LoadCallTableFn>(plat::module_symbol(lib, "LoadCallTable"));
        ASSERT_NE(load, nullptr);
        auto* table = static_cast<krab::KrabCallTable*>(plat::low_alloc(sizeof(krab::KrabCallTable)));
        ASSERT_EQ(load(krab::kLibraryVersion, table), 1);
        krab::HostContext host{};
        host.signature = krab::kHostSignature;
        host.version = krab::kRecordVersion;
        host.platform = c.platform;
        EXPECT_EQ(krab::krab_entry<int32_t (*)(krab::HostContext*)>(*table, 3)(&host) != 0, c.taken)
            << c.file << " platform " << c.platform;
        plat::low_free(table);
        plat::module_free(lib);
    }
}

}  // namespace
}  // namespace arraytest

namespace arraytest {
namespace {

// --- arrays behind Fibre Channel host adapters -------------------------------------------

class FibreArrayTest : public ArrayReadTest {
protected:
    bool StartFibre(const std::string& extra = "") { return Start(extra, VSL_BIN_DIR, "array-fibre"); }
};

// The reference machine's three local logical drives, then the first
// host's array (two drives), then the second host's (one).
TEST_F(FibreArrayTest, TheArraysBehindBothHostsFollowTheLocalControllers) {
    ASSERT_TRUE(StartFibre());
    ASSERT_EQ(Titles().size(), 6u);
    EXPECT_EQ(Keywords(), (std::vector<std::string>{"DARRAY 1", "DARRAY 2", "DARRAY 3", "DARRAY 4", "DARRAY 5",
                                                    "DARRAY 6"}));
    EXPECT_EQ(Drive(3)->GetLogicalDrive(), 0);
    EXPECT_EQ(Drive(4)->GetLogicalDrive(), 1);
    EXPECT_EQ(Drive(5)->GetLogicalDrive(), 0);
    EXPECT_EQ(Drive(4)->GetBlockCount(), 256u);
    const std::string r = Report();
    EXPECT_EQ(Count(r, "Fibre Channel Array Controller"), 2u) << r;
    const size_t first = r.find("Fibre Channel Array Controller");
    EXPECT_GT(first, r.find("RALLY-2SL Array Controller")) << r;
    EXPECT_LT(r.find("2000005A00000004"), r.find("2000005A00000001")) << r;
    EXPECT_TRUE(HasLine(r, "World Wide Name", "2000005A00000004")) << r;
    EXPECT_TRUE(HasLine(r, "Serial Number", "VF00000004")) << r;
    EXPECT_TRUE(HasLine(r, "World Wide Name", "2000005A00000001")) << r;
    EXPECT_TRUE(HasLine(r, "Serial Number", "VF01000001")) << r;
    // The fibre arrays have no slot line; their drives are listed as any.
    EXPECT_EQ(NodesNamed("Controller in Slot").size(), 3u);
    EXPECT_EQ(NodesNamed("World Wide Name"),
              (std::vector<std::string>{"2000005A00000004", "2000005A00000004", "2000005A00000001"}));
    EXPECT_EQ(Count(r.substr(first), "Logical Drive 2"), 1u) << r;
    EXPECT_TRUE(HasLine(r.substr(first), "Drive Serial Number", ".  VD002")) << r;
}

// Every read goes over the loop: the good drives pass, the drive with a
// bad block fails naming it.
TEST_F(FibreArrayTest, QuickReadsPassExceptOverTheBadBlock) {
    ASSERT_TRUE(StartFibre("array-fault 2 bad-block=1:9\n"));
    ASSERT_EQ(Titles().size(), 6u);
    for (int32_t id : {3, 5}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Unattended(Test<RandomReadTest>(Drive(id))).passed);
        EXPECT_TRUE(Unattended(Test<SequentialReadTest>(Drive(id))).passed);
    }
    EXPECT_TRUE(errors().empty());
    ExpectReadFailsAt(4, 9);
}

// Loop 0's host adapter with a chip that takes no request or never leaves
// reset: the host is listed as not answering in place of its arrays' first
// drive and not tested, and loop 1's array is numbered apart, so a remote
// list made on the healthy machine never reaches it by the keyword of loop
// 0's second drive. Its reads still pass.
TEST_F(FibreArrayTest, AHostWhoseChipDoesNotComeUpIsListedAndTheOtherLoopIsNumberedApart) {
    for (const char* fault : {"stall", "reset"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(StartFibre(std::string("fc-chip-fault 0 ") + fault + "\n"));
        EXPECT_EQ(Keywords(), (std::vector<std::string>{"DARRAY 1", "DARRAY 2", "DARRAY 3", "DARRAY 4", "DARRAY 105"}));
        DriveArray* host = Drive(3);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->GetTest(0), nullptr);
        EXPECT_EQ(description_of(host), "Controller is not answering");
        EXPECT_EQ(NodesNamed("Testing not allowed"), (std::vector<std::string>{"Controller is not answering"}));
        EXPECT_EQ(NodesNamed("Fibre Channel Host Controller/P").size(), 1u);
        EXPECT_EQ(NodesNamed("World Wide Name"), (std::vector<std::string>{"2000005A00000001"}));
        const std::string r = Report();
        const size_t heading = r.find("Fibre Channel Host Controller/P");
        ASSERT_NE(heading, std::string::npos) << r;
        EXPECT_LT(heading, r.find("Fibre Channel Array Controller")) << r;
        EXPECT_TRUE(HasLine(r.substr(heading), "Testing not allowed", "Controller is not answering")) << r;
        EXPECT_EQ(Count(r, "Fibre Channel Array Controller"), 1u) << r;
        EXPECT_EQ(r.find("2000005A00000004"), std::string::npos) << r;
        // Its PCI function is in no slot the interface knows.
        EXPECT_EQ(NodesNamed("Controller in Slot"), (std::vector<std::string>{"2", "2", "5"}));
        EXPECT_NE(debug_.find("Drive Array 4 (Ctrl 3): Fibre Channel Host Controller/P: Controller is not answering "
                              "(DARRAY 4)"),
                  std::string::npos)
            << debug_;
        EXPECT_TRUE(Unattended(Test<SequentialReadTest>(Drive(4))).passed);
        TearDown();
        SetUp();
    }
}

// The reduced chip of loop 1 stalled (its freeze never confirms): the host
// stands where its array would be, so every other device keeps its title
// and keyword of the healthy machine, and the host's title keeps its
// controller's number, without a logical drive.
TEST_F(FibreArrayTest, AStalledSecondHostStandsWhereItsArrayWouldBe) {
    ASSERT_TRUE(StartFibre());
    const std::vector<std::string> titles = Titles(), keywords = Keywords();
    TearDown();
    SetUp();
    ASSERT_TRUE(StartFibre("fc-chip-fault 1 stall\n"));
    std::vector<std::string> expected = titles;
    ASSERT_EQ(expected.back(), "Drive Array 6 (Ctrl 4, LD 1)");
    expected.back() = "Drive Array 6 (Ctrl 4)";
    EXPECT_EQ(Titles(), expected);
    EXPECT_EQ(Keywords(), keywords);
    ASSERT_NE(Drive(5), nullptr);
    EXPECT_EQ(Drive(5)->GetTest(0), nullptr);
    EXPECT_EQ(description_of(Drive(5)), "Controller is not answering");
    EXPECT_EQ(NodesNamed("World Wide Name"), (std::vector<std::string>{"2000005A00000004", "2000005A00000004"}));
}

}  // namespace
}  // namespace arraytest
