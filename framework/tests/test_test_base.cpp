// The base classes in-process: the stop request and heartbeat, long sleeps,
// progress arithmetic, the message area, ids and strings.
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dl_text.h"
#include "dl_framework.h"
#include "front_end_stub.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "vsl_testing.h"

namespace {

// Runs small test bodies on real test threads and checks what the framework leaves behind: window
// messages, the thread data block and the message area. A ProbeTest carries its body as a
// function; TestBase::run gives it a slot in the device, launches it, waits for the thread to end
// and pumps the window, whose handler fills the vectors the test compares. Time comes from a probe
// clock that the bodies move themselves. The Library and ModuleStrings tests launch nothing and
// call the library directly. The utility library is started before a DiagnosticLibrary is built
// and shut down after that library is gone.
constexpr const char* kProbeName = "MOD_PROBE.DLL";

class ProbeLibrary : public DiagnosticLibrary {
public:
    // Instance 0 stands for no module; the tests that need strings from a module pass the one they
    // loaded.
    explicit ProbeLibrary(plat::Instance instance = 0)
        : DiagnosticLibrary(kProbeName, 1, instance, nullptr, nullptr, 1) {}
};

// Counts the shutdown requests and gives a preset answer, so a test can check both that a device
// was asked and how its answer was combined.
class ProbeDevice : public DiagnosticDevice {
public:
    ProbeDevice(DiagnosticLibrary* library, int32_t id, bool shutdown_result = true)
        : DiagnosticDevice("Probe", "Probe device", "PROBE", id, library, -1), shutdown_result_(shutdown_result) {}
    bool Shutdown(DLRequest*, DLReply*) override {
        ++shutdowns;
        return shutdown_result_;
    }
    int shutdowns = 0;

private:
    bool shutdown_result_;
};

// A test whose body is given by the test case.
class ProbeTest : public DiagnosticTest {
public:
    using Body = std::function<void(ProbeTest&)>;
    ProbeTest(DiagnosticDevice* device, Body body) : DiagnosticTest(0, 0, 0, device), body_(std::move(body)) {}
    // Runs on the test's own thread. The base call comes first because the bodies rely on the
    // message area being there. FreeMessageArea comes last, and it waits while a slot is still
    // pending, so a body that leaves one unanswered keeps the thread alive.
    bool Execute(plat::Window window, int32_t recordNumber) override {
        DiagnosticTest::Execute(window, recordNumber);
        body_(*this);
        FreeMessageArea();
        return true;
    }
    // The block's fields, read as the front end reads them.
    TestThreadData block() {
        TestThreadData copy{};
        if (void* p = plat::mem_lock(GetThreadDataHandle())) {
            std::memcpy(&copy, p, sizeof copy);
            plat::mem_unlock(GetThreadDataHandle());
        }
        return copy;
    }
    // Writes the stop request as the front end would; 0 takes it back. The block must exist, as
    // the lock's result is used unchecked.
    void front_end_sets_stop(uint8_t value = 1) {
        auto* p = static_cast<TestThreadData*>(plat::mem_lock(GetThreadDataHandle()));
        p->terminateRequest = value;
        plat::mem_unlock(GetThreadDataHandle());
    }

private:
    Body body_;
};

using fwtest::ProbeClock;

class TestBase : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        fwtest::start_utility_library();
        clock_ = std::make_shared<ProbeClock>();
        plat::set_clock(clock_);
        library_ = new ProbeLibrary;
        device_ = new ProbeDevice(library_, 0);
        library_->SetDevice(device_, 0);
        // The posted messages reach this handler when run pumps them after the thread's end, so
        // the two vectors are complete once run returns.
        window_ = plat::create_window([this](const plat::WindowMessage& m) {
            if (m.message == WM_DL_PROGRESS) progress_.push_back(m.lparam);
            if (m.message == WM_DL_TEST_PASSED || m.message == WM_DL_TEST_ABORTED) outcomes_.push_back(m.message);
            return 0;
        });
    }
    // The library goes first, while the window, the clock and the utility library it was built on
    // are still there.
    void TearDown() override {
        delete library_;
        plat::destroy_window(window_);
        plat::set_clock(nullptr);
        UninitializeZvxUtilityDLL();
    }

    // Launches a test with the body on its own thread and waits until it ended.
    void run(ProbeTest::Body body) {
        auto* test = new ProbeTest(device_, std::move(body));
        device_->SetTest(test, next_test_);
        // Each run takes a fresh slot, so an earlier test object is not replaced when one test
        // case calls run several times.
        ++next_test_;
        DLRequest request{};
        request.window = window_;
        request.recordNumber = 3;
        DLReply reply{};
        ASSERT_TRUE(test->Launch(&request, &reply));
        ASSERT_EQ(plat::wait_for(test->GetHandle(), plat::kInfinite), plat::kWaitObject0);
        plat::pump_messages();
    }

    std::shared_ptr<ProbeClock> clock_;
    ProbeLibrary* library_ = nullptr;
    ProbeDevice* device_ = nullptr;
    plat::Window window_ = 0;
    int32_t next_test_ = 0;
    std::vector<int32_t> progress_;
    std::vector<uint32_t> outcomes_;
};

// A test asked to stop did not run to its end: its pass goes out as an
// abort; one the front end takes back passes again.
TEST_F(TestBase, ATestAskedToStopPostsAbortedForItsPass) {
    run([](ProbeTest& t) {
        t.PostTestPassed();
        t.front_end_sets_stop();
        t.PostTestPassed();
        t.front_end_sets_stop(0);
        t.PostTestPassed();
    });
    EXPECT_EQ(outcomes_, (std::vector<uint32_t>{WM_DL_TEST_PASSED, WM_DL_TEST_ABORTED, WM_DL_TEST_PASSED}));
}

// The new thread could get ahead of the launching one; the body therefore looks at the block first
// thing and must already find its own handle and the starting heartbeat of 1.
TEST_F(TestBase, BodyStartsOnlyAfterTheLaunchHasFilledTheBlock) {
    TestThreadData seen{};
    plat::Handle thread = 0;
    run([&](ProbeTest& t) {
        seen = t.block();
        thread = t.GetHandle();
    });
    // The unary plus passes the field's value, so that EXPECT_EQ binds no reference to the field
    // itself.
    EXPECT_EQ(+seen.threadHandle, thread);
    EXPECT_EQ(+seen.heartbeat, 1);
    EXPECT_EQ(seen.heartbeatDisabled, 0);
}

TEST_F(TestBase, HeartbeatRisesAtMostEveryTwoSecondsAndAStopIsSeenWithinFiftyMilliseconds) {
    std::vector<int> answers;
    std::vector<int32_t> beats;
    run([&](ProbeTest& t) {
        // Moves the clock, asks once and records both the answer and the heartbeat, so entry n of
        // each vector belongs to step n.
        auto step = [&](uint64_t ms) {
            clock_->advance(ms);
            answers.push_back(t.CheckTerminate());
            beats.push_back(+t.block().heartbeat);
        };
        step(2001);  // read: no stop yet, heartbeat 2
        step(500);   // looked at, nothing asked: the heartbeat stays
        t.front_end_sets_stop();
        step(49);    // not looked at yet
        step(1);     // looked at: set, so the block is read
        step(1);     // once seen, every call reads again
        t.front_end_sets_stop(0);
        step(1);     // read at once: taken back
        step(500);   // the two-second pace again
    });
    EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 1, 1, 0, 0}));
    // The heartbeat starts at 1 and goes up by one with each read of the block. Steps 1, 4, 5 and
    // 6 read it, giving 2, 3, 4 and 5; step 7 comes only 500 ms after the last read and leaves it
    // at 5.
    EXPECT_EQ(beats, (std::vector<int32_t>{2, 2, 2, 3, 4, 5, 5}));
}

TEST_F(TestBase, LongSleepsStopPromisingHeartbeatsMeanwhile) {
    struct Case {
        uint32_t ms;
        bool already_disabled;
        uint8_t during, after;
        // Switching the flag on and off again raises the heartbeat by one each time, hence 2 for a
        // long sleep. 15000 ms is the shortest that counts as long. A flag the body had already
        // set is left set, with no rise.
        int32_t rise;  // heartbeat changes by the flag, the reads of the block excluded
    } cases[] = {{20000, false, 1, 0, 2}, {15000, false, 1, 0, 2}, {14999, false, 0, 0, 0}, {30000, true, 1, 1, 0}};
    for (const Case& c : cases) {
        uint8_t during = 0xFF, after = 0xFF;
        int32_t rise = 0;
        run([&](ProbeTest& t) {
            if (c.already_disabled) t.DisableHeartbeat();
            clock_->on_sleep = [&](uint32_t) {
                // 0xFF marks the value as not yet taken, so only the first slice records the flag.
                if (during == 0xFF) during = t.block().heartbeatDisabled;
            };
            // A read of the block now, so the sleep's reads come at known
            // times: the first look past two seconds after the last read,
            // a look after every slice.
            clock_->advance(kTerminateCheckMs + 1);
            t.CheckTerminate();
            const int32_t before = t.block().heartbeat;
            t.Sleep(c.ms);
            // A look exactly kTerminateCheckMs after the last read is still too early, so the read
            // falls on the next slice. Reads in the sleep are therefore one check time plus one
            // slice apart, and the division counts the whole such periods.
            const int32_t reads = int32_t(c.ms / (kTerminateCheckMs + kSleepSliceMs));
            rise = t.block().heartbeat - before - reads;
            after = t.block().heartbeatDisabled;
            // The callback refers to the test and to locals of this round, so it must be gone
            // before they are.
            clock_->on_sleep = nullptr;
        });
        EXPECT_EQ(during, c.during) << c.ms;
        EXPECT_EQ(after, c.after) << c.ms;
        EXPECT_EQ(rise, c.rise) << c.ms;
    }
}

TEST_F(TestBase, AStopRequestEndsASleepWithinASlice) {
    uint8_t answer = 0;
    uint64_t slept = 0;
    run([&](ProbeTest& t) {
        uint32_t slices = 0;
        clock_->on_sleep = [&](uint32_t) {
            // The request arrives during the fifth slice and the look after that slice finds it,
            // so of the 60000 ms exactly five slices are slept.
            if (++slices == 5) t.front_end_sets_stop();
        };
        const uint64_t start = plat::tick_count64();
        answer = t.Sleep(60000);
        slept = plat::tick_count64() - start;
        clock_->on_sleep = nullptr;
    });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(slept, 5 * kSleepSliceMs);
}

// One call of ReportProgress; advance_first is how many milliseconds the clock moves before it.
struct ProgressCall {
    int64_t current, start, end;
    uint64_t advance_first = 0;
};

// The name becomes part of the GoogleTest test name, so it must be unique and hold only letters,
// digits and underscores.
struct ProgressCase {
    const char* name;
    std::vector<ProgressCall> calls;
    std::vector<int32_t> posted;
};

class Progress : public TestBase, public ::testing::WithParamInterface<ProgressCase> {};

// All calls of a case go through one test object, because the throttling depends on what that
// object posted before.
TEST_P(Progress, PostsThrottledPercents) {
    const ProgressCase& c = GetParam();
    run([&](ProbeTest& t) {
        for (const ProgressCall& call : c.calls) {
            clock_->advance(call.advance_first);
            t.ReportProgress(call.current, call.start, call.end);
        }
    });
    EXPECT_EQ(progress_, c.posted);
}

// In the first case 50 of 1000 posts 5, 51 is still 5 percent and posts nothing, and 500 posts 50.
// In OffStepsWaitForASecond, 70 of 1000 is 7 percent and is held back, while 80 goes out as 8
// because 1001 ms have passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Progress,
    ::testing::Values(
        ProgressCase{"StepsOfTenOverAThousand", {{50, 0, 1000}, {51, 0, 1000}, {500, 0, 1000}}, {5, 50}},
        ProgressCase{"ShortRangePostsAtOnce", {{3, 0, 40}}, {26}},
        ProgressCase{"ShortRangeEarlySteps", {{5, 0, 60}}, {10}},
        ProgressCase{"HundredIsPostedAs99", {{100, 0, 100}}, {99}},
        ProgressCase{"SamePercentOnce", {{10, 0, 100}, {10, 0, 100}}, {10}},
        ProgressCase{"OffStepsWaitForASecond", {{70, 0, 1000}, {80, 0, 1000, 1001}}, {8}},
        ProgressCase{"EmptyOrReversedRangePostsNothing", {{0, 0, 0}, {5, 5, 5}, {3, 10, 0}}, {}},
        // 3e7 x 100 does not fit 32 bits.
        ProgressCase{"LargeCountsDoNotOverflow",
                     {{30000000, 0, 40000000}, {500000000000000000, 0, 1000000000000000000}},
                     {75, 50}},
        // The whole 64-bit range: a late step just short of the end.
        ProgressCase{"ExtremeRangeStaysBelowHundred", {{9223372036854775792, INT64_MIN, INT64_MAX, 1001}}, {99}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestBase, MessageAreaIsSetUpAndFreedOnce) {
    plat::MemHandle area = 0;
    uint8_t name[16] = {};
    std::vector<uint8_t> spans;
    run([&](ProbeTest& t) {
        // The handle is kept outside the body, so that the size of the freed area can be asked for
        // after the thread has ended.
        area = t.GetMessageAreaHandle();
        auto* base = static_cast<uint8_t*>(plat::mem_lock(area));
        ASSERT_NE(base, nullptr);
        // Sixteen bytes take in the 13 characters of the name and its terminator, which the string
        // comparison below needs.
        std::memcpy(name, base, sizeof name);
        // Samples byte 5 of every slot; a wrong slot size or a slot left out of the set-up would
        // show up as a value other than 1.
        for (uint32_t slot = 0; slot < kMessageAreaSlots; ++slot) spans.push_back(base[slot * 523 + 5]);
        plat::mem_unlock(area);
        t.FreeMessageArea();
        t.FreeMessageArea();  // the body's own last step frees nothing more
    });
    EXPECT_STREQ(reinterpret_cast<char*>(name), kProbeName);
    EXPECT_EQ(plat::mem_size(area), 0u);
    std::vector<uint8_t> expected(kMessageAreaSlots, 1);
    expected[0] = 'R';  // slot 0 holds the name: "MOD_PROBE.DLL"[5]
    EXPECT_EQ(spans, expected);
}

TEST_F(TestBase, EndingTheTestsStopsTheWaitForUnansweredAreaMessages) {
    // A message the front end never answers (its window went away) keeps its
    // slot pending; request 1 must still end the thread.
    std::atomic<bool> waiting{false};
    // Launched by hand, since run would wait forever: this thread cannot end until the stop
    // request below.
    auto* test = new ProbeTest(device_, [&](ProbeTest& t) {
        auto* area = static_cast<uint8_t*>(plat::mem_lock(t.GetMessageAreaHandle()));
        ASSERT_NE(area, nullptr);
        // Slot 1 is marked by hand as sent and unanswered; slot 0 holds the library's name. The
        // flag waiting is raised only after this, so the main thread goes on with the slot already
        // pending.
        area[1 * kMessageAreaSlotSize + offsetof(MessageAreaSlot, pending)] = 1;
        plat::mem_unlock(t.GetMessageAreaHandle());
        waiting = true;
    });
    device_->SetTest(test, 0);
    DLRequest request{};
    request.window = window_;
    DLReply reply{};
    ASSERT_TRUE(test->Launch(&request, &reply));
    while (!waiting) std::this_thread::yield();
    // The handle is taken while the pending slot still holds the area; after the stop it is freed.
    const plat::MemHandle area = test->GetMessageAreaHandle();
    library_->StopAllTests();
    // StopAllTests must not return before the thread has ended, which is why this can be checked
    // without a wait.
    EXPECT_FALSE(test->IsRunning());
    EXPECT_EQ(plat::mem_size(area), 0u);  // freed on the way out
}

TEST_F(TestBase, TestingStatusIsTheDevicesTitleForcedAndBounded) {
    const plat::Instance module = plat::module_load("MOD_SMPA.DLL");
    ASSERT_NE(module, 0u);
    // What the front end shows: the slot's text, then the slot released.
    std::vector<std::string> lines;
    // Plays the front end's part: wparam carries the area's handle and lparam the slot number.
    const plat::Window window = plat::create_window([&](const plat::WindowMessage& m) {
        if (m.message != WM_DL_STATUS_LINE) return 0;
        auto* area = static_cast<uint8_t*>(plat::mem_lock(m.wparam));
        if (!area) return 0;
        uint8_t* slot = area + static_cast<uint32_t>(m.lparam) * kMessageAreaSlotSize;
        lines.emplace_back(reinterpret_cast<const char*>(slot + offsetof(MessageAreaSlot, payload)));
        // The slot is released only after its text has been copied, as the test may fill it again
        // at once. The release order keeps the copy from moving behind this store.
        __atomic_store_n(slot + offsetof(MessageAreaSlot, pending), 0, __ATOMIC_RELEASE);
        plat::mem_unlock(m.wparam);
        return 0;
    });
    {
        // The block ends the library's life before the module it was built with is freed.
        auto library = std::unique_ptr<ProbeLibrary>(new ProbeLibrary(module));
        for (const std::string& title : {std::string("Port 1"), std::string(200, 't')}) {
            auto* device = new DiagnosticDevice(title.c_str(), "d", "TITLED", 0, library.get(), -1);
            library->SetDevice(device, 0);  // the device before goes with the library's slots
            auto* test = new ProbeTest(device, [](ProbeTest& t) {
                t.PostTestingStatus();
                t.PostTestingStatus();  // forced: not held back by the first
            });
            device->SetTest(test, 0);
            DLRequest request{};
            request.window = window;
            DLReply reply{};
            ASSERT_TRUE(test->Launch(&request, &reply));
            // The messages must be pumped while the thread runs: it waits for its slots to be
            // released, and only the handler above releases them. A plain wait here would not end.
            while (test->IsRunning()) {
                plat::pump_messages();
                std::this_thread::yield();
            }
            plat::pump_messages();
            delete device;
            // The device is already deleted, so its slot is emptied before the library can reach
            // the dangling pointer.
            library->SetDevice(nullptr, 0);
        }
    }
    // The line is cut at 159 characters: the 8 of "Testing " and 151 of the title's 200.
    const std::string cut = "Testing " + std::string(159 - 8, 't');
    EXPECT_EQ(lines, (std::vector<std::string>{"Testing Port 1", "Testing Port 1", cut, cut}));
    plat::destroy_window(window);
    plat::module_free(module);
}

// Only the utility library is shared. Each test builds its own library as a local, which is
// destroyed before TearDown runs.
class Library : public vsltest::IsolatedTest {
protected:
    void SetUp() override { fwtest::start_utility_library(); }
    void TearDown() override { UninitializeZvxUtilityDLL(); }
};

TEST_F(Library, DeviceAndTestIdsStopAtOneHundred) {
    auto library = std::unique_ptr<ProbeLibrary>(new ProbeLibrary);
    for (int32_t i = 0; i < kDLMaxDevices; ++i) ASSERT_EQ(library->GetNextDeviceId(), i);
    // Ids run from 0 to kDLMaxDevices - 1; after that the answer is -1, which SetDevice ignores as
    // a slot.
    EXPECT_EQ(library->GetNextDeviceId(), -1);
    auto* device = new ProbeDevice(library.get(), 0);
    library->SetDevice(device, -1);
    library->SetDevice(device, kDLMaxDevices);
    // Slot 0 is asked for as well, to show that the two calls out of range did not end up in a
    // valid slot.
    for (int32_t id : {-1, 0, kDLMaxDevices}) EXPECT_EQ(library->GetDevice(id), nullptr) << id;
    library->SetDevice(device, 0);
    EXPECT_EQ(library->GetDevice(0), device);

    for (int32_t i = 0; i < kDLMaxTests; ++i) ASSERT_EQ(device->GetNextTestId(), i);
    EXPECT_EQ(device->GetNextTestId(), -1);
    // The test object stays with this pointer, because neither of the SetTest calls below stores
    // it.
    auto test = std::unique_ptr<ProbeTest>(new ProbeTest(device, {}));
    device->SetTest(test.get(), -1);
    device->SetTest(test.get(), kDLMaxTests);
    for (int32_t id : {-1, 0, kDLMaxTests}) EXPECT_EQ(device->GetTest(id), nullptr) << id;
    // An id out of range and a valid but empty slot both answer false.
    EXPECT_FALSE(device->CreateTestRecord(-1));
    EXPECT_FALSE(device->CreateTestRecord(0));
}

// Devices of one kind get keywords of their own: the number asked for when
// it is free, else the next free one (a second backplane's slots).
TEST_F(Library, NumberedKeywordsNeverRepeatADevicesKeyword) {
    struct Keyworded : DiagnosticDevice {
        Keyworded(DiagnosticLibrary* library, int32_t id, const std::string& keyword)
            : DiagnosticDevice("Probe", "Probe device", keyword.c_str(), id, library, -1) {}
        bool Shutdown(DLRequest*, DLReply*) override { return true; }
    };
    auto library = std::unique_ptr<ProbeLibrary>(new ProbeLibrary);
    std::vector<std::string> given;
    int32_t id = 0;
    // The new device must be in the library before the next keyword is asked for, since only
    // devices already set count as taken.
    const auto add = [&](const char* stem, int preferred) {
        given.push_back(library->NumberedKeyword(stem, preferred));
        library->SetDevice(new Keyworded(library.get(), id, given.back()), id);
        ++id;
    };
    for (int slot = 0; slot < 3; ++slot) add("Slot", slot);
    for (int slot = 0; slot < 2; ++slot) add("Slot", slot);
    add("BATT", 1);
    add("BATT", 1);
    // The second round asks for Slot0 and Slot1 while 0 to 2 are taken and gets 3 and 4. BATT1 is
    // free the first time, so the second request moves on to 2.
    EXPECT_EQ(given, (std::vector<std::string>{"Slot0", "Slot1", "Slot2", "Slot3", "Slot4", "BATT1", "BATT2"}));
}

// Slot 1 stays empty, so the walk has to pass over a gap to reach the third device. One true and
// one false answer make false.
TEST_F(Library, ShutdownAsksEveryDeviceAndAndsTheAnswers) {
    auto library = std::unique_ptr<ProbeLibrary>(new ProbeLibrary);
    auto* first = new ProbeDevice(library.get(), 0);
    auto* third = new ProbeDevice(library.get(), 2, false);
    library->SetDevice(first, 0);
    library->SetDevice(third, 2);
    EXPECT_FALSE(library->ShutdownAllDevices(nullptr, nullptr));
    EXPECT_EQ(first->shutdowns, 1);
    EXPECT_EQ(third->shutdowns, 1);
}

TEST_F(Library, DevicesWriteTheirRemoteSectionUnderTheirKeyword) {
    auto library = std::unique_ptr<ProbeLibrary>(new ProbeLibrary);
    // Keywords are cut to ten characters; a later device of the same keyword
    // overwrites the section's values.
    library->SetDevice(new DiagnosticDevice("First", "one", "SAMEKEYWORD1", 0, library.get(), -1), 0);
    library->SetDevice(new DiagnosticDevice("Second", "two", "SAMEKEYWOR", 1, library.get(), -1), 1);
    EXPECT_STREQ(library->GetDevice(0)->GetKeyword(), "SAMEKEYWOR");
    auto item = [](const char* section, const char* key) {
        // The marker is still in the buffer when the section has no such key, which tells a
        // missing value from an empty one.
        char text[64] = "<none>";
        GetSavedRemoteItem(section, key, text, sizeof text, "VN_REM.INI");
        return std::string(text);
    };
    EXPECT_EQ(item("SAMEKEYWOR", "Title"), "Second");
    EXPECT_EQ(item("SAMEKEYWOR", "Description"), "two");
    EXPECT_EQ(item("SAMEKEYWOR", "NumberOfTests"), "0");
    EXPECT_EQ(item("SAMEKEYWORD1", "Title"), "<none>");
}

TEST_F(Library, FactoryLineLevelPostsNoStatusDetail) {
    AddZVXcomponentEx(kProbeName, 4);
    auto factory = std::unique_ptr<ProbeLibrary>(new ProbeLibrary);
    EXPECT_FALSE(factory->IsStatusDetailEnabled());
    // The level is changed before the second library is built. What a library built earlier
    // answers after such a change is not checked here.
    SetUserLevelEx(kProbeName, 2);
    auto advanced = std::unique_ptr<ProbeLibrary>(new ProbeLibrary);
    EXPECT_TRUE(advanced->IsStatusDetailEnabled());
}

// Category n is filled through mask 1 << n and read back as buffer(n). BuildBuffersEx has to run
// after the items are added and before the buffers are read.
TEST_F(Library, InventoryHelpersFillTheEnginesRecords) {
    ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
    const plat::Instance module = plat::module_load("MOD_SMPA.DLL");
    ASSERT_NE(module, 0u);
    {
        auto library = std::unique_ptr<ProbeLibrary>(new ProbeLibrary(module));
        const MessageHandle bus = AddMsgEx("Bus");
        const std::string wide(100, 'w');
        // One category each, so that no widths mix.
        library->AddDataItemFormatted(1u << 0, false, bus, "%s", wide.c_str(), 0, 0);  // cut at 80
        library->AddDataItemFormatted(1u << 1, false, bus, nullptr, 5, 0, 0);        // no format: nothing
        library->AddDataItemIfPresent(1u << 2, false, 0, bus, 0, 0);                 // no label: nothing
        library->AddInspectItemIds(1u << 3, false, 2100, 2101, 0);                   // module strings
        library->AddInspectBlankLines(1u << 4, false, 3);
        library->AddInspectBlankLines(1u << 5, false, 0);
        library->AddInspectItemTextId(1u << 6, false, "Bus", 2101, 0);
        library->AddInspectItemIdText(1u << 7, false, 2101, "PCI", 0);
        library->AddDataItemFormatted(1u << 8, false, bus, "%X", 0x378u, 0, 0);
        BuildBuffersEx();
    }
    auto buffer = [](int32_t category) {
        const char* text = GetDataBufferEx(category, 1);
        // A category that received no item has a null buffer, which the marker keeps apart from an
        // empty text.
        return std::string(text ? text : "<null>");
    };
    EXPECT_EQ(buffer(0), "Bus  .  " + std::string(80, 'w') + "\r\n");
    EXPECT_EQ(buffer(1), "<null>");
    EXPECT_EQ(buffer(2), "<null>");
    EXPECT_NE(buffer(3).find("Quick Check"), std::string::npos);
    EXPECT_NE(buffer(3).find("Soak\r\n"), std::string::npos);
    EXPECT_EQ(buffer(4), "\r\n\r\n\r\n");  // one line and two blank lines after it
    EXPECT_EQ(buffer(5), "<null>");
    EXPECT_EQ(buffer(6), "Bus  .  Soak\r\n");
    EXPECT_EQ(buffer(7).substr(0, 4), "Soak");
    EXPECT_NE(buffer(7).find("PCI\r\n"), std::string::npos);
    EXPECT_EQ(buffer(8), "Bus  .  378\r\n");
    UninitializeEngineDLL();
    plat::module_free(module);
}

// The module is loaded before a test builds its library and freed after that library, a local of
// the test, is gone.
class ModuleStrings : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        fwtest::start_utility_library();
        instance_ = plat::module_load("MOD_SMPA.DLL");
    }
    void TearDown() override {
        plat::module_free(instance_);
        UninitializeZvxUtilityDLL();
    }
    plat::Instance instance_ = 0;
};

TEST_F(ModuleStrings, ConfiguredLanguageWithEnglishFallback) {
    ASSERT_NE(instance_, 0u);
    plat::HKey key = 0;
    ASSERT_EQ(plat::reg_create_key(plat::kHkeyCurrentUser, "Software\\Vastel\\ZVX", &key), 0u);
    // The language is stored as hexadecimal text; the size of 4 counts the three digits and the
    // terminator.
    ASSERT_EQ(plat::reg_set_value(key, "Language", plat::kRegSz, "407", 4), 0u);
    plat::reg_close_key(key);
    EXPECT_EQ(GetConfiguredLanguage(), 0x407);
    auto library = std::unique_ptr<ProbeLibrary>(new ProbeLibrary(instance_));
    char text[64];
    EXPECT_EQ(library->LoadModuleString(2100, text, sizeof text), 0);
    EXPECT_STREQ(text, "Schnelltest");
    EXPECT_EQ(library->LoadModuleString(2101, text, sizeof text), 0);  // only in English
    EXPECT_STREQ(text, "Soak");
    // A buffer of 12 holds 11 characters and the terminator, and a text that was cut still counts
    // as found.
    EXPECT_EQ(library->LoadModuleString(1014, text, 12), 0);  // the framework's table, cut
    EXPECT_STREQ(text, "An error oc");
    // An id found nowhere gives 1 and leaves an empty text, so the previous string does not linger
    // in the buffer.
    EXPECT_EQ(library->LoadModuleString(9999, text, sizeof text), 1);
    EXPECT_STREQ(text, "");
    // The direct table lookup has no fallback: 2101 is missing under 0x407 and found only when
    // 0x409 is asked for.
    EXPECT_EQ(LoadStringFromTable(nullptr, 2101, 0x407, instance_, text, sizeof text), 1);
    EXPECT_EQ(LoadStringFromTable(nullptr, 2101, 0x409, instance_, text, sizeof text), 0);

    // A language without a table of its own, the neutral one (as a stored
    // "0" reads) included, reads English; another country of a language with
    // a table reads that table.
    const struct {
        // The low ten bits of a language id name the language: 0xC07 and 0x407 both give 7 and
        // share a table, while 0x40C gives 0x0C, which has none here.
        const char* stored;
        const char* quick;
    } cases[] = {{"0", "Quick Check"}, {"40C", "Quick Check"}, {"400", "Quick Check"}, {"C07", "Schnelltest"}};
    for (const auto& c : cases) {
        ASSERT_EQ(plat::reg_create_key(plat::kHkeyCurrentUser, "Software\\Vastel\\ZVX", &key), 0u);
        ASSERT_EQ(plat::reg_set_value(key, "Language", plat::kRegSz, c.stored, uint32_t(std::strlen(c.stored) + 1)), 0u);
        plat::reg_close_key(key);
        // A new library is built for each stored value, after the registry has been written.
        library.reset(new ProbeLibrary(instance_));
        EXPECT_EQ(library->LoadModuleString(2100, text, sizeof text), 0) << c.stored;
        EXPECT_STREQ(text, c.quick) << c.stored;
        EXPECT_EQ(library->LoadModuleString(2101, text, sizeof text), 0) << c.stored;
        EXPECT_STREQ(text, "Soak") << c.stored;
    }
}

// The size counts the terminator: 8 leaves seven of the huge width's spaces. With size 4, three
// bytes fit, but the third would be the first half of a two-byte character, so the text ends after
// "ab".
TEST(FormatText, BoundedAndSafeWhateverTheFormat) {
    struct Case {
        const char* format;
        std::vector<dlfw::FormatArg> args;
        size_t size;
        const char* expected;
    } cases[] = {
        {"Port %d at %x", {3, 0x378}, 64, "Port 3 at 378"},
        {"%s, Device Id: %d, Test Id: %d", {"MOD_X.DLL", 1, 2}, 64, "MOD_X.DLL, Device Id: 1, Test Id: 2"},
        {"%s", {42}, 64, "42"},                       // number for a text
        {"%d", {"text"}, 64, "text"},                 // text for a number
        {"%d and %s", {7}, 64, "7 and "},             // missing argument
        {"100%% %q %", {}, 64, "100% %q %"},          // unknown conversions stand
        {"%x", {-1}, 64, "ffffffff"},                 // 32-bit values stay 32-bit
        {"%08X|%-4d|", {0xBEEF, 5}, 64, "0000BEEF|5   |"},
        {"%99999999d", {1}, 8, "       "},            // a huge width is cut by the bound
        {"abcdefghij", {}, 5, "abcd"},
        {"ab\xC3\xA9z", {}, 4, "ab"},                 // a cut never splits a character
    };
    for (const Case& c : cases) {
        char out[80];
        // The filler shows a write past the bound. The sizes go up to 64 and the buffer has 80
        // bytes, so out[c.size] is always inside it.
        std::memset(out, '#', sizeof out);
        size_t n = 0;
        // The arguments are passed as a braced list, whose length is fixed when compiled, so each
        // count needs its own call.
        switch (c.args.size()) {
        case 0: n = dlfw::format_text(out, c.size, c.format, {}); break;
        case 1: n = dlfw::format_text(out, c.size, c.format, {c.args[0]}); break;
        case 2: n = dlfw::format_text(out, c.size, c.format, {c.args[0], c.args[1]}); break;
        default: n = dlfw::format_text(out, c.size, c.format, {c.args[0], c.args[1], c.args[2]}); break;
        }
        EXPECT_STREQ(out, c.expected) << c.format;
        // The result is the length actually written, not the length the full text would have had:
        // 4 for "abcdefghij" in 5 bytes.
        EXPECT_EQ(n, std::strlen(c.expected));
        EXPECT_EQ(out[c.size], '#') << "wrote past the bound: " << c.format;
    }
}

}  // namespace
