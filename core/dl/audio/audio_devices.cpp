/*
 * Gives each kind of sound device its tests from a static table. MakeAudioDevice picks the class
 * for a kind, the shared constructor adds the device's item record, and Identify later hands the
 * class's table to CreateTests. There each row's factory makes a test, which is registered under a
 * fresh id and then given its record. MPEGOutputDevice does the same for its single test without
 * CreateTests, because it treats a missing id differently.
 */
#include "audio_devices.h"

#include <iterator>

#include "audio_ids.h"
#include "dl_test_base.h"
#include "fixture_tests.h"
#include "loopback_tests.h"
#include "playback_tests.h"
#include "recording_tests.h"
#include "sense_tests.h"
#include "volume_tests.h"
#include "wave_channel_tests.h"
#include "zvx_eng.h"

namespace {

using Row = AudioDevice::TestRow;

// Gives every test class the same function signature, so that a table row can hold its constructor
// call as a plain pointer.
template <class T>
DiagnosticTest* Make(uint32_t name, uint32_t keyword, int32_t id, DiagnosticDevice* device) {
    return new T(name, keyword, id, device);
}

}  // namespace

// The item record is added during construction, so the device has its record index before Identify
// creates any test.
AudioDevice::AudioDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex) {
    // The empty braces zero every field that is not assigned below.
    TestItemRecord record{};
    record.Reserved = 1;
    record.CategoryMask = kAudioCategory;
    record.UserLevelMask = 0xFFFFFFFFu;
    record.ItemPrefix = static_cast<int32_t>(GetTitleHandle());
    record.DataItem = static_cast<int32_t>(GetDescriptionHandle());
    record.Parent = parentRecordIndex;
    // Keeps the index that AddTestItemEx returns as this device's own; Parent above refers to the
    // record it hangs under.
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

// Runs the base identification first, then goes through all rows even if that failed. The result
// is false if the base or any test record failed; rows passed over do not change it.
bool AudioDevice::CreateTests(const TestRow* rows, size_t count) {
    bool result = DiagnosticDevice::Identify();
    // NT 4.0 and the NT 5 family read no sense byte.
    const bool nt = IsWindowsVersion(3);
    for (size_t i = 0; i < count; ++i) {
        const TestRow& row = rows[i];
        // Rows are filtered before an id is requested, so a skipped test uses none up.
        if ((row.nineOnly && nt) || !row.make) continue;
        const int32_t id = GetNextTestId();
        // Running out of ids is no failure here: the row is dropped and the result stands.
        if (id < 0) continue;
        DiagnosticTest* test = row.make(row.name, row.keyword, id, this);
        if (!test) continue;
        // The test is registered before its record is created, since CreateTestRecord receives
        // nothing but the id.
        SetTest(test, id);
        // The call comes before the && so that one failed record does not keep later tests from
        // getting theirs.
        result = CreateTestRecord(id) && result;
    }
    return result;
}

// Rows are handled in table order, which is also the order in which ids are requested. The last
// row is marked nineOnly, so where IsWindowsVersion(3) holds at most eight of the nine tests are
// made.
bool WaveOutputDevice::Identify() {
    static const Row kRows[] = {
        {IDS_WAVE_PLAY_TEST, IDS_KEY_WAVE_PLAY, false, Make<WavePlayTest>},
        {IDS_WAVE_CHANNEL_TEST, IDS_KEY_WAVE_CHANNEL, false, Make<WaveChannelTest>},
        {IDS_INT_SPEAKER_TEST, IDS_KEY_INT_SPEAKER, false, Make<WaveIntSpkrTest>},
        {IDS_WAVE_VOLUME_TEST, IDS_KEY_WAVE_VOLUME, false, Make<WaveVolumeTest>},
        {IDS_HP_MUTE_LINE_TEST, IDS_KEY_HP_MUTE_LINE, false, Make<HeadphoneMuteLineTest>},
        {IDS_CROSSTALK_TEST, IDS_KEY_CROSSTALK, false, Make<FidelityCrosstalkTest>},
        {IDS_LINE_MUTE_SPKR_TEST, IDS_KEY_LINE_MUTE_SPKR, false, Make<LineMuteSpeakerTest>},
        {IDS_NOISE_TEST, IDS_KEY_NOISE, false, Make<TotalNoiseTest>},
        {IDS_HEADPHONE_SENSE_TEST, IDS_KEY_HEADPHONE_SENSE, true, Make<HeadphoneSenseTest>},
    };
    return CreateTests(kRows, std::size(kRows));
}

// As with the output device, only the sense test in the last row depends on the Windows version.
bool WaveInputDevice::Identify() {
    static const Row kRows[] = {
        {IDS_RECORD_TEST, IDS_KEY_RECORD, false, Make<RecordWaveformTest>},
        {IDS_INT_LOOPBACK_TEST, IDS_KEY_INT_LOOPBACK, false, Make<IntLoopbackToLineTest>},
        {IDS_VOLUME_LPBK_MIC_TEST, IDS_KEY_VOLUME_LPBK_MIC, false, Make<VolumeLoopbackToMicTest>},
        {IDS_HARMONIC_TEST, IDS_KEY_HARMONIC, false, Make<HarmonicDistortionTest>},
        {IDS_FREQUENCY_TEST, IDS_KEY_FREQUENCY, false, Make<FrequencyResponseTest>},
        {IDS_MASTER_RECORD_TEST, IDS_KEY_MASTER_RECORD, false, Make<MasterRecordTest>},
        {IDS_MIC_NOISE_TEST, IDS_KEY_MIC_NOISE, false, Make<MicNoiseTest>},
        {IDS_GROUND_TEST, IDS_KEY_GROUND, false, Make<GroundCheckTest>},
        {IDS_MIC_SENSE_TEST, IDS_KEY_MIC_SENSE, true, Make<MicSenseTest>},
    };
    return CreateTests(kRows, std::size(kRows));
}

bool MidiOutputDevice::Identify() {
    static const Row kRows[] = {
        {IDS_MIDI_PLAY_TEST, IDS_KEY_MIDI_PLAY, false, Make<MidiPlayTest>},
        {IDS_MIDI_VOLUME_TEST, IDS_KEY_MIDI_VOLUME, false, Make<MidiVolumeTest>},
    };
    return CreateTests(kRows, std::size(kRows));
}

bool MixerDevice::Identify() {
    static const Row kRows[] = {
        {IDS_MIXER_VOLUME_TEST, IDS_KEY_MIXER_VOLUME, false, Make<MixerVolumeTest>},
        {IDS_VOLUME_BUTTON_TEST, IDS_KEY_VOLUME_BUTTON, false, Make<MixerVolumeButtonTest>},
    };
    return CreateTests(kRows, std::size(kRows));
}

// Unlike CreateTests, which passes over a row without an id, this returns false at once. A factory
// that yields no test still leaves the base result standing.
bool MPEGOutputDevice::Identify() {
    static const Row kRow = {IDS_MPEG_PLAY_TEST, IDS_KEY_MPEG_PLAY, false, Make<MPEGPlayTest>};
    bool result = DiagnosticDevice::Identify();
    // A player without a test id fails its identification.
    const int32_t id = GetNextTestId();
    if (id < 0) return false;
    if (!kRow.make) return result;
    DiagnosticTest* test = kRow.make(kRow.name, kRow.keyword, id, this);
    if (!test) return result;
    SetTest(test, id);
    // Creates the record even when the base identification failed; either failure makes the result
    // false.
    return CreateTestRecord(id) && result;
}

// Returns null for any kind without a case, so the caller has to check before using the device.
// MPEGOutputDevice has no case here and is not made through this function.
AudioDevice* MakeAudioDevice(plat::SoundKind kind, const char* title, const char* description, const char* keyword,
                             int32_t deviceId, DiagnosticLibrary* library, int32_t parentRecordIndex) {
    switch (kind) {
    case plat::SoundKind::WaveOut: return new WaveOutputDevice(title, description, keyword, deviceId, library, parentRecordIndex);
    case plat::SoundKind::WaveIn: return new WaveInputDevice(title, description, keyword, deviceId, library, parentRecordIndex);
    case plat::SoundKind::MidiOut: return new MidiOutputDevice(title, description, keyword, deviceId, library, parentRecordIndex);
    case plat::SoundKind::Mixer: return new MixerDevice(title, description, keyword, deviceId, library, parentRecordIndex);
    default: return nullptr;
    }
}
