/*
 * Plays an audio disc in the drive under test and takes the operator's answer as the result.
 * Execute prepares the medium, sets the output volumes and calls Play until one try passes, a stop
 * is requested or the retries run out. The test window is held only around each Play call.
 * Afterwards the volumes go to their resting value and the outcome is reported.
 */
#include "scsi_audio_play.h"

#include <algorithm>

#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kPlayVerifyMs = 15000;

enum : uint32_t {
    kVolumeTitle = 2907,
    kVolumeKey = 7707,
    kListenText = 2916,
    kHearToneText = 2917,
    kAudioCdText = 2918,
};

plat::ScsiAddress unit_of(const StorageDevice* d) {
    return {d->GetAdapter(), d->GetBus(), d->GetTarget(), d->GetLun()};
}

}  // namespace

AudioPlayTest::AudioPlayTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device)
    : MediaBaseTest(nameId, keywordId, testId, device) {}

AudioPlayTest::~AudioPlayTest() = default;

bool AudioPlayTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(lib);
    retries_ = std::make_unique<ZVXSpinButton>(lib, kRetriesKey);
    volume_ = std::make_unique<ZVXSpinButton>(lib, kVolumeKey);
    const std::vector<Param> entries = Param::Framed(kHidden, kNotEndUsers, {
        Param::Spin(retries_, kRetriesTitle, 0, 5, 1, 1, 10, kEveryLevel),
        Param::Spin(volume_, kVolumeTitle, 0, 15, 10, 10, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterAudioRecord(*this, *parameters_, true, kAudioMultitask) && ok;
}

// Returns 1 only when the operator says the tone was heard; otherwise it returns 0 with a code for
// the step that failed. Once the unit has been opened, Stop and Close run on every path, so each
// retry can open it again.
int AudioPlayTest::Play(uint16_t* code, uint32_t* mci_code) {
    // The drive under test plays, not whichever drive is the first.
    if (const uint32_t r = cd_.OpenUnit(unit_of(GetStorageDevice()))) {
        *code = kCodeOpenFailed;
        *mci_code = r;
        return 0;
    }
    int result = 0;
    PromptOkId(kListenText);
    if (const uint32_t r = cd_.PlayAllTracks()) {
        *code = kCodePlayFailed;
        *mci_code = r;
    } else {
        Sleep(1000);
        // Playback is stopped only after the answer, so nothing here cuts the tone off while the
        // operator is still listening. An answer other than yes counts as not heard.
        if (PromptYesNoId(kHearToneText, true) == kAnswerYes) result = 1;
        else *code = kCodeAudioPlayback;
    }
    cd_.Stop();
    cd_.Close();
    return result;
}

bool AudioPlayTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = GetStorageDevice()->GetErrorFamily();
    SetTestNumber(kAudioPlayNumber);
    const int32_t retries = std::clamp(retries_->GetValue(), 0, 5);
    uint16_t code = 0;
    uint32_t mci_code = 0;
    RefreshMedia(kAudioRefreshMs);
    int result = PrepareMedia(kPlayVerifyMs, &code);
    if (result == 1) {
        // Repeats the 4-bit setting in all eight hex digits, which gives both 16-bit halves the
        // same level. A setting of 10 becomes 0xAAAAAAAA, and 15 becomes 0xFFFFFFFF, the same as
        // kFullVolume.
        const uint32_t volume = static_cast<uint32_t>(std::clamp(volume_->GetValue(), 0, 15)) * 0x11111111u;
        mixer_.SetVolume(kLineOutput, volume);
        mixer_.SetVolume(kLineWaveOut, volume);
        PostTestingStatus();
        // The first play is not a retry: with retries at 1 the loop runs for i = 0 and 1, and with
        // 0 it still runs once.
        for (int32_t i = 0; i <= retries; ++i) {
            ReportProgress(i, 0, retries + 1);
            code = 0;
            mci_code = 0;
            AcquireTestWindowWrap();
            result = Play(&code, &mci_code);
            ReleaseTestWindowWrap();
            if (CheckTerminate()) {
                result = -1;
                break;
            }
            if (result) break;
            // Shown once, after the first failure, and only if another try follows.
            if (i == 0 && retries > 0) PromptOkId(kAudioCdText);
        }
        // The volumes are changed only when the medium was ready, so they are reset inside the
        // same branch. A stop request leaves the loop by break and still gets here.
        mixer_.SetVolume(kLineOutput, kRestVolume);
        mixer_.SetVolume(kLineWaveOut, kRestVolume);
    }
    if (result == 1) code = 0, mci_code = 0;
    RemoveMediaIfAsked();
    ReportMciResult(result, family, kAudioPlayNumber, code, static_cast<uint16_t>(mci_code));
    FreeMessageArea();
    return base;
}
