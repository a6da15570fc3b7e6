// The headphone sense test.
#pragma once
#include <cstdint>

#include "audio_sense.h"

// Adds only the headphone's own data to the shared sense test.
class HeadphoneSenseTest : public SenseTestBase {
public:
    HeadphoneSenseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, AudioDevice* device);
};
