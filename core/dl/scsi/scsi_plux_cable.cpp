/*
 * Checks the analogue audio path by playing from the disc while the fixture listens. Execute opens
 * up the mixer, then runs FixturePass until it hears a signal, the retries run out or the test is
 * ended. Each pass starts the fixture anew and issues its own play command. The volumes are set to
 * a resting level before the result is reported.
 */
#include "scsi_plux_cable.h"

#include <algorithm>

#include "platform/clock.h"
#include "scsi_plux872.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kPluxStartBlock = 327009;
constexpr uint32_t kPluxListenMs = 5000;
constexpr uint16_t kPluxPort = 0x378;

enum : uint32_t {
    kRemovePluxTitle = 2906,
    kRemovePluxKey = 7706,
    kAttachPluxText = 2913,
    kRemovePluxText = 2914,
    kVerifyingCableText = 2915,
};

}  // namespace

Plux872AudioCableTest::Plux872AudioCableTest(uint32_t nameId, uint32_t keywordId, int32_t testId,
                                             StorageDevice* device)
    : MediaBaseTest(nameId, keywordId, testId, device) {}

Plux872AudioCableTest::~Plux872AudioCableTest() = default;

bool Plux872AudioCableTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(lib);
    retries_ = std::make_unique<ZVXSpinButton>(lib, kRetriesKey);
    remove_plux_ = std::make_unique<ZVXCheckBox>(lib, kRemovePluxKey);
    const std::vector<Param> entries = {
        Param::Spin(retries_, kRetriesTitle, 0, 5, 1, 1, 10, kEveryLevel),
        Param::Check(remove_plux_, kRemovePluxTitle, 0, 0, kEveryLevel),
        Param::Retry(kHidden),
        Param::VerifyMedia(kNotEndUsers),
        Param::MediaTypes(kNotEndUsers),
        Param::RemoveMedia(kNotEndUsers),
    };
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterAudioRecord(*this, *parameters_, false, kAudioMultitask) && ok;
}

int Plux872AudioCableTest::FixturePass(SENSE_AREA* sense, uint16_t* code) {
    // Constructed for each pass, so every retry begins with a freshly reset fixture.
    Plux872 plux;
    PostStatusLineId(kVerifyingCableText, kEveryLevel, true);
    // The clock starts before the play command, so the time that command takes comes out of the
    // five seconds.
    const uint64_t began = plat::tick_count64();
    if (GetStorageDevice()->PlayAudio(kPluxStartBlock, kToneBlocks, sense) != ZVX_SCSI_DONE) {
        *code = kCodeAudioRead;
        return 0;
    }
    do {
        // At least one reading is taken, however long the command took. A reading lasts 50 ms or
        // more, and about a second while both status bits stay set, so the pass can overrun its
        // limit.
        if (plux.IsSignalDetected()) return 1;
    } while (plat::tick_count64() - began < kPluxListenMs && !CheckTerminate());
    *code = kCodeCableNotDetected;
    return 0;
}

bool Plux872AudioCableTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = GetStorageDevice()->GetErrorFamily();
    SetTestNumber(kPluxCableNumber);
    uint16_t code = 0;
    SENSE_AREA sense{};
    int result = 0;
    const bool media = CheckMediumIfAsked(&code);
    // The fixture prompt comes whatever the medium check found.
    if (ReadParallelBusyStatus(kPluxPort)) PromptOkId(kAttachPluxText);
    if (media) {
        for (uint32_t kind : {kLineWaveOut, kLineCdOut}) mixer_.SelectOutputSource(kind, 1);
        for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineCdOut}) mixer_.SetMute(kind, 0);
        for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineCdOut}) mixer_.SetVolume(kind, kFullVolume);
        // The clamp bounds the loop whatever the control holds. The first pass is not a retry, so
        // a value of 2 gives three passes and 5 gives six.
        const int32_t retries = std::clamp(retries_->GetValue(), 0, 5);
        for (int32_t i = 0; i <= retries; ++i) {
            ReportProgress(i, 0, retries + 1);
            code = 0;
            result = FixturePass(&sense, &code);
            // Asked before the result is looked at: a pass cut short by a stop request returns 0
            // with the cable code, and this turns it into -1.
            if (CheckTerminate()) {
                result = -1;
                break;
            }
            if (result) break;
            // No prompt follows the last pass, as there is no further one to prepare for.
            if (i < retries) {
                PromptOkId(kAttachPluxText);
                RefreshMedia(kAudioRefreshMs);
            }
        }
        // Reached after a pass, a failure or a stop alike, because the loop leaves by break. The
        // level is a fixed one, not the one found before the test.
        for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineCdOut}) mixer_.SetVolume(kind, kRestVolume);
        if (remove_plux_->IsChecked()) PromptOkId(kRemovePluxText);
    }
    if (result == 1) code = 0;
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kPluxCableNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return base;
}
