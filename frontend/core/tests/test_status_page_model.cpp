// The Status page's model answering test messages by hand-made message
// areas: locks, prompts, overall progress, slots, errors and power cycles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <memory>
#include <string>
#include <vector>

#include "contract/message_area.h"
#include "dispatcher.h"
#include "error_event_list.h"
#include "hand_run.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/windows.h"
#include "headless_host.h"
#include "run_host.h"
#include "status_page_model.h"
#include "test_session.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// A host without a screen that records what the model asks it to show, so the tests can compare
// texts, counts and colours. Prompts are answered with whatever a test has put in `answer`.
class Host : public HeadlessHost {
public:
    // Delegates so that one temporary file serves both the base class and out_. This class owns
    // it, and closing it also deletes it.
    Host() : Host(std::tmpfile()) {}
    explicit Host(std::FILE* out) : HeadlessHost(out), out_(out) {}
    ~Host() override { std::fclose(out_); }
    std::FILE* out_;
    void AddStatusLine(const std::string& text) override { lines.push_back(text); }
    void SetOverallStatus(const std::string& text) override { overall = text; }
    void SetOverallGauge(int32_t percent, uint32_t c) override {
        gauge = percent;
        colour = c;
    }
    void SetSlotDescription(int32_t slot, const std::string& text) override {
        // An empty text is not recorded, so the list holds only slots that were given a real
        // description.
        if (!text.empty()) described.push_back(slot);
    }
    void AddError(int32_t, VErrorClass*) override { ++errors; }
    void ShowAbortDialog(const std::string&) override { ++dialogs; }
    void SetCancelEnabled(bool enabled) override { cancel.push_back(enabled); }
    int32_t AnswerTestPrompt(uint32_t, const std::string& text) override {
        asked.push_back(text);
        return answer;
    }
    std::vector<std::string> lines, asked;
    std::vector<int32_t> described;
    std::string overall;
    // The gauge starts outside 0 to 100, so a test can tell that it was never set.
    int32_t gauge = -2, answer = 0, errors = 0, dialogs = 0;
    std::vector<bool> cancel;
    uint32_t colour = 0;
};

// Connects the real model to a window and to one message area, and plays the test module's part:
// it fills a slot, sends the message and reads back what the model wrote.
class TestMessages : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        InitializeZvxUtilityDLL(2, 0);
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        InstallRunHost(&host_);
        vsltest::ShowSession(session_, host_);
        DispatcherContext context;
        context.session = &session_;
        // The dispatcher gets a pointer to the fixture's own list, so errors added to list_ are
        // the ones that an index in a message refers to.
        context.errors = &list_;
        run_ = std::make_unique<HandRun>(context);
        run_->Fill(3);
        model_ = std::make_unique<ZVXStatusModel>(*run_);
        // The handler goes through model_ on each message, so the window may only be sent to while
        // the model exists; TearDown destroys the window first for that reason.
        window_ = plat::create_window([this](const plat::WindowMessage& m) { return model_->HandleMessage(m); });
        area_ = plat::mem_alloc(plat::kMemMoveable | plat::kMemZeroInit | plat::kMemShare, kMessageAreaSize);
        // The area begins with the module's name, where slot 0 would lie, so messages are placed
        // in slot 1.
        std::strcpy(static_cast<char*>(plat::mem_lock(area_)), "MOD_X.DLL");
        plat::mem_unlock(area_);
    }
    void TearDown() override {
        plat::destroy_window(window_);
        plat::mem_free(area_);
        // The errors the tests put in the list are deleted here, one by one, while the list still
        // holds their pointers.
        for (uint32_t i = 0; i < list_.Count(); ++i) delete list_.At(i);
        // The model was built on a reference to the run, so it goes before the run does.
        model_.reset();
        run_.reset();
        InstallRunHost(nullptr);
        UninitializeEngineDLL();
        UninitializeZvxUtilityDLL();
    }

    // Slots lie at fixed steps of kMessageAreaSlotSize from the start of the area; index 0 is
    // therefore the start itself, where the module's name stands.
    MessageAreaSlot* Slot(int32_t index) {
        auto* block = static_cast<uint8_t*>(plat::mem_lock(area_));
        plat::mem_unlock(area_);
        return reinterpret_cast<MessageAreaSlot*>(block + index * kMessageAreaSlotSize);
    }
    // Posts a text or data message from owner in slot 1; the answer, or -99
    // when none was written, and whether the slot was released.
    int32_t Send(uint32_t message, int32_t owner, const void* data = "", size_t length = 1, int32_t marker = -99,
                 bool* released = nullptr) {
        // The answer field works both ways: going in, it holds the marker for the kind of data,
        // and coming back, the model's answer. An unchanged marker therefore means that nothing
        // was answered. `length` must fit the payload and, for a text, include its terminator.
        MessageAreaSlot* s = Slot(1);
        s->pending = 1;
        s->answer = marker;
        s->span = 1;
        s->owner = owner;
        std::memcpy(s->payload, data, length);
        // The message is handled before this returns, so the slot can be read straight away. The
        // model clears `pending` to hand the slot back.
        plat::send_message(window_, message, area_, 1);
        if (released) *released = s->pending == 0;
        return s->answer;
    }
    // Two bytes: the question mark and its terminator.
    int32_t Ask(uint32_t message, int32_t owner) { return Send(message, owner, "?", 2); }

    Host host_;
    FrontEndSession session_;
    ZVXErrorEventList list_;
    std::unique_ptr<HandRun> run_;
    std::unique_ptr<ZVXStatusModel> model_;
    plat::Window window_ = 0;
    plat::MemHandle area_ = 0;
};

TEST_F(TestMessages, TestWindowAndExclusiveLock) {
    run_->Running(0);
    run_->Running(1);
    EXPECT_EQ(Ask(WM_DL_ACQUIRE_TEST_WINDOW, 0), kAnswerYes);
    EXPECT_TRUE(run_->HasTestWindow(0));
    // The two locks shut out other tests but not their own holder: test 1 is refused while test 0
    // has the window, and test 0 may then take both.
    EXPECT_EQ(Ask(WM_DL_ACQUIRE_EXCLUSIVE, 1), kAnswerNo) << "another test holds the test window";
    EXPECT_EQ(Ask(WM_DL_ACQUIRE_EXCLUSIVE, 0), kAnswerYes) << "its holder is granted";
    EXPECT_EQ(Ask(WM_DL_ACQUIRE_TEST_WINDOW, 1), kAnswerNo);
    // The exclusive lock is not counted; even its holder gets No when asking a second time.
    EXPECT_EQ(Ask(WM_DL_ACQUIRE_EXCLUSIVE, 0), kAnswerNo);
    bool released = false;
    // A release gets no answer, so the -99 stays, but the slot is still handed back. Test 1 sends
    // it although test 0 holds the lock.
    EXPECT_EQ(Send(WM_DL_RELEASE_EXCLUSIVE, 1, "", 1, -99, &released), -99);
    EXPECT_TRUE(released);
    EXPECT_FALSE(run_->IsExclusiveLocked()) << "a release is honoured whoever sends it";
    Ask(WM_DL_RELEASE_TEST_WINDOW, 1);
    EXPECT_FALSE(run_->IsTestWindowLocked());
    EXPECT_EQ(Ask(WM_DL_ACQUIRE_TEST_WINDOW, 1), kAnswerYes);
    EXPECT_TRUE(run_->HasTestWindow(1));
}

TEST_F(TestMessages, PromptsTakeOnlyTheirOwnAnswers) {
    struct Case {
        uint32_t message;
        int32_t given, written;
    };
    // `given` is what the host returns and `written` what the module reads. An answer that does
    // not belong to the prompt becomes a fixed one: OK to a yes/no question turns into No, No to
    // cancel/retry/abort turns into Abort, and the number 42 turns into 0.
    for (const Case c : {Case{WM_DL_PROMPT_YES_NO, kAnswerYes, kAnswerYes}, Case{WM_DL_PROMPT_YES_NO, kAnswerOk, kAnswerNo},
                         Case{WM_DL_PROMPT_CANCEL_RETRY_ABORT, kAnswerRetry, kAnswerRetry},
                         Case{WM_DL_PROMPT_CANCEL_RETRY_ABORT, kAnswerCancel, kAnswerCancel},
                         Case{WM_DL_PROMPT_CANCEL_RETRY_ABORT, kAnswerNo, kAnswerAbort},
                         Case{WM_DL_PROMPT_NUMBER, 7, 7}, Case{WM_DL_PROMPT_NUMBER, 42, 0},
                         Case{WM_DL_PROMPT_OK, kAnswerNo, kAnswerOk}}) {
        host_.answer = c.given;
        // Nine characters and the terminator.
        EXPECT_EQ(Send(c.message, 0, "Is it on?", 10), c.written) << c.message << " " << c.given;
    }
    EXPECT_EQ(host_.asked.back(), "Is it on?");
    // Nobody there: never Yes.
    EXPECT_EQ(UnattendedPromptAnswer(WM_DL_PROMPT_YES_NO), kAnswerNo);
    EXPECT_EQ(UnattendedPromptAnswer(WM_DL_PROMPT_CANCEL_RETRY_ABORT), kAnswerCancel);
    EXPECT_EQ(UnattendedPromptAnswer(WM_DL_PROMPT_NUMBER), 0);
    EXPECT_EQ(UnattendedPromptAnswer(WM_DL_PROMPT_OK), kAnswerOk);
}

TEST_F(TestMessages, SlotsOutsideTheAreaAreNeitherShownNorAnswered) {
    // Index 0 is where the module's name stands, so it is refused just like a negative index or
    // 64.
    for (int32_t index : {0, 64, -1}) {
        Slot(1)->pending = 1;
        plat::send_message(window_, WM_DL_PROMPT_YES_NO, area_, index);
        EXPECT_TRUE(host_.asked.empty()) << index;
    }
    // Here the index is good but the handle is not the area's. The slot stays pending: a message
    // that is refused must not touch any slot, not even to release it.
    plat::send_message(window_, WM_DL_PROMPT_YES_NO, area_ + 1000, 1);
    EXPECT_TRUE(host_.asked.empty());
    EXPECT_EQ(Slot(1)->pending, 1);
}

TEST_F(TestMessages, OverallProgressAndStatus) {
    // Percentages are held within 0 and 100 before they reach the gauge: 150 shows as 100 and -5
    // as 0.
    plat::send_message(window_, WM_DL_OVERALL_PERCENT, 0, 150);
    EXPECT_EQ(host_.gauge, 100);
    EXPECT_EQ(host_.colour, kColourPassed);
    plat::send_message(window_, WM_DL_OVERALL_PERCENT, 0, -5);
    EXPECT_EQ(host_.gauge, 0);
    plat::send_message(window_, WM_DL_OVERALL_PERCENT, 0, 50);
    EXPECT_EQ(host_.colour, kColourKeep) << "still passing";
    // The same 50 percent is sent before and after the run fails, so only the run's result can
    // account for the change of colour.
    run_->SetRunResult(0);
    plat::send_message(window_, WM_DL_OVERALL_PERCENT, 0, 50);
    EXPECT_EQ(host_.colour, kColourFailed);

    // The address travels in a 32-bit message parameter, so the four numbers must lie in low
    // memory.
    auto* values = static_cast<int32_t*>(plat::low_alloc(16));
    // Tests done, tests in all, the current loop and the number of loops. With a single loop the
    // text leaves the loop out; 2 and 3 below bring it in.
    const int32_t one[4] = {2, 5, 1, 1};
    std::memcpy(values, one, sizeof one);
    plat::send_message(window_, WM_DL_OVERALL_STATUS, 0, static_cast<int32_t>(plat::low_addr(values)));
    EXPECT_EQ(host_.overall, "2 of 5 tests complete");
    values[2] = 2;
    values[3] = 3;
    plat::send_message(window_, WM_DL_OVERALL_STATUS, 0, static_cast<int32_t>(plat::low_addr(values)));
    EXPECT_EQ(host_.overall, "2 of 5 tests complete (loop 2 of 3)");
    plat::low_free(values);
}

TEST_F(TestMessages, LaunchesTakeFreeSlotsAndOutcomesFreeThem) {
    run_->Fill(30);
    // Records 0 to 25 are launched in order, so record n sits in slot n until all 25 slots are
    // taken, and record 25 is left without one.
    for (int32_t n = 0; n < 26; ++n) plat::send_message(window_, WM_DL_TEST_LAUNCHED, static_cast<uint32_t>(n), 0);
    EXPECT_EQ(host_.described.size(), 25u) << "a 26th test gets no slot";
    EXPECT_EQ(model_->SlotRecord(24), 24);
    EXPECT_EQ(model_->FindTestSlot(25), -1);
    plat::send_message(window_, WM_DL_TEST_PASSED, 3, 0);
    EXPECT_EQ(model_->FindTestSlot(3), -1);
    EXPECT_EQ(int32_t(run_->Record(3)->TestStatus), kTestPassed);
    plat::send_message(window_, WM_DL_TEST_ABORTED, 4, 0);
    EXPECT_EQ(int32_t(run_->Record(4)->TestStatus), kTestCancelled);
    // Slots 3 and 4 are both free by now; the lower one is taken.
    plat::send_message(window_, WM_DL_TEST_LAUNCHED, 25, 0);
    EXPECT_EQ(model_->SlotRecord(3), 25) << "the first free slot";
    // Record numbers outside the list change nothing.
    const size_t lines = host_.lines.size();
    // The list holds records 0 to 29, so 30 is just past its end, and 0xFFFFFFFF is -1 when read
    // as a signed number.
    plat::send_message(window_, WM_DL_TEST_PASSED, 30, 0);
    plat::send_message(window_, WM_DL_TEST_PASSED, 0xFFFFFFFFu, 0);
    plat::send_message(window_, WM_DL_PROGRESS, 31, 50);
    EXPECT_EQ(host_.lines.size(), lines);
    // A new run frees the slots of tests that ended without an outcome.
    model_->BeginRun(25);
    for (int32_t s = 0; s < kStatusSlots; ++s) EXPECT_EQ(model_->SlotRecord(s), -1) << s;
    plat::send_message(window_, WM_DL_TEST_LAUNCHED, 7, 0);
    EXPECT_EQ(model_->FindTestSlot(7), 0);
}

// A test that ended aborted, failed or terminated keeps that outcome: a
// percent or a pass its module posts afterwards, or a second abort, shows
// and counts nothing.
TEST_F(TestMessages, AnOutcomeOtherThanPassedIsKept) {
    run_->Fill(3);
    for (int32_t n = 0; n < 3; ++n) plat::send_message(window_, WM_DL_TEST_LAUNCHED, static_cast<uint32_t>(n), 0);
    plat::send_message(window_, WM_DL_PROGRESS, 0, 10);
    plat::send_message(window_, WM_DL_TEST_ABORTED, 0, 0);
    // Counted after the first abort, so that abort's own line is included and anything further
    // would be a late message getting through.
    const size_t lines = host_.lines.size();
    plat::send_message(window_, WM_DL_PROGRESS, 0, 100);
    plat::send_message(window_, WM_DL_TEST_PASSED, 0, 0);
    plat::send_message(window_, WM_DL_TEST_ABORTED, 0, 0);
    EXPECT_EQ(host_.lines.size(), lines) << host_.lines.back();
    EXPECT_EQ(int32_t(run_->Record(0)->TestStatus), kTestCancelled);
    // The late 100 percent is dropped too; the record keeps the 10 it had when it was aborted.
    EXPECT_EQ(int32_t(run_->Record(0)->PercentComplete), 10);
    // Two aborts were sent but one is counted, and an aborted test does not add to the outcomes.
    EXPECT_EQ(run_->AbortedCount(), 1);
    EXPECT_EQ(run_->OutcomeCount(), 0);
    // Terminated stays terminated.
    plat::send_message(window_, WM_DL_TEST_TERMINATED, 1, 0);
    plat::send_message(window_, WM_DL_TEST_PASSED, 1, 0);
    EXPECT_EQ(int32_t(run_->Record(1)->TestStatus), kTestTerminated);
    // A pass is a pass.
    plat::send_message(window_, WM_DL_TEST_PASSED, 2, 0);
    EXPECT_EQ(int32_t(run_->Record(2)->TestStatus), kTestPassed);
    EXPECT_EQ(int32_t(run_->Record(2)->TestComplete), 1);
}

// An error of the list with a "Warning" item goes to the Error page only and
// is answered 15; an error is shown and fails its test; an index the list
// does not hold is released unanswered.
TEST_F(TestMessages, ErrorReportsAndWarnings) {
    run_->Running(0);
    VErrorClass* warning = list_.NewError(100, 1, 1);
    // This item is what makes the model treat the error as a warning; the error below has none.
    warning->AddValueItem("Warning", 0, 1);
    const int32_t w = list_.Add(warning);
    const int32_t e = list_.Add(list_.NewError(4, 4, 5));
    // The payload is the error's index in the list, four bytes long, and the marker says so.
    EXPECT_EQ(Send(WM_DL_ERROR, 0, &w, 4, kDataMarkerFourBytes), kAnswerWarning);
    EXPECT_TRUE(host_.lines.empty());
    EXPECT_EQ(host_.errors, 1);
    // The warning leaves the test running: the record is not complete and no status line has been
    // written.
    EXPECT_EQ(int32_t(run_->Record(0)->TestComplete), 0);
    EXPECT_EQ(Send(WM_DL_ERROR, 0, &e, 4, kDataMarkerFourBytes), kAnswerAbort);
    ASSERT_FALSE(host_.lines.empty());
    // Each part of the code is padded to three digits, so 4, 4 and 5 read 004004005.
    EXPECT_NE(host_.lines.back().find("test failed, error code: 004004005"), std::string::npos);
    EXPECT_EQ(int32_t(run_->Record(0)->TestStatus), kTestFailed);
    EXPECT_EQ(run_->GetRunResult(), 0);
    const int32_t missing = 77;
    bool released = false;
    // Getting the marker back means that no answer was written, yet the slot must be released.
    EXPECT_EQ(Send(WM_DL_ERROR, 0, &missing, 4, kDataMarkerFourBytes, &released), kDataMarkerFourBytes);
    EXPECT_TRUE(released);
    // Fill made three records, so owner 9 has none; the error itself is a valid one.
    EXPECT_EQ(Send(WM_DL_ERROR, 9, &e, 4, kDataMarkerFourBytes), kDataMarkerFourBytes) << "owner outside the list";
}

// The resume point is the asking test's, whatever runs beside it; a failed
// run's result is kept with it.
TEST_F(TestMessages, PowerCycleRequestCountsDownOrWritesNothing) {
    run_->Running(0);
    // Two tests run at once and the request comes from the second, so a resume point taken from
    // the first running one would be stored as 0 and show up below.
    run_->Running(2);
    // Three 16-bit numbers; the second is stored as OffSeconds, and the third is the number of
    // cycles left. With none left nothing may be stored.
    const uint16_t none[3] = {5, 10, 0};
    Send(WM_DL_POWER_CYCLE_REQUEST, 2, none, sizeof none, kDataMarkerOther);
    char text[32] = {};
    // An item that is missing and one that is stored empty both count as not written.
    EXPECT_FALSE(GetSavedFactoryItem("Power Cycle", "NumberOfPowerCyclesLeft", text, sizeof text) && text[0]);
    const uint16_t three[3] = {5, 10, 3};
    Send(WM_DL_POWER_CYCLE_REQUEST, 2, three, sizeof three, kDataMarkerOther);
    uint16_t left = 0;
    // The third number starts at byte 4. The count is lowered from 3 to 2 in the slot as well as
    // in the saved item, so both hold the same number.
    std::memcpy(&left, Slot(1)->payload + 4, 2);
    EXPECT_EQ(left, 2);
    ASSERT_TRUE(GetSavedFactoryItem("Power Cycle", "NumberOfPowerCyclesLeft", text, sizeof text));
    EXPECT_STREQ(text, "2");
    ASSERT_TRUE(GetSavedFactoryItem("Power Cycle", "OffSeconds", text, sizeof text));
    EXPECT_STREQ(text, "10");
    ASSERT_TRUE(GetSavedFactoryItem("Vastel Manufacturing", "IndexOfTestNumber", text, sizeof text));
    EXPECT_STREQ(text, "2") << "the asking test, not the first running slot";
    ASSERT_TRUE(GetSavedFactoryItem("Vastel Manufacturing", "GotoNextTest", text, sizeof text));
    EXPECT_STREQ(text, "Yes");
    EXPECT_FALSE(GetSavedFactoryItem("Vastel Manufacturing", "RunFailed", text, sizeof text)) << "a passing run";

    // From here on the run counts as failed, which is what adds RunFailed to the saved items; the
    // passing run above left it out.
    run_->SetRunResult(0);
    // A zero here resumes at the asking test itself: the index becomes 0 and GotoNextTest changes
    // from Yes to No.
    const uint8_t again = 0;
    Send(WM_DL_POWER_CYCLE_STATE, 0, &again, 1, kDataMarkerOther);
    ASSERT_TRUE(GetSavedFactoryItem("Vastel Manufacturing", "IndexOfTestNumber", text, sizeof text));
    EXPECT_STREQ(text, "0");
    ASSERT_TRUE(GetSavedFactoryItem("Vastel Manufacturing", "GotoNextTest", text, sizeof text));
    EXPECT_STREQ(text, "No");
    ASSERT_TRUE(GetSavedFactoryItem("Vastel Manufacturing", "RunFailed", text, sizeof text));
    EXPECT_STREQ(text, "Yes");
}

TEST_F(TestMessages, InputBoxWithoutPromptIsOnlyReleased) {
    // Zeroed, so the prompt address is 0, which stands for no prompt.
    UserInputBoxData box{};
    box.maxChars = 4;
    char* answer = static_cast<char*>(plat::low_alloc(8));
    std::strcpy(answer, "keep");
    // The box holds 32-bit addresses, so the answer buffer and the prompt are taken from low
    // memory.
    box.answer = plat::low_addr(answer);
    bool released = false;
    EXPECT_EQ(Send(WM_DL_USER_INPUT_BOX, 0, &box, sizeof box, kDataMarkerOther, &released), kDataMarkerOther);
    EXPECT_TRUE(released);
    EXPECT_STREQ(answer, "keep");
    char* prompt = plat::low_strdup("Serial?");
    box.prompt = plat::low_addr(prompt);
    // The same box with a prompt is really processed, and the earlier "keep" is replaced by an
    // empty answer.
    Send(WM_DL_USER_INPUT_BOX, 0, &box, sizeof box, kDataMarkerOther);
    EXPECT_STREQ(answer, "") << "nobody types unattended";
    plat::low_free(prompt);
    plat::low_free(answer);
}

// An abort asks every running test to stop through its thread data block
// and waits two seconds of the clock; without records it neither shows the
// dialog nor waits.
TEST_F(TestMessages, AbortAsksRunningTestsToStop) {
    // The abort's wait is measured on this clock, which the test reads through tick_count.
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);
    run_->Fill(0);
    uint32_t start = plat::tick_count();
    run_->AbortTesting();
    // The run is marked as aborted even though there is nothing to stop.
    EXPECT_TRUE(run_->IsAborted());
    EXPECT_EQ(host_.dialogs, 0);
    EXPECT_EQ(plat::tick_count(), start);

    DispatcherContext shown;
    shown.session = &session_;
    // A fresh dispatcher, because the first one has already been aborted.
    HandRun second(shown);
    second.Fill(2);
    const plat::MemHandle block = plat::mem_alloc(plat::kMemMoveable | plat::kMemZeroInit | plat::kMemShare,
                                                  sizeof(TestThreadData));
    // Only record 1 is given a block here; the request to stop is read back from it below.
    second.Record(1)->ThreadDataBlock = block;
    start = plat::tick_count();
    second.AbortTesting();
    // A repeated abort must not bring up the dialog again.
    second.AbortTesting();
    EXPECT_EQ(host_.dialogs, 1) << "once";
    // The difference of the unsigned ticks stays right even if the counter wraps in between.
    EXPECT_GE(plat::tick_count() - start, 2000u);
    EXPECT_EQ(static_cast<TestThreadData*>(plat::mem_lock(block))->terminateRequest, 1);
    plat::mem_unlock(block);
    plat::mem_free(block);
    // Three calls were made to AbortTesting, but Cancel was switched off and on again only twice.
    // The last entry is true, so it is left enabled.
    EXPECT_EQ(host_.cancel, (std::vector<bool>{false, true, false, true}));
    // The fixture's TearDown does not restore the clock, so the test has to.
    plat::set_clock(nullptr);
}

}  // namespace
