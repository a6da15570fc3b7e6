// The audio module's device: one per mixer, waveform output and input,
// MIDI synthesizer and MPEG player that discovery selects, made with the
// module's state, the table of tests of its kind and its error family (the
// first key of its tests' errors). Its node goes under the module's
// grouping node of its kind.
#pragma once
#include <cstdint>

#include "audio_state.h"
#include "dl_device.h"

class AudioDevice : public DiagnosticDevice {
public:
    AudioDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex, AudioState& state, DLTestTable tests,
                uint16_t errorFamily);

    bool Identify() override;

    uint16_t GetErrorFamily() const { return errorFamily_; }
    AudioState& State() const { return state_; }

private:
    AudioState& state_;
    DLTestTable tests_;
    uint16_t errorFamily_;
};
