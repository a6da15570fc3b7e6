// A launched test of the sample module: its own thread, its thread data block,
// heartbeat, stop request and parameters, seen from the front end's side.
#include <chrono>
#include <thread>

#include "dl_param_area.h"
#include "front_end_stub.h"

namespace {

using namespace fwtest;

constexpr int16_t kRecordNumber = -5;
constexpr uint32_t kRecordWord = 0xFFFFFFFBu;  // wParam: the record number sign-extended

class LaunchedTest : public FrontEndTest {
protected:
    Module& ready(const char* name = "MOD_SMPA.DLL") {
        Module& m = load(name);
        EXPECT_EQ(create(m), kDLSucceeded);
        EXPECT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
        return m;
    }
};

TEST_F(LaunchedTest, RunsInItsOwnThreadAndReportsProgressAndResult) {
    Module& m = ready();
    int32_t result = 0;
    const uint32_t block = launch(m, kFirstPort, kQuickTest, kRecordNumber, &result);
    ASSERT_EQ(result, kDLSucceeded);
    ASSERT_NE(block, 0u);
    // Sent during the request, before it returned.
    ASSERT_EQ(messages_of(9061).size(), 1u);
    EXPECT_EQ(messages_of(9061)[0].wparam, kRecordWord);

    const TestThreadData data = read_block(block);
    ASSERT_NE(+data.threadHandle, 0u);
    EXPECT_EQ(+data.threadPriority, 0);
    EXPECT_EQ(wait_for_thread(data.threadHandle), 0u);

    // 200 steps: every fifth percent, and 100 only ever as 99.
    std::vector<int32_t> percents;
    for (const auto& msg : messages_of(9056)) {
        EXPECT_EQ(msg.wparam, kRecordWord);
        percents.push_back(msg.lparam);
    }
    std::vector<int32_t> expected;
    for (int32_t p = 5; p <= 95; p += 5) expected.push_back(p);
    expected.push_back(99);
    EXPECT_EQ(percents, expected);
    ASSERT_EQ(messages_of(9058).size(), 1u);
    EXPECT_EQ(messages_of(9058)[0].wparam, kRecordWord);
    EXPECT_EQ(messages_.back().message, 9058u);
}

TEST_F(LaunchedTest, HeartbeatRisesAtMostOnceEveryTwoSecondsAndTheTestStopsOnRequest) {
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    const uint64_t start = plat::tick_count64();
    Module& m = ready();
    int32_t result = 0;
    const uint32_t block = launch(m, kFirstPort, kSoakTest, kRecordNumber, &result);
    ASSERT_EQ(result, kDLSucceeded);
    const TestThreadData first = read_block(block);
    EXPECT_EQ(first.heartbeatDisabled, 0);

    // The soak test sleeps in half-second steps, which move the manual clock.
    int32_t beat = 1;
    for (int polls = 0; beat < 6 && polls < 100000; ++polls) {
        beat = read_block(block).heartbeat;
        const uint64_t elapsed = plat::tick_count64() - start;
        ASSERT_LE(static_cast<uint64_t>(beat - 1), elapsed / 2000) << "after " << elapsed << " ms";
        std::this_thread::yield();
    }
    ASSERT_GE(beat, 6);

    request_stop(block);
    EXPECT_EQ(wait_for_thread(first.threadHandle), 0u);
    ASSERT_EQ(messages_of(9060).size(), 1u);
    EXPECT_EQ(messages_of(9060)[0].wparam, kRecordWord);
}

TEST_F(LaunchedTest, RunningTestIsNeitherLaunchedAgainNorDestroyedUnderItsThread) {
    Module& m = ready();
    int32_t result = 0;
    const uint32_t block = launch(m, kFirstPort, kSoakTest, kRecordNumber, &result);
    ASSERT_EQ(result, kDLSucceeded);
    DLReply reply;
    EXPECT_EQ(launch(m, kFirstPort, kSoakTest, kRecordNumber, &result, &reply), 0u);
    EXPECT_EQ(result, kDLFailed);
    EXPECT_EQ(reply.status, DL_STATUS_LAUNCH);
    EXPECT_NE(+read_block(block).threadHandle, 0u);  // the running test keeps its block

    // Request 1 ends the thread before the objects go: the test's body ran to
    // its end (ASan would see an object freed under it).
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
    plat::pump_messages();
    EXPECT_EQ(messages_of(9060).size(), 1u);
}

TEST_F(LaunchedTest, ThreadDataBlockOutlivesAShortTestUntilTheNextLaunch) {
    Module& m = ready();
    const uint32_t first = launch(m, kSecondPort, kQuickTest);
    const plat::Handle thread = read_block(first).threadHandle;
    wait_for_thread(thread);
    // The front end may read the thread handle after the test has ended.
    EXPECT_EQ(+read_block(first).threadHandle, thread);

    const uint32_t second = launch(m, kSecondPort, kQuickTest);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(plat::mem_size(first), 0u);  // the earlier pass's block is gone
    wait_for_thread(read_block(second).threadHandle);
    EXPECT_EQ(messages_of(9058).size(), 2u);
}

TEST_F(LaunchedTest, ParameterValidationReadsTheCurrentValue) {
    Module& m = ready();
    uint32_t area = 0, offset = 0;
    ASSERT_EQ(GetTestParamHandleFromRecordEx(3, &area, &offset), 1);  // the estimate test
    auto set_repeats = [&](int32_t value) {
        auto* base = static_cast<uint8_t*>(plat::mem_lock(area));
        ASSERT_NE(base, nullptr);
        SpinButtonParameterRecord record;
        uint8_t* at = base + offset + sizeof(ParameterBlockHeader);
        std::memcpy(&record, at, sizeof record);
        EXPECT_EQ(record.header.kind, static_cast<uint8_t>(ParameterRecordKind::SpinButton));
        record.current = value;
        std::memcpy(at, &record, sizeof record);
        plat::mem_unlock(area);
    };

    struct Case {
        int32_t repeats, result, status;
    } cases[] = {{5, kDLSucceeded, DL_STATUS_OK}, {50, kDLSucceeded, DL_STATUS_OK},
                 {51, kDLFailed, DL_STATUS_SHUTDOWN}, {0, kDLFailed, DL_STATUS_SHUTDOWN}};
    for (const Case& c : cases) {
        set_repeats(c.repeats);
        DLReply reply;
        EXPECT_EQ(send(m, DL_VALIDATE_PARAMETERS, kFirstPort, kEstimateTest, &reply), c.result) << c.repeats;
        EXPECT_EQ(reply.status, c.status);
        if (c.result == kDLFailed) {
            EXPECT_EQ(message_text(reply.message),
                      "An error occurred validating the test parameters for DiagnosticLibrary:");
        }
    }
}

}  // namespace
