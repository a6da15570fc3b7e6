// Sound: the machine's waveform, MIDI, auxiliary and mixer devices as the
// multimedia interface shows them, and the back end that plays and records.
//
// The active machine decides the back end: the host
// reads ALSA's cards (PCM playback and capture, the mixer's simple elements,
// the control interface's names), a simulated machine answers from its
// codec model. Every call answers a multimedia result code (kMm*): callers
// pass it on as the system's own calls would.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Multimedia system results.
inline constexpr uint32_t kMmOk = 0;
inline constexpr uint32_t kMmError = 1;
inline constexpr uint32_t kMmBadDeviceId = 2;
inline constexpr uint32_t kMmNotEnabled = 3;
inline constexpr uint32_t kMmAllocated = 4;
inline constexpr uint32_t kMmInvalidHandle = 5;
inline constexpr uint32_t kMmNoDriver = 6;
inline constexpr uint32_t kMmNoMem = 7;
inline constexpr uint32_t kMmNotSupported = 8;
inline constexpr uint32_t kMmInvalidFlag = 10;
inline constexpr uint32_t kMmInvalidParam = 11;
inline constexpr uint32_t kMixerInvalidLine = 1024;
inline constexpr uint32_t kMixerInvalidControl = 1025;
inline constexpr uint32_t kMixerInvalidValue = 1026;
inline constexpr uint32_t kWaveBadFormat = 32;

// Standard PCM capability bits: 11.025, 22.05, 44.1 kHz; mono/stereo; 8/16 bit.
inline constexpr uint32_t kWaveAllFormats = 0xFFF;

// Device capability support bits (wave outputs) and MIDI technologies.
inline constexpr uint32_t kWaveSupportPitch = 0x1;
inline constexpr uint32_t kWaveSupportRate = 0x2;
inline constexpr uint32_t kWaveSupportVolume = 0x4;
inline constexpr uint32_t kWaveSupportLrVolume = 0x8;
inline constexpr uint16_t kMidiPort = 1;
inline constexpr uint16_t kMidiSynth = 2;
inline constexpr uint16_t kMidiSquareSynth = 3;
inline constexpr uint16_t kMidiFmSynth = 4;
inline constexpr uint16_t kMidiMapper = 5;
inline constexpr uint16_t kAuxCdAudio = 1;
inline constexpr uint16_t kAuxInput = 2;

struct WaveFormat {
    uint16_t tag = 1;  // PCM
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint32_t avg_bytes = 176400;
    uint16_t block_align = 4;
    uint16_t bits = 16;
};
// The format of a standard PCM capability bit; false for any other key.
bool wave_format_of_key(uint32_t key, WaveFormat* out);

enum class SoundKind { WaveOut, WaveIn, MidiOut, MidiIn, Aux, Mixer };

// What a device's capability query answers (the fields a kind does not use
// stay 0).
struct SoundDeviceCaps {
    std::string name;  // product name, 31 characters at most
    uint16_t manufacturer = 0;
    uint16_t product = 0;
    uint32_t driver_version = 0;  // major in the high byte, minor in the low
    uint32_t formats = 0;         // wave: capability bits
    uint16_t channels = 0;        // wave, MIDI
    uint32_t support = 0;         // wave out, MIDI out, aux
    uint16_t technology = 0;      // MIDI out, aux
    uint16_t voices = 0, notes = 0;
    uint32_t destinations = 0;    // mixer
};

// Mixer control and line kinds.
inline constexpr uint32_t kMixerVolume = 0x50030001;
inline constexpr uint32_t kMixerMute = 0x20010002;
inline constexpr uint32_t kMixerMux = 0x70010001;  // single-select list
inline constexpr uint32_t kMixerSingleSelect = 0x70010000;
inline constexpr uint32_t kMixerMixer = 0x71010001;  // multiple-select list
inline constexpr uint32_t kComponentDstSpeakers = 4;
inline constexpr uint32_t kComponentDstWaveIn = 7;
inline constexpr uint32_t kComponentSrcLine = 0x1002;
inline constexpr uint32_t kComponentSrcMicrophone = 0x1003;
inline constexpr uint32_t kComponentSrcSynthesizer = 0x1004;
inline constexpr uint32_t kComponentSrcCompactDisc = 0x1005;
inline constexpr uint32_t kComponentSrcPcSpeaker = 0x1007;
inline constexpr uint32_t kComponentSrcWaveOut = 0x1008;
inline constexpr uint32_t kComponentSrcAuxiliary = 0x1009;

struct MixerControl {
    uint32_t id = 0;
    uint32_t type = 0;
    std::string name;
    bool uniform = false;            // one value for every channel
    uint32_t items = 0;              // list controls: the item count
    std::vector<std::string> item_names;
    int32_t minimum = 0, maximum = 0xFFFF;
};

struct MixerLine {
    uint32_t id = 0;
    uint32_t destination = 0;        // the destination it belongs to
    int32_t source = -1;             // -1 for a destination, else its index there
    std::string name;                // full name
    uint32_t component = 0;
    uint16_t channels = 2;
    uint32_t connections = 0;        // destinations: the number of sources
    std::vector<MixerControl> controls;
};

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    virtual std::vector<SoundDeviceCaps> devices(SoundKind kind) = 0;

    // The lines of mixer n: every destination and every source, each source
    // after its destination.
    virtual uint32_t mixer_lines(unsigned mixer, std::vector<MixerLine>* lines) = 0;
    // A control's values: channels x items values (one per channel for a
    // plain control, one per item and channel for a list).
    virtual uint32_t mixer_get(unsigned mixer, uint32_t control, std::vector<int32_t>* values) = 0;
    virtual uint32_t mixer_set(unsigned mixer, uint32_t control, const std::vector<int32_t>& values) = 0;

    // Starts playing the samples on wave output n and returns at once.
    virtual uint32_t play(unsigned device, const WaveFormat& format, const std::vector<uint8_t>& data) = 0;
    virtual bool playing(unsigned device) = 0;
    virtual void stop(unsigned device) = 0;
    // Records ms milliseconds from wave input n, waiting until they are
    // taken; a capture that ends early leaves fewer bytes (whole frames).
    virtual uint32_t record(unsigned device, const WaveFormat& format, uint32_t ms, std::vector<uint8_t>* data) = 0;

    // The jack-sense byte (bit 0 headphone plugged, bit 1 microphone
    // plugged); false where the machine has no sense lines.
    virtual bool jack_sense(uint8_t* value) {
        (void)value;
        return false;
    }
    // The MPEG (digital video) player's product name; false for none.
    virtual bool mpeg_player(std::string* name) {
        (void)name;
        return false;
    }
    // Plays a MIDI or video element on the machine's sequencer or player;
    // the duration in milliseconds, or a result code.
    virtual uint32_t play_element(SoundKind kind, const std::string& path, uint32_t* duration_ms) {
        (void)kind, (void)path, (void)duration_ms;
        return kMmNoDriver;
    }
};

// The active machine's sound back end, or one without devices.
SoundBackend& sound();

// The host's back end over ALSA.
std::unique_ptr<SoundBackend> make_host_sound();

}  // namespace plat
