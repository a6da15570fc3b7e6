// The microphone sense test.
#pragma once
#include <cstdint>

#include "audio_sense.h"

// The shared sense test applied to the microphone; only the constructor is its own.
class MicSenseTest : public SenseTestBase {
public:
    MicSenseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, AudioDevice* device);
};
