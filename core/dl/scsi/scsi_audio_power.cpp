/*
 * Estimates the strength of a tone by correlating the samples with a cosine and a sine at each of
 * a row of neighbouring frequencies, and keeps the strongest result in decibels.
 */
#include "scsi_audio_power.h"

#include <algorithm>
#include <cmath>

namespace scsimod {

float MeasureTonePower(const uint8_t* samples, size_t count) {
    constexpr float kPi = 3.1415927f;
    constexpr float kFirst = 900.0f, kLast = 940.0f, kStep = 1.0f;
    // The bins' angle uses 22,000 samples a second, not the recording's 22,050.
    constexpr float kRate = 22000.0f;
    constexpr float kFloor = 0.00001f;
    const size_t n = samples ? std::min(count, kPowerSamples) : 0;
    const int bins = static_cast<int>((kLast - kFirst) / kStep) + 1;
    float best = 0.0f;
    for (int b = 0; b < bins; ++b) {
        // The angle advanced per sample: the first bin gives 2 * pi * 900 / 22000, about 0.257
        // radians.
        const float w = 2.0f * kPi * (kFirst + static_cast<float>(b) * kStep) / kRate;
        float re = 0.0f, im = 0.0f, k = 0.0f;
        for (size_t i = 0; i < n; ++i, k += 1.0f) {
            const float x = static_cast<float>(samples[i]);
            re += x * std::cos(w * k);
            im += x * std::sin(w * k);
        }
        const float power = re * re + im * im;
        const float level = 10.0f * std::log10(power > kFloor ? power : kFloor);
        // The first bin is taken whatever its level, because levels can be negative and would lose
        // against the initial 0.
        if (b == 0 || level > best) best = level;
    }
    return best;
}

}  // namespace scsimod
