// The audio module's test base: a test of one AudioDevice with its own
// mixer object, its record, result reporting with MCI error codes, the
// relay fixture on the secondary IDE port range, the reader of a
// recording's sample data and the two signal measurements the loopback
// tests decide on; and what the tests that play and record share: an
// attempt's devices, one recording, the measurement's Execute.
#pragma once
#include <cstddef>
#include <cstdint>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "audio_device.h"
#include "audio_mixer.h"
#include "audio_signal.h"
#include "audio_wave_devices.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"

// The relay registers of the older relay board, and the ports the fixture
// reaches them through.
inline constexpr uint16_t kRelayPortA = 0x1292;
inline constexpr uint16_t kRelayPortB = 0x1293;
inline constexpr uint16_t kFixtureData = 0x170;
inline constexpr uint16_t kFixtureRelayData = 0x171;
inline constexpr uint16_t kFixtureIndex = 0x176;
inline constexpr uint16_t kFixtureControl = 0x376;

// The recording formats of the loop-back measurements (22 050 Hz, 8-bit,
// mono or stereo).
inline constexpr uint32_t kFormatMono = 16, kFormatStereo = 32;

// The run-time library's generator: the first number after seeding.
uint32_t FirstRandom(uint32_t seed);
// Seconds since 1970 of the platform clock's local time.
uint32_t ClockSeconds();

// What an attempt opens, in the order it opens it.
struct AttemptOpening {
    std::string clip;         // the player's file; empty: no player
    uint32_t format = 0;      // the recorder's format key
    bool recorder = true;
    bool playerFirst = false;
    // The details posted when that open fails (null: none).
    const char* playerFails = "Open Play fails";
    const char* recorderFails = "Open Record fails";
};

// The player and recorder of one attempt. Every device the attempt opened
// is closed when the attempt ends, the last opened first, on every path: a
// failed open closes what opened before it, and the failing device itself
// (a recorder may be open with its format refused). Closing a device that
// is not open does nothing.
class AttemptDevices {
public:
    AttemptDevices(std::unique_ptr<WaveDevicePlay> player, std::unique_ptr<WaveDeviceRec> recorder);
    // DirectSound or MCI devices.
    explicit AttemptDevices(bool directSound);
    ~AttemptDevices() { CloseAll(); }
    AttemptDevices(const AttemptDevices&) = delete;
    AttemptDevices& operator=(const AttemptDevices&) = delete;

    enum class Device { kNone, kPlayer, kRecorder };
    // The opening's opens in its order: kNone, or the device whose open
    // failed (its result in *code) after everything was closed again.
    Device Open(plat::Window window, const AttemptOpening& opening, uint32_t* code);
    uint32_t OpenPlayer(plat::Window window, const std::string& file);
    uint32_t OpenRecorder(uint32_t format);
    void CloseAll();
    WaveDevicePlay& Player() { return *player_; }
    WaveDeviceRec& Recorder() { return *recorder_; }

private:
    void Opened(Device device);
    std::unique_ptr<WaveDevicePlay> player_;
    std::unique_ptr<WaveDeviceRec> recorder_;
    std::vector<Device> opened_;  // in the order of their last open
};


class AudioTest : public DiagnosticTest {
public:
    AudioTest(uint32_t nameId, uint32_t keywordId, int32_t testId, AudioDevice* device);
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
    AudioDevice& Device() const { return *device_; }

    // --- what the test classes share ----------------------------------------
    // Opens the test's parameter block.
    bool BeginParameters();
    // Closes it and registers the record: category Multimedia, interactive
    // unless told, multitask mask 80h. The AND of ok and the close.
    bool EndParameters(bool ok, uint32_t userLevels, bool interactive = true);
    // The error family of the owning device.
    uint16_t Family() const;
    // A control written into the open parameter block (display mask -1
    // unless given); *ok turns false when it could not be written.
    std::unique_ptr<ZVXSpinButton> AddSpin(uint32_t nameId, uint32_t titleId, int32_t minimum, int32_t maximum,
                                           int32_t quick, int32_t longTest, bool* ok, int32_t mask = -1);
    std::unique_ptr<ZVXCheckBox> AddCheck(uint32_t nameId, uint32_t titleId, uint8_t quick, uint8_t longTest,
                                          bool* ok);
    static int32_t Value(const std::unique_ptr<ZVXSpinButton>& spin, int32_t fallback);
    static bool Checked(const std::unique_ptr<ZVXCheckBox>& box);
    // A module string (kAudioTextSize bytes at most).
    std::string Text(uint32_t id) const;

    // The line's volume, or 77777777h when it cannot be read.
    uint32_t SaveVolume(uint32_t kind);
    // A parameter volume 0-15 on both halves of both channels.
    static uint32_t PackedVolume(int32_t volume) { return static_cast<uint32_t>(volume) * 0x11111111u; }
    // A clip of the test station: in [Diagnostics] CurrentWorkingDirectory
    // when it is set. Test threads never change the process's directory.
    static std::string StationFile(const char* name);
    // The recording of a test: "tempfile.wav" under the temporary path.
    static std::string RecordingFile();
    // DirectSound or MCI, as the test's "DirectSnd" box says.
    static std::unique_ptr<WaveDevicePlay> MakePlayer(bool directSound);
    static std::unique_ptr<WaveDeviceRec> MakeRecorder(bool directSound);
    // The control of that name the test wrote (its parameter name), or null.
    const ZVXTestParameters* FindControl(const char* name) const;
    // Posts a developer detail made from a format and one or two values.
    void PostDetail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A value with 2 decimals.
    static std::string Decimals(double value);

    // A combo box and its items (name, title, selected in quick and long
    // runs); the items are found by name with FindControl.
    struct ComboItem {
        uint32_t name, title;
        bool selected;
    };
    void AddCombo(uint32_t nameId, uint32_t titleId, std::initializer_list<ComboItem> items, bool* ok);
    std::unique_ptr<ZVXEditText> AddEdit(uint32_t nameId, uint32_t titleId, const char* text, bool* ok);
    // Whether the item of that name is selected; false for no such item.
    bool ItemSelected(const char* name) const;

    // The retry loop: attempts 0 to retries while none has passed,
    // progress before each; after a failed attempt that is not the last
    // `between` runs (the operator's prompt), and its false ends the loop;
    // a stop request gives -1.
    int32_t RunAttempts(int32_t retries, const std::function<int32_t()>& attempt,
                        const std::function<bool()>& between);

    // The attempt's opens (AttemptDevices::Open): on a failure the
    // opening's detail and key 2.
    bool OpenAttempt(AttemptDevices& devices, plat::Window window, const AttemptOpening& opening, uint32_t* code,
                     uint16_t* key);
    // One recording of an attempt: play (key 15), record (key 4), read the
    // recording (its key) and measure it.
    struct Capture {
        uint32_t ms = 0;
        bool play = true;
        // Runs right after the recording, whatever it gave; a nonzero code
        // it leaves fails the recording.
        std::function<void(uint32_t* code)> recorded;
        uint32_t verifying = 0;  // the status line before the read; 0: "Verifying Signal Power"
        // On the recording read: 0 passes, else the failing key.
        std::function<uint16_t()> measure;
    };
    // 0 or the key of the step that failed; *code the last device result.
    uint16_t PlayAndRecord(AttemptDevices& devices, const Capture& capture, uint32_t* code);

    // The recording of the loopback tests: read into the test's buffer
    // (ReadWaveData's key on failure), and the level of one tone in it at
    // 22 050 Hz (only its first `limit` bytes when limit is not 0).
    bool ReadRecording(uint16_t* key, const std::string& file);
    double ToneLevel(double frequency, size_t stride, size_t first, size_t limit = 0, double* power = nullptr) const;
    const uint8_t* Recording() const { return wave_; }
    uint32_t RecordingLength() const { return waveLength_; }

protected:
    void KeepControl(const ZVXTestParameters* control) { controls_.push_back(control); }

    std::unique_ptr<ZVXTestParametersRecord> parameters_;

private:
    AudioDevice* device_;
    AudioMixer* mixer_;
    std::vector<const ZVXTestParameters*> controls_;
    std::vector<std::unique_ptr<ZVXComboBox>> combos_;
    std::vector<std::unique_ptr<ZVXItemText>> items_;
    uint8_t* wave_ = nullptr;
    uint32_t waveLength_ = 0;
};

// A test whose Execute is the measurement skeleton: the mixer set up, the
// attempts with the operator's prompt between failed ones, the mixer
// restored and the last attempt's result reported.
class MeasurementTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    // The mixer (and relay) before the first attempt and after the last.
    virtual void SetUpMixer() {}
    virtual void RestoreMixer() {}
    // One attempt: 1 passed, 0 failed with *key and the device result in
    // *code.
    virtual int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) = 0;

protected:
    struct Measurement {
        uint16_t test = 0;  // key 2 of the error
        const std::unique_ptr<ZVXSpinButton>* retries = nullptr;
        // After a failed attempt that is not the last; false ends the
        // attempts.
        std::function<bool()> between;
        // The ground check reports without a device result or the "Test
        // Failed" line.
        bool deviceResult = true;
    };
    bool RunMeasurement(plat::Window window, int32_t recordNumber, const Measurement& m);
    // The OK prompt between attempts: a module string, or the current text
    // of an edit control.
    std::function<bool()> PromptBetween(uint32_t textId);
    std::function<bool()> PromptBetween(const std::unique_ptr<ZVXEditText>& text);
};
