// The message area and the test's window messages, against the front end's
// double: slots and spans, texts and data, prompts and the two locks, in
// process with a probe test and through the sample module's talking test.
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dl_framework.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/clock.h"
#include "vsl_testing.h"

// Named, so the unity build can put it beside other tests of a probe module.
namespace message_area_test {

using fwtest::FrontEndDouble;
using fwtest::Received;

// --- the free-slot search, on a bare area ------------------------------------------

struct Area {
    // One message area as raw bytes, with no handle or test behind it. The helpers touch two bytes
    // of a slot: byte 0, non-zero while a message is pending, and byte 5, the number of slots the
    // message covers.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMessageAreaSize, 0);
    // Slot 0 is left out because it never carries a message: the search starts at slot 1, which is
    // why an empty area answers 1 and not 0.
    Area() {
        for (uint32_t s = 1; s < kMessageAreaSlots; ++s) bytes[s * kMessageAreaSlotSize + 5] = 1;
    }
    // Marks each slot from first to last as the start of a pending message of the given span.
    // Slots that are only covered by a span keep a zero flag, so pending(1, 1, 3) flags slot 1
    // alone, and a search that looked at flags without spans would wrongly offer slot 2.
    Area& pending(uint32_t first, uint32_t last, uint8_t span = 1) {
        for (uint32_t s = first; s <= last; ++s) {
            bytes[s * kMessageAreaSlotSize] = 1;
            bytes[s * kMessageAreaSlotSize + 5] = span;
        }
        // Returning the object lets a case be written in one expression; the temporary is copied
        // into the case before it is destroyed.
        return *this;
    }
};

// The search must return the lowest run of count free slots, stepping over a pending message by
// its whole span. With slot 2 pending over two slots and two wanted, slot 1 is free but stands
// alone, slots 2 and 3 are covered, so the answer is 4. A span of 0 must count as one slot, or the
// search would never advance. Zero slots, or more than the 63 that exist, give -1.
TEST(FreeSlots, FirstFitSkipsPendingSpans) {
    struct Case {
        const char* name;
        Area area;
        uint32_t count;
        int32_t expected;
    } cases[] = {
        {"EmptyArea", Area(), 1, 1},
        {"WholeArea", Area(), 63, 1},
        {"SpanOfThreeSkipped", Area().pending(1, 1, 3), 2, 4},
        {"FreeSlotBeforeAPendingOne", Area().pending(2, 2, 2), 2, 4},
        {"LastSlotOnly", Area().pending(1, 62), 1, 63},
        {"NoRoomForTwo", Area().pending(1, 62), 2, -1},
        {"Full", Area().pending(1, 63), 1, -1},
        {"BrokenSpanOfZeroStillMovesOn", Area().pending(1, 1, 0), 1, 2},
        {"NothingAsked", Area(), 0, -1},
        {"MoreThanTheArea", Area(), 64, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(FindFreeMessageSlots(c.area.bytes.data(), c.count), c.expected) << c.name;
    EXPECT_EQ(FindFreeMessageSlots(nullptr, 1), -1);
    // A length of exactly 512 already needs a second slot. The last two checks tie the limits
    // together: the largest allowed length fills the widest span, and one byte more no longer fits
    // it.
    EXPECT_EQ(MessageDataSpan(4), 1u);
    EXPECT_EQ(MessageDataSpan(512), 2u);
    EXPECT_EQ(MessageDataSpan(kMessageMaxData), kMessageMaxSpan);
    EXPECT_GT(MessageDataSpan(kMessageMaxData + 1), kMessageMaxSpan);
}

// --- a probe test in process ---------------------------------------------------------

constexpr const char* kProbeName = "MOD_PROBE.DLL";
// The record number every in-process launch uses. The double must see it again as the owner of
// area messages and as the wparam of plain notices.
constexpr int32_t kRecord = 3;

class ProbeLibrary : public DiagnosticLibrary {
public:
    ProbeLibrary() : DiagnosticLibrary(kProbeName, 1, 0, nullptr, nullptr, 1) {}
};

// A test whose work is a function passed in by the test case, so each case can call the messaging
// methods from a real test thread. The body usually captures the case's locals by reference, which
// holds only because run() waits for the thread to end before those locals are read or go away.
class ProbeTest : public DiagnosticTest {
public:
    using Body = std::function<void(ProbeTest&)>;
    ProbeTest(DiagnosticDevice* device, Body body) : DiagnosticTest(0, 0, 0, device), body_(std::move(body)) {}
    bool Execute(plat::Window window, int32_t recordNumber) override {
        // The body receives neither the window nor the record number, so the base class is handed
        // both before the body starts to post.
        DiagnosticTest::Execute(window, recordNumber);
        body_(*this);
        // Comes after the body, so that the body can use the area up to its last statement.
        FreeMessageArea();
        return true;
    }
    // Plays the front end's part in stopping a test: it writes the request into the shared thread
    // data block instead of calling a method of the test. Every lock of the block is paired with
    // an unlock.
    void front_end_sets_stop() {
        auto* p = static_cast<TestThreadData*>(plat::mem_lock(GetThreadDataHandle()));
        p->terminateRequest = 1;
        plat::mem_unlock(GetThreadDataHandle());
    }
    // The area's bytes at a slot, as the test's thread sees them.
    template <class F>
    void with_area(F f) {
        // The pointer is meant for use inside f only, since the area is unlocked as soon as f
        // returns.
        auto* base = static_cast<uint8_t*>(plat::mem_lock(GetMessageAreaHandle()));
        f(base);
        plat::mem_unlock(GetMessageAreaHandle());
    }

private:
    Body body_;
};

using fwtest::ProbeClock;

class MessageArea : public vsltest::IsolatedTest {
protected:
    // The utility library and the replaced clock must be in place before the library object is
    // built, and the device needs the library as its parent. The front end double comes last,
    // because nothing talks to it until run() launches a test.
    void SetUp() override {
        fwtest::start_utility_library();
        clock_ = std::make_shared<ProbeClock>();
        plat::set_clock(clock_);
        library_ = new ProbeLibrary;
        device_ = new DiagnosticDevice("Probe", "Probe device", "PROBE", 0, library_, -1);
        library_->SetDevice(device_, 0);
        fe_ = std::make_unique<FrontEndDouble>();
    }
    void TearDown() override {
        // Deleting the library also destroys the device and every test that run() has set in it,
        // so this goes before the double, the clock and the utility library are taken down.
        delete library_;
        fe_.reset();
        plat::set_clock(nullptr);
        UninitializeZvxUtilityDLL();
    }

    // Launches the body on a test thread and plays the front end until it ends.
    void run(ProbeTest::Body body, plat::Window window = 0xFFFFFFFFu) {
        // The device takes over the test, so nothing here deletes it. Each run uses the next
        // index, which keeps earlier tests of the same case in place rather than replacing them.
        auto* test = new ProbeTest(device_, std::move(body));
        device_->SetTest(test, next_test_++);
        DLRequest request{};
        // 0xFFFFFFFF stands for the double's own window. It cannot be 0, because a case passes 0
        // on purpose to launch a test that has no window.
        request.window = window == 0xFFFFFFFFu ? fe_->window() : window;
        request.recordNumber = kRecord;
        DLReply reply{};
        // A failed ASSERT leaves only this helper; the calling case goes on and checks its
        // untouched start values. That is why those start values are mostly ones the case does not
        // expect.
        ASSERT_TRUE(test->Launch(&request, &reply));
        fe_->run_until_ended(test->GetHandle());
    }

    // What reached the double after the launch notice.
    std::vector<uint32_t> talk() const {
        // Works on a copy and drops the launch notice only if it came first. The double's
        // received() list still holds it, so the first message of a body is talk()[0] but
        // received()[1].
        std::vector<uint32_t> n = fe_->numbers();
        if (!n.empty() && n.front() == WM_DL_TEST_LAUNCHED) n.erase(n.begin());
        return n;
    }

    std::shared_ptr<ProbeClock> clock_;
    ProbeLibrary* library_ = nullptr;
    DiagnosticDevice* device_ = nullptr;
    std::unique_ptr<FrontEndDouble> fe_;
    // Index for the next test in the device; it counts up over the runs of one case.
    int32_t next_test_ = 0;
};

// Covers the four ways a text can go: posted whole, cut, masked out and null. The long text has
// 511 letters, a two-byte character and four more letters, 517 bytes in all. Cutting at 512 would
// keep half of the two-byte character, so the cut moves back to 511. A null text is still posted,
// as an empty one.
TEST_F(MessageArea, TextsAreWrittenCutAndReleased) {
    const std::string long_text = std::string(511, 'a') + "\xC3\xA9" + "tail";  // é across the 512th byte
    std::vector<int32_t> results;
    run([&](ProbeTest& t) {
        results.push_back(t.PostLogText("first", kDLAllLevels));
        results.push_back(t.PostAreaMessage(WM_DL_STATUS_TTY, long_text.c_str(), kDLAllLevels));
        results.push_back(t.PostLogText("masked", 0));
        results.push_back(t.PostAreaMessage(WM_DL_LOG_TEXT, nullptr, kDLAllLevels));
    });
    // Each slot is free again before the next message, so the first fits every time.
    EXPECT_EQ(results[2], 2);  // masked out: nothing posted
    // A posted text returns its slot, which is at least 1. Index 2 is left out because a masked
    // text returns 2 without using a slot, so that value alone would not tell the two apart.
    for (int i : {0, 1, 3}) EXPECT_GE(results[i], 1) << i;
    EXPECT_EQ(talk(), (std::vector<uint32_t>{WM_DL_LOG_TEXT, WM_DL_STATUS_TTY, WM_DL_LOG_TEXT}));
    const auto& r = fe_->received();
    EXPECT_EQ(r[1].text, "first");
    EXPECT_EQ(r[1].owner, kRecord);
    EXPECT_EQ(r[1].span, 1);
    EXPECT_EQ(r[1].marker, 0);
    EXPECT_EQ(r[1].source, kProbeName);
    EXPECT_EQ(r[2].text, std::string(511, 'a'));  // cut at 512 bytes, never inside a character
    EXPECT_EQ(r[3].text, "");
    for (size_t i = 1; i < r.size(); ++i) EXPECT_FALSE(r[i].answer.has_value()) << i;  // texts: released only
}

TEST_F(MessageArea, PlainNoticesCarryTheRecordNumberAndAClampedPercent) {
    // Plain notices use no slot: they return 1 when posted and 2 when masked out. Seven calls
    // therefore give seven results but only six messages.
    std::vector<int32_t> results;
    run([&](ProbeTest& t) {
        for (int32_t percent : {42, 100, 250, -5}) results.push_back(t.PostProgress(percent, kDLAllLevels));
        results.push_back(t.PostProgress(50, 0));  // masked out
        results.push_back(t.PostTestPassed());
        results.push_back(t.PostTestAborted());
    });
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 1, 1, 2, 1, 1}));
    EXPECT_EQ(talk(), (std::vector<uint32_t>{WM_DL_PROGRESS, WM_DL_PROGRESS, WM_DL_PROGRESS, WM_DL_PROGRESS,
                                             WM_DL_TEST_PASSED, WM_DL_TEST_ABORTED}));
    std::vector<int32_t> lparams;
    for (const Received& r : fe_->received()) {
        EXPECT_EQ(r.wparam, static_cast<uint32_t>(kRecord)) << r.message;
        // The launch notice is checked for its wparam like the others, but its lparam is not a
        // percentage and is kept out of the list.
        if (r.message != WM_DL_TEST_LAUNCHED) lparams.push_back(r.lparam);
    }
    // Above 100, and negative taken as unsigned, both show 100.
    EXPECT_EQ(lparams, (std::vector<int32_t>{42, 100, 100, 100, 0, 0}));
}

// The answer field is the four bytes after a slot's flag byte. The body plants 77 there in slot 1,
// the slot the next message will get in an empty area. Since nobody answers a release, the call
// returns whatever the field holds: 0 if posting cleared it, 77 if not.
TEST_F(MessageArea, AnswerFieldIsClearedWhenATextIsPosted) {
    int32_t release = -1;
    run([&](ProbeTest& t) {
        t.with_area([](uint8_t* base) {
            const int32_t stale = 77;
            // Copied byte by byte because offset 1 in a slot is not aligned for a 32-bit value.
            std::memcpy(base + kMessageAreaSlotSize + 1, &stale, 4);
        });
        release = t.ReleaseExclusive();  // the front end writes no answer to a release
    });
    EXPECT_EQ(release, 0);
    ASSERT_EQ(fe_->of(WM_DL_RELEASE_EXCLUSIVE).size(), 1u);
    EXPECT_EQ(fe_->of(WM_DL_RELEASE_EXCLUSIVE)[0].marker, 0);
}

// The clock moves only when told to, so "one" and "two" fall at the same instant and the second is
// skipped. "three" passes because it is forced. Advancing by exactly 2000 ms is enough for "four",
// and the TTY line right after it shows that the throttle does not apply there.
TEST_F(MessageArea, StatusLinesAreThrottledUnlessForcedAndTtyLinesNameTheTest) {
    std::vector<int32_t> results;
    run([&](ProbeTest& t) {
        results.push_back(t.PostStatusLine("one", kDLAllLevels, false));
        results.push_back(t.PostStatusLine("two", kDLAllLevels, false));  // within 2 s: skipped
        results.push_back(t.PostStatusLine("three", kDLAllLevels, true));
        clock_->advance(2000);
        results.push_back(t.PostStatusLine("four", kDLAllLevels, false));
        results.push_back(t.PostStatusTty("ready", kDLAllLevels));
    });
    EXPECT_EQ(results[1], 1);
    std::vector<std::string> texts;
    for (const Received& r : fe_->received())
        if (r.area) texts.push_back(r.text);
    // The TTY prefix is built from the device's name, a comma, a part that is empty for this probe
    // test, and a colon.
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "three", "four", "Probe, : ready"}));
}

TEST_F(MessageArea, FactoryLineLevelPostsNoTtyLine) {
    // The library from SetUp was built before the level was registered, so it is replaced. Its
    // device goes with it, which is why device_ has to be set anew before run() uses it.
    delete library_;
    AddZVXcomponentEx(kProbeName, kFactoryLineLevel);
    library_ = new ProbeLibrary;
    device_ = new DiagnosticDevice("Probe", "Probe device", "PROBE", 0, library_, -1);
    library_->SetDevice(device_, 0);
    int32_t result = 0;
    run([&](ProbeTest& t) { result = t.PostStatusTty("hidden", kDLAllLevels); });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(talk().empty());
}

TEST_F(MessageArea, DataRunsOverTheSpanWithItsMarker) {
    std::vector<uint8_t> big(600);
    // Neighbouring bytes differ in this pattern (1, 8, 15 and so on), so data that was shifted by
    // a few bytes at the slot boundary would not compare equal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
    const uint32_t four = 0xA1B2C3D4;
    std::vector<int32_t> slots;
    int32_t too_large = 0, no_data = 0, widest = 0;
    run([&](ProbeTest& t) {
        // Five calls are made but only three messages reach the double. Data over the limit is
        // refused with -1 and null data with 0, both before anything is posted.
        slots.push_back(t.PutDataInMessageArea(WM_DL_POWER_CYCLE_STATE, &four, 4));
        slots.push_back(t.PutDataInMessageArea(WM_DL_POWER_CYCLE_STATE, big.data(), 600));
        std::vector<uint8_t> huge(kMessageMaxData + 1, 0x5A);
        too_large = t.PutDataInMessageArea(WM_DL_POWER_CYCLE_STATE, huge.data(), kMessageMaxData + 1);
        no_data = t.SendDataAndWait(WM_DL_POWER_CYCLE_STATE, nullptr, 8);
        widest = t.SendDataAndWait(WM_DL_POWER_CYCLE_STATE, huge.data(), kMessageMaxData);
    });
    EXPECT_EQ(too_large, -1);
    EXPECT_EQ(no_data, 0);
    EXPECT_EQ(widest, kDataMarkerOther);  // no answer written: the marker comes back
    const auto got = fe_->of(WM_DL_POWER_CYCLE_STATE);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].marker, kDataMarkerFourBytes);
    EXPECT_EQ(got[0].span, 1);
    EXPECT_EQ(std::memcmp(got[0].data.data(), &four, 4), 0);
    EXPECT_EQ(got[1].marker, kDataMarkerOther);
    EXPECT_EQ(got[1].span, 2);
    // Must stop the case if it fails, because the comparison below reads 600 bytes from the
    // received data.
    ASSERT_GE(got[1].data.size(), 600u);
    // Bytes 0-512 in the first payload, the rest from the second slot's first byte.
    EXPECT_TRUE(std::equal(big.begin(), big.end(), got[1].data.begin()));
    EXPECT_EQ(got[2].span, kMessageMaxSpan);
    // Only the first slot of a span gives up room for a header; the slots after it are filled with
    // data from their first byte.
    EXPECT_EQ(got[2].data.size(), kMessageMaxSpan * kMessageAreaSlotSize - kMessageHeaderSize);
    EXPECT_EQ(got[2].data[kMessageMaxData - 1], 0x5A);
}

// Message slots run from 1 to 63, so 0, 64, -1 and 1000 lie outside and must return 0 at once.
// Waiting on one of them would never end, as no front end would release it. The second run has no
// window, and each call must fail in the same way instead of waiting for an answer.
TEST_F(MessageArea, BadSlotsAndNoWindowFailWithoutWaiting) {
    std::vector<int32_t> results;
    run([&](ProbeTest& t) {
        for (int32_t slot : {0, 64, -1, 1000}) results.push_back(t.WaitForSlotAnswer(slot));
    });
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 0}));

    // Starts as true so that the later check proves the call really returned false.
    bool exclusive = true;
    results.clear();
    run(
        [&](ProbeTest& t) {
            exclusive = t.AcquireExclusive();
            results = {t.AcquireTestWindow(), t.PromptYesNo("?", true), t.PromptNumber("?", false),
                       t.PostLogText("x", kDLAllLevels), t.SendDataAndWait(WM_DL_ERROR, "abcd", 4),
                       t.PollPromptResponse()};
        },
        0);
    EXPECT_FALSE(exclusive);
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
}

TEST_F(MessageArea, AMessageThatCannotBePostedLeavesItsSlotsFree) {
    int32_t posted = -1, text = -1, free_run = 0;
    run([&](ProbeTest& t) {
        plat::destroy_window(fe_->window());  // the front end went away
        const std::vector<uint8_t> ones(1500, 0xFF);  // sets the flags of the later slots it runs over
        posted = t.PutDataInMessageArea(WM_DL_ERROR, ones.data(), 1500);
        text = t.PostLogText("nobody listens", kDLAllLevels);
        // Asks for the widest run, not one slot. Data in a long message overwrites the flag bytes
        // of its later slots with 0xFF; if only the first flag were cleared after the failed post,
        // those slots would look pending and the run could not start at 1.
        free_run = t.FindFreeSlots(kMessageMaxSpan);
    });
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(text, 0);
    EXPECT_EQ(free_run, 1);
}

TEST_F(MessageArea, AFullAreaWaitsUntilTheFrontEndFreesASlot) {
    std::atomic<bool> armed{false}, waiting{false};
    clock_->on_sleep = [&](uint32_t ms) {
        if (ms == 0 && armed) waiting = true;
    };
    int32_t slot = 0;
    run([&](ProbeTest& t) {
        // 63 messages the front end has not handled yet.
        t.with_area([](uint8_t* base) {
            // Sets only the flags, so all 63 slots count as taken although no message was posted
            // for them and the double will never release them.
            for (uint32_t s = 1; s < kMessageAreaSlots; ++s) base[s * kMessageAreaSlotSize] = 1;
        });
        armed = true;
        plat::Handle freer = plat::create_thread(
            [&] {
                while (!waiting) plat::sleep_ms(0);
                // A release store, because the flag is cleared on one thread while the test's
                // thread is looking for a free slot.
                t.with_area([](uint8_t* base) { __atomic_store_n(base + 17 * kMessageAreaSlotSize, 0, __ATOMIC_RELEASE); });
                return 0u;
            },
            false);
        slot = t.PostLogText("at last", kDLAllLevels);
        // The thread uses locals of this case and the test object, so it has to end before the
        // body goes on.
        plat::wait_for(freer, plat::kInfinite);
        plat::close_handle(freer);
        // Clears the flags set by hand. Slot 17 is skipped because it now carries the real
        // message, and clearing it here could free the slot before the double has read the text.
        t.with_area([](uint8_t* base) {
            for (uint32_t s = 1; s < kMessageAreaSlots; ++s)
                if (s != 17) base[s * kMessageAreaSlotSize] = 0;
        });
    });
    // The hook refers to locals of this case and must not outlive them, as the clock is used until
    // TearDown.
    clock_->on_sleep = nullptr;
    EXPECT_EQ(slot, 17);
    ASSERT_EQ(fe_->of(WM_DL_LOG_TEXT).size(), 1u);
    EXPECT_EQ(fe_->of(WM_DL_LOG_TEXT)[0].lparam, 17);
}

TEST_F(MessageArea, PromptsHoldTheExclusiveLockAroundTheirAnswer) {
    // Three of the five prompts get a scripted answer. The OK prompt and the second yes/no prompt
    // have none left, so the double answers them with its defaults, OK and No.
    fe_->script(WM_DL_PROMPT_YES_NO, kAnswerYes);
    fe_->script(WM_DL_PROMPT_CANCEL_RETRY_ABORT, kAnswerRetry);
    fe_->script(WM_DL_PROMPT_NUMBER, 7);
    std::vector<int32_t> answers;
    run([&](ProbeTest& t) {
        answers = {t.PromptYesNo("Yes?", true), t.PromptCancelRetryAbort("Retry?"), t.PromptNumber("Digit?", true),
                   t.PromptOk("Ok."), t.PromptYesNo("Headless?", true)};
    });
    EXPECT_EQ(answers, (std::vector<int32_t>{kAnswerYes, kAnswerRetry, 7, kAnswerOk, kAnswerNo}));
    std::vector<uint32_t> expected;
    // Each prompt must stand between its own acquire and release, so the five prompts give fifteen
    // messages.
    for (uint32_t prompt : {WM_DL_PROMPT_YES_NO, WM_DL_PROMPT_CANCEL_RETRY_ABORT, WM_DL_PROMPT_NUMBER,
                            WM_DL_PROMPT_OK, WM_DL_PROMPT_YES_NO})
        expected.insert(expected.end(), {WM_DL_ACQUIRE_EXCLUSIVE, prompt, WM_DL_RELEASE_EXCLUSIVE});
    EXPECT_EQ(talk(), expected);
    EXPECT_EQ(fe_->of(WM_DL_PROMPT_CANCEL_RETRY_ABORT)[0].text, "Retry?");
    EXPECT_FALSE(fe_->exclusive_held());
}

TEST_F(MessageArea, PolledPromptKeepsTheLockUntilItsAnswerIsRead) {
    fe_->script(WM_DL_PROMPT_YES_NO, kAnswerYes, 1);  // open until the test has posted once more
    int32_t slot = 0, first = 0, answer = 0, again = -1;
    run([&](ProbeTest& t) {
        // With false the prompt returns its slot at once and leaves the lock held. A poll then
        // gives -1 while the prompt is open, the answer once it is there, and 0 after the answer
        // has been taken.
        slot = t.PromptYesNo("Go on?", false);
        first = t.PollPromptResponse();
        t.PostLogText("still working", kDLAllLevels);
        while ((answer = t.PollPromptResponse()) == -1) t.Sleep(10);
        again = t.PollPromptResponse();
    });
    EXPECT_GE(slot, 1);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(answer, kAnswerYes);
    EXPECT_EQ(again, 0);  // nothing left to poll
    // The release comes only after the answer was read.
    EXPECT_EQ(talk(), (std::vector<uint32_t>{WM_DL_ACQUIRE_EXCLUSIVE, WM_DL_PROMPT_YES_NO, WM_DL_LOG_TEXT,
                                             WM_DL_RELEASE_EXCLUSIVE}));
    EXPECT_EQ(fe_->of(WM_DL_PROMPT_YES_NO)[0].handledWhileOpen, 1u);
    EXPECT_FALSE(fe_->exclusive_held());
}

TEST_F(MessageArea, RefusedLocksAreAskedForAgainAfterTheirPause) {
    struct Case {
        uint32_t message;
        uint32_t pause;
    } cases[] = {{WM_DL_ACQUIRE_EXCLUSIVE, kExclusiveRetryMs}, {WM_DL_ACQUIRE_TEST_WINDOW, kTestWindowRetryMs}};
    for (const Case& c : cases) {
        // A fresh double for each case, so that the first case's messages are not counted in the
        // second.
        fe_ = std::make_unique<FrontEndDouble>();
        fe_->refuse_next(c.message, 2);
        uint64_t paused = 0;
        int32_t result = 0;
        run([&](ProbeTest& t) {
            const uint64_t start = plat::tick_count64();
            // One call returns a bool and the other an answer code; the bool is mapped to an
            // answer so that both cases share one check.
            result = c.message == WM_DL_ACQUIRE_EXCLUSIVE ? (t.AcquireExclusive() ? kAnswerYes : 0)
                                                          : t.AcquireTestWindow();
            paused = plat::tick_count64() - start;
        });
        EXPECT_EQ(result, kAnswerYes) << c.message;
        // Two refusals mean two pauses and a third request that is granted. The times match
        // exactly because the test's own sleeps are what move the clock.
        EXPECT_EQ(paused, 2 * c.pause) << c.message;
        const auto asks = fe_->of(c.message);
        ASSERT_EQ(asks.size(), 3u) << c.message;
        EXPECT_EQ(asks[0].answer, kAnswerNo);
        EXPECT_EQ(asks[2].answer, kAnswerYes);
    }
}

TEST_F(MessageArea, ARefusedLockIsGivenUpWhenTheTestIsToStop) {
    // Another test holds the test window: the exclusive lock never comes.
    fe_->hold_test_window(kRecord + 1);
    bool got = true;
    // Stays null until the body runs, so a sleep before that does not touch a test that is not
    // there yet.
    ProbeTest* probe = nullptr;
    // Sets the stop request during the pause between two requests. The lock is never granted here,
    // so this request is what ends the loop in AcquireExclusive.
    clock_->on_sleep = [&](uint32_t) {
        if (probe) probe->front_end_sets_stop();
    };
    run([&](ProbeTest& t) {
        probe = &t;
        got = t.AcquireExclusive();
    });
    clock_->on_sleep = nullptr;
    EXPECT_FALSE(got);
    const auto asks = fe_->of(WM_DL_ACQUIRE_EXCLUSIVE);
    ASSERT_FALSE(asks.empty());
    for (const Received& r : asks) EXPECT_EQ(r.answer, kAnswerNo);
}

TEST_F(MessageArea, InputBoxShutdownAndPowerCycleCarryTheirData) {
    fe_->script_input("hello world");
    // Five characters and the terminator fill the buffer exactly. The '#' filling makes a missing
    // terminator show up in the comparison.
    char answer[6];
    std::memset(answer, '#', sizeof answer);
    int32_t box = 0, shutdown = 0, power = 0;
    run([&](ProbeTest& t) {
        box = t.ShowUserInputBox("Name?", answer, 5, 300, 120);
        shutdown = t.RequestShutdown(1, 2500, 4);
        power = t.NotifyPowerCycle(3);
    });
    EXPECT_STREQ(answer, "hello");  // five characters and the NUL
    // The typed text comes back through the buffer. The return value is just the data marker, as
    // no answer was written over it.
    EXPECT_EQ(box, kDataMarkerOther);
    EXPECT_EQ(shutdown, kDataMarkerOther);
    EXPECT_EQ(power, kDataMarkerOther);
    // Only the input box takes the exclusive lock; the shutdown request and the power cycle notice
    // are sent without it.
    EXPECT_EQ(talk(), (std::vector<uint32_t>{WM_DL_ACQUIRE_EXCLUSIVE, WM_DL_USER_INPUT_BOX, WM_DL_RELEASE_EXCLUSIVE,
                                             WM_DL_SHUTDOWN_REQUEST, WM_DL_POWER_CYCLE_STATE}));
    const Received input = fe_->of(WM_DL_USER_INPUT_BOX)[0];
    EXPECT_EQ(input.text, "Name?");
    UserInputBoxData data;
    std::memcpy(&data, input.data.data(), sizeof data);
    // The unary plus passes a copy of the field, so the macro does not bind a reference to a
    // member of the structure.
    EXPECT_EQ(+data.maxChars, 5);
    EXPECT_EQ(+data.width, 300);
    EXPECT_EQ(+data.height, 120);
    ShutdownRequestData request;
    std::memcpy(&request, fe_->of(WM_DL_SHUTDOWN_REQUEST)[0].data.data(), sizeof request);
    EXPECT_EQ(+request.mode, 4);
    EXPECT_EQ(+request.delayMs, 2500);
    EXPECT_EQ(+request.powerCycleState, 1);
    EXPECT_EQ(fe_->of(WM_DL_POWER_CYCLE_STATE)[0].data[0], 3);
}

TEST_F(MessageArea, ErrorReportsAreAnsweredAsWarningOrErrorAndUnknownOnesUnanswered) {
    const int32_t warning = fe_->add_list_error(true);
    const int32_t error = fe_->add_list_error(false);
    // Decides warning or error for reports that carry their own data. It reads the first seven
    // bytes, the length of "Warning", so the data sent below must be at least that long.
    fe_->classify = [](const std::vector<uint8_t>& data) {
        return std::optional<bool>(std::string(data.begin(), data.begin() + 7) == "Warning");
    };
    std::vector<int32_t> answers;
    run([&](ProbeTest& t) {
        // Four bytes are taken as an index into the double's error list. The list holds two
        // entries, so index 5 finds nothing and the marker comes back in place of an answer.
        for (int32_t index : {warning, error, 5}) answers.push_back(t.SendDataAndWait(WM_DL_ERROR, &index, 4));
        answers.push_back(t.SendDataAndWait(WM_DL_ERROR, "Warning and more", 16));
        answers.push_back(t.SendDataAndWait(WM_DL_ERROR, "Failure and more", 16));
    });
    // An index the list does not hold is released with the marker untouched.
    EXPECT_EQ(answers, (std::vector<int32_t>{kAnswerWarning, kAnswerAbort, kDataMarkerFourBytes, kAnswerWarning,
                                             kAnswerAbort}));
}

// --- the sample module's talking test ---------------------------------------------------

constexpr int32_t kTalkTest = 3;

// Runs a real module through its entry function instead of a probe object. The double is destroyed
// after the base class has torn down, so its window is still there while the modules go away.
class Talking : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        fe_ = std::make_unique<FrontEndDouble>();
    }
    void TearDown() override {
        FrontEndTest::TearDown();
        fe_.reset();
    }
    std::unique_ptr<FrontEndDouble> fe_;
};

TEST_F(Talking, MessagesReachTheFrontEndInOrderAndEachIsAnsweredAndReleased) {
    fwtest::Module& m = load("MOD_SMPA.DLL");
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    // The module's test reports one warning and one error, so the list needs both, in this order,
    // before the launch.
    fe_->add_list_error(true);
    fe_->add_list_error(false);
    fe_->script(WM_DL_PROMPT_YES_NO, kAnswerYes);
    // The second prompt stays open until five more messages (the progress) came.
    fe_->script(WM_DL_PROMPT_YES_NO, kAnswerYes, 5);
    auto clock = std::make_shared<plat::ManualClock>();
    plat::set_clock(clock);

    DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, fwtest::kFirstPort, kTalkTest);
    request.window = fe_->window();
    request.recordNumber = 9;
    DLReply reply = fwtest::make_reply();
    ASSERT_EQ(m.entry(&request, &reply), kDLSucceeded);
    fe_->run_until_ended(fwtest::read_block(reply.threadData).threadHandle);

    // Progress during the open prompt collapses to one entry.
    std::vector<uint32_t> order;
    // The number of progress messages in a row is not fixed, so neighbouring ones count as one.
    // Progress that comes after another message still makes an entry of its own.
    for (uint32_t n : fe_->numbers())
        if (!(n == WM_DL_PROGRESS && !order.empty() && order.back() == WM_DL_PROGRESS)) order.push_back(n);
    EXPECT_EQ(order, (std::vector<uint32_t>{
                         WM_DL_TEST_LAUNCHED, WM_DL_PROGRESS, WM_DL_STATUS_LINE,
                         WM_DL_ACQUIRE_EXCLUSIVE, WM_DL_PROMPT_YES_NO, WM_DL_RELEASE_EXCLUSIVE,
                         WM_DL_ACQUIRE_EXCLUSIVE, WM_DL_PROMPT_YES_NO, WM_DL_PROGRESS, WM_DL_RELEASE_EXCLUSIVE,
                         WM_DL_ACQUIRE_TEST_WINDOW, WM_DL_LOG_TEXT, WM_DL_RELEASE_TEST_WINDOW,
                         WM_DL_ACQUIRE_EXCLUSIVE, WM_DL_ERROR, WM_DL_RELEASE_EXCLUSIVE,
                         WM_DL_ACQUIRE_EXCLUSIVE, WM_DL_ERROR, WM_DL_RELEASE_EXCLUSIVE,
                         WM_DL_LOG_TEXT, WM_DL_TEST_PASSED}));
    const auto prompts = fe_->of(WM_DL_PROMPT_YES_NO);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, "Is the sample port connected?");
    EXPECT_GE(prompts[1].handledWhileOpen, 5u);  // one pump may take more at once
    EXPECT_EQ(fe_->of(WM_DL_STATUS_LINE)[0].text, "Talking to the front end");
    const auto logs = fe_->of(WM_DL_LOG_TEXT);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1].text, "answers 11 11 11 15 14");
    for (const Received& r : fe_->received()) {
        if (r.area) {
            EXPECT_TRUE(r.readable);
            EXPECT_EQ(r.owner, 9);
            EXPECT_EQ(r.source, "MOD_SMPA.DLL");
        }
        // These notices use no slot and so have no owner field; the record number travels in the
        // wparam instead.
        if (r.message == WM_DL_PROGRESS || r.message == WM_DL_TEST_PASSED) {
            EXPECT_EQ(r.wparam, 9u);
        }
    }
    EXPECT_FALSE(fe_->exclusive_held());
    EXPECT_FALSE(fe_->test_window_held());
    plat::set_clock(nullptr);
}

}  // namespace message_area_test
