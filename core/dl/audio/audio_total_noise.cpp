/*
 * Plays a silent clip while recording the line input, and fails when the loudest short stretch of
 * the recording exceeds a limit. Execute leaves the sequence to RunMeasurement, which sets up the
 * mixer, repeats RunAttempt within the retries and restores the mixer. Each attempt opens its own
 * devices, records, and then measures the samples that the base class has read into its buffer.
 */
#include "audio_total_noise.h"

#include <algorithm>
#include <cstdlib>

#include "audio_ids.h"
#include "platform/clock.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kNoiseFormat = 32;  // 22 050 Hz, 8-bit, stereo
constexpr uint32_t kNoiseRecordMs = 500;
constexpr size_t kPeakGroup = 8;
constexpr size_t kPeakDetailEvery = 250;

}  // namespace

bool TotalNoiseTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    noiseLevel_ = AddSpin(IDS_P_NOISE_LEVEL, IDS_T_NOISE_LEVEL, 0, 100, 0, 0, &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool TotalNoiseTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestTotalNoise, .retries = &retries_, .between = PromptBetween(IDS_VERIFY_PLUX)});
}

void TotalNoiseTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    m.SelectRecordSourceByName(kLineLineIn, 1);
    m.SetMute(kLineLineIn, 0);
    m.SetVolume(kLineLineIn, 0xFFFFFFFFu);
    m.SetVolume(kLineOutput, 0xFFFFFFFFu);
    m.SetVolume(kLineWaveOut, 0xFFFFFFFFu);
    m.SetMute(kLineOutput, 0);
    m.SetMute(kLineLineOut, 0);
    m.SetMute(kLineWaveOut, 0);
    // The microphone's output stays muted so that room sound does not mix into the signal being
    // measured.
    m.SetMute(kLineMicOut, 1);
}

// Sets fixed levels, mutes and the microphone as record source; SetUpMixer saves nothing, so the
// settings found before the test do not come back.
void TotalNoiseTest::RestoreMixer() {
    AudioMixer& m = Mixer();
    m.SelectRecordSourceByName(kLineMicIn, 1);
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineIn, kLineLineOut}) m.SetVolume(kind, kVolumeRest);
    m.SetMute(kLineLineIn, 1);
    m.SetMute(kLineLineOut, 1);
    m.SetMute(kLineMicIn, 0);
}

int32_t TotalNoiseTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    const int32_t limit = Value(noiseLevel_, 0);
    AttemptDevices devices(Checked(direct_));
    if (!OpenAttempt(devices, window, {.clip = StationFile("silence.wav"), .format = kNoiseFormat}, code, key))
        return 0;
    const uint16_t failed = PlayAndRecord(devices,
                                          {.ms = kNoiseRecordMs,
                                           .recorded =
                                               [&](uint32_t* recorded) {
                                                   const uint32_t closed = devices.Recorder().Close();
                                                   // The recorder is closed before the recording is
                                                   // read. Both results are ORed into the code, so a
                                                   // failed close or rewind fails the attempt even when
                                                   // the recording itself succeeded.
                                                   const uint32_t rewound = devices.Player().Rewind();
                                                   *recorded |= closed | rewound;
                                               },
                                           .measure = [&]() -> uint16_t {
                                               const int32_t peak = MeasurePeakLevel();
                                               PostDetail("Highest Signal: %d", peak);
                                               PostDetail("Noise Threshold: %d", limit);
                                               // A peak equal to the limit passes. With the default
                                               // limit of 0, a group must average below one whole
                                               // step from the midpoint.
                                               return peak > limit ? kKeyHighNoise : 0;
                                           }},
                                          code);
    if (failed) *key = failed;
    return failed ? 0 : 1;
}

int32_t TotalNoiseTest::PeakLevel(const uint8_t* bytes, size_t length) {
    int32_t peak = 0;
    // Adding to i instead of subtracting from length keeps the unsigned comparison right for short
    // buffers. The strict comparison drops the last group: 16 bytes give one pass, 8 or fewer give
    // none and a peak of 0.
    for (size_t i = 0; i + kPeakGroup < length; i += kPeakGroup) {
        int32_t sum = 0;
        for (size_t k = 0; k < 4; ++k) sum += std::abs(bytes[i + k] - 128);
        // The integer division rounds down: bytes 130, 126, 131, 128 deviate by 2, 2, 3 and 0, and
        // 7 / 4 counts as 1.
        peak = std::max(peak, sum / 4);
    }
    return peak;
}

int32_t TotalNoiseTest::MeasurePeakLevel() {
    const uint8_t* samples = Recording();
    const size_t length = RecordingLength();
    if (!samples) return 0;
    for (size_t i = 0; i + kPeakGroup < length; i += kPeakGroup) {
        // Since i moves in steps of 8, it is a multiple of 250 only at 0, 1000, 2000 and so on,
        // which keeps the details few.
        if (i % kPeakDetailEvery != 0) continue;
        int32_t sum = 0;
        for (size_t k = 0; k < 4; ++k) sum += std::abs(samples[i + k] - 128);
        PostDetail("sum: %d", sum / 4);
    }
    return PeakLevel(samples, length);
}
