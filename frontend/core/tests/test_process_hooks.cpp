// The process-hook libraries: absent ones agree, present ones see every step
// in the session's order with freshly prepared records.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process_hooks.h"
#include "platform/modules.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

namespace fs = std::filesystem;

// The path is derived from the running program, not the current directory: two levels up from the
// executable, then down again. A program at /b/bin/prog gives /b/outside/process_hooks.
std::string StandInFolder() {
    fs::path program = plat::module_path(plat::module_find("VSLDIAG.EXE"));
    return (program.parent_path().parent_path() / "outside" / "process_hooks").string();
}

class ProcessHooksTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        InitializeZvxUtilityDLL(2, 0);
        folder_ = StandInFolder();
        // Checked before each test because a missing library would not show as an error by itself:
        // absent hooks agree with everything.
        ASSERT_TRUE(fs::exists(folder_ + "/zvx_proc.so")) << folder_;
    }
    // Reads the file afresh on each call; a trace that was never written gives an empty list.
    std::vector<std::string> Trace() {
        std::ifstream in(trace_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string folder_;
    // The base class is constructed before this member, so dir() can already be used here.
    std::string trace_ = dir() + "/trace.txt";
};

// Every operation of a whole session, answered by the stand-ins and by no
// library at all.
int32_t Session(ZVXProcessDLL& hooks) {
    // The answers are joined with a bitwise and, which does not stop early: a refusal leaves 0 but
    // the later hooks are still called. Starting from 1 also drops the upper bits of an answer, so
    // 0x101 counts as 1.
    int32_t all = 1;
    all &= hooks.StartOfRevolution();
    all &= hooks.SetVerrorListPtr(4321);
    all &= hooks.BeforeLoadingDLs();
    all &= hooks.AfterLoadingDLs();
    all &= hooks.BeforeID();
    all &= hooks.AfterID();
    all &= hooks.BeforeConfigurationVerification();
    all &= hooks.AfterConfigurationVerification();
    all &= hooks.PreProcessRevolution();
    all &= hooks.BeforeFirstTest();
    all &= hooks.ATestHasCompleted("MEMORY", "PATTERN", 1, 12, 3);
    all &= hooks.AllTestingComplete();
    all &= hooks.PostProcessRevolution();
    all &= hooks.EndOfRevolution();
    return all;
}

TEST_F(ProcessHooksTest, StandInsSeeEveryStepInOrder) {
    // Declared before the hooks, so the variable is still set when they are destroyed.
    vsltest::ScopedEnv trace("VSL_PROC_TRACE", trace_.c_str());
    ASSERT_TRUE(SaveFactoryItem("Vastel Manufacturing", "TestStation", "ST7"));
    ASSERT_TRUE(SaveFactoryItem("Vastel Manufacturing", "TestStatus", "RUN"));
    ZVXProcessDLL hooks(folder_);
    ASSERT_NE(hooks.revolutionLibrary(), 0u);
    ASSERT_NE(hooks.processLibrary(), 0u);
    EXPECT_EQ(Session(hooks), 1);
    // One line for each of the fourteen calls. The two items saved above come back only in the
    // PreProcessRevolution and PostProcessRevolution lines.
    EXPECT_EQ(Trace(), (std::vector<std::string>{
                           "_StartOfRevolution 20 Started unnamed",
                           "_SetVerrorListPtr 4321",
                           "_BeforeLoadingDLs 20 Started unnamed",
                           "_AfterLoadingDLs 20 Started unnamed",
                           "_BeforeID 20 Started unnamed",
                           "_AfterID 20 Started unnamed",
                           "_BeforeConfigurationVerification 20 Started unnamed",
                           "_AfterConfigurationVerification 20 Started unnamed",
                           "_PreProcessRevolution 0 ST7 RUN",
                           "_BeforeFirstTest 20 Started unnamed",
                           "_ATestHasCompleted 117 MEMORY PATTERN 1 12 3",
                           "_AllTestingComplete 20 Started unnamed",
                           "_PostProcessRevolution 0 ST7 RUN",
                           "_EndOfRevolution 20 Started unnamed",
                       }));
}

TEST_F(ProcessHooksTest, RefusingHookAnswersZero) {
    vsltest::ScopedEnv refuse("VSL_PROC_REFUSE", "_BeforeID");
    ZVXProcessDLL hooks(folder_);
    // Only the low byte of the answer is compared. The 1 here shows that the refusal touches just
    // the hook it names.
    EXPECT_EQ(hooks.StartOfRevolution() & 0xFF, 1);
    EXPECT_EQ(hooks.BeforeID() & 0xFF, 0);
}

TEST_F(ProcessHooksTest, AbsentLibrariesAgree) {
    ZVXProcessDLL hooks(dir());
    EXPECT_EQ(hooks.revolutionLibrary(), 0u);
    EXPECT_EQ(Session(hooks), 1);
}

TEST_F(ProcessHooksTest, LibrariesOthersCanWriteAreIgnored) {
    const std::string copy = dir() + "/hooks";
    fs::create_directory(copy);
    fs::copy_file(folder_ + "/zvx_proc.so", copy + "/zvx_proc.so");
    // An explicit chmod, because the mode of a newly created directory is cut by the umask.
    chmod(copy.c_str(), 0777);
    // If the copy were loaded after all, this refusal would turn the answer below into 0, so a 1
    // proves that the library was not asked.
    vsltest::ScopedEnv refuse("VSL_PROC_REFUSE", "_StartOfRevolution");
    ZVXProcessDLL hooks(copy);
    EXPECT_EQ(hooks.revolutionLibrary(), 0u);
    EXPECT_EQ(hooks.StartOfRevolution(), 1);
    chmod(copy.c_str(), 0700);
}

}  // namespace
