// Whole runs of the program on the reference machine that must end by
// themselves. Every test stops on request: each is started alone from a
// remote list, headless, and sent SIGTERM a second after it started; the
// program must end within 5 s with status 2 and the run's status "Canceled"
// ("Failed" when the test had failed by then). A test that ends before the
// signal ends the program by itself, with its own status. The cases run a
// few programs at a time; they share the one build. And a soak: every test,
// long, nobody answering, on the reference machine with its long operations
// short, ends by itself with every test ended. No error of these runs lacks
// its module's description. And a profile run of one test shuts the devices
// down within 5 s of the test's end, without an error (under
// ThreadSanitizer the 5 s are longer: vsltest::kRealTimeScale). On the
// machine with a device of every module an unattended quick run passes, and
// a page printed on a simulated printer leaves no file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modules_off.h"
#include "platform/profile.h"
#include "vsl_testing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kParallel = 4;
constexpr auto kSignalAfter = std::chrono::seconds(1);
constexpr auto kEndWithin = std::chrono::seconds(5) * vsltest::kRealTimeScale;
constexpr auto kStartWithin = std::chrono::seconds(60);  // loading, under the sanitizers too
constexpr auto kSoakWithin = std::chrono::seconds(600);

struct Entry {
    std::string device, test;
};

struct Outcome {
    bool started = false, signalled = false, exited = false;
    int status = -1;
    double afterSignal = 0;  // seconds from the signal to the end
    std::string overall, output;
};

std::string ini(const std::string& path, const std::string& section, const std::string& key) {
    char text[257] = {};
    plat::profile_get_string(section.c_str(), key.c_str(), "", text, sizeof text, path.c_str());
    return text;
}

// The program in its folder with the arguments; output to out.txt there.
pid_t spawn(const std::string& folder, const std::vector<std::string>& args,
            const std::string& machine = "sim:reference",
            const std::string& program = std::string(VSL_BIN_DIR) + "/vsldiag") {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    setenv("VSLDIAG_MACHINE", machine.c_str(), 1);
    setenv("windir", folder.c_str(), 1);
    // The lock files in the working folder, where a run must not leave them.
    unsetenv("VSLDIAG_LOCK_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("VSLDIAG_REGISTRY", (folder + "/registry.txt").c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Waits for the child until the deadline: its exit status, or -1 when it
// had not ended (it is then killed).
int wait_until(pid_t pid, Clock::time_point deadline, bool* exited) {
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *exited = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    *exited = false;
    return -1;
}

Outcome run_case(const std::string& folder, const Entry& entry) {
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    std::ofstream(folder + "/VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=1\n1=" << entry.device << ", "
                                             << entry.test << "\n";
    Outcome o;
    const pid_t pid = spawn(folder, {"-rvn_rtest.ini"});
    const auto start = Clock::now();
    bool gone = false;
    int status = 0;
    // Started: the test's own line; the signal a second after it.
    while (Clock::now() - start < kStartWithin) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            gone = true;
            break;
        }
        if (vsltest::ReadFile(folder + "/out.txt").find("\nStarted: ") != std::string::npos) {
            o.started = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (o.started) {
        const auto signalAt = Clock::now() + kSignalAfter;
        while (Clock::now() < signalAt && !gone) {
            if (waitpid(pid, &status, WNOHANG) == pid) gone = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (gone) {
        o.exited = true;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        const auto sent = Clock::now();
        kill(pid, SIGTERM);
        o.signalled = true;
        // Twice the bound before giving up, so a slow end is measured.
        o.status = wait_until(pid, sent + 2 * kEndWithin, &o.exited);
        o.afterSignal = std::chrono::duration<double>(Clock::now() - sent).count();
    }
    o.overall = ini(folder + "/VN_RSTAT.INI", "Overall", "Status");
    o.output = vsltest::ReadFile(folder + "/out.txt");
    return o;
}

class WholeMachine : public vsltest::IsolatedTest {
protected:
    static bool NoLockFileIn(const std::string& folder) {
        bool none = true;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".lock") || name.ends_with(".users") || name == ".vsldiag-locks") {
                ADD_FAILURE() << "left behind: " << entry.path();
                none = false;
            }
        }
        return none;
    }
    // The device and test keywords of every test the reference machine
    // registers, from one report run's VN_REM.INI.
    std::vector<Entry> Enumerate() {
        const std::string folder = dir() + "/list";
        fs::create_directories(folder);
        chmod(folder.c_str(), 0700);
        bool exited = false;
        const int status = wait_until(spawn(folder, {"-s", "-f"}), Clock::now() + kStartWithin, &exited);
        EXPECT_EQ(status, 0) << vsltest::ReadFile(folder + "/out.txt");
        const std::string remote = folder + "/VN_REM.INI";
        std::vector<Entry> entries;
        std::istringstream lines(vsltest::ReadFile(remote));
        for (std::string line; std::getline(lines, line);) {
            if (line.size() < 3 || line.front() != '[' || line.back() != ']') continue;
            const std::string device = line.substr(1, line.size() - 2);
            const int count = std::atoi(ini(remote, device, "NumberOfTests").c_str());
            for (int i = 1; i <= count; ++i) {
                const std::string keyword = ini(remote, device, std::to_string(i) + "Keyword");
                if (!keyword.empty()) entries.push_back({device, keyword});
            }
        }
        return entries;
    }
};

TEST_F(WholeMachine, EveryTestOfTheReferenceMachineStopsWithinFiveSecondsOfASignal) {
    const std::vector<Entry> entries = Enumerate();
    ASSERT_GT(entries.size(), 30u) << "the reference machine registers far more tests";
    std::vector<Outcome> outcomes(entries.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kParallel; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < entries.size();)
                outcomes[i] = run_case(dir() + "/case" + std::to_string(i), entries[i]);
        });
    for (std::thread& t : pool) t.join();

    for (size_t i = 0; i < entries.size(); ++i) {
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(entries[i].device + ", " + entries[i].test);
        std::printf("%-10s %-12s %s status %d, %.1f s after the signal, %s\n", entries[i].device.c_str(),
                    entries[i].test.c_str(), o.signalled ? "signalled" : "ended first", o.status, o.afterSignal,
                    o.overall.c_str());
        EXPECT_TRUE(o.started) << o.output;
        EXPECT_EQ(o.output.find("Internal Diag Error"), std::string::npos) << o.output;
        EXPECT_TRUE(o.exited) << "still running " << o.afterSignal << " s after the signal\n" << o.output;
        if (!o.signalled) {
            EXPECT_TRUE(o.status == 0 || o.status == 1) << o.status << "\n" << o.output;
            continue;
        }
        EXPECT_LE(o.afterSignal, std::chrono::duration<double>(kEndWithin).count()) << o.output;
        // A test that passed just as the signal came keeps its outcome, and
        // the program may have been ending already.
        const bool passedFirst = o.overall == "Passed" && o.output.find(" Passed (") != std::string::npos;
        EXPECT_TRUE(o.status == 2 || (passedFirst && o.status == 0)) << o.status << "\n" << o.output;
        EXPECT_TRUE(o.overall == "Canceled" || o.overall == "Failed" || passedFirst) << o.overall << "\n" << o.output;
        EXPECT_TRUE(NoLockFileIn(dir() + "/case" + std::to_string(i)));
    }
}

// On the reference machine every disk's self-tests alone run for half an
// hour; the soak machine makes them short and its clock fast, and the
// memory tests keep to a few megabytes.
TEST_F(WholeMachine, ALongRunOfEveryTestWithoutAnOperatorEndsByItself) {
    const std::string folder = dir() + "/soak";
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    std::ofstream(folder + "/VSLDIAG.INI") << "[Memory]\nTestMemoryLimitMB=4\n";
    bool exited = false;
    const auto start = Clock::now();
    const int status = wait_until(spawn(folder, {"-as", "-aa", "-al", "-ax"}, "sim:reference-soak"),
                                  start + kSoakWithin, &exited);
    const std::string out = vsltest::ReadFile(folder + "/out.txt");
    std::printf("the soak ended with status %d after %.0f s\n", status,
                std::chrono::duration<double>(Clock::now() - start).count());
    ASSERT_TRUE(exited) << out;
    EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << out;
    size_t started = 0, ended = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        started += line.rfind("Started: ", 0) == 0;
        ended += line.rfind("Ended: ", 0) == 0;
        EXPECT_EQ(line.find(" Terminated ("), std::string::npos) << line;
        // Every error the run raised found its row in its module's table.
        EXPECT_EQ(line.find("Internal Diag Error"), std::string::npos) << line;
    }
    EXPECT_GT(started, 50u) << out;
    EXPECT_EQ(ended, started) << out;
    EXPECT_TRUE(NoLockFileIn(folder));
}

// The outside libraries are looked for beside the program: the profile run
// has a program folder of its own, with a copy of the program, the stand-in
// of the test-profile library and the build's modules and drivers linked in.
TEST_F(WholeMachine, AProfileRunShutsTheDevicesDownWithinFiveSecondsOfItsTest) {
    const std::string program = dir() + "/program";
    fs::create_directories(program);
    chmod(program.c_str(), 0755);
    for (const auto& entry : fs::directory_iterator(VSL_BIN_DIR))
        if (entry.path().filename() != "vsldiag") fs::create_symlink(entry.path(), program + "/" + entry.path().filename().string());
    fs::copy_file(std::string(VSL_BIN_DIR) + "/vsldiag", program + "/vsldiag");
    fs::copy_file(std::string(VSL_OUTSIDE_DIR) + "/tprof_22/vn_tprof.so", program + "/vn_tprof.so");
    chmod((program + "/vn_tprof.so").c_str(), 0755);

    const std::string folder = dir() + "/profile";
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    // The SPD EEPROM test is a factory user level's.
    std::ofstream(folder + "/VSLDIAG.INI") << "[Test Profiler]\nLoadDLL=Yes\n[Memory]\nUserLevel=FactoryLine\n";
    std::ofstream(folder + "/VN_TPROF.TXT") << "MEMORY1, SPD_EEPROM\n";
    const pid_t pid = spawn(folder, {"-ax"}, "sim:reference", program + "/vsldiag");
    // From the test's end the program has the shut-down and its exit.
    const auto start = Clock::now();
    bool ended = false, exited = false;
    int status = -1;
    while (!ended && Clock::now() - start < kStartWithin) {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            exited = true;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            break;
        }
        ended = vsltest::ReadFile(folder + "/out.txt").find("\nEnded: ") != std::string::npos;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) status = wait_until(pid, Clock::now() + kEndWithin, &exited);
    const std::string out = vsltest::ReadFile(folder + "/out.txt");
    // An end between two looks came well within the bound.
    ended = ended || out.find("\nEnded: ") != std::string::npos;
    ASSERT_TRUE(ended) << out;
    ASSERT_TRUE(exited) << "still running " << kEndWithin.count() << " s after the test ended\n" << out;
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\nEnded: Total Memory: SPD EEPROM Test Passed ("), std::string::npos) << out;
    EXPECT_NE(out.find("\nShutting down all devices ... please wait\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nRun result: passed\n"), std::string::npos) << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("error occurred shutting down"), std::string::npos) << line;
        EXPECT_EQ(line.find("Internal Diag Error"), std::string::npos) << line;
        EXPECT_NE(line.rfind("[Error]", 0), 0u) << line;
        EXPECT_EQ(line.find("VN_TPROF.DLL:"), std::string::npos) << line;
    }
    EXPECT_TRUE(NoLockFileIn(folder));
}

// The report of a machine with drive arrays behind two Fibre Channel host
// adapters lists both after the local controllers, and the program ends
// cleanly once the array module has let its library go.
TEST_F(WholeMachine, TheReportListsTheArraysBehindTheFibreChannelHosts) {
    const std::string folder = dir() + "/fibre";
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    bool exited = false;
    const int status =
        wait_until(spawn(folder, {"-s", "-freport.txt"}, "sim:array-fibre"), Clock::now() + kStartWithin, &exited);
    EXPECT_EQ(status, 0) << vsltest::ReadFile(folder + "/out.txt");
    const std::string report = vsltest::ReadFile(folder + "/report.txt");
    const size_t first = report.find("Fibre Channel Array Controller");
    ASSERT_NE(first, std::string::npos) << report;
    EXPECT_GT(first, report.find("RALLY-2SL Array Controller")) << report;
    const size_t second = report.find("Fibre Channel Array Controller", first + 1);
    ASSERT_NE(second, std::string::npos) << report;
    const std::string one = report.substr(first, second - first), two = report.substr(second);
    for (const char* line : {"World Wide Name", "2000005A00000004", "VF00000004", "Logical Drive 2"})
        EXPECT_NE(one.find(line), std::string::npos) << line << "\n" << one;
    for (const char* line : {"2000005A00000001", "VF01000001", "Logical Drive 1"})
        EXPECT_NE(two.find(line), std::string::npos) << line << "\n" << two;
    EXPECT_TRUE(NoLockFileIn(folder));
}

// An unattended quick run of the drive-array module alone on that machine
// reads every logical drive, those behind the hosts among them, and passes.
TEST_F(WholeMachine, AQuickRunOfTheDriveArraysBehindFibreChannelPasses) {
    const std::string folder = dir() + "/fibre-run";
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    std::ofstream(folder + "/VSLDIAG.INI") << apptest::ModulesOffBut({"Drive Array"});
    bool exited = false;
    const int status =
        wait_until(spawn(folder, {"-as", "-aq", "-ax"}, "sim:array-fibre"), Clock::now() + kStartWithin, &exited);
    const std::string out = vsltest::ReadFile(folder + "/out.txt");
    ASSERT_TRUE(exited) << out;
    EXPECT_EQ(status, 0) << out;
    for (const char* drive : {"1 (Ctrl 1, LD 1)", "2 (Ctrl 1, LD 2)", "3 (Ctrl 2, LD 1)", "4 (Ctrl 3, LD 1)",
                              "5 (Ctrl 3, LD 2)", "6 (Ctrl 4, LD 1)"})
        EXPECT_NE(out.find(std::string("Ended: Drive Array ") + drive + ": Read Test Passed ("), std::string::npos)
            << drive << "\n" << out;
    EXPECT_NE(out.find("\nRun result: passed\n"), std::string::npos) << out;
    EXPECT_TRUE(NoLockFileIn(folder));
}

// The test modules by their sections of VSLDIAG.INI. The inspection module
// has no devices: it reads the firmware tables.
constexpr const char* kModuleSections[] = {"Inspect", "SCSI",     "Disk",    "Parallel",    "Serial",  "Audio",
                                           "CPU",     "Input",    "USB",     "Modem",       "Network", "Video",
                                           "Memory",  "Firewire", "Printer", "Drive Array", "Battery"};
constexpr const char* kWithoutDevices = "Inspect";

// A VSLDIAG.INI that loads the one module of that section.
std::string only_module(const std::string& section) {
    std::string ini;
    for (const char* other : kModuleSections)
        if (other != section) ini += std::string("[") + other + "]\nLoadDL=No\n";
    return ini;
}

// The device sections of a VN_REM.INI.
std::set<std::string> devices_in(const std::string& remote) {
    std::set<std::string> devices;
    std::istringstream lines(vsltest::ReadFile(remote));
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 2 && line.front() == '[' && line.back() == ']' && line != "[Diagnostics]")
            devices.insert(line.substr(1, line.size() - 2));
    return devices;
}

std::string folder_for(const std::string& folder) {
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    return folder;
}

// Each module's devices are counted in a report run that loads it alone;
// together they are every device of the quick run. The memory test keeps to
// a few megabytes (the machine's 256 MB take a minute).
TEST_F(WholeMachine, AQuickRunOnTheMachineWithEveryModulePassesAndEachModuleFindsADevice) {
    size_t shipped = 0;
    for (const auto& entry : fs::directory_iterator(VSL_BIN_DIR)) {
        const std::string name = entry.path().filename().string();
        shipped += name.starts_with("mod_") && name.ends_with(".so");
    }
    ASSERT_EQ(shipped, std::size(kModuleSections)) << "a module this test does not know";

    const std::string quick = folder_for(dir() + "/quick");
    std::ofstream(quick + "/VSLDIAG.INI") << "[Memory]\nTestMemoryLimitMB=4\n";
    const auto start = Clock::now();
    const pid_t run = spawn(quick, {"-as", "-aq", "-ax"}, "sim:every-module");

    std::vector<std::set<std::string>> found(std::size(kModuleSections));
    std::vector<int> statuses(std::size(kModuleSections), -1);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    // Two at a time beside the quick run: they mostly wait on the modem
    // probe's time-outs, and the machine runs other cases meanwhile.
    for (int t = 0; t < 2; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < std::size(kModuleSections);) {
                const std::string folder = folder_for(dir() + "/alone" + std::to_string(i));
                std::ofstream(folder + "/VSLDIAG.INI") << only_module(kModuleSections[i]);
                bool exited = false;
                statuses[i] = wait_until(spawn(folder, {"-s", "-f"}, "sim:every-module"),
                                         Clock::now() + kStartWithin, &exited);
                found[i] = devices_in(folder + "/VN_REM.INI");
            }
        });
    for (std::thread& t : pool) t.join();

    bool exited = false;
    const int status = wait_until(run, start + kSoakWithin, &exited);
    const std::string out = vsltest::ReadFile(quick + "/out.txt");
    std::printf("the quick run ended with status %d after %.0f s\n", status,
                std::chrono::duration<double>(Clock::now() - start).count());
    ASSERT_TRUE(exited) << out;
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\nRun result: passed\n"), std::string::npos) << out;
    size_t started = 0, passed = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        started += line.rfind("Started: ", 0) == 0;
        passed += line.rfind("Ended: ", 0) == 0 && line.find(" Passed (") != std::string::npos;
        EXPECT_EQ(line.find("Internal Diag Error"), std::string::npos) << line;
    }
    EXPECT_GT(started, 30u) << out;
    EXPECT_EQ(passed, started) << out;
    EXPECT_TRUE(NoLockFileIn(quick));

    std::set<std::string> all;
    for (size_t i = 0; i < std::size(kModuleSections); ++i) {
        SCOPED_TRACE(kModuleSections[i]);
        EXPECT_EQ(statuses[i], 0);
        if (kModuleSections[i] != std::string(kWithoutDevices)) EXPECT_FALSE(found[i].empty());
        std::printf("%-12s %zu devices\n", kModuleSections[i], found[i].size());
        all.insert(found[i].begin(), found[i].end());
    }
    EXPECT_EQ(all, devices_in(quick + "/VN_REM.INI"));
}

// The printer test hands its page to the queue and then asks whether it
// prints, which unattended is a No: the job was printed and the test fails.
// The machine's clock runs fast past the test's wait for the printer.
TEST_F(WholeMachine, APrintedPageLeavesNoFileInTheTemporaryFolderUnlessTheMachineNamesAFolder) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "print-jobs named" : "no print-jobs");
        const std::string folder = folder_for(dir() + (named ? "/named" : "/default"));
        const std::string temp = folder_for(folder + "/tmp"), jobs = folder + "/jobs";
        std::ofstream(folder + "/machine") << "include " << VSL_SIM_MACHINES << "/printers\nclock-rate 20\n"
                                           << (named ? "print-jobs " + jobs + "\n" : "");
        std::ofstream(folder + "/VSLDIAG.INI") << only_module("Printer");
        std::ofstream(folder + "/VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=1\n1=PRINTER1, Printer Test\n";
        bool exited = false;
        int status = -1;
        {
            vsltest::ScopedEnv tmpdir("TMPDIR", temp);
            status = wait_until(spawn(folder, {"-rvn_rtest.ini"}, "sim:" + folder + "/machine"),
                                Clock::now() + kStartWithin, &exited);
        }
        const std::string out = vsltest::ReadFile(folder + "/out.txt");
        ASSERT_TRUE(exited) << out;
        // Nobody said whether the page printed: no verdict, and no advice
        // for a printer that may be good.
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find("\nPrinter1: Printer Test aborted: no operator answered its question\n"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("Test Page Print Error"), std::string::npos) << out;
        for (const auto& left : fs::recursive_directory_iterator(temp)) ADD_FAILURE() << "left behind: " << left.path();
        if (named) EXPECT_EQ(vsltest::ReadFile(jobs + "/Laser-1.pdf").rfind("%PDF-", 0), 0u);
        else EXPECT_FALSE(fs::exists(jobs));
    }
}

// --- every device told apart ----------------------------------------------

// The texts of the list that come more than once.
std::vector<std::string> repeated(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> twice;
    for (size_t i = 1; i < texts.size(); ++i)
        if (texts[i] == texts[i - 1] && (twice.empty() || twice.back() != texts[i])) twice.push_back(texts[i]);
    return twice;
}

// The "Device, Test" column of each row of a saved Log page (its first 50
// characters, blanks after the name cut).
std::vector<std::string> log_rows(const std::string& file) {
    std::vector<std::string> rows;
    const std::vector<std::string> lines = vsltest::Lines(vsltest::ReadFile(file));
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string name = lines[i].substr(0, 50);
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty()) rows.push_back(name);
    }
    return rows;
}

// The "Device, Test" line of each entry of a saved Error page: the line
// after its count line and after each separator.
std::vector<std::string> error_entries(const std::string& file) {
    std::vector<std::string> entries;
    const std::vector<std::string> lines = vsltest::Lines(vsltest::ReadFile(file));
    for (size_t i = 1; i < lines.size(); ++i)
        if ((i == 1 || lines[i - 1].rfind("------", 0) == 0) && !lines[i].empty()) entries.push_back(lines[i]);
    return entries;
}

// The rest of each status line that begins with the prefix.
std::vector<std::string> status_lines(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : vsltest::Lines(out))
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    return found;
}

std::string value_in(const std::string& ini, const std::string& section, const std::string& key) {
    char text[256] = {};
    plat::profile_get_string(section.c_str(), key.c_str(), "", text, sizeof text, ini.c_str());
    return text;
}

// A machine, the modules loaded and its faults: two devices of a kind fail,
// so the Error page has an entry of each.
struct ApartCase {
    const char* name;
    const char* machine;
    std::vector<std::string> modules;  // empty: every module
    const char* faults;
    size_t errors;  // entries of the Error page at least
};
void PrintTo(const ApartCase& c, std::ostream* out) { *out << c.name; }

class DevicesApart : public WholeMachine, public ::testing::WithParamInterface<ApartCase> {};

// A quick run saves its Log and Error pages, then a remote run of each
// device's first quick test that a remote list may name: no two rows of the
// Log page, entries of the Error page, started tests of the status lines or
// sections of the run status file name the same device and test, and each
// device of the Log page has a section of its own in the remote file.
TEST_P(DevicesApart, EveryOutputOfARunNamesEachDeviceApart) {
    const ApartCase& c = GetParam();
    const std::string folder = folder_for(dir() + "/apart");
    std::ofstream(folder + "/machine") << "include " << VSL_SIM_MACHINES << "/" << c.machine << "\n" << c.faults;
    std::string ini = "[Memory]\nTestMemoryLimitMB=4\n";
    if (!c.modules.empty())
        for (const char* section : kModuleSections)
            if (std::find(c.modules.begin(), c.modules.end(), section) == c.modules.end())
                ini += std::string("[") + section + "]\nLoadDL=No\n";
    std::ofstream(folder + "/VSLDIAG.INI") << ini;
    const std::string machine = "sim:" + folder + "/machine";
    bool exited = false;
    const int status = wait_until(spawn(folder, {"-as", "-aq", "-ax", "-glog.txt", "-eerrors.txt"}, machine),
                                  Clock::now() + kSoakWithin, &exited);
    const std::string out = vsltest::ReadFile(folder + "/out.txt");
    ASSERT_TRUE(exited) << out;
    EXPECT_EQ(status, 1) << out;

    const std::vector<std::string> rows = log_rows(folder + "/log.txt"), errors = error_entries(folder + "/errors.txt");
    EXPECT_GT(rows.size(), 3u) << out;
    EXPECT_EQ(repeated(rows), std::vector<std::string>{});
    EXPECT_GE(errors.size(), c.errors) << vsltest::ReadFile(folder + "/errors.txt");
    EXPECT_EQ(repeated(errors), std::vector<std::string>{});
    EXPECT_EQ(repeated(status_lines(out, "Started: ")), std::vector<std::string>{}) << out;

    const std::string remote = folder + "/VN_REM.INI";
    std::set<std::string> titles;
    for (const std::string& line : vsltest::Lines(vsltest::ReadFile(remote)))
        if (line.rfind("Title=", 0) == 0) titles.insert(line.substr(6));
    for (const std::string& row : rows) {
        const std::string device = row.substr(0, row.find(": "));
        EXPECT_TRUE(titles.count(device)) << device << " has no section of its own in VN_REM.INI";
    }

    std::vector<std::string> entries;
    for (const std::string& section : devices_in(remote)) {
        const std::string keyword = value_in(remote, section, "1Keyword");
        if (!keyword.empty() && value_in(remote, section, "1QuickTest") == "1") entries.push_back(section + ", " + keyword);
    }
    if (entries.empty()) return;
    std::ofstream list(folder + "/VN_RTEST.INI");
    list << "[Remote Tests]\nNumberOfTests=" << entries.size() << "\n";
    for (size_t i = 0; i < entries.size(); ++i) list << i + 1 << "=" << entries[i] << "\n";
    list.close();
    const int remoteStatus =
        wait_until(spawn(folder, {"-rvn_rtest.ini"}, machine), Clock::now() + kSoakWithin, &exited);
    const std::string remoteOut = vsltest::ReadFile(folder + "/out.txt");
    ASSERT_TRUE(exited) << remoteOut;
    EXPECT_TRUE(remoteStatus == 0 || remoteStatus == 1) << remoteOut;  // every entry ran
    EXPECT_EQ(repeated(status_lines(remoteOut, "Started: ")), std::vector<std::string>{}) << remoteOut;
    const std::string runStatus = folder + "/VN_RSTAT.INI";
    for (const std::string& entry : entries) {
        const std::string section = entry.substr(0, entry.find(", ")) + ":" + entry.substr(entry.find(", ") + 2);
        EXPECT_NE(value_in(runStatus, section, "Status"), "") << section << "\n" << remoteOut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, DevicesApart,
    ::testing::Values(
        // Three mice, two keyboards, two batteries, three serial ports, two
        // printers, SCSI and IDE disks, two local array controllers.
        ApartCase{"EveryModule", "every-module", {},
                  "scsi-fault 0:0:0:0 sense=28:3/11/00\nscsi-fault 0:0:1:0 sense=28:3/11/00\n"
                  "array-fault 0 bad-block=0:5\narray-fault 0 bad-block=1:5\n",
                  4},
        // Six logical drives on four controllers, two of them behind Fibre
        // Channel; drives of two controllers fail.
        ApartCase{"DriveArraysBehindFibreChannel", "array-fibre", {"Drive Array"},
                  "array-fault 0 bad-block=1:5\narray-fault 3 bad-block=0:5\n", 2}),
    [](const ::testing::TestParamInfo<ApartCase>& info) { return std::string(info.param.name); });

}  // namespace
