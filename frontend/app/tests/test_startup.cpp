// The program as a whole, run as a child process in a private folder on the
// simulated reference machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "vsl_test.h"

namespace {

namespace fs = std::filesystem;

class StartupTest : public vsltest::IsolatedTest {
protected:
    // Named mutexes are private to the test too, so parallel tests never
    // see each other's instance.
    StartupTest() : machine_("VSLDIAG_MACHINE", "sim:reference"), locks_("VSLDIAG_LOCK_DIR", file("")) {}
    void SetUp() override {
        chmod(dir().c_str(), 0700);  // extra modules load only from a folder no one else can write
    }
    void Sample() {
        fs::copy_file(std::string(VSL_BIN_DIR) + "/mod_smpa.so", file("mod_smpa.so"));
        chmod(file("mod_smpa.so").c_str(), 0755);
    }
    // Runs only the sample module's tests: the memory module beside the
    // program would test this machine's memory, which its own tests cover.
    void SampleOnly(const std::string& moreIni = {}) {
        Sample();
        std::ofstream(file("VSLDIAG.INI")) << "[Memory]\nLoadDL=No\n" << moreIni;
    }
    // Runs the program with the arguments; its exit status, or -1 when it
    // did not exit normally. Its output lands in out_.
    int Run(std::vector<std::string> args) {
        const std::string program = std::string(VSL_BIN_DIR) + "/vsldiag";
        const std::string log = file("stdout.txt");
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
        out_ = vsltest::ReadFile(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Report() const { return file("drives/c/VSLDIAG.OUT"); }

    vsltest::ScopedEnv machine_;
    vsltest::ScopedEnv locks_;
    std::string out_;
};

TEST_F(StartupTest, ReportRunIdentifiesModulesWritesReportAndEnds) {
    Sample();
    for (const char* stale : {"VN_REM.INI", "VN_RSTAT.INI", "VN_RERR.INI"}) std::ofstream(file(stale)) << "[Old]\nX=1\n";

    ASSERT_EQ(Run({"-f"}), 0) << out_;
    ASSERT_TRUE(fs::exists(Report())) << out_;
    const std::string report = vsltest::ReadFile(Report());
    EXPECT_EQ(report.rfind("Velmoria 4.15 A\n", 0), 0u) << report.substr(0, 200);
    EXPECT_NE(report.find("VS-2400 Workstation"), std::string::npos);
    EXPECT_NE(out_.find("Report written to"), std::string::npos) << out_;

    // The sample module was created and identified: its tests are registered.
    const std::string remote = vsltest::ReadFile(file("VN_REM.INI"));
    EXPECT_EQ(remote.find("[Old]"), std::string::npos);
    EXPECT_NE(remote.find("ZVXFrontEndVersion=4.15 A"), std::string::npos);
    EXPECT_NE(remote.find("Title=Sample Port 0"), std::string::npos) << remote;
    EXPECT_EQ(vsltest::ReadFile(file("VN_RERR.INI")).find("[Old]"), std::string::npos);

    const std::string ini = vsltest::ReadFile(file("VSLDIAG.INI"));
    EXPECT_NE(ini.find("CurrentWorkingDirectory=" + dir()), std::string::npos) << ini;
    EXPECT_NE(vsltest::ReadFile(file("DIAGCPL.INI")).find("ZVXStart=0"), std::string::npos);
    EXPECT_NE(vsltest::ReadFile(file("registry.txt")).find("4.15 A"), std::string::npos);
}

TEST_F(StartupTest, PlainHeadlessStartIdentifiesWithoutReport) {
    Sample();
    ASSERT_EQ(Run({}), 0) << out_;
    EXPECT_NE(out_.find("Loading: 100%"), std::string::npos) << out_;  // identification's progress
    EXPECT_FALSE(fs::exists(Report()));
    EXPECT_NE(vsltest::ReadFile(file("VN_REM.INI")).find("Title=Sample Port 0"), std::string::npos);
}

TEST_F(StartupTest, BrokenModuleIsReportedAndSkipped) {
    Sample();
    std::ofstream(file("mod_bad.so")) << "not a library at all";
    chmod(file("mod_bad.so").c_str(), 0755);
    ASSERT_EQ(Run({"-f"}), 0) << out_;
    EXPECT_NE(out_.find("[MOD_BAD.DLL]"), std::string::npos) << out_;
    EXPECT_TRUE(fs::exists(Report())) << out_;
    EXPECT_NE(vsltest::ReadFile(file("VN_REM.INI")).find("Title=Sample Port 0"), std::string::npos);
}

TEST_F(StartupTest, SecondInstanceIsRefused) {
    Sample();
    // This process stands for the first instance.
    plat::Handle first = plat::create_mutex(false, "Vastel Velmoria is running");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(Run({"-f"}), 0);
    plat::close_handle(first);
    EXPECT_NE(out_.find("Another instance of Vastel Diagnostics is running"), std::string::npos) << out_;
    EXPECT_FALSE(fs::exists(Report()));
    EXPECT_FALSE(fs::exists(file("VN_REM.INI")));
    // Even a refused start says the front end is not running.
    EXPECT_NE(vsltest::ReadFile(file("DIAGCPL.INI")).find("ZVXStart=0"), std::string::npos);

    // Once the first has gone, a start goes through.
    EXPECT_EQ(Run({"-f"}), 0) << out_;
    EXPECT_TRUE(fs::exists(Report())) << out_;
}

TEST_F(StartupTest, RunsThatStopBeforeLoadingWriteNoReport) {
    Sample();
    for (const char* arg : {"-?", "-h"}) {
        SCOPED_TRACE(arg);
        EXPECT_EQ(Run({arg, "-f"}), 0) << out_;
        EXPECT_FALSE(fs::exists(Report()));
        EXPECT_FALSE(fs::exists(file("VN_REM.INI")));
    }
}

TEST_F(StartupTest, PowerCycleCounterCountsDownOnlyWhenPending) {
    Sample();
    struct Case {
        const char* left;
        const char* after;
        bool missingSecondsBox;
    };
    for (const Case& c : {Case{"3", "2", true}, Case{"1", "0", true}, Case{"0", "0", false}, Case{"-2", "-2", false},
                          Case{"x", "x", false}}) {
        SCOPED_TRACE(c.left);
        std::ofstream(file("factory.ini")) << "[Power Cycle]\nNumberOfPowerCyclesLeft=" << c.left << "\nOffSeconds=5\n";
        ASSERT_EQ(Run({"-f"}), 0) << out_;
        EXPECT_NE(vsltest::ReadFile(file("factory.ini")).find(std::string("NumberOfPowerCyclesLeft=") + c.after), std::string::npos);
        EXPECT_EQ(out_.find("[Power cycle with no Delay Seconds in ini]") != std::string::npos, c.missingSecondsBox)
            << out_;
        EXPECT_EQ(out_.find("Off Seconds"), std::string::npos) << out_;
    }
}

TEST_F(StartupTest, UnattendedQuickRunTestsAndEnds) {
    SampleOnly();
    ASSERT_EQ(Run({"-as", "-aq", "-ax"}), 0) << out_;
    EXPECT_NE(out_.find("Sample Port 0: Quick Check passed"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Run result: passed"), std::string::npos) << out_;
    // Without -ax a started run still ends the headless session.
    ASSERT_EQ(Run({"-as", "-aq"}), 0) << out_;
    EXPECT_NE(out_.find("Run result: passed"), std::string::npos) << out_;
    // Stop on the first error: the scripted failure ends the run failed.
    std::ofstream(file("VSLDIAG.INI"), std::ios::app) << "[Sample Behaviour]\nSMPPORT0.QUICK=fail\n";
    EXPECT_EQ(Run({"-as", "-aq", "-ax", "-af1"}), 0) << out_;
    EXPECT_NE(out_.find("Run result: failed"), std::string::npos) << out_;
}

// With a display (here the offscreen one) the same run shows its window and
// ends as well; the Log page saved after testing shows what ran.
TEST_F(StartupTest, UnattendedQuickRunWithTheWindowTestsAndEnds) {
    SampleOnly();
    vsltest::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    vsltest::ScopedEnv runtime("XDG_RUNTIME_DIR", dir());
    fs::create_directories(file("drives/c"));
    ASSERT_EQ(Run({"-as", "-aq", "-ax", "-gC:\\log.txt"}), 0) << out_;
    EXPECT_EQ(out_.find("Run result:"), std::string::npos) << "no headless lines: " << out_;
    const std::string log = vsltest::ReadFile(file("drives/c/log.txt"));
    EXPECT_EQ(log.rfind("Device, Test", 0), 0u) << log;
    EXPECT_NE(log.find("Sample Port 0: Quick Check" + std::string(24, ' ') + "      1      0"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\n\r\n"), std::string::npos) << log;
}

TEST_F(StartupTest, FactoryPromptsPutProgramDateInTitle) {
    Sample();
    std::ofstream(file("VSLDIAG.INI")) << "[Diagnostics]\nFactoryPrompts=Yes\n";
    ASSERT_EQ(Run({"-f"}), 0) << out_;
    const std::string report = vsltest::ReadFile(Report());
    const std::string title = report.substr(0, report.find('\n'));
    // "Velmoria (MM/DD/YYYY hh:mm:ss)"
    EXPECT_EQ(title.rfind("Velmoria (", 0), 0u) << title;
    EXPECT_EQ(title.size(), std::string("Velmoria (12/31/2026 23:59:59)").size()) << title;
    EXPECT_EQ(title.back(), ')');
    const std::string remote = vsltest::ReadFile(file("VN_REM.INI"));
    EXPECT_NE(remote.find("ZVXFrontEndDate="), std::string::npos);
    EXPECT_NE(remote.find("ZVXFrontEndTime="), std::string::npos);
}

}  // namespace
