// Factory run control: the end of a profile run (result, prompt, power
// cycle and restart), device shut-down, the cache flush wait, progress lines,
// the station's pass command and the serial-number file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host_without_scsi.h"
#include "outside_libs.h"
#include "platform/clock.h"
#include "platform/disks.h"
#include "platform/paths.h"
#include "platform/shutdown.h"
#include "headless_host.h"
#include "run_host.h"
#include "scripted_profile.h"
#include "td_fact.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

// Runs the factory dispatcher with its outside effects replaced by lists: the links record
// prompts, shut-downs and display and status lines, and the tests read those lists afterwards.
class Factory : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        // Shut-down requests and factory state are kept outside the fixture, so they are cleared
        // before and after each test; otherwise one test's requests would count in the next.
        plat::clear_shutdown_requests();
        fe::ResetFactoryState();
        plat::set_physical_drives_for_test(std::vector<plat::PhysicalDrive>{});  // never this machine's disks
        plat::install_machine(std::make_unique<vsltest::HostWithoutScsi>());
        ZVXFactoryLinks links;
        links.showResultPrompt = [this](const std::string& text, uint32_t, bool failed) {
            prompts.push_back(text + (failed ? " (failed)" : ""));
            return true;
        };
        // A null name stands for every device. It must be replaced here because a std::string
        // cannot be built from a null pointer.
        links.shutdownAllDevices = [this](const char* name) { shutdowns.push_back(name ? name : "all"); };
        links.display = [this](const char* text) { displayed.push_back(text); };
        links.statusLine = [this](const std::string& text) { status.push_back(text); };
        factory_.SetLinks(links);
    }
    void TearDown() override {
        // The machine and drive list installed by SetUp are process-wide and have to be taken out
        // again.
        plat::install_machine(nullptr);
        plat::set_physical_drives_for_test(std::nullopt);
        plat::clear_shutdown_requests();
        fe::ResetFactoryState();
    }
    // The end of a profile run as the dispatcher drives it.
    void End(int32_t result) {
        factory_.ShowResult(result);
        factory_.EndOfRunActions(result);
        factory_.ShowResultPrompt(result);
        factory_.PowerCycleOrShutdown(result);
    }

    // Never passed to factory_, yet what a test puts into its numbers and texts decides how
    // factory_ behaves.
    ScriptedProfile profile_;
    ZVXTestDispatcherFactory factory_;
    std::vector<std::string> prompts, shutdowns, displayed, status;
};

TEST_F(Factory, EndOfProfileRunPromptsAndRestarts) {
    // The first three fields are the input: the run's result and two profile switches. The rest is
    // what must come out: how many prompts, how many shut-down requests, and the result text.
    struct Case {
        int32_t result;
        bool restart;
        bool killGhost;
        size_t prompts;
        size_t shutdowns;
        const char* text;
    };
    // Only a pass with the restart switched on goes on without the operator: no prompt and one
    // request. A failed (0) or cancelled (2) run prompts and stays up even with Restart set, and
    // so does a pass without Restart.
    for (const Case& c : {Case{1, true, false, 0, 1, " Passed OK"}, Case{0, true, false, 1, 0, " Failed"},
                          Case{2, true, false, 1, 0, " Canceled"}, Case{1, false, false, 1, 0, " Passed OK"},
                          // A partition switch that fails (no disk here) stops the restart.
                          Case{1, true, true, 0, 0, " Passed OK"}}) {
        // Packs the inputs into one number to identify a failing case: result 1 with both switches
        // on shows as 111.
        SCOPED_TRACE(c.result * 100 + c.restart * 10 + c.killGhost);
        // The fixture lives through the whole loop, so prompts and requests of the previous case
        // must go before this one is counted.
        prompts.clear();
        plat::clear_shutdown_requests();
        profile_.numbers = {{"Restart", c.restart}, {"KillGhost", c.killGhost}};
        // PassMsg is added to the result text of a pass only, giving " Passed OK" but plain "
        // Failed" and " Canceled".
        profile_.texts = {{"AfterPCycl", "restart"}, {"PassMsg", "OK"}};
        End(c.result);
        EXPECT_EQ(factory_.ResultText(), c.text);
        EXPECT_EQ(prompts.size(), c.prompts);
        const auto requests = plat::shutdown_requests();
        // Fatal on a mismatch, because requests[0] is read next.
        ASSERT_EQ(requests.size(), c.shutdowns);
        if (c.shutdowns) {
            // Masked first, so further flag bits in the request do not matter.
            EXPECT_EQ(requests[0].flags & plat::kExitReboot, plat::kExitReboot);
        }
        // Cancelling is treated like failing here: only result 1 gives 64.
        EXPECT_EQ(factory_.MessageBoxType(), c.result == 1 ? 64u : 16u);
    }
    // The colour belongs to the last case of the loop, which had result 1 although its restart was
    // stopped.
    EXPECT_EQ(fe::FactoryResultColour(), fe::kColourPassed);
}

TEST_F(Factory, EndOfRunClearsTheResumeIndex) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // EndOfRunActions looks at it.
    std::ofstream(file("factory.ini")) << "[Vastel Manufacturing]\nIndexOfTestNumber=7\n";
    // Result 0 is a failed run: the index has to go then too, not just after a pass.
    factory_.EndOfRunActions(0);
    char text[16] = {};
    GetSavedFactoryItem("Vastel Manufacturing", "IndexOfTestNumber", text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(Factory, DeviceShutDownFollowsDriveSpinDown) {
    factory_.ShutDownDevices();  // preset: every module
    profile_.numbers = {{"DrvSpinDwn", 0}};
    // With the value at 0 just the disk module is shut down. The list below holds both calls in
    // order, so each made exactly one.
    factory_.ShutDownDevices();
    EXPECT_EQ(shutdowns, (std::vector<std::string>{"all", "MOD_DISK.DLL"}));
    EXPECT_EQ(status.back(), "Shutting down all devices ... please wait");
}

TEST_F(Factory, CacheFlushWaitIsBounded) {
    // Waiting moves this clock instead of taking real time, so the length of a wait can be checked
    // exactly.
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    SetOutsideLibraryFolder(VSL_FLUSHMON_DIR);
    struct Case {
        const char* ini;
        const char* written;
        uint64_t seconds;
    };
    // While writes are still reported, the wait ends at its maximum: 20 seconds by default, 3 when
    // the ini says so. When none are reported it ends sooner, after 5 seconds by default or 2 with
    // ConsecutiveZeroCacheWrites=2.
    for (const Case& c : {Case{"", "12", 20}, Case{"", "0", 5},
                          Case{"[Diagnostics]\nMaximumSecondsWaitForCache=3\n", "9", 3},
                          Case{"[Diagnostics]\nConsecutiveZeroCacheWrites=2\n", "0", 2}}) {
        SCOPED_TRACE(std::string(c.ini) + c.written);
        // Opening the file empties it, so no setting of an earlier case carries over.
        std::ofstream(file("VSLDIAG.INI")) << c.ini;
        vsltest::ScopedEnv written("VSL_FLUSHMON_WRITTEN", c.written);
        // The clock is shared by all cases and runs on, so only the difference counts. Ticks are
        // milliseconds.
        const uint64_t before = clock->ticks();
        factory_.FlushCache();
        EXPECT_EQ(clock->ticks() - before, c.seconds * 1000);
    }
    // Without the library nothing waits.
    SetOutsideLibraryFolder(dir());
    const uint64_t before = clock->ticks();
    factory_.FlushCache();
    EXPECT_EQ(clock->ticks(), before);
    SetOutsideLibraryFolder("");
    // The clock and the library folder outlast the fixture, and TearDown does not touch them, so
    // the test puts both back itself.
    plat::set_clock(nullptr);
}

TEST_F(Factory, ProgressLinesForTheEquipment) {
    std::ofstream(file("factory.ini")) << "[Vastel Manufacturing]\nNumberOfPasses=2\n";
    // The first argument picks the wording: 0 for a running test, 1 for complete, 2 for aborted.
    // Only the running line shows the position, padded to three digits: 3 of 12 becomes 003/012.
    // NumberOfPasses from the ini ends all three.
    factory_.ShowProgress(0, 3, 12);
    factory_.ShowProgress(1, 12, 12);
    factory_.ShowProgress(2, 5, 12);
    EXPECT_EQ(displayed, (std::vector<std::string>{"test 003/012\t# Loops:  2", "Test Complete\t# Loops:  2",
                                                   "Test Aborted\t# Loops:  2"}));
}

TEST_F(Factory, ConfigurationCheckOnlyWhenTheStationAsks) {
    int verified = 0;
    ZVXFactoryLinks links;
    // Fails on the first call and succeeds from the second on, so one link serves both outcomes
    // below.
    links.verify = [&] { return ++verified > 1; };
    factory_.SetLinks(links);
    EXPECT_TRUE(factory_.VerifyConfiguration("FT"));
    // Without ConfigVer in the profile the check passes without the link being called.
    EXPECT_EQ(verified, 0);
    profile_.texts = {{"ConfigVer", "full"}};
    EXPECT_FALSE(factory_.VerifyConfiguration("FT"));
    char text[8] = {};
    GetSavedFactoryItem("GENERAL", "CtoPassConfig", text, sizeof text);
    // The outcome is also saved for later readers: "No" after the failure, replaced by "Yes" once
    // a repeat succeeds.
    EXPECT_STREQ(text, "No");
    EXPECT_TRUE(factory_.VerifyConfiguration("FT"));
    GetSavedFactoryItem("GENERAL", "CtoPassConfig", text, sizeof text);
    EXPECT_STREQ(text, "Yes");
}

TEST_F(Factory, StationCodes) {
    // A code without a mapping, such as XX, comes back unchanged.
    for (auto [code, name] : {std::pair{"PT", "PRETEST"}, {"RI", "RUNIN"}, {"FT", "FINAL"}, {"FP", "FPIA"}, {"XX", "XX"}})
        EXPECT_EQ(fe::MapStationCode(code), name);
}

TEST_F(Factory, PassCommandRunsWithoutAShell) {
    // Shell syntax is passed on as plain arguments, never interpreted.
    profile_.texts = {{"PassComand", "/usr/bin/touch one;touch two"}};
    fe::RunPassCommand();
    EXPECT_TRUE(std::ifstream(file("one;touch")).good());
    EXPECT_TRUE(std::ifstream(file("two")).good());
    // A shell would have split at the semicolon and made "one" and "two". Here touch receives
    // "one;touch" and "two" as its two arguments, so a file named "one" must not exist.
    EXPECT_FALSE(std::ifstream(file("one")).good());
}

}  // namespace

namespace {

class SerialNumbers : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        fe::ResetFactoryState();
        // Has to be written before ExtractUserLevelsFromINIfileEx reads the user level from it.
        // SnTextPath names the folder where Serials puts sn.txt.
        std::ofstream(file("VSLDIAG.INI")) << "[Front End]\nUserLevel=FactoryLine\n[Diagnostics]\nSnTextPath=C:\\SN\n";
        ExtractUserLevelsFromINIfileEx();
        std::ofstream(file("vslzvxsc.dll")) << "";
        // The Windows path is mapped to a host folder, which must exist before Serials can create
        // a file in it.
        std::filesystem::create_directories(plat::map_path("C:\\SN"));
    }
    void TearDown() override { fe::ResetFactoryState(); }
    void Serials(const std::string& text) { std::ofstream(plat::map_path("C:\\SN\\sn.txt")) << text; }
};

TEST_F(SerialNumbers, TwoWordsEachBounded) {
    // Covers leading blanks, a first word over the limit, a line break with a tab between the
    // words, and text after the second word, which is ignored. Of the 300 letters 255 are kept.
    Serials("  " + std::string(300, 'S') + "\n\tORDER-7 trailing words\n");
    fe::ReadSerialAndOrderNumber();
    EXPECT_EQ(fe::FactorySerialNumber(), std::string(255, 'S'));
    // The rest of an over-long word is not taken for the next one.
    EXPECT_EQ(fe::FactoryOrderNumber(), "ORDER-7");

    // Clears both numbers, so the next checks cannot pass on values left from the previous read.
    fe::ResetFactoryState();
    Serials("SN123 ORD456");
    fe::ReadSerialAndOrderNumber();
    EXPECT_EQ(fe::FactorySerialNumber(), "SN123");
    EXPECT_EQ(fe::FactoryOrderNumber(), "ORD456");

    fe::ResetFactoryState();
    Serials("ONLYONE");
    fe::ReadSerialAndOrderNumber();
    // A single word is not taken as a serial number: the file must hold both words or the serial
    // stays empty.
    EXPECT_EQ(fe::FactorySerialNumber(), "");
}

}  // namespace

namespace {

// A tree window whose revision and selections a test sets.
class ScriptedTree : public TreeWindow {
public:
    int32_t RevisionState() override { return revision; }
    // The list arrives as an untyped pointer and must be a ZVXMaskList. Each call empties it and
    // uses up the front entry of selections as the number of devices chosen; with no entries left
    // it chooses none.
    bool SelectDevices(void* list) override {
        auto* mask = static_cast<ZVXMaskList*>(list);
        mask->DeleteAll();
        const int n = selections.empty() ? 0 : selections.front();
        if (!selections.empty()) selections.erase(selections.begin());
        for (int i = 0; i < n; ++i) mask->Add(new MaskItem{1});
        return true;
    }
    // The revision RunClearance accepts; the last test sets 0 and 1 to be refused.
    int32_t revision = 2;
    std::vector<int> selections;
};

class Clearance : public Factory {
protected:
    void SetUp() override {
        // The base fixture goes first here and last in TearDown, so the host and tree are
        // installed only while its setup is in force.
        Factory::SetUp();
        InstallRunHost(&host_);
        SetTreeWindow(&tree_);
    }
    void TearDown() override {
        // The tree and host are registered by plain pointer and are members of this fixture, so
        // both must be detached before it is destroyed.
        SetTreeWindow(nullptr);
        fe::FactoryMaskList().DeleteAll();
        InstallRunHost(nullptr);
        Factory::TearDown();
    }
    HeadlessHost host_{stderr};
    ScriptedTree tree_;
};

TEST_F(Clearance, SelectionRepeatsUntilDevicesAreChosen) {
    int windows = 0, logos = 0;
    ZVXFactoryLinks links;
    // The comma expression counts the call and returns 1, which lets the clearance go on; 0, used
    // further down, means the operator closed the window.
    links.runClearanceWindow = [&] { return ++windows, 1; };
    links.showClearanceLogos = [&] { ++logos; };
    factory_.SetLinks(links);
    std::vector<std::string> boxes;
    host_.Script([&](const std::string& text, const std::string&, uint32_t) {
        boxes.push_back(text);
        return 0;
    });
    // The first round picks no device, which brings up the message box and the window again; the
    // second picks two and ends the loop. Hence two windows and one box, while the logos are shown
    // only once.
    tree_.selections = {0, 2};
    factory_.RunClearance();
    EXPECT_TRUE(factory_.IsClearanceAccepted());
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(logos, 1);
    EXPECT_EQ(boxes, std::vector<std::string>{"No Devices Selected!"});
    EXPECT_EQ(fe::SelectedMaskItems(fe::FactoryMaskList()), 2u);
    EXPECT_NE(fe::FactoryMaskListAddress(), 0u);

    // The operator closes the window: no clearance.
    links.runClearanceWindow = [] { return 0; };
    factory_.SetLinks(links);
    // The clearance was accepted by the run above, so this also shows that a new run withdraws an
    // earlier acceptance.
    factory_.RunClearance();
    EXPECT_FALSE(factory_.IsClearanceAccepted());
}

TEST_F(Clearance, WrongTreeWindowRevisionStopsWithItsReason) {
    std::vector<std::string> boxes;
    host_.Script([&](const std::string& text, const std::string&, uint32_t) {
        boxes.push_back(text);
        return 0;
    });
    // Each revision gives one box with its own reason: 0 reads as a DLL that did not load, 1 as a
    // wrong revision.
    for (int32_t revision : {0, 1}) {
        tree_.revision = revision;
        factory_.RunClearance();
    }
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("DLL is missing or did not load"), std::string::npos);
    EXPECT_NE(boxes[1].find("Incorrect DLL Revision"), std::string::npos);
    EXPECT_FALSE(factory_.IsClearanceAccepted());
}

}  // namespace
