#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/sync.h"
#include "vsl_testing.h"

namespace {

using plat::Handle;

// Named mutexes leave their lock files in a private folder.
class SyncTest : public ::testing::Test {
protected:
    ~SyncTest() override { plat::set_clock(nullptr); }
    vsltest::TempDir locks_;
    vsltest::ScopedEnv lock_dir_{"VSLDIAG_LOCK_DIR", locks_.path()};
};

uint32_t exit_code_of(Handle t) {
    uint32_t code = 0;
    EXPECT_TRUE(plat::thread_exit_code(t, &code));
    return code;
}

TEST_F(SyncTest, SuspendedThreadRunsOnceResumed) {
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> id_inside{0};
    uint32_t id = 0;
    Handle t = plat::create_thread(
        [&] {
            ran = true;
            id_inside = plat::current_thread_id();
            return 42u;
        },
        true, &id);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(plat::wait_for(t, 0), plat::kWaitTimeout);
    EXPECT_EQ(exit_code_of(t), plat::kStillActive);
    EXPECT_FALSE(ran);

    EXPECT_EQ(plat::resume_thread(t), 1u);
    EXPECT_EQ(plat::resume_thread(t), 0u);  // started once only
    EXPECT_EQ(plat::wait_for(t, plat::kInfinite), plat::kWaitObject0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(exit_code_of(t), 42u);
    EXPECT_EQ(id_inside, id);
    EXPECT_NE(id, plat::current_thread_id());
    EXPECT_TRUE(plat::close_handle(t));
}

TEST_F(SyncTest, BadAndStaleHandlesFail) {
    Handle e = plat::create_event(true, false);
    Handle m = plat::create_mutex(false);
    ASSERT_TRUE(e && m);
    ASSERT_TRUE(plat::close_handle(e));
    Handle again = plat::create_event(true, true);
    EXPECT_NE(again, e);  // numbers are never reused

    for (Handle bad : {Handle{0}, plat::kInvalidHandle, e}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(plat::wait_for(bad, 0), plat::kWaitFailed);
        EXPECT_EQ(plat::last_error(), plat::kErrInvalidHandle);
        EXPECT_FALSE(plat::close_handle(bad));
        EXPECT_FALSE(plat::set_event(bad));
        EXPECT_EQ(plat::resume_thread(bad), 0xFFFFFFFFu);
        EXPECT_FALSE(plat::thread_exit_code(bad, nullptr));
    }
    // Objects of the wrong kind.
    EXPECT_FALSE(plat::set_event(m));
    EXPECT_FALSE(plat::release_mutex(again));
    EXPECT_EQ(plat::resume_thread(again), 0xFFFFFFFFu);

    Handle list[] = {again, e};
    EXPECT_EQ(plat::wait_for_many(list, 2, false, 0), plat::kWaitFailed);
    EXPECT_EQ(plat::wait_for_many(list, 0, false, 0), plat::kWaitFailed);
    EXPECT_EQ(plat::wait_for_many(nullptr, 1, false, 0), plat::kWaitFailed);
    Handle twice[] = {again, again};
    EXPECT_EQ(plat::wait_for_many(twice, 2, true, 0), plat::kWaitFailed);
    EXPECT_EQ(plat::last_error(), plat::kErrInvalidParameter);
}

TEST_F(SyncTest, AutoResetEventReleasesOneWaiterPerSet) {
    Handle ev = plat::create_event(false, false);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        uint32_t r = plat::wait_for(ev, plat::kInfinite);
        ++woken;
        return r;
    };
    Handle threads[] = {plat::create_thread(waiter, false), plat::create_thread(waiter, false)};
    ASSERT_TRUE(plat::set_event(ev));
    uint32_t first = plat::wait_for_many(threads, 2, false, plat::kInfinite);
    ASSERT_LT(first, 2u);
    EXPECT_EQ(plat::wait_for(ev, 0), plat::kWaitTimeout);  // consumed by that one waiter
    EXPECT_EQ(exit_code_of(threads[1 - first]), plat::kStillActive);
    EXPECT_EQ(woken, 1);

    ASSERT_TRUE(plat::set_event(ev));
    EXPECT_EQ(plat::wait_for_many(threads, 2, true, plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(exit_code_of(threads[0]), plat::kWaitObject0);
}

TEST_F(SyncTest, ManualResetEventStaysSetUntilReset) {
    Handle ev = plat::create_event(true, true);
    EXPECT_EQ(plat::wait_for(ev, 0), plat::kWaitObject0);
    EXPECT_EQ(plat::wait_for(ev, 0), plat::kWaitObject0);
    Handle t = plat::create_thread([&] { return plat::wait_for(ev, plat::kInfinite); }, false);
    EXPECT_EQ(plat::wait_for(t, plat::kInfinite), plat::kWaitObject0);
    ASSERT_TRUE(plat::reset_event(ev));
    EXPECT_EQ(plat::wait_for(ev, 0), plat::kWaitTimeout);
}

TEST_F(SyncTest, WaitForManyAnyAndAll) {
    Handle a = plat::create_event(false, false);
    Handle b = plat::create_event(false, true);
    Handle c = plat::create_event(false, true);
    Handle list[] = {a, b, c};
    EXPECT_EQ(plat::wait_for_many(list, 3, false, 0), plat::kWaitObject0 + 1);  // lowest set index
    EXPECT_EQ(plat::wait_for_many(list, 3, false, 0), plat::kWaitObject0 + 2);
    EXPECT_EQ(plat::wait_for_many(list, 3, false, 0), plat::kWaitTimeout);

    // All or nothing: a wait for all that cannot finish takes nothing.
    plat::set_event(b);
    Handle m = plat::create_mutex(false);
    Handle some[] = {m, a, b};
    EXPECT_EQ(plat::wait_for_many(some, 3, true, 0), plat::kWaitTimeout);
    Handle other = plat::create_thread(
        [&] {
            uint32_t r = plat::wait_for(m, 0);
            plat::release_mutex(m);
            return r;
        },
        false);
    EXPECT_EQ(plat::wait_for(other, plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(exit_code_of(other), plat::kWaitObject0);  // the mutex was left free
    plat::set_event(a);
    EXPECT_EQ(plat::wait_for_many(some, 3, true, 0), plat::kWaitObject0);
    EXPECT_EQ(plat::wait_for_many(list, 3, false, 0), plat::kWaitTimeout);  // both taken
    EXPECT_TRUE(plat::release_mutex(m));
}

TEST_F(SyncTest, MutexIsOwnedAndRecursive) {
    Handle m = plat::create_mutex(true);
    EXPECT_EQ(plat::wait_for(m, 0), plat::kWaitObject0);  // owner enters again
    auto try_from_other_thread = [&] {
        Handle t = plat::create_thread(
            [&] { return (plat::release_mutex(m) ? 0x100u : 0u) | plat::wait_for(m, 0); }, false);
        plat::wait_for(t, plat::kInfinite);
        uint32_t code = exit_code_of(t);
        plat::close_handle(t);
        return code;
    };
    EXPECT_EQ(try_from_other_thread(), plat::kWaitTimeout);  // no release, no entry
    EXPECT_TRUE(plat::release_mutex(m));
    EXPECT_EQ(try_from_other_thread(), plat::kWaitTimeout);  // still held once
    EXPECT_TRUE(plat::release_mutex(m));
    EXPECT_FALSE(plat::release_mutex(m));
    // Free now: the other thread takes it and ends owning it.
    EXPECT_EQ(try_from_other_thread(), plat::kWaitObject0);
}

// Like the mutex, a critical section lets its owner in again and keeps every
// other thread out until each entry is left.
TEST_F(SyncTest, CriticalSectionIsRecursiveAndExclusive) {
    plat::CriticalSection cs;
    auto other_thread_gets_in = [&] {
        bool entered = false;
        std::thread([&] {
            entered = cs.try_enter();
            if (entered) cs.leave();
        }).join();
        return entered;
    };
    cs.enter();
    EXPECT_TRUE(cs.try_enter());
    EXPECT_FALSE(other_thread_gets_in());
    cs.leave();
    EXPECT_FALSE(other_thread_gets_in()) << "one entry is still held";
    cs.leave();
    EXPECT_TRUE(other_thread_gets_in());
}

// A mutex whose owner ends is handed to the next waiter as abandoned, once;
// for threads the platform started and for any other thread.
TEST_F(SyncTest, MutexOfEndedThreadIsAbandoned) {
    Handle m = plat::create_mutex(false);
    Handle t = plat::create_thread([&] { return plat::wait_for(m, 0); }, false);
    plat::wait_for(t, plat::kInfinite);
    EXPECT_EQ(exit_code_of(t), plat::kWaitObject0);
    EXPECT_EQ(plat::wait_for(m, 0), plat::kWaitAbandoned);
    EXPECT_TRUE(plat::release_mutex(m));
    EXPECT_EQ(plat::wait_for(m, 0), plat::kWaitObject0);
    EXPECT_TRUE(plat::release_mutex(m));

    Handle ev = plat::create_event(false, false);
    Handle list[] = {ev, m};
    std::thread([&] { plat::wait_for(m, 0); }).join();
    EXPECT_EQ(plat::wait_for_many(list, 2, false, 0), plat::kWaitAbandoned + 1);
    EXPECT_TRUE(plat::release_mutex(m));
}

// The profile lock's case: a holder keeps the lock past the 180-second wait
// of a second caller, whose wait then ends on the clock, not on real time.
TEST_F(SyncTest, TimedWaitEndsExactlyWhenManualClockPassesIt) {
    auto manual = std::make_shared<plat::ManualClock>();
    plat::set_clock(manual);
    Handle lock = plat::create_mutex(true);
    Handle waiter = plat::create_thread([&] { return plat::wait_for(lock, 180000); }, false);
    while (plat::blocked_waiters() == 0) std::this_thread::yield();  // its time runs from here

    manual->advance(179999);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let it look again
    EXPECT_EQ(exit_code_of(waiter), plat::kStillActive);

    manual->advance(1);
    EXPECT_EQ(plat::wait_for(waiter, plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(exit_code_of(waiter), plat::kWaitTimeout);
    EXPECT_TRUE(plat::release_mutex(lock));  // the holder still owned it
}

TEST_F(SyncTest, TimedWaitOnRealClock) {
    Handle ev = plat::create_event(false, false);
    EXPECT_EQ(plat::wait_for(ev, 20), plat::kWaitTimeout);
    Handle t = plat::create_thread([&] { return plat::set_event(ev) ? 0u : 1u; }, false);
    EXPECT_EQ(plat::wait_for(ev, 60000), plat::kWaitObject0);
    plat::wait_for(t, plat::kInfinite);
}

TEST_F(SyncTest, NamedObjectsAreSharedByNameIgnoringCase) {
    Handle a = plat::create_event(true, false, "VSL Test Event");
    EXPECT_EQ(plat::last_error(), plat::kErrSuccess);
    Handle b = plat::create_event(false, true, "vsl test EVENT");  // flags of an existing one are ignored
    EXPECT_EQ(plat::last_error(), plat::kErrAlreadyExists);
    Handle c = plat::open_event("VSL TEST EVENT");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a != b && b != c);
    EXPECT_EQ(plat::wait_for(c, 0), plat::kWaitTimeout);
    plat::set_event(a);
    EXPECT_EQ(plat::wait_for(b, 0), plat::kWaitObject0);
    EXPECT_EQ(plat::wait_for(c, 0), plat::kWaitObject0);  // manual reset, as created

    EXPECT_EQ(plat::create_mutex(false, "Vsl Test Event"), 0u);  // the name is an event's
    EXPECT_EQ(plat::open_mutex("vsl test event"), 0u);
    EXPECT_EQ(plat::open_event("DBWIN_BUFFER_READY"), 0u);

    Handle m1 = plat::create_mutex(true, "DL_DL:AccessingTestParameters");
    EXPECT_EQ(plat::last_error(), plat::kErrSuccess);
    Handle m2 = plat::open_mutex("dl_dl:accessingtestparameters");
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(plat::wait_for(m2, 0), plat::kWaitObject0);  // same object, same owner
    EXPECT_TRUE(plat::release_mutex(m1));
    EXPECT_TRUE(plat::release_mutex(m2));
    plat::close_handle(m1);
    plat::close_handle(m2);

    // The name goes with the last handle.
    for (Handle h : {a, b, c}) plat::close_handle(h);
    EXPECT_EQ(plat::open_event("VSL Test Event"), 0u);
    EXPECT_EQ(plat::last_error(), plat::kErrFileNotFound);
}

// Names come from outside: whatever they hold, the lock files stay plain
// files inside the lock folder.
TEST_F(SyncTest, LockFileNamesCannotLeaveTheFolder) {
    const std::string long_name(300, 'x');
    const char* names[] = {"../../escape", "/etc/passwd", "Global\\VSLDIAG is running", "a:b*c?\"<>|",
                           long_name.c_str()};
    std::vector<Handle> made;
    for (const char* name : names) {
        Handle m = plat::create_mutex(true, name);
        ASSERT_NE(m, 0u) << name;
        EXPECT_EQ(plat::last_error(), plat::kErrSuccess) << name;
        made.push_back(m);
    }
    namespace fs = std::filesystem;
    auto parent = fs::path(locks_.path()).parent_path();
    EXPECT_FALSE(fs::exists(parent / "escape.lock"));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(locks_.path())) {
        ++files;
        EXPECT_TRUE(entry.is_regular_file());
        std::string leaf = entry.path().filename().string();
        EXPECT_LE(leaf.size(), 100u);
        EXPECT_EQ(leaf.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_."), std::string::npos) << leaf;
    }
    EXPECT_EQ(files, 2 * 5 + 1);  // lock and users file per name, one guard
    for (Handle m : made) plat::close_handle(m);
}

int wait_child(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A second process sees the mutex as existing and cannot take it while the
// first owns it; the lock goes when the owning process dies.
TEST_F(SyncTest, NamedMutexHoldsAcrossProcesses) {
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Handle m = plat::create_mutex(true, "VSLDIAG Instance is running");
        char ok = (m && plat::last_error() == plat::kErrSuccess) ? 'y' : 'n';
        char go;
        if (write(up[1], &ok, 1) != 1 || read(down[0], &go, 1) != 1) _exit(2);
        _exit(0);  // ends owning it
    }
    char ok = 0;
    ASSERT_EQ(read(up[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');

    EXPECT_EQ(plat::open_mutex("No Such Mutex"), 0u);
    Handle m = plat::create_mutex(true, "vsldiag instance IS RUNNING");
    ASSERT_NE(m, 0u);
    EXPECT_EQ(plat::last_error(), plat::kErrAlreadyExists);
    EXPECT_EQ(plat::wait_for(m, 0), plat::kWaitTimeout);  // not owned despite asking
    EXPECT_EQ(plat::wait_for(m, 30), plat::kWaitTimeout);

    char go = 'g';
    ASSERT_EQ(write(down[1], &go, 1), 1);
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(plat::wait_for(m, 5000), plat::kWaitObject0);
    EXPECT_TRUE(plat::release_mutex(m));
    plat::close_handle(m);
}

// A named mutex holds for its login session, as on the original platform:
// its lock files are in the session's runtime folder (else the working
// folder); a "Global\\" one's are the machine's.
TEST_F(SyncTest, NamedMutexesHoldForTheSessionUnlessGlobal) {
    vsltest::TempDir a, b, work;
    const std::string saved = std::getenv("VSLDIAG_LOCK_DIR");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> savedRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    unsetenv("VSLDIAG_LOCK_DIR");
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    const std::string local = "VSLDIAG session probe " + std::to_string(getpid());
    const std::string global = "Global\\VSLDIAG machine probe " + std::to_string(getpid());
    {
        vsltest::ScopedEnv session("XDG_RUNTIME_DIR", a.path());
        EXPECT_EQ(plat::named_object_folder(local.c_str()), a.path() + "/vsldiag-locks");
        EXPECT_EQ(plat::named_object_folder(global.c_str()), std::filesystem::temp_directory_path().string() + "/vsldiag-locks");
    }
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(plat::named_object_folder(local.c_str()), work.path() + "/.vsldiag-locks");

    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("XDG_RUNTIME_DIR", a.path().c_str(), 1);
        const bool made = plat::create_mutex(true, local.c_str()) && plat::create_mutex(true, global.c_str());
        char ok = made ? 'y' : 'n', go;
        if (write(up[1], &ok, 1) != 1 || read(down[0], &go, 1) != 1) _exit(2);
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(up[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    for (const auto& [session, local_exists] : {std::pair{b.path(), false}, std::pair{a.path(), true}}) {
        vsltest::ScopedEnv runtime("XDG_RUNTIME_DIR", session);
        for (const auto& [name, exists] : {std::pair{local, local_exists}, std::pair{global, true}}) {
            Handle m = plat::create_mutex(false, name.c_str());
            ASSERT_NE(m, 0u);
            EXPECT_EQ(plat::last_error() == plat::kErrAlreadyExists, exists) << name << " in " << session;
            plat::close_handle(m);
        }
    }
    char go = 'g';
    ASSERT_EQ(write(down[1], &go, 1), 1);
    EXPECT_EQ(wait_child(pid), 0);
    std::filesystem::current_path(cwd);
    setenv("VSLDIAG_LOCK_DIR", saved.c_str(), 1);
    if (savedRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
}

// The mutex files in a folder, other than its guard.
int mutex_files(const std::string& folder) {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        n += entry.path().filename() != "guard.lock";
    return n;
}

// The last process to leave a named mutex removes its lock files: by closing
// it or by exiting with it open. Files of a process that died without
// leaving are taken over and removed by the next one.
TEST_F(SyncTest, TheLastProcessToLeaveRemovesTheLockFiles) {
    const char* name = "VSLDIAG lock file probe";
    Handle m = plat::create_mutex(true, name);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(mutex_files(locks_.path()), 2);
    plat::close_handle(m);
    EXPECT_EQ(mutex_files(locks_.path()), 0);

    // "keep": open until told, then die without leaving; "exit": leave by exit().
    auto child = [&](bool exits, int* up_fd, int* down_fd) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return pid_t(-1);
        pid_t pid = fork();
        if (pid == 0) {
            Handle held = plat::create_mutex(false, name);
            char ok = held ? 'y' : 'n', go;
            if (write(up[1], &ok, 1) != 1 || read(down[0], &go, 1) != 1) _exit(2);
            if (exits) std::exit(0);
            _exit(0);
        }
        *up_fd = up[0];
        *down_fd = down[1];
        return pid;
    };
    for (bool exits : {false, true}) {
        int up = -1, down = -1;
        pid_t pid = child(exits, &up, &down);
        ASSERT_GT(pid, 0);
        char ok = 0, go = 'g';
        ASSERT_EQ(read(up, &ok, 1), 1);
        EXPECT_EQ(ok, 'y');
        m = plat::create_mutex(false, name);
        EXPECT_EQ(plat::last_error(), plat::kErrAlreadyExists);
        plat::close_handle(m);
        EXPECT_EQ(mutex_files(locks_.path()), 2) << "removed while the child has it open";
        ASSERT_EQ(write(down, &go, 1), 1);
        EXPECT_EQ(wait_child(pid), 0);
        close(up);
        close(down);
        EXPECT_EQ(mutex_files(locks_.path()), exits ? 0 : 2) << (exits ? "exit()" : "_exit()");
    }
    m = plat::create_mutex(false, name);  // takes over the dead child's files
    EXPECT_EQ(plat::last_error(), plat::kErrSuccess);
    plat::close_handle(m);
    EXPECT_EQ(mutex_files(locks_.path()), 0);
}

// A lock folder of ours goes with its last file; one the settings name stays.
TEST_F(SyncTest, AnOwnLockFolderGoesWithItsLastFile) {
    vsltest::TempDir session;
    const std::string saved = std::getenv("VSLDIAG_LOCK_DIR");
    unsetenv("VSLDIAG_LOCK_DIR");
    {
        vsltest::ScopedEnv runtime("XDG_RUNTIME_DIR", session.path());
        Handle a = plat::create_mutex(true, "VSLDIAG folder probe A");
        Handle b = plat::create_mutex(true, "VSLDIAG folder probe B");
        ASSERT_TRUE(a && b);
        const std::string folder = session.path() + "/vsldiag-locks";
        EXPECT_TRUE(std::filesystem::exists(folder + "/guard.lock"));
        plat::close_handle(a);
        EXPECT_TRUE(std::filesystem::exists(folder + "/guard.lock"));
        plat::close_handle(b);
        EXPECT_FALSE(std::filesystem::exists(folder));
        Handle again = plat::create_mutex(true, "VSLDIAG folder probe A");  // the folder is made anew
        EXPECT_NE(again, 0u);
        EXPECT_EQ(mutex_files(folder), 2);
        plat::close_handle(again);
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
    setenv("VSLDIAG_LOCK_DIR", saved.c_str(), 1);
    Handle named = plat::create_mutex(true, "VSLDIAG folder probe C");
    plat::close_handle(named);
    EXPECT_TRUE(std::filesystem::exists(saved));
}

// A child forked while the parent owns a named mutex holds none of the
// parent's locks: it must wait for the parent like any other process.
TEST_F(SyncTest, ForkedChildDoesNotShareTheParentsOwnership) {
    Handle m = plat::create_mutex(true, "ZVX_DISK:KillGhostPartition");
    ASSERT_NE(m, 0u);
    auto child_result = [&] {
        pid_t pid = fork();
        if (pid == 0) {
            Handle again = plat::create_mutex(false, "zvx_disk:killghostpartition");
            bool existed = plat::last_error() == plat::kErrAlreadyExists;
            uint32_t r = plat::wait_for(again, 0);
            _exit(!existed ? 3 : r == plat::kWaitTimeout ? 10 : r == plat::kWaitObject0 ? 11 : 12);
        }
        return wait_child(pid);
    };
    EXPECT_EQ(child_result(), 10);
    EXPECT_TRUE(plat::release_mutex(m));
    EXPECT_EQ(child_result(), 11);
    plat::close_handle(m);
}

}  // namespace
