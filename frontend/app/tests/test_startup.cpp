// The program as a whole, run as a child process in a private folder on the
// simulated reference machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modules_off.h"
#include "platform/profile.h"
#include "platform/sync.h"
#include "vsl_testing.h"
#include "xvfb_server.h"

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
        fs::copy_file(std::string(VSL_FIXTURE_DIR) + "/mod_smpa.so", file("mod_smpa.so"), fs::copy_options::skip_existing);
        chmod(file("mod_smpa.so").c_str(), 0755);
    }
    // Every module but memory: the memory module beside the program would
    // test this machine's memory, which its own tests cover.
    void AllButMemory() {
        Sample();
        std::ofstream(file("VSLDIAG.INI")) << "[Memory]\nLoadDL=No\n";
    }
    // One module of the program's folder and no other (nor the sample).
    void OnlyModule(const std::string& kept) { std::ofstream(file("VSLDIAG.INI")) << apptest::ModulesOffBut({kept}); }
    // Only the sample module: the front end's own behaviour, without the
    // modules' identification and tests, which their own tests cover.
    void SampleOnly(const std::string& moreIni = {}) {
        Sample();
        std::ofstream(file("VSLDIAG.INI")) << apptest::ModulesOffBut() << moreIni;
    }

    // How the program is started: where, with what changed in its
    // environment (no value: unset), and what to do with each line it
    // prints (its process id at hand).
    struct Start {
        std::string program = std::string(VSL_BIN_DIR) + "/vsldiag";
        std::string cwd;
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::function<void(const std::string& line, pid_t pid)> onLine;
        std::optional<uid_t> user;  // run as this user (and its group of the same number)
    };
    // Runs the program with the arguments; its exit status, or -1 when it
    // did not exit normally. Its standard output lands in out_, its
    // standard error in err_.
    int Run(std::vector<std::string> args) { return Run(std::move(args), Start{}); }
    int Run(std::vector<std::string> args, const Start& how) {
        const std::string errors = file("stderr.txt");
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            dup2(pipeFds[1], 1);
            int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) dup2(fd, 2);
            if (how.user && (setgroups(0, nullptr) != 0 || setgid(*how.user) != 0 || setuid(*how.user) != 0)) _exit(124);
            if (how.user && access(how.program.c_str(), X_OK) != 0) _exit(125);  // not reachable by that user
            if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0) _exit(126);
            for (const auto& [name, value] : how.env) {
                if (value) setenv(name.c_str(), value->c_str(), 1);
                else unsetenv(name.c_str());
            }
            std::vector<char*> argv{const_cast<char*>(how.program.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(how.program.c_str(), argv.data());
            _exit(127);
        }
        close(pipeFds[1]);
        out_.clear();
        std::string pending;
        char buffer[4096];
        for (;;) {
            pollfd p{pipeFds[0], POLLIN, 0};
            // A program that hangs fails the case instead of the suite.
            if (poll(&p, 1, 120000) <= 0) {
                kill(pid, SIGKILL);
                break;
            }
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            out_.append(buffer, static_cast<size_t>(n));
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                if (how.onLine) how.onLine(pending.substr(0, end), pid);
        }
        close(pipeFds[0]);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
        err_ = vsltest::ReadFile(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A program folder of its own at `folder` (the outside libraries are
    // looked for beside the program): a copy of the program and the build's
    // libraries and modules linked in.
    static void ProgramFolder(const std::string& folder, Start* how) {
        fs::create_directories(folder);
        chmod(folder.c_str(), 0755);
        for (const auto& entry : fs::directory_iterator(VSL_BIN_DIR))
            if (entry.path().filename() != "vsldiag")
                fs::create_symlink(entry.path(), folder + "/" + entry.path().filename().string());
        fs::copy_file(std::string(VSL_BIN_DIR) + "/vsldiag", folder + "/vsldiag");
        how->program = folder + "/vsldiag";
    }
    std::string Report() const { return file("drives/c/VSLDIAG.OUT"); }
    // A value of an INI file the run left in the test's folder.
    std::string Ini(const char* name, const char* section, const char* key) const {
        char text[257] = {};
        plat::profile_get_string(section, key, "", text, sizeof text, file(name).c_str());
        return text;
    }

    vsltest::ScopedEnv machine_;
    vsltest::ScopedEnv locks_;
    std::string out_, err_;
};

// The program's folder holds only what ships: the test fixtures and sample
// modules live apart, so a run started there loads none of them.
TEST(ProgramFolder, HoldsNoTestModule) {
    ASSERT_TRUE(fs::exists(std::string(VSL_FIXTURE_DIR) + "/mod_smpa.so"));
    for (const auto& entry : fs::directory_iterator(VSL_FIXTURE_DIR))
        EXPECT_FALSE(fs::exists(fs::path(VSL_BIN_DIR) / entry.path().filename())) << entry.path().filename();
    EXPECT_TRUE(fs::exists(std::string(VSL_BIN_DIR) + "/vsldiag"));
    // Nor the test programs.
    EXPECT_NE(fs::canonical("/proc/self/exe").parent_path(), fs::canonical(VSL_BIN_DIR));
    for (const auto& entry : fs::directory_iterator(VSL_BIN_DIR))
        EXPECT_FALSE(entry.path().filename().string().ends_with("_tests")) << entry.path().filename();
}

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
    SampleOnly();
    std::ofstream(file("mod_bad.so")) << "not a library at all";
    chmod(file("mod_bad.so").c_str(), 0755);
    ASSERT_EQ(Run({"-f"}), 0) << out_;
    EXPECT_NE(out_.find("[MOD_BAD.DLL]"), std::string::npos) << out_;
    EXPECT_TRUE(fs::exists(Report())) << out_;
    EXPECT_NE(vsltest::ReadFile(file("VN_REM.INI")).find("Title=Sample Port 0"), std::string::npos);
}

TEST_F(StartupTest, SecondInstanceIsRefused) {
    SampleOnly();
    // This process stands for the first instance.
    plat::Handle first = plat::create_mutex(false, "Vastel Velmoria is running");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(Run({"-f"}), 3);
    plat::close_handle(first);
    EXPECT_NE(err_.find("vsldiag: Another instance of Vastel Diagnostics is running"), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(Report()));
    EXPECT_FALSE(fs::exists(file("VN_REM.INI")));
    // Even a refused start says the front end is not running.
    EXPECT_NE(vsltest::ReadFile(file("DIAGCPL.INI")).find("ZVXStart=0"), std::string::npos);

    // With a window too the second start only says so and ends: no box
    // waits for an answer.
    first = plat::create_mutex(false, "Vastel Velmoria is running");
    Start windowed;
    windowed.env.push_back({"QT_QPA_PLATFORM", "offscreen"});
    EXPECT_EQ(Run({"-f"}, windowed), 3);
    EXPECT_NE(err_.find("vsldiag: Another instance of Vastel Diagnostics is running"), std::string::npos) << err_;

    // Help needs no lock: it is shown while the first one runs.
    EXPECT_EQ(Run({"-h"}), 0) << err_;
    EXPECT_NE(out_.find("Command Line switches"), std::string::npos) << out_;
    plat::close_handle(first);

    // Once the first has gone, a start goes through.
    EXPECT_EQ(Run({"-f"}), 0) << out_ << err_;
    EXPECT_TRUE(fs::exists(Report())) << out_;
}

// A normal user runs the program: on a simulated machine the report is
// the one root gets; on the host it holds what the user may read, and one
// line says what needs root.
TEST_F(StartupTest, ANormalUserRunsWithWhatItMayReach) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    ASSERT_EQ(chmod(dir().c_str(), 0711), 0);  // the user's folders are below
    const uid_t nobody = 65534;
    std::string rootReport;
    for (const char* machine : {"sim:reference", "host"}) {
        for (bool asUser : {false, true}) {
            SCOPED_TRACE(std::string(machine) + (asUser ? " as a user" : " as root"));
            const std::string home = file(std::string(machine).substr(0, 3) + (asUser ? "-user" : "-root"));
            fs::create_directory(home);
            if (asUser) ASSERT_EQ(chown(home.c_str(), nobody, nobody), 0);
            Start how;
            how.cwd = home;
            if (asUser) how.user = nobody;
            how.env = {{"VSLDIAG_MACHINE", machine}, {"HOME", home}, {"VSLDIAG_REGISTRY", home + "/registry"},
                       {"VSLDIAG_LOCK_DIR", home + "/locks"}, {"windir", home}, {"XDG_RUNTIME_DIR", std::nullopt}};
            std::ofstream(home + "/VSLDIAG.INI") << "[Memory]\nLoadDL=No\n";
            if (asUser) ASSERT_EQ(chown((home + "/VSLDIAG.INI").c_str(), nobody, nobody), 0);
            const int status = Run({"-s", "-f"}, how);
            if (status == 125) GTEST_SKIP() << "the program's folder is not open to other users";
            EXPECT_EQ(status, 0) << err_;
            const std::string report = vsltest::ReadFile(home + "/drives/c/VSLDIAG.OUT");
            EXPECT_NE(report.find("\nSystem\n"), std::string::npos) << report;
            const bool told = err_.find("vsldiag: warning: hardware access (I/O ports, physical memory") != std::string::npos;
            EXPECT_EQ(told, asUser && std::string(machine) == "host") << err_;
            if (std::string(machine) == "sim:reference") {
                // The clock's lines (the date, the time, the first row of
                // the CMOS dump with the clock's registers) and the run's
                // own folder differ between the two runs.
                std::string timeless;
                std::istringstream lines(report);
                for (std::string line; std::getline(lines, line);) {
                    if (line.rfind("Date ", 0) == 0 || line.rfind("Time ", 0) == 0 || line.rfind("  00 - 0F :", 0) == 0)
                        continue;
                    for (size_t at; (at = line.find(home)) != std::string::npos;) line.replace(at, home.size(), "HOME");
                    timeless += line + "\n";
                }
                if (!asUser) rootReport = timeless;
                else EXPECT_EQ(timeless, rootReport) << "a simulated machine is all the user's";
            }
        }
    }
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

// The settings files are parsed once and read again only when changed: a
// report run opens each of them a few times however often it reads them
// (counted as the kernel sees them opened). Measured on 2026-12-29: each
// of the three opened once by its name (writes go to a new file renamed
// over it).
TEST_F(StartupTest, AReportRunOpensEachSettingsFileAFewTimes) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"VSLDIAG.INI", "[Diagnostics]\nPromptOnLoad=No\n"},
        {"factory.ini", "[GENERAL]\nSerialNumber=VS000042\n"},
        {"ACT_CFG.INI", "[Memory]\nSize=256 Megabytes\n"},
    };
    // Older than any read, so no read can be taken for a rewrite in the same
    // tick of the file system's clock.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const auto& [name, text] : files) {
        std::ofstream(file(name)) << text;
        ASSERT_EQ(utimensat(AT_FDCWD, file(name).c_str(), past, 0), 0);
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir().c_str(), IN_OPEN), 0);
    std::map<std::string, int> opens;
    std::atomic<bool> running{true};
    // Read while the program runs: the kernel's queue of events is bounded.
    std::thread reader([&] {
        alignas(inotify_event) char events[64 * 1024];
        for (bool last = false; !last;) {
            last = !running;
            pollfd p{watch, POLLIN, 0};
            poll(&p, 1, 50);
            for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
                for (char* e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len) {
                    const auto* event = reinterpret_cast<inotify_event*>(e);
                    if (event->len) ++opens[event->name];
                }
        }
    });
    const int status = Run({"-s", "-f"});
    running = false;
    reader.join();
    close(watch);
    ASSERT_EQ(status, 0) << out_ << err_;
    for (const auto& [name, text] : files) EXPECT_LE(opens[name], 3) << name;
}

TEST_F(StartupTest, PowerCycleCounterCountsDownOnlyWhenPending) {
    SampleOnly();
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
    // Every module's quick tests on the simulated machine, in one run.
    AllButMemory();
    ASSERT_EQ(Run({"-as", "-aq", "-ax"}), 0) << out_;
    EXPECT_NE(out_.find("Sample Port 0: Quick Check passed"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Hard Drive 1: Sequential Read Test passed"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Processor 1: Numeric Coprocessor Test passed"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Run result: passed"), std::string::npos) << out_;
    // No test reads longer than the run: its time and the total are taken
    // from one clock and rounded alike.
    const auto seconds = [](const std::string& hms) {
        int h = 0, m = 0, sec = 0;
        return std::sscanf(hms.c_str(), "%d:%d:%d", &h, &m, &sec) == 3 ? h * 3600 + m * 60 + sec : -1;
    };
    const size_t total = out_.find("Total test time is ");
    ASSERT_NE(total, std::string::npos) << out_;
    const int run = seconds(out_.substr(total + 19, 10));
    int longest = -1;
    for (size_t at = out_.find("Ended: "); at != std::string::npos; at = out_.find("Ended: ", at + 1)) {
        const size_t end = out_.find('\n', at);
        const size_t paren = out_.rfind(" (", end);
        if (end == std::string::npos || paren == std::string::npos || paren < at) continue;
        longest = std::max(longest, seconds(out_.substr(paren + 2, end - paren - 3)));
    }
    EXPECT_GE(longest, 1) << out_;
    EXPECT_LE(longest, run) << out_;
    // Without -ax a started run still ends the headless session.
    SampleOnly();
    ASSERT_EQ(Run({"-as", "-aq"}), 0) << out_;
    EXPECT_NE(out_.find("Run result: passed"), std::string::npos) << out_;
    // Stop on the first error: the scripted failure ends the run failed.
    std::ofstream(file("VSLDIAG.INI"), std::ios::app) << "[Sample Behaviour]\nSMPPORT0.QUICK=fail\n";
    EXPECT_EQ(Run({"-as", "-aq", "-ax", "-af1"}), 1) << out_;
    EXPECT_NE(out_.find("Run result: failed"), std::string::npos) << out_;
}

// With a display (here the offscreen one) the same run shows its window and
// ends as well; the Log page saved after testing shows what ran.
TEST_F(StartupTest, UnattendedQuickRunWithTheWindowTestsAndEnds) {
    SampleOnly();
    vsltest::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    vsltest::ScopedEnv runtime("XDG_RUNTIME_DIR", dir());
    fs::create_directories(file("drives/c"));
    ASSERT_EQ(Run({"-as", "-aq", "-ax", "-gC:\\log.txt"}), 0) << out_ << err_;
    EXPECT_EQ(out_.find("Run result:"), std::string::npos) << "no headless lines: " << out_;
    const std::string log = vsltest::ReadFile(file("drives/c/log.txt"));
    EXPECT_EQ(log.rfind("Device, Test", 0), 0u) << log;
    EXPECT_NE(log.find("Sample Port 0: Quick Check" + std::string(24, ' ') + "      1      0"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\n\r\n"), std::string::npos) << log;
}

// Unattended runs as a line controller or a shell script sees them: the
// exit status, what standard output and standard error say, and the files
// left. Each case is one quick start of the program on the sample module,
// on the simulated reference machine and on this host.
// One test on each machine, so that the two halves run side by side.
class UnattendedOutcome : public StartupTest {
protected:
    void RunCases(const std::string& machine);
};

void UnattendedOutcome::RunCases(const std::string& machine) {
    using Files = std::vector<std::pair<std::string, std::string>>;  // file, a text it holds ("" only there)
    struct Case {
        const char* name;
        std::string ini;                        // after the modules switched off
        std::vector<std::string> args;
        std::function<void(const std::string& folder, Start&)> prepare;
        int status;
        std::vector<std::string> out, err;      // texts each stream holds
        Files files;
        std::vector<std::string> absent;        // files not left
        bool started = false;                   // got as far as clearing the last session's files
        bool once = false;                      // ends before the machine matters: run on one only
        std::vector<std::string> notOut = {};   // texts standard output never holds
    };
    const std::string bad = "sim:" + file("bad.machine");
    // The number of a line of a case's ini in VSLDIAG.INI, after the lines
    // that keep the modules off.
    const std::string off = apptest::ModulesOffBut();
    const auto line = [&off](int n) { return std::to_string(std::count(off.begin(), off.end(), '\n') + n); };
    // A prepare step that puts `line` into VSLDIAG.INI's [section], one of
    // those that keep a module off where it is there, so that no section
    // appears twice.
    const auto in_section = [](const std::string& section, const std::string& line) {
        return [=](const std::string& folder, Start&) {
            std::string ini = vsltest::ReadFile(folder + "/VSLDIAG.INI");
            const std::string head = "[" + section + "]\n";
            const size_t at = ini.find(head);
            if (at == std::string::npos) ini += head + line + "\n";
            else ini.insert(at + head.size(), line + "\n");
            std::ofstream(folder + "/VSLDIAG.INI") << ini;
        };
    };
    std::vector<Case> cases = {
        {"all pass", "", {"-as", "-aq", "-ax", "-glog.txt", "-eerrors.txt"}, {}, 0,
         {"Sample Port 0: Quick Check passed\n", "Ended: Sample Port 0: Quick Check Passed (0:00:0",
          "Run result: passed\n"},
         {},
         {{"log.txt", "Sample Port 0: Quick Check                              1      0"}, {"errors.txt", "0 0 \r\n"}},
         {"errors.log"}},
        {"a test fails", "[Sample Behaviour]\nSMPPORT1.QUICK=fail\n", {"-as", "-aq", "-ax", "-glog.txt", "-eerrors.txt"},
         {}, 1, {"Sample Port 1: Quick Check", "Run result: failed\n"}, {},
         {{"log.txt", "Sample Port 1: Quick Check                              1      1"}, {"errors.txt", "1 1 \r\n"},
          {"errors.log", "Pattern read back differs from the pattern written"}},
         {}},
        {"a remote run, its names with and without the blank", "", {"-rvn_rtest.ini"},
         [](const std::string& folder, Start&) {
             std::ofstream(folder + "/VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=2\n1=SMPPORT0,QUICK\n2=SMPPORT1, QUICK\n";
         },
         0, {"Run result: passed\n"}, {},
         {{"VN_RSTAT.INI", "[SMPPORT0:QUICK]\nStatus=Passed"}, {"VN_RSTAT.INI", "NumberOfTests=2"},
          {"VN_RERR.INI", "TestsLaunched=1"}},
         {}},
        {"nothing tested: the remote list names no test", "", {"-rvn_rtest.ini"},
         [](const std::string& folder, Start&) {
             std::ofstream(folder + "/VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=2\n1=SMPPORT7, QUICK\n2=SMPPORT0\n";
         },
         2, {"Run result: nothing tested\n"},
         {"vsldiag: warning: VN_RTEST.INI [Remote Tests] 1=SMPPORT7, QUICK: no such test; left out\n",
          "vsldiag: warning: VN_RTEST.INI [Remote Tests] 2=SMPPORT0: not \"DEVICE, TEST\"; left out\n"},
         {{"VN_RERR.INI", "TestsLaunched=0"}, {"VN_RSTAT.INI", "Status=Failed"}},
         {}},
        {"a test that cannot run", "[Sample Behaviour]\nSMPPORT1.QUICK=abort\n", {"-as", "-aq", "-ax"}, {}, 2,
         {"Sample Port 1: Quick Check aborted\n", "Ended: Sample Port 1: Quick Check Aborted (",
          "Sample Port 0: Quick Check passed\n", "Run result: incomplete (1 aborted)\n"},
         {}, {}, {}, false, false, {"Run result: passed", "Quick Check Canceled"}},
        // Withheld by a setting: named with it, and the run counts the rest.
        {"a test a setting withholds", "[Sample Behaviour]\nSMPPORT1.QUICK=withheld\n", {"-as", "-aq", "-ax"}, {}, 0,
         {"Sample Port 1: Quick Check: not started: needs SAMPLE_SETTING=1\n", "Sample Port 0: Quick Check passed\n",
          "Run result: passed\n"},
         {}, {}, {}, false, false, {"Started: Sample Port 1: Quick Check", "Ended: Sample Port 1"}},
        {"a remote list of a withheld test", "[Sample Behaviour]\nSMPPORT1.QUICK=withheld\n", {"-rvn_rtest.ini"},
         [](const std::string& folder, Start&) {
             std::ofstream(folder + "/VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=2\n1=SMPPORT0, QUICK\n2=SMPPORT1, QUICK\n";
         },
         0, {"Sample Port 1: Quick Check: not started: needs SAMPLE_SETTING=1\n", "Run result: passed\n"}, {},
         {{"VN_RSTAT.INI", "[SMPPORT1:QUICK]\nStatus=Not Started\n"},
          {"VN_RSTAT.INI", "\nStatus=Passed\nNumberOfTests=2\nCompletedTests=1\nPercentComplete=100\n"}},
         {}, false, false},
        {"a remote list of withheld tests alone", "[Sample Behaviour]\nSMPPORT1.QUICK=withheld\n", {"-rvn_rtest.ini"},
         [](const std::string& folder, Start&) {
             std::ofstream(folder + "/VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=1\n1=SMPPORT1, QUICK\n";
         },
         2, {"Sample Port 1: Quick Check: not started: needs SAMPLE_SETTING=1\n", "Run result: nothing tested\n"}, {},
         {}, {}, false, false, {"Run result: passed"}},
        {"a test that posts its pass after its abort", "[Sample Behaviour]\nSMPPORT0.QUICK=abort-then-pass\n",
         {"-rvn_rtest.ini"},
         [](const std::string& folder, Start&) {
             std::ofstream(folder + "/VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=2\n1=SMPPORT0, QUICK\n2=SMPPORT1, QUICK\n";
         },
         2, {"Sample Port 0: Quick Check aborted\n", "Run result: incomplete (1 aborted)\n"}, {},
         {{"VN_RSTAT.INI", "[SMPPORT0:QUICK]\nStatus=Aborted\nPercentComplete=0\n"},
          {"VN_RSTAT.INI", "[SMPPORT1:QUICK]\nStatus=Passed\nPercentComplete=100\n"},
          {"VN_RSTAT.INI", "\nStatus=Aborted\nNumberOfTests=2\n"}},
         {}, false, false,
         {"Sample Port 0: Quick Check passed", "Sample Port 0: Quick Check is 100% complete", "Run result: passed"}},
        {"no module loaded", "", {"-as", "-aq", "-ax"},
         [](const std::string& folder, Start& how) {
             // The program alone in a folder, with the driver it binds,
             // and every module asked for.
             fs::remove(folder + "/mod_smpa.so");
             std::ofstream(folder + "/VSLDIAG.INI") << "[Diagnostics]\n";
             fs::create_directory(folder + "/bin");
             for (const char* f : {"vsldiag", "vslzvx.so"})
                 fs::copy_file(std::string(VSL_BIN_DIR) + "/" + f, folder + "/bin/" + f);
             how.program = folder + "/bin/vsldiag";
         },
         3, {}, {"vsldiag: no test module could be loaded; not found in ", "mod_mem.so"}, {}, {}},
        {"nothing selected", "", {"-as", "-ac", "-ax"}, {}, 2,
         {"[Error] At least one test must be checked, before testing can begin\n"}, {}, {}, {}},
        {"a report that cannot be written", "", {"-s", "-f"},
         [](const std::string& folder, Start&) { std::ofstream(folder + "/drives") << "a file where drive C's folder goes"; },
         3, {}, {"vsldiag: The report could not be written to "}, {}, {}, true},
        {"a Log page that cannot be saved", "", {"-as", "-aq", "-ax", "-gblocked/log.txt"},
         [](const std::string& folder, Start&) { std::ofstream(folder + "/blocked") << "a file, not a folder"; }, 3,
         {"Run result: passed\n"}, {"vsldiag: The Log page could not be saved to "}, {}, {}, true},
        {"a bad user level", "[Front End]\nUserLevel=Bogus\n", {"-as", "-aq", "-ax"}, {}, 3, {},
         {"vsldiag: VSLDIAG.INI [Front End] UserLevel=Bogus: not a list of user levels"}, {}, {}},
        {"a machine that does not exist", "", {"-as", "-aq", "-ax"},
         [](const std::string&, Start& how) { how.env.push_back({"VSLDIAG_MACHINE", "sim:nosuch"}); }, 3, {},
         {"vsldiag: ", "nosuch"}, {}, {}, false, true},
        {"a machine description with an error", "", {"-as", "-aq", "-ax"},
         [bad](const std::string& folder, Start& how) {
             std::ofstream(folder + "/bad.machine") << "name \"bad\"\nprocessors many\n";
             how.env.push_back({"VSLDIAG_MACHINE", bad});
         },
         3, {}, {"bad.machine:2: "}, {}, {}, false, true},
        {"a folder for a machine description", "", {"-s", "-f"},
         [](const std::string& folder, Start& how) { how.env.push_back({"VSLDIAG_MACHINE", "sim:" + folder}); }, 3, {},
         {": a folder, not a machine description\n"}, {}, {}, false, true},
        {"an empty machine description", "", {"-s", "-f"},
         [](const std::string& folder, Start& how) {
             std::ofstream(folder + "/empty.machine");
             how.env.push_back({"VSLDIAG_MACHINE", "sim:" + folder + "/empty.machine"});
         },
         3, {}, {"empty.machine: no machine lines in it"}, {}, {}, false, true},
        {"a working folder that cannot be written", "", {"-as", "-aq", "-ax"},
         [](const std::string&, Start& how) {
             // Not even root makes a file in /proc.
             how.cwd = "/proc";
             how.env.push_back({"windir", std::nullopt});
         },
         3, {}, {"vsldiag: the working folder /proc is not writable"}, {}, {}, false, true},
        {"an unknown option", "", {"-as", "-z"}, {}, 3, {},
         {"vsldiag: unknown option -z\n", "\n-as\t\tStart Testing on Load\n"}, {}, {"VN_REM.INI"}, false, true},
        // Each refusal is told once, on standard error: no box tells it again.
        {"an unknown audit option", "", {"-as", "-aw"}, {}, 3, {}, {"vsldiag: unknown option -aw\n"}, {},
         {"VN_REM.INI"}, false, true, {"[Unrecognized Audit Command]"}},
        {"help", "", {"--help"}, {}, 0, {"Command Line switches\n-i\t\t", "\n-rvn_rtest.ini\t", "\n-af0\t\t"}, {}, {},
         {"VN_REM.INI", "DIAGCPL.INI", "guard.lock"}, false, true},
        {"help, short, with other options", "", {"-as", "-h", "-zz"}, {}, 0,
         {"\n-e<filename>\tSave error log file\n", "\n-ax\t\t"}, {}, {}, {"VN_REM.INI", "DIAGCPL.INI", "guard.lock"},
         false, true},
        {"a report whose name holds \"-r\"", "", {"-s", "-fmy-report.out"}, {}, 0, {}, {},
         {{"my-report.out", "\nSystem\n"}}, {}, false, true},
        {"-an without loops", "", {"-as", "-an"}, {}, 3, {},
         {"vsldiag: -an: needs a number of loops\n", "\n-as\t\tStart Testing on Load\n"}, {}, {"VN_REM.INI"}, false,
         true, {"[Audit Comand Line Error]"}},
        {"bad option values", "", {"-as", "-anfoo", "-an99999999999", "-an0", "-af2", "-lxx"}, {}, 3, {},
         {"vsldiag: -anfoo: the number of loops is 1 to 9999, or -1 to run until stopped\n-an99999999999: ",
          "\n-an0: the number of loops", "\n-af2: takes 0 (go on after an error) or 1", "\n-lxx: no such language code",
          "\n-as\t\tStart Testing on Load\n"},
         {}, {"VN_REM.INI"}, false, true},
        {"a remote list without its section", "", {"-rvn_rtest.ini"},
         [](const std::string& folder, Start&) {
             std::ofstream(folder + "/VN_RTEST.INI") << "[TestOrder]\nNumberOfTests=1\n1=SMPPORT0, QUICK\n";
         },
         3, {}, {"/VN_RTEST.INI: no [Remote Tests] section"}, {}, {"VN_REM.INI"}, false, true},
        {"a remote list with a bad count", "", {"-rvn_rtest.ini"},
         [](const std::string& folder, Start&) {
             std::ofstream(folder + "/VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=-5\n1=SMPPORT0, QUICK\n";
         },
         3, {}, {"/VN_RTEST.INI: [Remote Tests] NumberOfTests=-5: not a number of tests from 1 up\n"}, {},
         {"VN_REM.INI"}, false, true},
        {"a remote run without its list", "", {"-rvn_rtest.ini"}, {}, 3, {},
         {"vsldiag: -rvn_rtest.ini: the remote test list VN_RTEST.INI is not in the working folder "}, {},
         {"VN_REM.INI"}, false, true},
        {"a log folder that is not there", "", {"-ap/vsldiag-no-such-folder", "-as", "-aq", "-ax", "-glog.txt"}, {}, 3, {},
         {"vsldiag: -ap/vsldiag-no-such-folder: no such folder /vsldiag-no-such-folder\n"}, {}, {"VN_REM.INI"}, false,
         true},
        {"a USB folder that is not there", "", {"-as", "-aq", "-ax"}, in_section("USB", "Folder=/vsldiag-no-such-folder"), 3, {},
         {"vsldiag: VSLDIAG.INI [USB] Folder=/vsldiag-no-such-folder: no such folder /vsldiag-no-such-folder\n"}, {},
         {"VN_REM.INI"}, false, true},
        // Both lines hide what they hold: the scripted failure is never read.
        {"a section twice and one without its bracket",
         "[Diagnostics]\nPromptOnLoad=No\n[diagnostics]\nFactoryPrompts=Yes\n[Sample Behaviour\nSMPPORT0.QUICK=fail\n",
         {"-as", "-aq", "-ax"}, {}, 0, {"Run result: passed\n"},
         {"vsldiag: warning: VSLDIAG.INI: section [diagnostics] appears again at line " + line(3) + " (first at line " +
              line(1) + "); only the first is read\n",
          "vsldiag: warning: VSLDIAG.INI: line " + line(5) +
              " \"[Sample Behaviour\" has no closing ']'; it is read as a key of the section before it\n"},
         {}, {}, false, true},
        {"a remote list with entries missing, repeated and past its count", "", {"-rvn_rtest.ini"},
         [](const std::string& folder, Start&) {
             std::ofstream(folder + "/VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=4\n1=SMPPORT0, QUICK\n"
                                                        "1=SMPPORT1, QUICK\n4=SMPPORT1, QUICK\n5=SMPPORT0, QUICK\n"
                                                        "[Remote Tests]\n2=SMPPORT0, QUICK\n";
         },
         0, {"Run result: passed\n"},
         {"vsldiag: warning: VN_RTEST.INI: section [Remote Tests] appears again at line 7 (first at line 1); only the "
          "first is read\n",
          "vsldiag: warning: VN_RTEST.INI [Remote Tests] 1=SMPPORT1, QUICK: entry 1 appears again; only the first "
          "(1=SMPPORT0, QUICK) is read\n",
          "vsldiag: warning: VN_RTEST.INI [Remote Tests] 5=SMPPORT0, QUICK: past NumberOfTests=4; not read\n",
          "vsldiag: warning: VN_RTEST.INI [Remote Tests] NumberOfTests=4: entries 2 to 3 are missing\n"},
         {{"VN_RSTAT.INI", "NumberOfTests=2"}}, {}, false, true},
        {"a profile run without its library", "[Test Profiler]\nLoadDLL=Yes\n", {"-ax"}, {}, 2, {},
         {"vsldiag: warning: [Test Profiler] LoadDLL=Yes, but the test-profile library VN_TPROF.DLL (vn_tprof.so) is "
          "not in "},
         {}, {}, false, true},
        {"a profile library other users can write", "[Test Profiler]\nLoadDLL=Yes\n", {"-ax"},
         [](const std::string& folder, Start& how) {
             ProgramFolder(folder + "/program", &how);
             fs::copy_file(std::string(VSL_OUTSIDE_DIR) + "/tprof_22/vn_tprof.so", folder + "/program/vn_tprof.so");
             chmod((folder + "/program/vn_tprof.so").c_str(), 0757);
             std::ofstream(folder + "/VN_TPROF.TXT") << "SMPPORT0, QUICK\n";
         },
         2, {}, {"vsldiag: warning: VN_TPROF.DLL " + file("program/vn_tprof.so") + ": not loaded, it is writable by other users\n"},
         {}, {}, false, true, {"Run result: passed"}},
        {"help with a window platform", "", {"-h"},
         [](const std::string&, Start& how) { how.env.push_back({"QT_QPA_PLATFORM", "offscreen"}); }, 0,
         {"Command Line switches\n", "\n-ax\t\t"}, {}, {}, {"VN_REM.INI", "DIAGCPL.INI"}, false, true},
        {"a window platform Qt does not have", "", {"-as", "-aq", "-ax"},
         [](const std::string&, Start& how) { how.env.push_back({"QT_QPA_PLATFORM", "bogus"}); }, 0,
         {"Run result: passed\n"},
         {"vsldiag: the window platform \"bogus\" (QT_QPA_PLATFORM) is not installed; running without a window\n"}, {},
         {}, false, true},
        {"a display that cannot be reached", "", {"-as", "-aq", "-ax"},
         [](const std::string&, Start& how) {
             how.env.push_back({"DISPLAY", ":97"});
             how.env.push_back({"QT_QPA_PLATFORM", std::nullopt});
             how.env.push_back({"WAYLAND_DISPLAY", std::nullopt});
         },
         0, {"Run result: passed\n"},
         {"vsldiag: the X display \":97\" (DISPLAY) cannot be reached; running without a window\n"}, {}, {}},
    };
    // Settings a start cannot run with: each named on standard error with
    // its file, refused before the last session's files go.
    const std::string tooLarge = ": larger than 1048576 bytes, the most a settings file may hold; not read\n";
    const auto oversize = [](const std::string& path, const std::string& head) {
        std::ofstream(path, std::ios::app) << head << ";" << std::string(1u << 20, 'x') << "\n";
    };
    for (const char* name : {"VSLDIAG.INI", "factory.ini", "ACT_CFG.INI"})
        cases.push_back({"a settings file too large to read", "", {"-as", "-aq", "-ax"},
                         [=](const std::string& folder, Start&) { oversize(folder + "/" + name, "[Settings]\n"); }, 3, {},
                         {"vsldiag: " + file(name) + tooLarge}, {}, {"VN_REM.INI"}, false, true});
    cases.push_back({"a remote list too large to read", "", {"-rvn_rtest.ini"},
                     [=](const std::string& folder, Start&) {
                         oversize(folder + "/VN_RTEST.INI", "[Remote Tests]\nNumberOfTests=1\n1=SMPPORT0, QUICK\n");
                     },
                     3, {}, {"vsldiag: " + file("VN_RTEST.INI") + tooLarge}, {}, {"VN_REM.INI"}, false, true});
    for (const char* limit : {"abc", "-5", "0", "99999999999", "4 MB"})
        cases.push_back({"a memory limit that is not a number of megabytes", "", {"-as", "-aq", "-ax"},
                         in_section("Memory", std::string("TestMemoryLimitMB=") + limit),
                         3, {},
                         {std::string("vsldiag: VSLDIAG.INI [Memory] TestMemoryLimitMB=") + limit +
                          ": not a whole number of megabytes from 1 to 4294967296"},
                         {}, {"VN_REM.INI"}, false, true});
    const std::vector<std::string> keep = {"registry.txt"};
    {
        for (const Case& c : cases) {
            if (c.once && machine == "host") continue;
            SCOPED_TRACE(machine + ": " + c.name);
            for (const auto& entry : fs::directory_iterator(dir()))
                if (std::find(keep.begin(), keep.end(), entry.path().filename().string()) == keep.end())
                    fs::remove_all(entry.path());
            SampleOnly(c.ini);
            Start how;
            how.env.push_back({"VSLDIAG_MACHINE", machine});
            if (c.prepare) c.prepare(dir(), how);
            // A start that cannot run loses nothing of the last session.
            const std::vector<std::pair<std::string, std::string>> earlier = {
                {"VN_RERR.INI", "[Overall]\nTestsLaunched=1\n"},
                {"VN_RSTAT.INI", "[Overall]\nStatus=Failed\n"},
                {"errors.log", "1 1 \r\nFront End\r\nNo floppy\r\n1\r\n14004001\r\n860938\r\none\r\n"
                               "------------------------\r\n"}};
            const bool refused = c.status == 3 && !c.started;
            if (refused)
                for (const auto& [name, content] : earlier) std::ofstream(file(name), std::ios::binary) << content;
            EXPECT_EQ(Run(c.args, how), c.status) << out_ << err_;
            if (refused) {
                for (const auto& [name, content] : earlier) EXPECT_EQ(vsltest::ReadFile(file(name)), content) << name;
            }
            for (const std::string& text : c.out) EXPECT_NE(out_.find(text), std::string::npos) << text << "\n" << out_;
            for (const std::string& text : c.err) EXPECT_NE(err_.find(text), std::string::npos) << text << "\n" << err_;
            for (const std::string& text : c.notOut) EXPECT_EQ(out_.find(text), std::string::npos) << text << "\n" << out_;
            if (c.err.empty()) {
                EXPECT_EQ(err_, "") << "nothing on standard error";
            }
            for (const auto& [name, text] : c.files) {
                const std::string content = vsltest::ReadFile(file(name));
                EXPECT_TRUE(fs::exists(file(name))) << name;
                std::string flat = content;
                flat.erase(std::remove(flat.begin(), flat.end(), '\r'), flat.end());
                std::string wanted = text;
                if (name.find(".INI") != std::string::npos) wanted.erase(std::remove(wanted.begin(), wanted.end(), '\r'), wanted.end());
                EXPECT_NE((name.find(".INI") != std::string::npos ? flat : content).find(wanted), std::string::npos)
                    << name << ": " << content;
            }
            for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(file(name))) << name;
            for (const auto& entry : fs::directory_iterator(dir()))
                EXPECT_NE(entry.path().filename().string().rfind("mutex-", 0), 0u) << "lock file left: " << entry.path();
        }
    }
}

TEST_F(UnattendedOutcome, OnTheReferenceMachine) {
    RunCases("sim:reference");
    EXPECT_FALSE(fs::exists("/vsldiag-no-such-folder")) << "a folder a setting names is never made";
}
TEST_F(UnattendedOutcome, OnThisHost) { RunCases("host"); }

// SIGINT, SIGTERM or SIGHUP during a run cancels it as the Cancel button
// does: the running test is asked to stop, the run status tells it, and the
// program ends with status 2. A second signal ends it at once.
TEST_F(StartupTest, ASignalCancelsTheRunAndASecondEndsTheProgram) {
    for (const auto& run : {std::pair{"sim:reference", SIGINT}, std::pair{"sim:reference", SIGTERM},
                            std::pair{"sim:reference", SIGHUP}, std::pair{"host", SIGTERM}}) {
        const char* machine = run.first;
        const int signal = run.second;  // a copy the line handler can capture
        SCOPED_TRACE(std::string(machine) + " " + std::to_string(signal));
        SampleOnly();
        std::ofstream(file("VN_RTEST.INI")) << "[Remote Tests]\nNumberOfTests=2\n1=SMPPORT0, SOAK\n2=SMPPORT0, ESTIMATE\n";
        Start how;
        how.env.push_back({"VSLDIAG_MACHINE", machine});
        bool sent = false;
        how.onLine = [&](const std::string& line, pid_t pid) {
            if (!sent && line == "Started: Sample Port 0: Soak") {
                sent = true;
                kill(pid, signal);
            }
        };
        EXPECT_EQ(Run({"-rvn_rtest.ini", "-glog.txt"}, how), 2) << out_ << err_;
        EXPECT_NE(out_.find("Cancelled by a signal"), std::string::npos) << out_;
        // The stopped test was not tested, nor the one that never started.
        const std::string log = vsltest::ReadFile(file("log.txt"));
        EXPECT_NE(log.find("Device, Test"), std::string::npos) << log;
        EXPECT_EQ(log.find("Soak"), std::string::npos) << log;
        EXPECT_EQ(log.find("Estimate"), std::string::npos) << log;
        EXPECT_NE(out_.find("Sample Port 0: Soak aborted\n"), std::string::npos) << out_;
        EXPECT_NE(out_.find("Run result: aborted\n"), std::string::npos) << out_;
        EXPECT_EQ(Ini("VN_RSTAT.INI", "Overall", "Status"), "Canceled");
        EXPECT_EQ(Ini("VN_RSTAT.INI", "SMPPORT0:SOAK", "Status"), "Canceled");
        EXPECT_NE(Ini("VN_RSTAT.INI", "SMPPORT0:SOAK", "PercentComplete"), "100");
        EXPECT_EQ(Ini("VN_RSTAT.INI", "SMPPORT0:ESTIMATE", "Status"), "Canceled") << "never ran, never passed";
        // Neither test came to its end.
        EXPECT_EQ(Ini("VN_RSTAT.INI", "Overall", "PercentComplete"), "0");
        EXPECT_EQ(Ini("VN_RSTAT.INI", "Overall", "CompletedTests"), "0");
    }
    // A second signal once the first is taken: out at once, still with
    // status 2.
    Start how;
    how.onLine = [&](const std::string& line, pid_t pid) {
        if (line == "Started: Sample Port 0: Soak") kill(pid, SIGTERM);
        if (line.find("Cancelled by a signal") != std::string::npos) kill(pid, SIGINT);
    };
    EXPECT_EQ(Run({"-rvn_rtest.ini"}, how), 2) << out_ << err_;
    EXPECT_EQ(out_.find("Run result:"), std::string::npos) << out_;
}

// With a display (Xvfb): the first SIGTERM, SIGINT or SIGHUP closes a box
// that waits for its operator (-p's warning) and ends the program cancelled;
// -h prints its options and opens nothing; and no start prints Qt's line
// about a missing runtime folder.
TEST_F(StartupTest, WithADisplayASignalClosesTheOpenBoxAndHelpIsPrinted) {
    std::string display;
    const vsltest::ServerProcess xvfb = vsltest::start_xvfb(&display);
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed, or it takes no connection";
    SampleOnly();
    Start how;
    how.env = {{"DISPLAY", display},
               {"QT_QPA_PLATFORM", std::nullopt},
               {"WAYLAND_DISPLAY", std::nullopt},
               {"XDG_RUNTIME_DIR", std::nullopt},
               {"VSLDIAG_DEBUG_OUTPUT", "/dev/stdout"}};
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        int sent = 0;
        how.onLine = [&](const std::string& line, pid_t pid) {
            if (line.rfind("MessageBox [", 0) == 0 && !sent++) kill(pid, signal);
        };
        EXPECT_EQ(Run({"-p"}, how), 2) << out_ << err_;
        EXPECT_EQ(sent, 1) << out_;
        EXPECT_EQ(err_.find("XDG_RUNTIME_DIR"), std::string::npos) << err_;
    }
    how.onLine = nullptr;
    EXPECT_EQ(Run({"-h"}, how), 0) << err_;
    EXPECT_NE(out_.find("Command Line switches\n"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("MessageBox ["), std::string::npos) << out_;
}

// A coprocessor fault of the simulated machine fails the coprocessor test
// with its module's description, in the output and the Error page.
TEST_F(StartupTest, CoprocessorFaultsFailWithTheirDescription) {
    std::ofstream(file("VSLDIAG.INI")) << "[Memory]\nLoadDL=No\n";
    std::ofstream(file("VN_RTEST.INI")) << "[Remote Tests]\nNumberOfTests=1\n1=CPU1, Numeric Coprocessor Test\n";
    for (const char* fault : {"fpu-flip mul 5", "fpu-flip div 12", "fpu-divide 4195835 3145727 1.333739068902037589"}) {
        SCOPED_TRACE(fault);
        std::ofstream(file("faulty.machine")) << "include " << VSL_SIM_MACHINES << "/reference\n" << fault << "\n";
        Start how;
        how.env.push_back({"VSLDIAG_MACHINE", "sim:" + file("faulty.machine")});
        EXPECT_EQ(Run({"-rvn_rtest.ini", "-eerrors.txt"}, how), 1) << out_ << err_;
        EXPECT_NE(out_.find("test failed, error code: 001002001\n   Numeric coprocessor calculation error\n"),
                  std::string::npos) << out_;
        EXPECT_NE(out_.find("   Recommended Action:\n   Re-run the test,\n"), std::string::npos) << out_;
        EXPECT_EQ(out_.find("No Entry in Resource Table"), std::string::npos) << out_;
        EXPECT_NE(vsltest::ReadFile(file("errors.txt")).find("Numeric coprocessor calculation error"), std::string::npos);
    }
}

// On this host, without the user's leave for hardware writes, the speaker
// cannot sound: the tone test is not started, named with the setting, and a
// run of it alone tested nothing (status 2).
TEST_F(StartupTest, TheToneTestThatCannotSoundIsNotStarted) {
    OnlyModule("CPU");
    std::ofstream(file("VN_RTEST.INI")) << "[Remote Tests]\nNumberOfTests=1\n1=Speaker1, Continuous Tone Test\n";
    Start how;
    how.env.push_back({"VSLDIAG_MACHINE", "host"});
    how.env.push_back({"VSLDIAG_ALLOW_HW_WRITES", std::nullopt});
    EXPECT_EQ(Run({"-rvn_rtest.ini"}, how), 2) << out_ << err_;
    EXPECT_NE(out_.find("Speaker: Continuous Tone Test: not started: needs VSLDIAG_ALLOW_HW_WRITES=1\n"),
              std::string::npos)
        << out_;
    EXPECT_EQ(out_.find("Started: Speaker"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Run result: nothing tested\n"), std::string::npos) << out_;
    EXPECT_EQ(Ini("VN_RSTAT.INI", "Speaker1:Continuous Tone Test", "Status"), "Not Started");
}

// Each slot of the reference machine's backplane of three slots has a
// section of its own in VN_REM.INI, and the report lists those three.
TEST_F(StartupTest, EveryBackplaneSlotHasItsOwnSection) {
    OnlyModule("SCSI");
    ASSERT_EQ(Run({"-f"}), 0) << out_ << err_;
    for (const char* slot : {"Slot0", "Slot1", "Slot2"}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Ini("VN_REM.INI", slot, "Title"), std::string("Slot ") + slot[4]);
    }
    const std::string remote = vsltest::ReadFile(file("VN_REM.INI"));
    EXPECT_EQ(remote.find("[Slot]"), std::string::npos);
    EXPECT_EQ(remote.find("[Slot3]"), std::string::npos);
    const std::string report = vsltest::ReadFile(Report());
    EXPECT_NE(report.find("Slot 2"), std::string::npos);
    EXPECT_EQ(report.find("Slot 3"), std::string::npos);
}

TEST_F(StartupTest, FactoryPromptsPutProgramDateInTitle) {
    SampleOnly("[Diagnostics]\nFactoryPrompts=Yes\n");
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
