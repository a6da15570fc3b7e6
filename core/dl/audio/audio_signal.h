// The signal measurements of the loopback tests, over 8-bit PCM samples
// centred on 128.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int kSampleCentre = 128;
inline constexpr double kToneFloorDb = -99;
inline constexpr double kNoiseFloorDb = -9999;
// The sample rate the loopback tests record and measure at.
inline constexpr double kLoopbackRate = 22050;

// The power of one tone frequency (a single-bin DFT) over the bytes at
// first, first + stride, ... below end: the level in dB (kToneFloorDb for
// a power below 0.0001); *power (when given) gets the raw power.
double MeasureTonePower(const uint8_t* bytes, size_t end, double sampleRate, double frequency, size_t stride,
                        size_t first, double* power = nullptr);

struct NoiseMeasure {
    double power = 0;   // sum of squared deviations from the mean (not divided)
    double level = 0;   // dB, kNoiseFloorDb for a power of 0.0001 or less
    double dc = 0;      // mean deviation from 128
};
NoiseMeasure MeasureNoisePower(const uint8_t* bytes, size_t count);

// The largest mean absolute deviation from 128 of the first four bytes of
// each 8-byte group of an 8-bit stereo recording (a group is used only when
// it is not the last 8 bytes or fewer): 0 to 128.
int MeasurePeakLevel(const uint8_t* bytes, size_t length);
