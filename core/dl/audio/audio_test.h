// The base of every audio test: its own mixer object, result reporting
// with MCI error codes, the relay fixture on the secondary IDE port range,
// the reader of a recording's sample data and the two signal measurements
// the loopback tests decide on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio_mixer.h"
#include "audio_signal.h"
#include "dl_test.h"

// The relay registers of the older relay board, and the ports the fixture
// reaches them through.
inline constexpr uint16_t kRelayPortA = 0x1292;
inline constexpr uint16_t kRelayPortB = 0x1293;
inline constexpr uint16_t kFixtureData = 0x170;
inline constexpr uint16_t kFixtureRelayData = 0x171;
inline constexpr uint16_t kFixtureIndex = 0x176;
inline constexpr uint16_t kFixtureControl = 0x376;


class AudioTest : public DiagnosticTest {
public:
    AudioTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
    ~AudioTest() override;

    // Last step of every audio test's body: 0 posts the error (with the
    // MCI code and its text when the code is not 0), -1 reports the test
    // aborted, any other value passed.
    int32_t ReportAudioResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint32_t mciError);
    static uint32_t GetMciErrorTextId(uint32_t mciError);

    // Probes the fixture; never touches a port unless the test's settings
    // say one is attached.
    bool DetectRelayFixture(bool configured);
    static void WriteRelay(bool fixture, uint16_t port, uint8_t value);
    static uint8_t ReadRelay(bool fixture, uint16_t port);

    // Reads the "data" chunk of a wave file into *buffer (freeing the old
    // block once the chunk is found): true after a complete read, else the
    // error key of the failing step in *errorKey.
    static bool ReadWaveData(uint16_t* errorKey, uint8_t** buffer, uint32_t* length, const char* file);
    static void FreeWaveData(uint8_t** buffer);

    // Posts "One Channel DB: %s" (mask 64).
    void PostToneLevel(double level);
    // The noise measurement with its three status lines; true when the
    // level is at least the limit.
    bool CheckNoisePower(const uint8_t* bytes, size_t count, int32_t limit);

    AudioMixer& Mixer() { return *mixer_; }

private:
    AudioMixer* mixer_;
};
