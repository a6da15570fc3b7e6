// The signal measurements the loopback tests decide on, and the MCI error
// texts of a failure.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio_test_base.h"

namespace {

// One second of a tone at 22050 Hz, 8-bit stereo, on the left channel (the
// right one silent).
std::vector<uint8_t> StereoTone(double frequency, double amplitude, double seconds = 1.0) {
    const int rate = 22050;
    std::vector<uint8_t> out;
    for (int n = 0; n < static_cast<int>(rate * seconds); ++n) {
        out.push_back(static_cast<uint8_t>(std::lround(128 + amplitude * std::sin(2 * std::numbers::pi * frequency * n / rate))));
        out.push_back(128);
    }
    return out;
}

TEST(ToneLevel, SilenceIsTheFloorAndAFullScaleToneAbout123Db) {
    const std::vector<uint8_t> silence(44100, 128);
    double power = -1;
    EXPECT_EQ(MeasureTonePower(silence.data(), silence.size(), 22050, 1000, 2, 0, &power), kToneFloorDb);
    EXPECT_EQ(power, 0);

    const std::vector<uint8_t> tone = StereoTone(1000, 127);
    const double left = MeasureTonePower(tone.data(), tone.size(), 22050, 1000, 2, 0);
    EXPECT_NEAR(left, 10 * std::log10(std::pow(127.0 * 22050 / 2, 2)), 0.1);
    EXPECT_NEAR(left, 123, 0.5);
    // The right channel holds nothing of it; another frequency finds little.
    EXPECT_EQ(MeasureTonePower(tone.data(), tone.size(), 22050, 1000, 2, 1), kToneFloorDb);
    EXPECT_LT(MeasureTonePower(tone.data(), tone.size(), 22050, 2500, 2, 0), left - 40);
    // At most the first 1500 bytes: 750 frames of the tone.
    EXPECT_NEAR(MeasureTonePower(tone.data(), 1500, 22050, 1000, 2, 0), 10 * std::log10(std::pow(127.0 * 750 / 2, 2)), 1.0);
}

TEST(NoiseLevel, SilenceIsTheFloorAndTheOffsetIsTakenOut) {
    const std::vector<uint8_t> silence(1000, 128);
    NoiseMeasure m = MeasureNoisePower(silence.data(), silence.size());
    EXPECT_EQ(m.level, kNoiseFloorDb);
    EXPECT_EQ(m.power, 0);

    // A constant offset is DC, not noise.
    const std::vector<uint8_t> offset(1000, 131);
    m = MeasureNoisePower(offset.data(), offset.size());
    EXPECT_EQ(m.dc, 3);
    EXPECT_EQ(m.level, kNoiseFloorDb);

    // +-2 around 130: power is the sum (not the mean) of the squares.
    std::vector<uint8_t> square;
    for (int i = 0; i < 100; ++i) square.push_back(i % 2 ? 132 : 128);
    m = MeasureNoisePower(square.data(), square.size());
    EXPECT_DOUBLE_EQ(m.dc, 2);
    EXPECT_DOUBLE_EQ(m.power, 400);
    EXPECT_NEAR(m.level, 26.02, 0.01);
}

TEST(PeakLevel, GroupsOfEightBytesCountTheirFirstFour) {
    std::vector<uint8_t> b(24, 128);
    b[0] = 0, b[1] = 255;
    EXPECT_EQ(MeasurePeakLevel(b.data(), b.size()), 63);
    // Deviations in the second half of a group are not looked at.
    std::vector<uint8_t> late(24, 128);
    for (size_t i = 4; i < 8; ++i) late[i] = 0;
    EXPECT_EQ(MeasurePeakLevel(late.data(), late.size()), 0);
    // The last group of exactly eight bytes is skipped.
    std::vector<uint8_t> last(16, 128);
    last[8] = 0;
    EXPECT_EQ(MeasurePeakLevel(last.data(), last.size()), 0);
}

TEST(MciErrorText, KnownCodesHaveTheirTextAndOthersAreUndocumented) {
    struct Case {
        uint32_t code, text;
    };
    for (const Case& c : {Case{2, 2401}, Case{19, 2415}, Case{262, 2416}, Case{274, 2433}, Case{275, 2424},
                          Case{328, 2432}, Case{0, 2400}, Case{1, 2400}, Case{329, 2400},
                          // The low 16 bits decide, as for a DirectSound result.
                          Case{0x88780000u | 306, 2429}})
        EXPECT_EQ(AudioTest::GetMciErrorTextId(c.code), c.text) << c.code;
}

}  // namespace
