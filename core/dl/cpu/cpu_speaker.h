// The internal speaker, sounded through counter 2 of the timer.
#pragma once
#include <cstdint>

// Starts a tone of the frequency in hertz; 0 stops the speaker.
void SetSpeakerTone(uint32_t frequency);
