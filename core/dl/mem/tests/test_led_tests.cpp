// The memory LED tests on a simulated machine with the LED controller: the
// controller's register bits, the operator's answers through scripted
// prompts, the controller's registers given back, and an unattended run,
// which never passes.
#include <deque>

#include "mem_cartridge_led.h"
#include "mem_dimm_led.h"
#include "mem_fixture.h"
#include "mem_ids.h"
#include "mem_random_led.h"

namespace {

using namespace memtest;

// The device number sits above three function bits, so the value is 0x80.
constexpr uint16_t kLed = 16 << 3;  // bus 0, device 16, function 0

// A failed read is reported without stopping the test; v starts at 0, so the caller's comparison
// still has a defined value.
uint16_t word_at(uint16_t reg) {
    uint16_t v = 0;
    EXPECT_EQ(Zvx_PCIReadWord(kLed, reg, &v), 0);
    return v;
}
uint32_t dword_at(uint16_t reg) {
    uint32_t v = 0;
    EXPECT_EQ(Zvx_PCIReadLong(kLed, reg, &v), 0);
    return v;
}
uint8_t byte_at(uint16_t reg) {
    uint8_t v = 0;
    EXPECT_EQ(Zvx_PCIReadByte(kLed, reg, &v), 0);
    return v;
}

// The generator's numbers, in turn (the last one repeats).
MemoryLedTest::Random scripted(std::deque<uint32_t> numbers) {
    // The queue is held by pointer because the lambda's call operator is const and could not pop a
    // deque captured by value. Copies of the generator therefore also share one position in the
    // sequence.
    auto queue = std::make_shared<std::deque<uint32_t>>(std::move(numbers));
    return [queue](uint32_t*) {
        // The list must start with at least one number; keeping the last one means front() has an
        // element on every later call.
        const uint32_t n = queue->front();
        if (queue->size() > 1) queue->pop_front();
        return n;
    };
}

// Puts a scripted generator into the LED object of any test class that creates it through
// MakeLedObject, leaving the rest of the test as it is. Set numbers before the launch, since they
// are read when the LED object is made.
template <class Base>
class Scripted : public Base {
public:
    using Base::Base;
    std::deque<uint32_t> numbers{1};

protected:
    std::unique_ptr<MemoryLedTest> MakeLedObject() override {
        // The generator works on a copy of numbers, so each new LED object starts again from the
        // first one.
        return std::make_unique<MemoryLedTest>(*this, scripted(numbers));
    }
};

class LedTests : public MemoryFixture {
protected:
    void SetUp() override {
        MemoryFixture::SetUp();
        use_machine(fwtest::source_path("fixtures/led-controller.machine"));
        // What the system set before the test: some lights of its own.
        Zvx_PCIWriteWord(kLed, 0x94, 0x0028);
        // Nonzero starting values matter: a test that cleared the registers at its end, instead of
        // restoring them, would fail expect_registers_given_back.
        Zvx_PCIWriteLong(kLed, 0xC8, 0x00030000);
        Zvx_PCIWriteByte(kLed, 0xCC, 0x40);
    }
    void expect_registers_given_back() {
        EXPECT_EQ(word_at(0x94), 0x0028);
        // SetUp does not write these four, so 0 is the value they have on the simulated machine
        // from the start.
        for (uint16_t reg : {0x96, 0x98, 0x9A, 0x9C}) EXPECT_EQ(word_at(reg), 0) << reg;
        EXPECT_EQ(dword_at(0xC8), 0x00030000u);
        EXPECT_EQ(byte_at(0xCC), 0x40);
    }
    // Returns the third code part of every error posted so far in this test, in order, and checks
    // family and unit on the way. Errors of earlier launches in the same test are included.
    std::vector<uint16_t> error_codes(uint16_t unit) {
        std::vector<uint16_t> out;
        for (VErrorClass* e : errors()) {
            EXPECT_EQ(e->GetCodePart1(), kMemErrorFamily);
            EXPECT_EQ(e->GetCodePart2(), unit);
            out.push_back(e->GetCodePart3());
        }
        return out;
    }
};

TEST_F(LedTests, TheControllersBitsForCartridgeAndDimmLeds) {
    fwtest::FrontEndDouble front;
    auto t = probe();
    MemoryLedTest led(*t);
    ASSERT_TRUE(led.IsLedControllerPresent());
    led.Green = 1;
    led.Amber = 1;
    led.SetCartridgeLed(3, true);
    // Steady green and amber for cartridge 3 are bits 5 and 7: 0x20 + 0x80 = 0xA0.
    EXPECT_EQ(word_at(0x98), 0x00A0);
    led.Blink = 1;
    led.SetCartridgeLed(3, true);
    // Blinking uses the next bit up for each colour, 6 and 8, so 0x40 + 0x100 = 0x140. The steady
    // bits must be gone, and switching off must clear the blinking ones too.
    EXPECT_EQ(word_at(0x98), 0x0140);
    led.SetCartridgeLed(3, false);
    EXPECT_EQ(word_at(0x98), 0);

    // Every DIMM LED of cartridge 5, then DIMM 6 of cartridge 2 alone.
    led.CartridgeSelector = 5;
    led.SetDimmLeds(1);
    EXPECT_EQ(word_at(0x9C), 0x2A08);  // DIMMs 1-4 at bits 3, 9, 11, 13
    // DIMMs 5-8 take every other bit, 0, 2, 4 and 6, which add up to 0x55.
    EXPECT_EQ(byte_at(0xCC), 0x55);    // DIMMs 5-8
    led.CartridgeSelector = 2;
    led.DimmSelector = 6;
    led.SetDimmLeds(1);
    // A single DIMM changes only its own bit: bit 10 joins the 0x00030000 from SetUp, giving
    // 0x00030400.
    EXPECT_EQ(dword_at(0xC8), 0x00030000u | 1u << 10);
    led.CartridgeSelector = kLedSelectAll;
    led.DimmSelector = kLedSelectAll;
    led.SetDimmLeds(0);
    EXPECT_EQ(word_at(0x9C), 0);
    EXPECT_EQ(byte_at(0xCC), 0);
    // With everything selected, switching off also clears bits 16 and 17, which SetUp had lit.
    EXPECT_EQ(dword_at(0xC8), 0u);
}

TEST_F(LedTests, SweepAnswersGiveTheirVerdicts) {
    const struct {
        uint32_t random;  // odd: upwards from cartridge 1
        std::vector<std::string> typed;
        std::vector<int32_t> yesNo;
        bool error;
        bool passed;
    } cases[] = {
        {1, {"1"}, {}, false, true},
        {2, {"5"}, {}, false, true},
        {1, {"5"}, {}, true, false},
        {2, {"1"}, {}, true, false},
        {1, {"f"}, {}, true, false},          // a fail answer even in the right direction
        {1, {"r", "1"}, {}, false, true},      // retest, then the right answer
        {1, {"x", "1"}, {kAnswerYes}, false, true},
        {1, {"x"}, {kAnswerNo}, false, false},  // no verdict: nothing confirmed
    };
    // Each case registers its own test in the same fixture, so each needs a different id.
    int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        // The error list grows over the cases, so each one is judged by the difference from this
        // count.
        const size_t before = errors_.Count();
        auto* test = registered_test<Scripted<MemoryCartridgeLedTest>>(IDS_CARTRIDGE_LED_TEST, IDS_KEY_CARD_LED, id++);
        test->numbers = {c.random};
        fwtest::FrontEndDouble front;
        for (const auto& text : c.typed) front.script_input(text);
        // These answer the question that follows an unknown reply such as "x": Yes asks for the
        // direction again, No ends the test without a verdict, neither passed nor with an error.
        for (int32_t answer : c.yesNo) front.script(WM_DL_PROMPT_YES_NO, answer);
        const Outcome out = launch(*test, front);
        EXPECT_EQ(errors_.Count() - before, c.error ? 1u : 0u);
        EXPECT_EQ(out.passed, c.passed);
        // One OK prompt per question, before the lights.
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), c.typed.size());
        const auto boxes = front.of(WM_DL_USER_INPUT_BOX);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text, "Which direction did the LEDs light up from (1, 5, Fail, Retest) ? Just enter "
                                 "'1', '5', 'F' or 'R'.  ");
        expect_registers_given_back();
    }
    // Three of the cases expect an error: the two wrong directions and the "f".
    EXPECT_EQ(error_codes(kMemUnitCartridgeLed), (std::vector<uint16_t>{52, 52, 52}));
}

TEST_F(LedTests, ThreePassesWithOneWrongAnswerPostOneError) {
    auto* test = registered_test<Scripted<MemoryDimmLedTest>>(IDS_DIMM_LED_TEST, IDS_KEY_DIMM_LED);
    // The generator keeps its default of 1, so all three passes run upwards: "1" is right and the
    // "5" of the second pass is wrong.
    set_spin(test->Loop(), 3);
    fwtest::FrontEndDouble front;
    for (const char* text : {"1", "5", "1"}) front.script_input(text);
    const Outcome out = launch(*test, front);
    EXPECT_FALSE(out.passed);
    EXPECT_EQ(error_codes(kMemUnitDimmLed), std::vector<uint16_t>{kMemErrLed});
    // Three boxes show that the wrong answer in the second pass did not keep the third from
    // running.
    EXPECT_EQ(front.of(WM_DL_USER_INPUT_BOX).size(), 3u);
    const auto ok = front.of(WM_DL_PROMPT_OK);
    ASSERT_EQ(ok.size(), 3u);
    EXPECT_EQ(ok[0].text, "Observe the DIMM status LEDs on the front panel after clicking OK");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_STREQ(errors()[0]->GetRecommendedAction(), "Verify the connections to the LEDs or replace the failing LEDs");
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 24152);
    expect_registers_given_back();
}

TEST_F(LedTests, TheRandomTestAsksForEachCartridgeInItsShuffledOrder) {
    // A generator that always gives 0 shuffles 1-5 into 2, 3, 4, 5, 1.
    const struct {
        std::vector<std::string> typed;
        bool error;
        size_t boxes;
    } cases[] = {
        {{"2", "3", "4", "5", "1"}, false, 5},
        {{"2", "a", "3", "7"}, true, 4},  // a letter is asked again; 7 is a wrong digit
        {{"3"}, true, 1},                 // wrong at once: no more questions
    };
    int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        const size_t before = errors_.Count();
        auto* test = registered_test<Scripted<MemoryRandomLedTest>>(IDS_RANDOM_LED_TEST, IDS_KEY_RANDOM_LED, id++);
        test->numbers = {0};
        fwtest::FrontEndDouble front;
        for (const auto& text : c.typed) front.script_input(text);
        const Outcome out = launch(*test, front);
        EXPECT_EQ(errors_.Count() - before, c.error ? 1u : 0u);
        EXPECT_EQ(out.passed, !c.error);
        const auto boxes = front.of(WM_DL_USER_INPUT_BOX);
        // In the second case "2" is right, "a" is asked again, "3" is right and "7" is wrong where
        // 4 is due: four boxes, and cartridges 5 and 1 are never asked for.
        ASSERT_EQ(boxes.size(), c.boxes);
        EXPECT_EQ(boxes[0].text, "Which cartridge has both LEDs and all 8 DIMM status LEDs lit (1-5) ?  ");
        expect_registers_given_back();
    }
}

// The cartridges lit, in order, by a sweep test whose generator is scripted.
class RecordingLeds : public MemoryLedTest {
public:
    RecordingLeds(DiagnosticTest& test, Random random, std::vector<int>* lit)
        : MemoryLedTest(test, std::move(random)), lit_(lit) {}
    void SetCartridgeLed(uint8_t cartridge, bool on) override {
        // Only switching on is recorded; both calls go on to the base class, so the registers
        // still change and their restoration can be checked.
        if (on) lit_->push_back(cartridge);
        MemoryLedTest::SetCartridgeLed(cartridge, on);
    }

private:
    // Not owned: it points to the test's own list, which is read after the run and must outlive
    // this object.
    std::vector<int>* lit_;
};

class RecordedSweep : public MemoryCartridgeLedTest {
public:
    using MemoryCartridgeLedTest::MemoryCartridgeLedTest;
    std::vector<int> lit;

protected:
    std::unique_ptr<MemoryLedTest> MakeLedObject() override {
        // 2 is even and sends the first sweep downwards; 1 is odd and sends the retest upwards.
        // Were the direction kept from the first draw, the answer "1" would be wrong and the test
        // would fail.
        return std::make_unique<RecordingLeds>(*this, scripted({2, 1}), &lit);
    }
};

TEST_F(LedTests, ARetestDrawsItsDirectionAnewAndLightsAllFiveCartridges) {
    auto* test = registered_test<RecordedSweep>(IDS_CARTRIDGE_LED_TEST, IDS_KEY_CARD_LED);
    fwtest::FrontEndDouble front;
    front.script_input("R");
    front.script_input("1");
    const Outcome out = launch(*test, front);
    EXPECT_TRUE(out.passed);
    std::vector<int> expected;
    // Each question is preceded by three runs over the five cartridges, so the two questions
    // record 30 entries.
    for (int sweep = 0; sweep < 3; ++sweep)
        for (int c : {5, 4, 3, 2, 1}) expected.push_back(c);  // downwards first
    for (int sweep = 0; sweep < 3; ++sweep)
        for (int c : {1, 2, 3, 4, 5}) expected.push_back(c);  // then upwards from cartridge 1
    EXPECT_EQ(test->lit, expected);
    expect_registers_given_back();
}

// The headless host leaves every input box empty and answers No: no
// operator confirmed anything, so no LED test passes.
TEST_F(LedTests, UnattendedRunsNeverPass) {
    auto* sweep = registered_test<MemoryCartridgeLedTest>(IDS_CARTRIDGE_LED_TEST, IDS_KEY_CARD_LED, 0);
    auto* random = registered_test<MemoryRandomLedTest>(IDS_RANDOM_LED_TEST, IDS_KEY_RANDOM_LED, 1);
    // The casts give both pointers one type, which the braced list needs. These are the plain
    // classes with their own generator, so the result must hold for any direction or order.
    for (DiagnosticTest* test : {static_cast<DiagnosticTest*>(sweep), static_cast<DiagnosticTest*>(random)}) {
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*test, front);
        EXPECT_FALSE(out.passed) << test->GetKeyword();
        // Without an answer the run counts as aborted and, as checked below, posts no error
        // against the hardware.
        EXPECT_TRUE(out.aborted) << test->GetKeyword();
    }
    EXPECT_TRUE(errors().empty());
    expect_registers_given_back();
}

}  // namespace
