/*
 * Plays three disc tracks through the drive, records each one through the mixer and compares the
 * measured tone level with a minimum the user can set. Execute routes the CD input to recording
 * and calls RunChannels, in up to three attempts. When that fails and there is more than one
 * optical unit, TryConnections reruns RunChannels for each mixer input source. Failure codes
 * travel back through the two pointers, and the mixer gets its resting settings however the run
 * ends.
 */
#include "scsi_audio_cable.h"

#include <algorithm>
#include <cstdio>

#include "scsi_audio_power.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kCableMultitask = 144;
constexpr uint32_t kCableAttempts = 3;

enum : uint32_t {
    kMinPowerTitle = 2903,
    kMaxDeltaTitle = 2904,
    kMinPowerKey = 7703,
    kMaxDeltaKey = 7704,
    kLeftText = 2908,
    kRightText = 2909,
    kMultiText = 2910,
    kSignalPowerText = 2911,
    kCheckCableText = 2912,
};

// One row per channel, played in this order.
struct Connection {
    uint8_t track;
    uint8_t channel;  // 2 left, 3 right, 4 multi
    uint16_t code;
    uint32_t status;
};
constexpr Connection kConnections[] = {
    {2, 2, kCodeLeftChannel, kLeftText},
    {3, 3, kCodeRightChannel, kRightText},
    {4, 4, kCodeMultiChannel, kMultiText},
};

}  // namespace

AudioCableTest::AudioCableTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device)
    : MediaBaseTest(nameId, keywordId, testId, device) {}

AudioCableTest::~AudioCableTest() = default;

bool AudioCableTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(lib);
    min_power_ = std::make_unique<ZVXSpinButton>(lib, kMinPowerKey);
    max_delta_ = std::make_unique<ZVXSpinButton>(lib, kMaxDeltaKey);
    const std::vector<Param> entries = {
        Param::Spin(min_power_, kMinPowerTitle, 0, 150, 65, 65, 10, kEveryLevel),
        Param::Spin(max_delta_, kMaxDeltaTitle, 0, 20, 2, 2, 10, kEveryLevel),
        Param::Retry(kHidden),
        Param::VerifyMedia(kNotEndUsers),
        Param::MediaTypes(kNotEndUsers),
        Param::RemoveMedia(kNotEndUsers),
    };
    // Registration runs even when writing the block failed, because ok stands on the right of the
    // &&. The method returns true only if both succeeded.
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterAudioRecord(*this, *parameters_, false, kCableMultitask) && ok;
}

// Works through the rows in order and gives up at the first channel that fails, so a later channel
// is played only after the earlier ones passed. The code set belongs to the channel that failed.
// Neither code is cleared here; the caller does that.
int AudioCableTest::RunChannels(uint16_t* code, uint32_t* mci_code) {
    StorageDevice* d = GetStorageDevice();
    const int32_t min_power = min_power_->GetValue();
    for (const Connection& row : kConnections) {
        // The wave device is opened anew for each channel. When the open fails there is nothing to
        // close, so this return may skip the Close below.
        if (const uint32_t r = wave_.OpenFile("")) {
            *mci_code = r;
            *code = kCodeOpenFailed;
            return 0;
        }
        int passed = 0;
        wave_.SetFormat(16);  // 22,050 samples a second, mono, 8-bit
        PostStatusLineId(row.status, kEveryLevel, true);
        SENSE_AREA sense{};
        uint32_t lba = 0;
        d->GetAudioTrackLBA(row.track, &lba, &sense);
        if (d->PlayAudio(lba, kToneBlocks, &sense) != ZVX_SCSI_DONE) {
            *code = kCodeAudioRead;
        } else {
            // Recording starts about two seconds into the tone. CD audio runs at 75 blocks a
            // second, so 533 blocks last about 7.1 seconds and the tone is still playing at that
            // point.
            Sleep(2000);
            char path[256] = {};
            GetFullTempPath("tempfile.wav", path, sizeof path);
            file_ = path;
            // The result is kept and looked at only after playback has been stopped, so a failed
            // recording does not leave the disc playing.
            const uint32_t recorded = wave_.Record(4000, path);
            d->PausePlay(&sense);
            d->StopPlay(&sense);
            wave_.SeekToStart();
            if (recorded) {
                *mci_code = recorded;
                *code = kCodeRecord;
            } else {
                PostStatusLineId(kSignalPowerText, kEveryLevel, true);
                // The samples are read back from the file just recorded, so the level is that of
                // what reached the disk.
                if (const uint16_t failed = ReadWaveData(file_, &recording_)) {
                    *code = failed;
                } else {
                    const float level = MeasureTonePower(recording_.data(), recording_.size());
                    char number[32] = {}, line[64];
                    FloatToString(level, 2, number, sizeof number);
                    std::snprintf(line, sizeof line, row.channel == 2 ? "Power (L): %s"
                                                     : row.channel == 3 ? "Power (R): %s"
                                                                        : "Power (M): %s",
                                  number);
                    PostStatusTty(line, kEveryLevel);
                    // The stored power loses its fraction, but the check below uses the full
                    // level. With a minimum of 65, a level of 65.4 passes although the stored
                    // value reads 65; exactly 65.0 fails.
                    if (row.channel == 2) left_power_ = static_cast<int32_t>(level);
                    if (row.channel == 3) right_power_ = static_cast<int32_t>(level);
                    if (ChannelPasses(level, min_power)) passed = 1;
                    else *code = row.code;
                }
            }
        }
        // Every path after a successful open comes through here, so the device is closed before
        // the next row opens it or the method returns.
        wave_.Close();
        if (!passed) return 0;
    }
    return 1;
}

// Reroutes the mixer to one input source after another and runs all three channels on each,
// stopping at the first that passes. When none passes, code is that of the last run, on source 0.
// With no sources at all, both codes stay as the caller's own run left them.
int AudioCableTest::TryConnections(uint16_t* code, uint32_t* mci_code) {
    const uint32_t n = mixer_.GetInputSourceCount();
    // Counts down without letting the unsigned index wrap inside the body: n = 3 gives k = 2, 1,
    // 0, and n = 0 skips the loop.
    for (uint32_t k = n; k-- > 0;) {
        char line[48];
        std::snprintf(line, sizeof line, "Trying connection %u...", k);
        PostStatusTty(line, kEveryLevel);
        // k is passed both as a line kind and as an item index.
        mixer_.SetRecordSource(k, kFullVolume);
        mixer_.SelectInputItem(k, 1);
        for (uint32_t kind : {kLineVideoIn, kLineCdIn, kLineAuxIn, kLineRecording, kLineMidiIn, kLineLineIn, kLineMicIn})
            mixer_.SetVolume(kind, kFullVolume);
        mixer_.SetMute(kLineOutput, 1);
        mixer_.SetVolume(k, kFullVolume);
        if (RunChannels(code, mci_code)) return 1;
    }
    return 0;
}

bool AudioCableTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kAudioCableNumber);
    uint16_t code = 0;
    uint32_t mci_code = 0;
    int result = 0;
    // When the medium check fails, result stays 0 and the run goes straight to the mixer reset and
    // the report.
    if (CheckMediumIfAsked(&code)) {
        const int optical_units = d->State().OpticalUnitCount();
        for (uint32_t attempt = 1; attempt <= kCableAttempts; ++attempt) {
            // Each attempt starts with clean powers and codes, so what is reported comes from the
            // last attempt made.
            left_power_ = right_power_ = 0;
            code = 0;
            mci_code = 0;
            ReportProgress(attempt, 0, kCableAttempts);
            mixer_.SelectRecordSourceByName(kLineCdIn, 1);
            mixer_.SetMute(kLineOutput, 1);
            mixer_.SetVolume(kLineCdIn, kFullVolume);
            mixer_.SetVolume(kLineCdOut, kFullVolume);
            mixer_.SetRecordSource(kLineCdIn, kFullVolume);
            result = RunChannels(&code, &mci_code);
            if (!result && optical_units > 1) result = TryConnections(&code, &mci_code);
            // Asked before the result is used, so a stop request turns even a passing attempt into
            // -1.
            if (CheckTerminate()) {
                result = -1;
                break;
            }
            if (result) break;
            // The operator is asked to check the cable only after the first failed attempt. The
            // third attempt follows the second without a prompt.
            if (attempt == 1) {
                PromptOkId(kCheckCableText);
                RefreshMedia(kAudioRefreshMs);
            }
        }
    }
    // Reached after a pass, a failure, a stop or a refused medium. The outputs go to fixed values
    // here, not to the ones they had before the test, and the mute set for recording is lifted.
    for (uint32_t kind : {kLinePcSpeakerOut, kLineMidiOut, kLineWaveOut, kLineOutput}) mixer_.SelectOutputSource(kind, 1);
    mixer_.SelectRecordSourceByName(kLineMicIn, 1);
    mixer_.SetMute(kLineOutput, 0);
    for (uint32_t kind : {kLineCdOut, kLineLineOut, kLineMicOut, kLineMidiOut, kLineWaveOut, kLineOutput, kLinePcSpeakerOut})
        mixer_.SetVolume(kind, kRestVolume);
    // A pass found by TryConnections can leave the codes of earlier failed connections behind, so
    // they are cleared before the report.
    if (result == 1) code = 0, mci_code = 0;
    RemoveMediaIfAsked();
    ReportMciResult(result, family, kAudioCableNumber, code, static_cast<uint16_t>(mci_code));
    FreeMessageArea();
    // This is the base class's result. A failed channel shows only in the report, not in the
    // return value.
    return base;
}
