// The signal power of a recorded CD-audio tone: the strongest of 41 single
// frequency bins from 900 to 940 Hz over the first 4,000 samples of an
// unsigned 8-bit mono recording, in dB.
#pragma once
#include <cstddef>
#include <cstdint>

namespace scsimod {

constexpr size_t kPowerSamples = 4000;

// The largest level of the bins (the first of equal ones); -50 dB for a bin
// without power. All arithmetic is single precision.
float MeasureTonePower(const uint8_t* samples, size_t count);
// A channel passes when its level is above the minimum power.
inline bool ChannelPasses(float level, int32_t min_power) { return static_cast<float>(min_power) < level; }

}  // namespace scsimod
