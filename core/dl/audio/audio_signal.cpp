/*
 * Measures 8-bit samples as deviations from 128: the power of one frequency, the noise around the
 * mean, and a peak. The functions keep no state.
 */
#include "audio_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double kPowerFloor = 0.0001;

}  // namespace

double MeasureTonePower(const uint8_t* bytes, size_t end, double sampleRate, double frequency, size_t stride,
                        size_t first, double* power) {
    long double re = 0, im = 0;
    if (stride == 0 || frequency <= 0 || sampleRate <= 0) {
        if (power) *power = 0;
        return kToneFloorDb;
    }
    const long double w = 2 * std::numbers::pi_v<long double> / (sampleRate / frequency);
    for (size_t i = first; i < end; i += stride) {
        const long double x = static_cast<int>(bytes[i]) - kSampleCentre;
        // Counts samples within the channel: with stride 2 and first 1, bytes 1, 3 and 5 get n =
        // 0, 1 and 2.
        const auto n = static_cast<long double>(i / stride);
        re += x * std::cos(n * w);
        im += x * std::sin(n * w);
    }
    const double p = static_cast<double>(re * re + im * im);
    if (power) *power = p;
    // The power is not divided by the sample count, so twice the length of a steady matching tone
    // adds about 6 dB; limits depend on the length measured.
    return p >= kPowerFloor ? 10 * std::log10(p) : kToneFloorDb;
}

NoiseMeasure MeasureNoisePower(const uint8_t* bytes, size_t count) {
    NoiseMeasure m;
    if (count == 0) {
        m.level = kNoiseFloorDb;
        return m;
    }
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<int>(bytes[i]) - kSampleCentre;
    m.dc = sum / static_cast<double>(count);
    for (size_t i = 0; i < count; ++i) {
        const double d = static_cast<int>(bytes[i]) - kSampleCentre - m.dc;
        m.power += d * d;
    }
    m.level = m.power > kPowerFloor ? 10 * std::log10(m.power) : kNoiseFloorDb;
    return m;
}

int MeasurePeakLevel(const uint8_t* bytes, size_t length) {
    int peak = 0;
    // Adding to i avoids the wrap that length - 8 would give for short input. A length of 16
    // measures one group.
    for (size_t i = 0; i + 8 < length; i += 8) {
        int sum = 0;
        for (size_t k = 0; k < 4; ++k) sum += std::abs(static_cast<int>(bytes[i + k]) - kSampleCentre);
        peak = std::max(peak, sum / 4);
    }
    return peak;
}
