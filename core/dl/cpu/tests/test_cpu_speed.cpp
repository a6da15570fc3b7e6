// The processor speed test: the divisor, the tolerance, attempts on
// scripted counters, a simulated processor that runs slower than rated,
// the calibration path and the raw-count record.
#include "cpu_fixture.h"
#include "cpu_speed.h"
#include "forwarding_machine.h"
#include "platform/profile.h"
#include "zvx_util.h"

namespace {

using namespace cputest;

TEST(SpeedDivisor, TurnsHundredNanosecondsIntoMegahertz) {
    EXPECT_EQ(SpeedDivisor(10000000), 996094u);  // 1,250,000 - 156,250 - 78,125 - 19,531
    EXPECT_EQ(SpeedDivisor(7), 1u);              // below 8: 0, taken as 1
    EXPECT_EQ(SpeedDivisor(0), 1u);
    EXPECT_EQ(CalibrationWindowOf(180).maximum, 180000u);
    EXPECT_EQ(CalibrationWindowOf(300).maximum, 0u);
}

// Counters scripted sample by sample: each sample gives (cycles, time);
// after the last, the last repeats. Without samples every read fails.
class ScriptedCounters : public vsltest::ForwardingMachine {
public:
    using ForwardingMachine::ForwardingMachine;
    using Sample = std::pair<uint64_t, uint64_t>;
    std::vector<Sample> samples;
    // Instead of the list: the sample of a read's index.
    std::function<Sample(size_t)> make;
    size_t next = 0;
    uint32_t speed_counters(unsigned, uint64_t* cycles, uint64_t* time) override {
        if (!make && samples.empty()) return plat::kStatusUnsuccessful;
        const Sample s = make ? make(next) : samples[next < samples.size() ? next : samples.size() - 1];
        ++next;
        *cycles = s.first;
        *time = s.second;
        return plat::kStatusSuccess;
    }
    // Attempt a (reads 2a and 2a + 1, a second apart) measures mhz(a).
    void measure(std::function<uint32_t(size_t)> mhz) {
        make = [mhz](size_t read) {
            const size_t a = read / 2;
            const uint64_t start = a * 1000000000000ull, time = a * 20000000ull;
            return read % 2 ? Sample{start + uint64_t(mhz(a)) * 996094, time + 10000000} : Sample{start, time};
        };
    }
};

// A firmware that rates its processor at this speed.
std::string rated(unsigned mhz) {
    return "smbios-clear\nstructure 4\n  byte 0x18 0x41\n  word 0x16 " + std::to_string(mhz) + "\nend\n";
}

class SpeedTests : public CpuFixture {
protected:
    // The frequency lines are for the technical user levels.
    void SetUp() override {
        CpuFixture::SetUp();
        SetUserLevelEx(kCpuModuleName, ZVX_UL_DEVELOPER);
    }
    // The reference machine (rated 1000 MHz) with these counters.
    ScriptedCounters& scripted(const std::string& lines = "") {
        std::string error;
        const std::string description = file("machine");
        std::ofstream(description) << "include " << fwtest::sim_machine_path("reference") << "\n" << lines;
        auto inner = plat::make_machine("sim:" + description, &error);
        EXPECT_TRUE(inner) << error;
        auto machine = std::make_unique<ScriptedCounters>(std::move(inner));
        ScriptedCounters& counters = *machine;
        install(std::move(machine));
        EXPECT_TRUE(identify());
        return counters;
    }
    c_SpeedTest* test() { return processor_test<c_SpeedTest>(1); }
    // The identified processor is the one the calibration path knows.
    void calibrating() {
        SystemInfoRecord& info = processor(1)->State().SystemInfo();
        std::snprintf(info.Processors[0].Name, sizeof info.Processors[0].Name, "20 MediaGX");
    }
    static std::vector<std::string> frequency_lines(const Outcome& out) {
        std::vector<std::string> lines;
        for (const auto& t : out.tty)
            if (t.find("Cpu Frequency") != std::string::npos) lines.push_back(t.substr(t.find(": ") + 2));
        return lines;
    }
};

TEST_F(SpeedTests, MeasuresTheSimulatedProcessorAndPasses) {
    use_reference_with("");
    ASSERT_TRUE(identify());
    c_SpeedTest* t = test();
    ASSERT_NE(t, nullptr);
    const Outcome out = launch(*t);
    EXPECT_TRUE(out.passed);
    EXPECT_TRUE(errors().empty());
    // 1,000,000,000 cycles over 10,000,000 units: 1003 MHz, 0.4 % above.
    EXPECT_EQ(frequency_lines(out),
              (std::vector<std::string>{"Actual Cpu Frequency = 1003Mhz", "Expected Cpu Frequency = 1000Mhz"}));
    char state[8] = {};
    GetSavedZVXItemEx("CPU", "InitState", state, sizeof state);
    EXPECT_STREQ(state, "1");
}

TEST_F(SpeedTests, AProcessorSlowerThanRatedFailsWithBothSpeeds) {
    use_reference_with("cpu-clock 900\n");
    ASSERT_TRUE(identify());
    const Outcome out = launch(*test());
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);
    VErrorClass* e = errors()[0];
    EXPECT_EQ(keys(e), (std::vector<uint16_t>{1, 3, 3}));
    EXPECT_EQ(e->GetErrorNumber(), 11225);
    ASSERT_EQ(e->GetItemCount(), 2u);
    EXPECT_EQ(e->GetItem(0)->GetSigned(), 1000);
    EXPECT_EQ(e->GetItem(1)->GetSigned(), 903);
    EXPECT_EQ(out.lines.back(), "Speed Test Error");
    EXPECT_EQ(frequency_lines(out).size(), 2u);  // once, after the fourth attempt
}

TEST_F(SpeedTests, TheToleranceIsAPercentageOfTheRatedSpeed) {
    // Rated 2000 MHz, 2 %: 1960 to 2040 pass.
    const struct {
        uint32_t measured;
        bool passed;
    } cases[] = {{1960, true}, {2040, true}, {1959, false}, {2041, false}, {2000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measured);
        errors_.DestroyRecords();
        drop_library();
        ScriptedCounters& counters = scripted(rated(2000));
        counters.measure([&c](size_t) { return c.measured; });
        const Outcome out = launch(*test());
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(counters.next, c.passed ? 2u : 8u);
    }
}

TEST_F(SpeedTests, AFirmwareSpeedOfZeroLeavesTheRatingToTheSpeedText) {
    // The identification takes the firmware's 0 too, so the processor gets
    // no device of its own: this one stands for a processor rated by another
    // source.
    ScriptedCounters& counters = scripted(rated(0));
    EXPECT_EQ(processor(1), nullptr);
    auto* device = new c_CpuDevice("Processor 1", "", "CPU1", 90, library_, -1, library_->State(), {});
    library_->SetDevice(device, 90);
    auto* speed = new c_SpeedTest(IDS_SPEED_TEST, IDS_KEY_SPEED, 0, device);
    speed->SetRunFlags(true, true);  // as its row gives them
    device->SetTest(speed, 0);
    library_->LockTestParameterArea();
    ASSERT_TRUE(speed->CreateTestRecord());
    library_->UnlockTestParameterArea();
    SystemInfoRecord& info = device->State().SystemInfo();
    std::snprintf(info.SpeedText, sizeof info.SpeedText, "1000");
    counters.measure([](size_t) { return 1001u; });
    EXPECT_TRUE(launch(*speed).passed);
}

TEST_F(SpeedTests, FrequencyLinesComeOnceAfterThePassingAttempt) {
    ScriptedCounters& counters = scripted();
    counters.measure([](size_t attempt) { return attempt < 3 ? 500u : 1000u; });
    const Outcome out = launch(*test());
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(frequency_lines(out),
              (std::vector<std::string>{"Actual Cpu Frequency = 1000Mhz", "Expected Cpu Frequency = 1000Mhz"}));
    EXPECT_EQ(counters.next, 8u);
}

TEST_F(SpeedTests, CountersThatStandStillOrRunBackwardsFail) {
    const std::vector<std::pair<uint64_t, uint64_t>> cases[] = {
        {{5000, 100}},                         // never moves: nothing over nothing
        {{5000000000ull, 20000000}, {1000, 10000000}},  // backwards
        {},                                    // every read fails
    };
    for (const auto& samples : cases) {
        errors_.DestroyRecords();
        drop_library();
        ScriptedCounters& counters = scripted();
        counters.samples = samples;
        const Outcome out = launch(*test());
        EXPECT_FALSE(out.passed);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{1, 3, 3}));
    }
}

TEST_F(SpeedTests, TheCalibrationPathComparesEachReadingWithItsWindow) {
    ScriptedCounters& counters = scripted(rated(133));
    calibrating();
    SaveZVXItemEx("CPU", "Debug", "1");
    SaveZVXItemEx("CPU", "CpuFreqIndex", "4");
    // Every reading is below 22,000: 1,000 cycles over the window's unit.
    counters.samples = {{21000, 1000}};
    const Outcome out = launch(*test());
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetItem(0)->GetSigned(), 133);
    EXPECT_EQ(errors()[0]->GetItem(1)->GetSigned(), 150);
    bool q = false;
    for (const auto& t : out.tty) q = q || t.find("Q factor = 20000") != std::string::npos;
    EXPECT_TRUE(q);
    // Four attempts of six readings each, kept as CpuFreq5 on.
    char value[32] = {};
    GetSavedZVXItemEx("CPU", "CpuFreqIndex", value, sizeof value);
    EXPECT_STREQ(value, "28");
    GetSavedZVXItemEx("CPU", "CpuFreq5", value, sizeof value);
    EXPECT_STREQ(value, "20000");

    errors_.DestroyRecords();
    counters.samples = {{21000, 1000}, {40000, 1000}};  // the second reading is inside
    counters.next = 0;
    EXPECT_TRUE(launch(*test()).passed);
}

TEST_F(SpeedTests, ARatedSpeedWithoutACalibrationWindowNeverPasses) {
    ScriptedCounters& counters = scripted(rated(300));
    calibrating();
    counters.samples = {{1000, 1000}};  // the two counters equal: a reading of 0
    EXPECT_FALSE(launch(*test()).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetItem(1)->GetSigned(), 0);
}

TEST_F(SpeedTests, EachProcessorIsMeasuredOnItsOwnThreadAndAnInactiveOneIsNotRecognised) {
    use_four_with("cpu-clock 800 cpu=2\ncpu-inactive cpu=3\n");
    ASSERT_TRUE(identify());
    EXPECT_TRUE(launch(*processor_test<c_SpeedTest>(1)).passed);
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(launch(*processor_test<c_SpeedTest>(2)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{1, 3, 3}));
    EXPECT_EQ(errors()[0]->GetItem(1)->GetSigned(), 803);
    const Outcome inactive = launch(*processor_test<c_SpeedTest>(3));
    EXPECT_FALSE(inactive.passed);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(keys(errors()[1]), (std::vector<uint16_t>{1, 3, 16}));
    EXPECT_EQ(inactive.lines.back(), "Speed Test Error");
}

}  // namespace
