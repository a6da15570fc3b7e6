// The speaker tests against the timer model's tone log, and the CMOS and
// non-volatile storage pattern tests against the reference machine's CMOS
// with stuck and unwritable bytes.
#include "cpu_cmos_pattern.h"
#include "cpu_fixture.h"
#include "cpu_nvs_pattern.h"
#include "cpu_random_pattern.h"
#include "cpu_speaker.h"
#include "cpu_speaker_alert.h"
#include "cpu_speaker_count.h"
#include "cpu_speaker_tone.h"

namespace {

using namespace cputest;

// Drives the speaker and storage tests on a simulated machine and checks what they did to the
// hardware, not just their verdicts. Speaker runs are judged by the port writes and tones the
// timer model recorded, with durations taken from the simulated clock. Storage runs are judged by
// reading the CMOS directly before and after. A test first calls machine(), because the devices
// exist only after identification, then sets the controls and launches. Loops over several
// machines drop the old library and error records before each case.
class SpeakerCmosTests : public CpuFixture {
protected:
    void machine(const std::string& lines) {
        use_reference_with(lines);
        // A failed assertion here returns from this helper only, so the calling test goes on;
        // callers therefore check the test pointer they get next.
        ASSERT_TRUE(identify());
    }
    std::vector<uint32_t> frequencies() {
        std::vector<uint32_t> out;
        for (const auto& t : sim_->timer().tones()) out.push_back(t.frequency);
        return out;
    }
    uint8_t cmos(unsigned index) {
        uint8_t v = 0;
        sim_->cmos().read(index, &v);
        return v;
    }
};

TEST_F(SpeakerCmosTests, ToneProgramsCounterTwoAndTheSpeakerGate) {
    machine("");
    SetSpeakerTone(900);
    const auto& w = sim_->timer().writes();
    // The command 0xB6 selects counter 2, low byte then high byte, square wave. The divisor for
    // 900 Hz is 1193180 / 900 = 1325, or 0x052D, so 0x2D goes out before 0x05. Swapping the two
    // bytes would give another pitch. Bits 0 and 1 of port 61h then open the counter's gate and
    // connect the speaker.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].port, 0x43);
    EXPECT_EQ(w[0].value, 0xB6);
    EXPECT_EQ(w[1].port, 0x42);
    EXPECT_EQ(w[1].value, 0x2D);
    EXPECT_EQ(w[2].port, 0x42);
    EXPECT_EQ(w[2].value, 0x05);
    EXPECT_EQ(w[3].port, 0x61);
    EXPECT_EQ(w[3].value & 3, 3);
    EXPECT_TRUE(sim_->timer().sounding());
    // No real time passes; the logged duration is exactly what the simulated clock moved between
    // start and stop.
    clock_->advance(250);
    SetSpeakerTone(0);
    EXPECT_FALSE(sim_->timer().sounding());
    ASSERT_EQ(sim_->timer().tones().size(), 1u);
    EXPECT_EQ(sim_->timer().tones()[0].frequency, 900u);
    EXPECT_EQ(sim_->timer().tones()[0].duration_ms, 250u);
    // Below 19 Hz only the divisor's low 16 bits reach the counter.
    SetSpeakerTone(10);
    // 1193180 / 10 is 119318, which needs 17 bits. The counter gets 119318 - 65536 = 53782, so the
    // tone heard is higher than the 10 Hz asked for.
    EXPECT_EQ(sim_->timer().divisor(), (1193180 / 10) & 0xFFFF);
    SetSpeakerTone(0);
}

TEST_F(SpeakerCmosTests, ContinuousToneSoundsAndAsksWhenTold) {
    const struct {
        bool prompt;
        uint32_t frequency;
        int32_t answer;  // to "Do You Hear a Tone?"
        bool passes;
    } cases[] = {
        {false, 900, 0, true},   // no operator: passes after two seconds of tone
        {true, 900, 11, true},
        {true, 900, 12, false},  // No
        {false, 0, 0, true},     // frequency 0: silence, otherwise the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.prompt) + " " + std::to_string(c.frequency));
        errors_.DestroyRecords();
        drop_library();
        machine("");
        auto* test = test_on<c_SpkrTest>("Speaker");
        ASSERT_NE(test, nullptr);
        set_selected(test->OperatorPrompt(), c.prompt ? 1 : 0);
        set_spin(test->ToneFrequency(), static_cast<int32_t>(c.frequency));
        fwtest::FrontEndDouble front;
        // The answer must be queued before the launch, as the test asks while it is running.
        if (c.prompt) front.script(WM_DL_PROMPT_YES_NO, c.answer);
        const Outcome out = launch(*test, front);
        EXPECT_EQ(out.passed, c.passes);
        // Checked for passes and failures alike: a run must not leave the speaker sounding.
        EXPECT_FALSE(sim_->timer().sounding());
        if (c.frequency) {
            ASSERT_EQ(frequencies(), std::vector<uint32_t>{c.frequency});
            if (!c.prompt) {
                // Only the unattended run has a fixed length; with an operator the tone lasts
                // until the answer comes.
                EXPECT_EQ(sim_->timer().tones()[0].duration_ms, 2000u);
            }
        } else {
            EXPECT_TRUE(frequencies().empty());
        }
        if (!c.passes) {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{32, 1, 1}));
        }
    }
}

TEST_F(SpeakerCmosTests, RandomToneNeedsTheRightCount) {
    machine("");
    auto* test = test_on<c_SpkrRandTest>("Speaker");
    ASSERT_NE(test, nullptr);
    // One beep at most: every attempt beeps once, then is silent a second.
    set_spin(test->Beeps(), 1);
    fwtest::FrontEndDouble front;
    front.script(WM_DL_PROMPT_NUMBER, 2);  // wrong, then right
    front.script(WM_DL_PROMPT_NUMBER, 1);
    const Outcome out = launch(*test, front);
    EXPECT_TRUE(out.passed);
    // A wrong count followed by a right one leaves no record; only a run that never gets the right
    // count is reported.
    EXPECT_TRUE(errors().empty());
    const auto tones = sim_->timer().tones();
    // One tone for each of the two attempts, which shows that the wrong answer led to a new round
    // of beeps.
    ASSERT_EQ(tones.size(), 2u);
    for (const auto& t : tones) {
        EXPECT_EQ(t.frequency, 900u);
        EXPECT_EQ(t.duration_ms, 1000u);
    }

    // Headless, every count is wrong.
    errors_.DestroyRecords();
    const Outcome unattended = launch(*test);
    EXPECT_FALSE(unattended.passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{32, 2, 2}));
}

TEST_F(SpeakerCmosTests, RandomBeepCountGivesEveryCount) {
    // Seven slots let the counts 1 to 6 serve as indexes directly.
    std::vector<bool> seen(7, false);
    // The seeds are fixed, so the outcome is the same on each run.
    for (uint32_t s = 0; s < 200; ++s) seen[RandomBeepCount(s, 6)] = true;
    for (uint32_t n = 1; n <= 6; ++n) EXPECT_TRUE(seen[n]) << n;
    EXPECT_EQ(RandomBeepCount(12345, 1), 1u);
}

TEST_F(SpeakerCmosTests, AlertSoundsBothTonesLoopCountTimes) {
    machine("");
    auto* test = test_on<c_SpkrAlertTest>("Speaker");
    ASSERT_NE(test, nullptr);
    const Outcome out = launch(*test);
    EXPECT_TRUE(out.passed);
    const auto tones = sim_->timer().tones();
    // Ten tones are five loops of a pair, the loop count being left at its default. Even positions
    // hold 100 Hz and odd ones 800 Hz.
    ASSERT_EQ(tones.size(), 10u);
    for (size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].frequency, i % 2 ? 800u : 100u);
        EXPECT_EQ(tones[i].duration_ms, 300u);
    }
    EXPECT_FALSE(sim_->timer().sounding());
}

TEST_F(SpeakerCmosTests, RandomPatternStartsAsTheGeneratorDoes) {
    c_RandomPattern<uint8_t> p(0);
    p.Reset();
    const uint8_t first[] = {0x7C, 0xBE, 0xC6, 0x5E, 0xA9, 0x3B, 0xEF, 0x2B};
    for (uint8_t b : first) EXPECT_EQ(p.Next(), b);
    // Reset goes back to the first byte, which lets a pattern be written and then generated again
    // for the comparison.
    p.Reset();
    EXPECT_EQ(p.Next(), 0x7C);
}

class CmosPattern : public SpeakerCmosTests {
protected:
    void SetUp() override {
        SpeakerCmosTests::SetUp();
        // The pattern devices are the factory's, where NVRAM is not writable.
        WriteIniString("Diagnostics", "FactoryPrompts", "Yes", "VSLDIAG.INI");
    }
    c_CmosRandPattTest* cmos_test() { return test_on<c_CmosRandPattTest>("Standard Cmos"); }
    c_NvsRandPattTest* nvs_test() { return test_on<c_NvsRandPattTest>("Non-Volatile Storage"); }
    std::vector<uint8_t> all() {
        std::vector<uint8_t> out;
        // Starts at 0Eh because the bytes below it are the clock and its status registers, which
        // change on their own and would spoil a before and after comparison.
        for (unsigned i = 0x0E; i < 256; ++i) out.push_back(cmos(i));
        return out;
    }
    std::vector<uint32_t> values(VErrorClass* e) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < e->GetItemCount(); ++i) {
            const Typeless* item = e->GetItem(i);
            // Text items are skipped, which leaves the numbers in the order they were added:
            // address, byte read, byte expected.
            if (item && item->kind != kTypelessText) out.push_back(item->GetUnsigned());
        }
        return out;
    }
};

TEST_F(CmosPattern, PassesAndLeavesEveryByteAsItWas) {
    machine("cmos 0x40 11 22 33\n");
    ASSERT_NE(cmos_test(), nullptr);
    const auto before = all();
    // Three loops as well as one, because a later pass must not take leftover pattern bytes for
    // the original contents.
    for (int32_t loops : {1, 3}) {
        set_spin(cmos_test()->LoopCount(), loops);
        const Outcome out = launch(*cmos_test());
        EXPECT_TRUE(out.passed);
        EXPECT_EQ(all(), before);
    }
    set_spin(nvs_test()->LoopCount(), 1);
    EXPECT_TRUE(launch(*nvs_test()).passed);
    EXPECT_EQ(all(), before);
    EXPECT_TRUE(errors().empty());
}

TEST_F(CmosPattern, AFaultyByteFailsWithItsAddress) {
    // Empty keys mean that the run must pass despite the stuck byte. The CMOS pattern starts at
    // 10h and the other at 80h, so 11h and 81h both expect the second pattern byte, 0xBE.
    const struct {
        const char* lines;
        bool nvs;
        std::vector<uint16_t> keys;
        std::vector<uint32_t> values;  // address, byte read, byte expected
    } cases[] = {
        // Keeps its old value 0 where the pattern's 17th byte belongs.
        {"cmos-unwritable 0x20\n", false, {1, 6, 6}, {0x20, 0x00, 0}},
        {"cmos-stuck 0x11 0x55\n", false, {1, 6, 6}, {0x11, 0x55, 0xBE}},
        {"cmos-stuck 0x32 0x55\n", false, {}, {}},  // the century bytes are never compared
        {"cmos-stuck 0x37 0x55\n", false, {}, {}},
        {"cmos-stuck 0xDE 0x00\n", true, {}, {}},
        {"cmos-stuck 0x81 0x00\n", true, {1, 4, 4}, {0x81, 0x00, 0xBE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        errors_.DestroyRecords();
        drop_library();
        machine(c.lines);
        c_CmosRandPattTest* test = c.nvs ? nvs_test() : cmos_test();
        ASSERT_NE(test, nullptr);
        const Outcome out = launch(*test);
        EXPECT_EQ(out.passed, c.keys.empty());
        if (c.keys.empty()) continue;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(keys(errors()[0]), c.keys);
        std::vector<uint32_t> want = c.values;
        if (want[0] == 0x20) {
            // The pattern byte of 20h.
            c_RandomPattern<uint8_t> p(0);
            p.Reset();
            // 20h lies 16 bytes after the pattern's start at 10h, so 16 bytes are drawn and
            // dropped and the 17th is the expected one.
            for (int i = 0; i < 0x10; ++i) p.Next();
            want[2] = p.Next();
        }
        EXPECT_EQ(values(errors()[0]), want);
    }
}

TEST_F(CmosPattern, RangesStayInTheRamAndAreRefusedBackwards) {
    machine("");
    c_CmosRandPattTest* test = cmos_test();
    ASSERT_NE(test, nullptr);
    const auto before = all();
    set_spin(test->StartAddress(), 0x20);
    // Both ends belong to the range, so equal addresses still test one byte.
    set_spin(test->EndAddress(), 0x20);  // one byte
    EXPECT_TRUE(launch(*test).passed);
    set_spin(test->EndAddress(), 0x8FF);  // clamped at FFh
    EXPECT_TRUE(launch(*test).passed);
    EXPECT_EQ(all(), before);
    set_spin(test->StartAddress(), 0x30);
    // The end is now one below the start. Such a run is aborted and leaves no error record, which
    // sets a bad setting apart from a faulty byte.
    set_spin(test->EndAddress(), 0x2F);
    const Outcome refused = launch(*test);
    EXPECT_FALSE(refused.passed);
    EXPECT_TRUE(refused.aborted);
    EXPECT_TRUE(errors().empty());
}

}  // namespace
