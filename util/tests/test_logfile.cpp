/*
 * Checks the two logs the library writes: the message log VSLDIAG.LOG and the device test trace
 * VorOviv.log. The message log needs both a log object and the enabling switch, so the tests go
 * through no object, an object switched off and an object switched on, comparing return codes with
 * the bytes in the file. A manual clock makes the time stamps predictable, except where several
 * threads write at once. The log object, the user levels, the trace decision and the clock are
 * shared by the process, so they are reset after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../internal.h"
#include "../logfile_internal.h"
#include "../reset_hooks.h"
#include "platform/clock.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace fs = std::filesystem;

namespace {

class LogTest : public vsltest::IsolatedTest {
protected:
    // Without these resets a test would inherit the log object, levels, trace decision or clock of
    // the one before it.
    void TearDown() override {
        zvx::destroy_log_object();
        zvx::force_log_enabled_for_test(false);
        zvx::reset_user_levels_for_test();
        zvx::reset_device_trace_for_test();
        plat::set_clock(nullptr);
    }
    std::string read(const std::string& name) {
        // Binary mode keeps the line ends as written, which matters because the message log uses
        // CR LF and the trace a bare LF.
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write_ini(const std::string& text) { std::ofstream(file("VSLDIAG.INI")) << text; }
    // An enabled log on a clock that stands still: lines read "(0) 09:05:07 ...".
    std::shared_ptr<plat::ManualClock> enabled_log() {
        auto clock = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock);
        // The switch is set before the object is created. Setting it with no object in place does
        // not bring a log into being.
        zvx::force_log_enabled_for_test(true);
        zvx::create_log_object();
        return clock;
    }
};

TEST_F(LogTest, SwitchedOnInTheIniTheLogStaysOffAndWritesNothing) {
    // The ini item alone does not enable the log. Calls still report success, so callers cannot
    // tell from the results that nothing is written.
    write_ini("[Diagnostics]\nCreateLogFile=Yes\n");
    zvx::create_log_object();
    EXPECT_EQ(CreateLogFileEx(), 1);
    EXPECT_EQ(OpenLogFileEx(0), 1);
    EXPECT_EQ(LogMessageEx("text", "VSLDIAG.EXE", -1), 1);
    EXPECT_EQ(LogMessageEx("text", nullptr, -1), 1);
    EXPECT_EQ(MarkLogFileEx(), 1);
    EXPECT_EQ(RewindToMarkInLogFileEx(), 1);
    EXPECT_EQ(ResetLogFileEx(), 1);
    EXPECT_EQ(LogFileShutdownDevicesEx(), 1);
    EXPECT_FALSE(fs::exists(file("VSLDIAG.LOG")));

    // Closing drops the object: log lines still pass, the rest answers "no log".
    CloseLogFileEx();
    EXPECT_EQ(LogMessageEx("text", "VSLDIAG.EXE", -1), 1);
    EXPECT_EQ(OpenLogFileEx(1), 0);
    // After the close the mark call answers 0, where it gave 1 while the object existed.
    EXPECT_EQ(MarkLogFileEx(), 0);
    EXPECT_FALSE(fs::exists(file("VSLDIAG.LOG")));
}

TEST_F(LogTest, WithoutALogObjectOnlyLogLinesSucceed) {
    EXPECT_EQ(LogMessageEx("text", "VSLDIAG.EXE", -1), 1);
    EXPECT_EQ(OpenLogFileEx(1), 0);
    EXPECT_EQ(CreateLogFileEx(), 0);
    EXPECT_EQ(ResetLogFileEx(), 0);
    EXPECT_EQ(MarkLogFileEx(), 0);
    EXPECT_EQ(RewindToMarkInLogFileEx(), 0);
    EXPECT_EQ(LogFileShutdownDevicesEx(), 0);
    CloseLogFileEx();
    zvx::force_log_enabled_for_test(true);  // no object to switch on
    EXPECT_EQ(MarkLogFileEx(), 0);
}

TEST_F(LogTest, EnabledLinesCarryTimeSourceAndLineEnd) {
    auto clock = enabled_log();
    EXPECT_EQ(LogMessageEx("hello", "VSLDIAG.EXE", -1), 1);
    // 61234 ms is one minute and 1.234 seconds, so 09:05:07 becomes 09:06:08, while the bracket
    // shows the raw milliseconds.
    clock->advance(61234);
    EXPECT_EQ(LogMessageEx("", "MOD_AUDIO.DLL", 0x01), 1);
    EXPECT_EQ(read("VSLDIAG.LOG"),
              "(0) 09:05:07 VSLDIAG.EXE: hello\r\n"
              "(61234) 09:06:08 MOD_AUDIO.DLL: \r\n");
}

TEST_F(LogTest, SourceLevelFiltersLines) {
    enabled_log();
    // Level 0 has no bits, so even the mask -1 matches nothing. A filtered line still returns 1; a
    // null source on an enabled log gives 0.
    SetUserLevelEx("Video", 0);
    EXPECT_EQ(LogMessageEx("no level", "MOD_VIDEO.DLL", -1), 1);
    EXPECT_EQ(LogMessageEx("wrong bit", "MOD_AUDIO.DLL", 0x40), 1);
    EXPECT_EQ(LogMessageEx("no source", nullptr, -1), 0);
    // DEVELOPER passes with 0x40, the same bit that kept the MOD_AUDIO.DLL line out.
    EXPECT_EQ(LogMessageEx("dev", "DEVELOPER", 0x40), 1);
    EXPECT_EQ(LogMessageEx("unknown source is an end user", "MOD_NEW.DLL", 0x01), 1);
    EXPECT_EQ(read("VSLDIAG.LOG"),
              "(0) 09:05:07 DEVELOPER: dev\r\n"
              "(0) 09:05:07 MOD_NEW.DLL: unknown source is an end user\r\n");
}

TEST_F(LogTest, RewindCutsTheFileBackToTheMark) {
    enabled_log();
    EXPECT_EQ(RewindToMarkInLogFileEx(), 0);  // no mark yet
    LogMessageEx("kept", "VSLDIAG.EXE", -1);
    EXPECT_EQ(MarkLogFileEx(), 1);
    LogMessageEx("gone 1", "VSLDIAG.EXE", -1);
    LogMessageEx("gone 2", "VSLDIAG.EXE", -1);
    EXPECT_EQ(RewindToMarkInLogFileEx(), 1);
    EXPECT_EQ(read("VSLDIAG.LOG"), "(0) 09:05:07 VSLDIAG.EXE: kept\r\n");
    // Writing goes on right at the cut, with no gap where the removed lines stood.
    LogMessageEx("after", "VSLDIAG.EXE", -1);
    EXPECT_EQ(read("VSLDIAG.LOG"), "(0) 09:05:07 VSLDIAG.EXE: kept\r\n(0) 09:05:07 VSLDIAG.EXE: after\r\n");

    EXPECT_EQ(ResetLogFileEx(), 1);
    EXPECT_EQ(RewindToMarkInLogFileEx(), 0);  // the reset dropped the mark
}

TEST_F(LogTest, OpenAppendsOrTruncates) {
    enabled_log();
    LogMessageEx("one", "VSLDIAG.EXE", -1);
    // Opening with 0 keeps the earlier line and appends; CreateLogFileEx below empties the file
    // first.
    EXPECT_EQ(OpenLogFileEx(0), 1);
    LogMessageEx("two", "VSLDIAG.EXE", -1);
    EXPECT_EQ(read("VSLDIAG.LOG"), "(0) 09:05:07 VSLDIAG.EXE: one\r\n(0) 09:05:07 VSLDIAG.EXE: two\r\n");
    EXPECT_EQ(CreateLogFileEx(), 1);
    LogMessageEx("three", "VSLDIAG.EXE", -1);
    EXPECT_EQ(read("VSLDIAG.LOG"), "(0) 09:05:07 VSLDIAG.EXE: three\r\n");

    CloseLogFileEx();
    EXPECT_EQ(LogMessageEx("after close", "VSLDIAG.EXE", -1), 1);
    EXPECT_EQ(OpenLogFileEx(1), 0);
    // The line sent after the close was accepted with 1 but never reached the file.
    EXPECT_EQ(read("VSLDIAG.LOG"), "(0) 09:05:07 VSLDIAG.EXE: three\r\n");
}

TEST_F(LogTest, ShutdownWritesItsLineAndSilencesTheRest) {
    enabled_log();
    EXPECT_EQ(LogFileShutdownDevicesEx(), 1);
    // The late line reports success although it is dropped, so shutting down does not make callers
    // fail.
    EXPECT_EQ(LogMessageEx("late", "VSLDIAG.EXE", -1), 1);
    EXPECT_EQ(read("VSLDIAG.LOG"),
              "(0) 09:05:07 VSLDIAG.EXE: About to shutdown all devices (no more activity will be logged)\r\n");
}

TEST_F(LogTest, LinesFromSeveralThreadsStayWhole) {
    zvx::force_log_enabled_for_test(true);
    zvx::create_log_object();
    constexpr int kThreads = 4, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each thread repeats its own letter 200 times, so a mixed line would show a foreign
            // letter.
            std::string text = "thread " + std::to_string(t) + " " + std::string(200, char('a' + t));
            for (int i = 0; i < kLines; ++i) LogMessageEx(text.c_str(), "VSLDIAG.EXE", -1);
        });
    for (auto& th : threads) th.join();

    std::istringstream lines(read("VSLDIAG.LOG"));
    // The letter is captured once and must repeat 199 times, 200 in all. The digit is compared
    // with it below: thread 2 must have written c. Times are matched loosely because the clock is
    // not fixed here.
    const std::regex whole(R"(\(\d+\) \d\d:\d\d:\d\d VSLDIAG\.EXE: thread (\d) ([a-d])\2{199}\r)");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        EXPECT_EQ(m[2].str()[0], char('a' + std::stoi(m[1].str())));
    }
    // 4 threads of 300 lines must leave 1200, so no line may be lost either.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogTest, DeviceTestTraceWritesWhenAskedFor) {
    plat::set_clock(std::make_shared<plat::ManualClock>());
    write_ini("[Diagnostics]\nWriteTestLogFile=yes\n");
    EXPECT_EQ(LogDeviceTestInfo("DISK", "READ", "passed"), 0);
    EXPECT_EQ(LogDeviceTestInfo("MEM", "WALK", "failed"), 0);
    EXPECT_EQ(LogDeviceTestInfo(nullptr, "X", nullptr), 0);
    // The header is written once, ahead of the first entry, and null texts come out empty, as in
    // ":X-".
    EXPECT_EQ(read("VorOviv.log"),
              "Log file started: Tue Jul  3 09:05:07 2001\n"
              "DISK:READ-passed\n"
              "MEM:WALK-failed\n"
              ":X-\n");
}

TEST_F(LogTest, DeviceTestTraceStaysOffWithoutTheItem) {
    EXPECT_EQ(LogDeviceTestInfo("DISK", "READ", "passed"), 0);
    write_ini("[Diagnostics]\nWriteTestLogFile=Yes\n");
    // The item was absent at the first call, and that decision stands even though the ini file now
    // asks for the trace.
    EXPECT_EQ(LogDeviceTestInfo("DISK", "READ", "passed"), 0);  // decided at the first call
    EXPECT_FALSE(fs::exists(file("VorOviv.log")));
}

}  // namespace
