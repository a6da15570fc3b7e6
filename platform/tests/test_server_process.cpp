// The servers tests start end with their owner: by the owner's teardown, the
// whole group, even a server that ignores SIGTERM; by the kernel when the
// owner dies without a teardown; and none holds the owner's descriptors, so
// the pipe a test runner reads ends with the owner.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server_process.h"
#include "vsl_testing.h"

namespace {

namespace fs = std::filesystem;

// The orphans of this test's children become its own, so the test can reap
// the servers its owners left behind and see how they ended.
class ServerProcessTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

    // The signal that ended a child of this process, or -1 when it did not
    // end within ten seconds (it is then killed) or exited.
    static int EndingSignal(pid_t pid) {
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            ::usleep(10 * 1000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    // A process id a file of the server's holds, once it is written.
    pid_t PidIn(const std::string& path) const {
        pid_t pid = 0;
        for (int i = 0; i < 1000 && pid <= 0; ++i) {
            std::ifstream(path) >> pid;
            if (pid <= 0) ::usleep(10 * 1000);
        }
        return pid;
    }
};

TEST_F(ServerProcessTest, TheTeardownEndsTheServersWholeGroupEvenDeafToSigterm) {
    const std::string mark = file("child.pid");
    pid_t server = 0;
    {
        vsltest::ServerProcess s({"sh", "-c", "trap '' TERM; sleep 1000 & echo $! > '" + mark + "'; wait"});
        ASSERT_TRUE(s);
        server = s.pid();
        const pid_t child = PidIn(mark);
        ASSERT_GT(child, 0);
        EXPECT_EQ(::getpgid(child), server);  // the server's group, not the test's
        s.Stop();
        EXPECT_FALSE(s);
        // The server's child became this test's when the server ended.
        EXPECT_EQ(EndingSignal(child), SIGKILL);
    }
    EXPECT_EQ(::kill(server, 0), -1);  // reaped by the teardown
}

TEST_F(ServerProcessTest, AnOwnerKilledWithoutTeardownTakesItsServerAlongAndNoPipeStaysOpen) {
    // The owner stands for a test program the sanitizer ends: its standard
    // output and one more descriptor are the runner's pipe.
    int out[2], report[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(report[0]);
        vsltest::ServerProcess s({"sleep", "1000"});
        const pid_t pid = s.pid();
        if (::write(report[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(report[1]);
    pid_t server = 0;
    ASSERT_EQ(::read(report[0], &server, sizeof server), ssize_t(sizeof server));
    ::close(report[0]);
    ASSERT_GT(server, 0);

    // While it runs, its standard streams are /dev/null and no descriptor
    // of it is the owner's pipe (the program's own files come and go).
    struct stat pipeInfo{};
    ASSERT_EQ(::fstat(out[0], &pipeInfo), 0);
    const std::string ownersPipe = "pipe:[" + std::to_string(pipeInfo.st_ino) + "]";
    const std::string fds = "/proc/" + std::to_string(server) + "/fd/";
    for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(fs::read_symlink(fds + std::to_string(fd)).string(), "/dev/null") << fd;
    for (const auto& fd : fs::directory_iterator(fds)) {
        std::error_code ec;
        EXPECT_NE(fs::read_symlink(fd.path(), ec).string(), ownersPipe) << fd.path();
    }

    ASSERT_EQ(::kill(owner, SIGKILL), 0);
    EXPECT_EQ(EndingSignal(owner), SIGKILL);
    EXPECT_EQ(EndingSignal(server), SIGKILL);
    char c = 0;
    EXPECT_EQ(::read(out[0], &c, 1), 0);  // the end of the runner's output
    ::close(out[0]);
}

}  // namespace
