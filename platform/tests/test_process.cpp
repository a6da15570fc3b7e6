/*
 * Checks how a Windows command line is split into arguments and how programs are started from such
 * a list. The list goes to the program without a shell in between; the return value tells whether
 * it started, and the exit code comes back through a pointer. A second way of running takes limits
 * and kills a program that overruns them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/errors.h"
#include "platform/process.h"
#include "vsl_testing.h"

namespace {

using Args = std::vector<std::string>;

// Blanks split words only outside quotes, and quotes inside a word join its parts. Backslashes
// matter only before a quote: each pair gives one, and an odd one left over makes the quote
// literal. The first word is read differently, so a path ending in a backslash can be quoted as it
// is.
TEST(SplitCommandLine, FollowsTheOriginalRules) {
    struct Case {
        const char* line;
        Args want;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"prog a  b\tc ", {"prog", "a", "b", "c"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog \"open", {"prog", "open"}},
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},        // 3 backslashes + quote: 1 and a literal quote
        {"prog \"a\\\\\" b", {"prog", "a\\", "b"}},     // 2 backslashes + quote: 1, quote closes
        {"prog a\\\\\\\\\"b c\"", {"prog", "a\\\\b c"}},  // 4 + quote: 2, quote opens
        {"prog \\\\server\\share a\\b\\", {"prog", "\\\\server\\share", "a\\b\\"}},
        {"prog \\\"x\\\"", {"prog", "\"x\""}},
        // The program name takes no escapes.
        {"\"C:\\Program Files\\Tool\\\" /x", {"C:\\Program Files\\Tool\\", "/x"}},
        {"C:\\dir\\tool.exe", {"C:\\dir\\tool.exe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(plat::split_command_line(c.line), c.want);
    }
}

class RunProgramTest : public vsltest::IsolatedTest {};

// A program ended by a signal reports 128 plus the signal number, as shells do: signal 9 gives
// 137. In that case $$ is the shell's own process id, so the shell kills itself.
TEST_F(RunProgramTest, ExitCodes) {
    struct Case {
        Args argv;
        uint32_t want;
    } cases[] = {
        {{"/bin/true"}, 0},
        {{"/bin/false"}, 1},
        {{"true"}, 0},  // searched in PATH
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "kill -9 $$"}, 128 + 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        // A value no case expects, so a code that was never stored shows up.
        uint32_t code = 0xDEAD;
        ASSERT_TRUE(plat::run_program(c.argv, &code));
        EXPECT_EQ(code, c.want);
    }
}

// A program that could not start leaves the caller's code untouched, which the last check relies
// on.
TEST_F(RunProgramTest, MissingProgramIsNotStarted) {
    uint32_t code = 0xDEAD;
    EXPECT_FALSE(plat::run_program({"/nonexistent/program"}, &code));
    // Read before the next call, which may set another error.
    EXPECT_EQ(plat::last_error(), plat::kErrFileNotFound);
    EXPECT_FALSE(plat::run_program({"vsl-no-such-program-anywhere"}, &code));
    EXPECT_FALSE(plat::run_program({}, &code));
    EXPECT_FALSE(plat::run_program({""}, &code));
    EXPECT_EQ(code, 0xDEADu);
}

// Shell syntax in a command line is text for the program, never run.
TEST_F(RunProgramTest, MetacharactersReachTheProgramLiterally) {
    // The script compares its own arguments with single-quoted copies and exits 0 only if all
    // three arrive unchanged. The seven words are the shell, -c, the script, sh as $0, and the
    // three arguments.
    std::string line =
        "/bin/sh -c \"[ \\\"$1\\\" = '; touch pwned1' ] && [ \\\"$2\\\" = '$(touch pwned2)' ] && "
        "[ \\\"$3\\\" = '`touch pwned3` | >x' ]\" sh \"; touch pwned1\" \"$(touch pwned2)\" \"`touch pwned3` | >x\"";
    Args argv = plat::split_command_line(line);
    ASSERT_EQ(argv.size(), 7u);
    uint32_t code = 0xDEAD;
    ASSERT_TRUE(plat::run_program(argv, &code));
    EXPECT_EQ(code, 0u);
    // Had a shell interpreted the arguments, the touch commands or the redirection would have left
    // these files behind.
    for (const char* f : {"pwned1", "pwned2", "pwned3", "x"}) EXPECT_FALSE(std::filesystem::exists(file(f))) << f;
}

// Splitting leaves the Windows path as it is; run_program maps it to the drive folder before
// starting it.
TEST_F(RunProgramTest, WindowsStyleProgramPathIsMapped) {
    vsltest::ScopedEnv drive("VSLDIAG_DRIVE_C", file("drive_c"));
    std::filesystem::create_directories(file("drive_c/tools"));
    std::string script = file("drive_c/tools/check.sh");
    std::ofstream(script) << "#!/bin/sh\nexit 5\n";
    // Without the execute bit the script could not be started.
    chmod(script.c_str(), 0755);
    uint32_t code = 0;
    ASSERT_TRUE(plat::run_program(plat::split_command_line("C:\\tools\\check.sh arg"), &code));
    EXPECT_EQ(code, 5u);
}

// A limited run: only an absolute path starts; an overrun is killed with
// everything it started in its group.
TEST_F(RunProgramTest, ALimitedRunEndsOrIsKilledWithItsGroup) {
    uint32_t code = 0xDEAD;
    EXPECT_EQ(plat::run_program_limited({"/bin/sh", "-c", "exit 3"}, 50, 20, &code), plat::RunLimited::ended);
    EXPECT_EQ(code, 3u);
    // Unlike run_program, neither a search in PATH nor the mapping of Windows paths applies here.
    for (const char* relative : {"sh", "bin/sh", "C:\\tools\\x.exe", ""})
        EXPECT_EQ(plat::run_program_limited({relative, "-c", "exit 0"}, 5, 10), plat::RunLimited::not_started)
            << relative;
    EXPECT_EQ(plat::run_program_limited({"/nonexistent/program"}, 5, 10), plat::RunLimited::not_started);

    // The program starts a child that outlives it unless the group dies.
    const std::string mark = file("child.pid");
    // The shell writes down the process id of its background sleep and then waits for it, so it is
    // still running when the limit strikes.
    const std::string script = "sleep 30 & echo $! > '" + mark + "'; wait";
    EXPECT_EQ(plat::run_program_limited({"/bin/sh", "-c", script}, 5, 40), plat::RunLimited::overran);
    pid_t child = 0;
    // Waits up to a second (100 times 10 ms) for the id to be readable.
    for (int i = 0; i < 100 && !(std::ifstream(mark) >> child); ++i) usleep(10000);
    ASSERT_GT(child, 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        // Gone, or a zombie waiting for init.
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        // A failed read means the process entry has vanished. Otherwise the third field is the
        // state; splitting at blanks works because the name, (sleep), contains none.
        gone = !(stat >> pid >> name >> state) || state == "Z";
        if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "the program's child still runs";
}

}  // namespace
