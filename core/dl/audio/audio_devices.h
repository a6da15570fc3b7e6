// The audio module's devices: one per mixer, waveform output and input,
// MIDI synthesizer and MPEG player that discovery selects. Each registers
// its node under the module's grouping node and creates the tests of its
// kind; its error family is the first key of its tests' errors.
#pragma once
#include <cstdint>

#include "dl_device.h"
#include "platform/sound.h"

class AudioDevice : public DiagnosticDevice {
public:
    AudioDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex);

    void SetErrorFamily(uint16_t family) { errorFamily_ = family; }
    uint16_t GetErrorFamily() const { return errorFamily_; }

    // One row of a device's test table: a test whose class has no maker yet
    // is not created.
    struct TestRow {
        uint32_t name, keyword;
        bool nineOnly;  // read the sense byte through a Windows 9x service
        DiagnosticTest* (*make)(uint32_t, uint32_t, int32_t, DiagnosticDevice*);
    };

protected:
    bool CreateTests(const TestRow* rows, size_t count);

private:
    uint16_t errorFamily_ = 0;
};

class WaveOutputDevice : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
    bool Identify() override;
};
class WaveInputDevice : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
    bool Identify() override;
};
class MidiOutputDevice : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
    bool Identify() override;
};
class MixerDevice : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
    bool Identify() override;
};
class MPEGOutputDevice : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
    bool Identify() override;
};

// The device of a kind found by discovery.
AudioDevice* MakeAudioDevice(plat::SoundKind kind, const char* title, const char* description, const char* keyword,
                             int32_t deviceId, DiagnosticLibrary* library, int32_t parentRecordIndex);
