// The sound part of a machine description: one codec with its wave, MIDI,
// auxiliary and mixer devices, the loop-back fixture between its output
// and input jacks, its jack sense lines and injected faults (sim/README.md).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct SoundMidiDesc {
    std::string name;
    uint16_t technology = 2;  // synthesizer
    uint16_t voices = 32, notes = 32;
    bool input = false;
};

struct SoundAuxDesc {
    std::string name;
    uint16_t technology = 1;  // CD audio
};

// The loop-back fixture: line out into line in (and the microphone input),
// with what a real cable and codec add to the signal.
struct SoundFixtureDesc {
    bool present = false;
    double gain_db = 0;           // line out to line in
    double noise_db = -200;       // noise amplitude relative to full scale
    double dc = 0;                // offset, relative to full scale
    double crosstalk_db = -200;   // one channel into the other
    double harmonic_db = -200;    // second harmonic relative to the tone
    bool automute = false;        // a plugged headphone mutes the line out (and a line-out
                                  // plug the internal speaker)
    double cutoff_hz = 0;         // a four-pole low-pass in the loop (0: none)
    double balance_db = 0;        // the right input channel this much weaker
    bool to_mic = true;           // the loop also reaches the microphone input
};

// The internal microphone: its own noise and how loud it hears the
// internal speaker.
struct SoundMicDesc {
    double noise_db = -200;
    double speaker_db = -200;
};

// The relay board of the loop-back fixture at 1292h-1293h: the relay
// latch, the ground-check state (8 in 1292h) with its fault bits, and the
// headphone relay (bit 40h of 1292h pulls the headphone plug).
struct SoundRelayDesc {
    bool present = false;
    uint8_t ground_a = 0;         // fault bits of 1292h (80h line out)
    uint8_t ground_b = 0;         // of 1293h (1 line in, 2 headphone, 4 microphone, 8 CD in)
    bool headphone = false;
};

struct SoundDescription {
    bool present = false;
    std::string codec;            // the product name of the wave and mixer devices
    uint16_t manufacturer = 0, product = 0;
    uint32_t version = 0x0100;
    unsigned wave_outs = 1, wave_ins = 1;
    uint32_t formats = 0xFFF;
    bool mixed_case_inputs = false;  // recording lines named "Line In", "Microphone"
    bool multi_select = false;       // the recording list is a multiple-select list
    bool no_mixer = false;
    std::vector<SoundMidiDesc> midi;
    std::vector<SoundAuxDesc> aux;
    std::string mpeg;             // an MPEG player's name ("" none)
    SoundFixtureDesc fixture;
    SoundMicDesc mic;
    SoundRelayDesc relay;
    bool plux872 = false;         // the audio-cable loopback fixture on the parallel port (378h)
    bool sense = false;           // jack sense lines exist
    uint8_t jacks = 0;            // bit 0 headphone, bit 1 microphone, bit 2 line out plugged

    // Faults
    bool out_busy = false, in_busy = false;  // opens fail: device allocated
    uint32_t short_capture_ms = 0;           // captures end after this long (0: never)
    bool dead_left = false, dead_right = false;  // an output channel carries nothing
    uint32_t volume_step = 0;                // volumes are rounded down to this step (0: exact)
    bool dead_mic = false;                   // the microphone input hears nothing
    bool dead_cd = false;                    // the CD audio cable carries nothing
    bool stuck_mute = false;                 // mute controls take the setting but do not mute
};

}  // namespace sim
