/*
 * Lists the audio tests as constant tables, one per kind of device, whose rows tie a test's string
 * ids to the function that creates it. The tables are private here and leave through the five
 * DLTestTable constants at the end. The two jack sense rows also carry a condition on the device.
 * Test ids follow the row order, so moving or inserting a row changes which id a test gets.
 */
#include "audio_roster.h"

#include "audio_crosstalk.h"
#include "audio_device.h"
#include "audio_frequency_response.h"
#include "audio_ground_check.h"
#include "audio_harmonic_distortion.h"
#include "audio_headphone_mute.h"
#include "audio_headphone_sense.h"
#include "audio_ids.h"
#include "audio_int_loopback.h"
#include "audio_int_speaker.h"
#include "audio_line_mute.h"
#include "audio_master_record.h"
#include "audio_mic_noise.h"
#include "audio_mic_sense.h"
#include "audio_midi_play.h"
#include "audio_midi_volume.h"
#include "audio_mixer_volume.h"
#include "audio_mpeg_play.h"
#include "audio_record_waveform.h"
#include "audio_total_noise.h"
#include "audio_volume_button.h"
#include "audio_volume_loopback_mic.h"
#include "audio_wave_channel.h"
#include "audio_wave_play.h"
#include "audio_wave_volume.h"
#include "zvx_util.h"

namespace {

// Each instantiation is a plain function with the test class fixed at compile time, so rows for
// different classes can hold pointers of one type.
template <class T>
DiagnosticTest* make(const DLTestRow& row, int32_t testId, DiagnosticDevice& device) {
    return MakeTest<T, AudioDevice>(row, testId, device);
}

// The sense byte is read through a Windows 9x service: NT 4.0 and the NT 5
// family read none.
bool nine_x(const DiagnosticDevice&) { return !IsWindowsVersion(3); }

const DLTestRow kWaveOutput[] = {
    {IDS_KEY_WAVE_PLAY, IDS_WAVE_PLAY_TEST, true, true, make<WavePlayTest>},
    {IDS_KEY_WAVE_CHANNEL, IDS_WAVE_CHANNEL_TEST, false, true, make<WaveChannelTest>},
    {IDS_KEY_INT_SPEAKER, IDS_INT_SPEAKER_TEST, false, true, make<WaveIntSpkrTest>},
    {IDS_KEY_WAVE_VOLUME, IDS_WAVE_VOLUME_TEST, false, true, make<WaveVolumeTest>},
    {IDS_KEY_HP_MUTE_LINE, IDS_HP_MUTE_LINE_TEST, false, true, make<HeadphoneMuteLineTest>},
    {IDS_KEY_CROSSTALK, IDS_CROSSTALK_TEST, false, true, make<FidelityCrosstalkTest>},
    {IDS_KEY_LINE_MUTE_SPKR, IDS_LINE_MUTE_SPKR_TEST, false, true, make<LineMuteSpeakerTest>},
    {IDS_KEY_NOISE, IDS_NOISE_TEST, false, true, make<TotalNoiseTest>},
    {IDS_KEY_HEADPHONE_SENSE, IDS_HEADPHONE_SENSE_TEST, false, true, make<HeadphoneSenseTest>, nine_x},
};

// The last row fills the sixth field with nine_x; rows that stop after the factory leave that
// condition at its default.
const DLTestRow kWaveInput[] = {
    {IDS_KEY_RECORD, IDS_RECORD_TEST, false, true, make<RecordWaveformTest>},
    {IDS_KEY_INT_LOOPBACK, IDS_INT_LOOPBACK_TEST, false, true, make<IntLoopbackToLineTest>},
    {IDS_KEY_VOLUME_LPBK_MIC, IDS_VOLUME_LPBK_MIC_TEST, false, true, make<VolumeLoopbackToMicTest>},
    {IDS_KEY_HARMONIC, IDS_HARMONIC_TEST, false, true, make<HarmonicDistortionTest>},
    {IDS_KEY_FREQUENCY, IDS_FREQUENCY_TEST, false, true, make<FrequencyResponseTest>},
    {IDS_KEY_MASTER_RECORD, IDS_MASTER_RECORD_TEST, false, true, make<MasterRecordTest>},
    {IDS_KEY_MIC_NOISE, IDS_MIC_NOISE_TEST, false, true, make<MicNoiseTest>},
    {IDS_KEY_GROUND, IDS_GROUND_TEST, true, true, make<GroundCheckTest>},
    {IDS_KEY_MIC_SENSE, IDS_MIC_SENSE_TEST, false, true, make<MicSenseTest>, nine_x},
};

const DLTestRow kMidiOutput[] = {
    {IDS_KEY_MIDI_PLAY, IDS_MIDI_PLAY_TEST, true, true, make<MidiPlayTest>},
    {IDS_KEY_MIDI_VOLUME, IDS_MIDI_VOLUME_TEST, false, true, make<MidiVolumeTest>},
};

const DLTestRow kMixer[] = {
    {IDS_KEY_MIXER_VOLUME, IDS_MIXER_VOLUME_TEST, false, true, make<MixerVolumeTest>},
    {IDS_KEY_VOLUME_BUTTON, IDS_VOLUME_BUTTON_TEST, false, true, make<MixerVolumeButtonTest>},
};

// A single row is still kept as an array, so it turns into a DLTestTable the same way as the
// longer lists.
const DLTestRow kMpeg[] = {
    {IDS_KEY_MPEG_PLAY, IDS_MPEG_PLAY_TEST, false, true, make<MPEGPlayTest>},
};

}  // namespace

// A const at namespace scope is local to its source file unless declared extern before. The
// declarations in audio_roster.h do that, so without the include these names could not be linked
// from elsewhere.
const DLTestTable kWaveOutputTests = kWaveOutput;
const DLTestTable kWaveInputTests = kWaveInput;
const DLTestTable kMidiOutputTests = kMidiOutput;
const DLTestTable kMixerTests = kMixer;
const DLTestTable kMpegTests = kMpeg;
