// The program on the machine whose loop 0 adapter has a stalled chip, the
// drive-array module alone loaded: the report names the adapter as not
// answering, the keywords of loop 1's array are those of the healthy
// machine, and a remote list made on the healthy machine that names loop
// 0's array is refused, never run on loop 1's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "vsl_testing.h"

namespace arraywhole {
namespace {

namespace fs = std::filesystem;

// A hang guard, not a measure: loading and the stalled chip's settle take
// seconds, under the sanitizers too.
constexpr auto kEndWithin = std::chrono::seconds(120);
// The sections of VSLDIAG.INI of the modules left unloaded.
constexpr const char* kOtherModules = "Inspect,SCSI,Disk,Parallel,Serial,Audio,CPU,Input,USB,Modem,Network,Super,Video,"
                                      "Memory,Health,Firewire,Misc,Power Cycle,Process,Spawn,Printer,TV Tuner,Battery,"
                                      "SCSI Controller";

struct Ran {
    bool ended = false;
    int status = -1;
    std::string output;  // standard output and error, the debugger's lines among them
};

// vsldiag in a folder of its own with only the drive-array module loaded.
Ran RunProgram(const std::string& folder, const std::string& machine, const std::vector<std::string>& arguments) {
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    {
        std::ofstream ini(folder + "/VSLDIAG.INI");
        std::istringstream others(kOtherModules);
        for (std::string section; std::getline(others, section, ',');) ini << "[" << section << "]\nLoadDL=No\n";
    }
    const std::string program = std::string(VSL_BIN_DIR) + "/vsldiag";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "VSLDIAG_LOCK_DIR"})
            unsetenv(name);
        setenv("VSLDIAG_MACHINE", ("sim:" + machine).c_str(), 1);
        setenv("VSLDIAG_DEBUG_OUTPUT", "stderr", 1);
        setenv("windir", folder.c_str(), 1);
        setenv("VSLDIAG_REGISTRY", (folder + "/registry.txt").c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Ran run;
    const auto deadline = std::chrono::steady_clock::now() + kEndWithin;
    int status = 0;
    while (!run.ended && std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) run.ended = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!run.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.status = run.ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = vsltest::ReadFile(folder + "/out.txt");
    return run;
}

std::string Ini(const std::string& path, const std::string& section, const std::string& key) {
    char text[257] = {};
    plat::profile_get_string(section.c_str(), key.c_str(), "", text, sizeof text, path.c_str());
    return text;
}

// The sections of the remote file that name devices, in order.
std::vector<std::string> Devices(const std::string& folder) {
    std::vector<std::string> out;
    std::istringstream in(vsltest::ReadFile(folder + "/VN_REM.INI"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[DARRAY ", 0) == 0) out.push_back(line.substr(1, line.find(']') - 1));
    return out;
}

TEST(ArrayWholeMachine, AStalledHostIsListedAndARemoteListNeverReachesAnotherArrayByItsKeyword) {
    const std::string here = fs::current_path().string();
    const Ran healthy = RunProgram(here + "/healthy", "array-fibre", {"-s", "-freport.txt"});
    ASSERT_TRUE(healthy.ended) << healthy.output;
    EXPECT_EQ(healthy.status, 0) << healthy.output;
    EXPECT_EQ(Devices(here + "/healthy"), (std::vector<std::string>{"DARRAY 1", "DARRAY 2", "DARRAY 3", "DARRAY 4",
                                                                     "DARRAY 5", "DARRAY 6"}));

    const std::string stalled = here + "/stalled";
    const Ran report = RunProgram(stalled, "array-fibre-stall", {"-s", "-freport.txt"});
    ASSERT_TRUE(report.ended) << report.output;
    EXPECT_EQ(report.status, 0) << report.output;
    // Loop 0's adapter takes the place of its array's first drive, says why
    // and has no test; loop 1's array after it is numbered apart.
    EXPECT_EQ(Devices(stalled), (std::vector<std::string>{"DARRAY 1", "DARRAY 2", "DARRAY 3", "DARRAY 4",
                                                           "DARRAY 105"}));
    EXPECT_EQ(Ini(stalled + "/VN_REM.INI", "DARRAY 4", "Description"), "Controller is not answering");
    EXPECT_EQ(Ini(stalled + "/VN_REM.INI", "DARRAY 4", "NumberOfTests"), "0");
    const std::string text = vsltest::ReadFile(stalled + "/report.txt");
    const size_t host = text.find("Fibre Channel Host Controller/P");
    ASSERT_NE(host, std::string::npos) << text;
    const size_t reason = text.find("Testing not allowed", host);
    ASSERT_NE(reason, std::string::npos) << text;
    const std::string line = text.substr(reason, text.find('\n', reason) - reason);
    EXPECT_NE(line.find("Controller is not answering"), std::string::npos) << text;
    EXPECT_EQ(text.find("2000005A00000004"), std::string::npos) << text;
    EXPECT_NE(text.find("2000005A00000001"), std::string::npos) << text;
    EXPECT_NE(report.output.find("MOD_ARRAY: Drive Array 4 (Ctrl 3): Fibre Channel Host Controller/P: Controller is not "
                                 "answering (DARRAY 4), not tested"),
              std::string::npos)
        << report.output;

    // The healthy machine's keywords of loop 0's two drives and loop 1's
    // one, and loop 1's on this machine.
    std::ofstream(stalled + "/VN_RTEST.INI") << "[Remote Tests]\nNumberOfTests=4\n1=DARRAY 4, Read Test\n"
                                                "2=DARRAY 5, Read Test\n3=DARRAY 6, Read Test\n"
                                                "4=DARRAY 105, Read Test\n";
    const Ran remote = RunProgram(stalled, "array-fibre-stall", {"-rvn_rtest.ini"});
    ASSERT_TRUE(remote.ended) << remote.output;
    EXPECT_EQ(remote.status, 0) << remote.output;
    for (const char* entry : {"1=DARRAY 4, Read Test: no such test; left out", "2=DARRAY 5, Read Test: no such test; left out",
                              "3=DARRAY 6, Read Test: no such test; left out"})
        EXPECT_NE(remote.output.find(std::string("vsldiag: warning: VN_RTEST.INI [Remote Tests] ") + entry),
                  std::string::npos)
            << entry << "\n" << remote.output;
    const std::string status = stalled + "/VN_RSTAT.INI";
    EXPECT_EQ(Ini(status, "Overall", "NumberOfTests"), "1");
    EXPECT_EQ(Ini(status, "Overall", "Status"), "Passed");
    EXPECT_EQ(Ini(status, "DARRAY 105:Read Test", "Status"), "Passed");
    for (const char* section : {"DARRAY 4:Read Test", "DARRAY 5:Read Test", "DARRAY 6:Read Test"})
        EXPECT_EQ(Ini(status, section, "Status"), "") << section;
    // Loop 1's array, the fifth device there, was the one read.
    EXPECT_NE(remote.output.find("Ended: Drive Array 5 (Ctrl 4, LD 1): Read Test Passed ("), std::string::npos)
        << remote.output;
    EXPECT_EQ(remote.output.find("Ended: Drive Array 4"), std::string::npos) << remote.output;
}

}  // namespace
}  // namespace arraywhole
