#include "scsi_audio_cable.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "scsi_audio_power.h"
#include "scsi_drive_benchmark.h"
#include "scsi_plux872.h"
#include "platform/clock.h"
#include "platform/mmio.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kUserLevels = 0xFFFFFFFCu;
constexpr uint32_t kCableMultitask = 144;
constexpr uint32_t kAudioMultitask = 128;
constexpr uint32_t kRefreshMs = 6000;
constexpr uint32_t kVerifyMs = 5000;
constexpr uint32_t kPlayVerifyMs = 15000;
constexpr uint32_t kFullVolume = 0xFFFFFFFFu;
constexpr uint32_t kRestVolume = 0x77777777u;
constexpr uint32_t kCableAttempts = 3;
constexpr uint32_t kToneBlocks = 533;
constexpr uint32_t kPluxStartBlock = 327009;
constexpr uint32_t kPluxListenMs = 5000;
constexpr uint16_t kPluxPort = 0x378;

enum : uint32_t {
    kMinPowerTitle = 2903,
    kMaxDeltaTitle = 2904,
    kRetriesTitle = 2208,
    kRemovePluxTitle = 2906,
    kVolumeTitle = 2907,
    kMinPowerKey = 7703,
    kMaxDeltaKey = 7704,
    kRetriesKey = 7589,
    kRemovePluxKey = 7706,
    kVolumeKey = 7707,
    kLeftText = 2908,
    kRightText = 2909,
    kMultiText = 2910,
    kSignalPowerText = 2911,
    kCheckCableText = 2912,
    kAttachPluxText = 2913,
    kRemovePluxText = 2914,
    kVerifyingCableText = 2915,
    kListenText = 2916,
    kHearToneText = 2917,
    kAudioCdText = 2918,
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

bool register_audio_test(MediaBaseTest& t, const ZVXTestParametersRecord& parameters, bool interactive,
                         uint32_t multitask) {
    return t.RegisterStorageRecord(&parameters,
                                   {.userLevels = kUserLevels, .interactive = interactive, .multiTaskMask = multitask});
}

// The medium step of the cable tests: the type check when asked for.
bool media_checked(MediaBaseTest& t, uint16_t* code) {
    t.RefreshMedia(kRefreshMs);
    if (!t.IsVerifyMediaChecked() || t.VerifyMediaType(kVerifyMs)) return true;
    *code = kCodeWrongMedia;
    return false;
}

plat::ScsiAddress unit_of(const StorageDevice* d) {
    return {d->GetAdapter(), d->GetBus(), d->GetTarget(), d->GetLun()};
}

}  // namespace

uint16_t scsimod::ReadWaveData(const std::string& file, std::vector<uint8_t>* data) {
    plat::MmFile in;
    plat::MmChunk chunk;
    switch (plat::find_wave_data(in, file, &chunk)) {
    case plat::WaveFind::kFound: break;
    case plat::WaveFind::kOpen: return kCodeOpenFile;
    case plat::WaveFind::kForm: return kCodeFileFormat;
    case plat::WaveFind::kFormat: return kCodeFormatChunk;
    case plat::WaveFind::kData: return kCodeDataChunk;
    case plat::WaveFind::kEmpty: return kCodeEmptyData;
    }
    data->clear();
    try {
        data->resize(chunk.size);
    } catch (const std::bad_alloc&) {
        return kCodeNoMemory;
    }
    if (in.read(data->data(), data->size()) != static_cast<long>(data->size())) return kCodeDataChunk;
    return 0;
}

// --- audio cable --------------------------------------------------------------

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
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return register_audio_test(*this, *parameters_, false, kCableMultitask) && ok;
}

int AudioCableTest::RunChannels(uint16_t* code, uint32_t* mci_code) {
    StorageDevice* d = GetStorageDevice();
    const int32_t min_power = min_power_->GetValue();
    for (const Connection& row : kConnections) {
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
            Sleep(2000);
            char path[256] = {};
            GetFullTempPath("tempfile.wav", path, sizeof path);
            file_ = path;
            const uint32_t recorded = wave_.Record(4000, path);
            d->PausePlay(&sense);
            d->StopPlay(&sense);
            wave_.SeekToStart();
            if (recorded) {
                *mci_code = recorded;
                *code = kCodeRecord;
            } else {
                PostStatusLineId(kSignalPowerText, kEveryLevel, true);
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
                    if (row.channel == 2) left_power_ = static_cast<int32_t>(level);
                    if (row.channel == 3) right_power_ = static_cast<int32_t>(level);
                    if (ChannelPasses(level, min_power)) passed = 1;
                    else *code = row.code;
                }
            }
        }
        wave_.Close();
        if (!passed) return 0;
    }
    return 1;
}

int AudioCableTest::TryConnections(uint16_t* code, uint32_t* mci_code) {
    const uint32_t n = mixer_.GetInputSourceCount();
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
    if (media_checked(*this, &code)) {
        const int optical_units = d->State().OpticalUnitCount();
        for (uint32_t attempt = 1; attempt <= kCableAttempts; ++attempt) {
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
            if (CheckTerminate()) {
                result = -1;
                break;
            }
            if (result) break;
            if (attempt == 1) {
                PromptOkId(kCheckCableText);
                RefreshMedia(kRefreshMs);
            }
        }
    }
    for (uint32_t kind : {kLinePcSpeakerOut, kLineMidiOut, kLineWaveOut, kLineOutput}) mixer_.SelectOutputSource(kind, 1);
    mixer_.SelectRecordSourceByName(kLineMicIn, 1);
    mixer_.SetMute(kLineOutput, 0);
    for (uint32_t kind : {kLineCdOut, kLineLineOut, kLineMicOut, kLineMidiOut, kLineWaveOut, kLineOutput, kLinePcSpeakerOut})
        mixer_.SetVolume(kind, kRestVolume);
    if (result == 1) code = 0, mci_code = 0;
    RemoveMediaIfAsked();
    ReportMciResult(result, family, kAudioCableNumber, code, static_cast<uint16_t>(mci_code));
    FreeMessageArea();
    return base;
}

// --- audio cable through the loopback fixture --------------------------------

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
    return register_audio_test(*this, *parameters_, false, kAudioMultitask) && ok;
}

int Plux872AudioCableTest::FixturePass(SENSE_AREA* sense, uint16_t* code) {
    Plux872 plux;
    PostStatusLineId(kVerifyingCableText, kEveryLevel, true);
    const uint64_t began = plat::tick_count64();
    if (GetStorageDevice()->PlayAudio(kPluxStartBlock, kToneBlocks, sense) != ZVX_SCSI_DONE) {
        *code = kCodeAudioRead;
        return 0;
    }
    do {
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
    const bool media = media_checked(*this, &code);
    // The fixture prompt comes whatever the medium check found.
    if (ReadParallelBusyStatus(kPluxPort)) PromptOkId(kAttachPluxText);
    if (media) {
        for (uint32_t kind : {kLineWaveOut, kLineCdOut}) mixer_.SelectOutputSource(kind, 1);
        for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineCdOut}) mixer_.SetMute(kind, 0);
        for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineCdOut}) mixer_.SetVolume(kind, kFullVolume);
        const int32_t retries = std::clamp(retries_->GetValue(), 0, 5);
        for (int32_t i = 0; i <= retries; ++i) {
            ReportProgress(i, 0, retries + 1);
            code = 0;
            result = FixturePass(&sense, &code);
            if (CheckTerminate()) {
                result = -1;
                break;
            }
            if (result) break;
            if (i < retries) {
                PromptOkId(kAttachPluxText);
                RefreshMedia(kRefreshMs);
            }
        }
        for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineCdOut}) mixer_.SetVolume(kind, kRestVolume);
        if (remove_plux_->IsChecked()) PromptOkId(kRemovePluxText);
    }
    if (result == 1) code = 0;
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kPluxCableNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return base;
}

// --- audio play ---------------------------------------------------------------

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
    return register_audio_test(*this, *parameters_, true, kAudioMultitask) && ok;
}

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
    RefreshMedia(kRefreshMs);
    int result = PrepareMedia(kPlayVerifyMs, &code);
    if (result == 1) {
        const uint32_t volume = static_cast<uint32_t>(std::clamp(volume_->GetValue(), 0, 15)) * 0x11111111u;
        mixer_.SetVolume(kLineOutput, volume);
        mixer_.SetVolume(kLineWaveOut, volume);
        PostTestingStatus();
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
            if (i == 0 && retries > 0) PromptOkId(kAudioCdText);
        }
        mixer_.SetVolume(kLineOutput, kRestVolume);
        mixer_.SetVolume(kLineWaveOut, kRestVolume);
    }
    if (result == 1) code = 0, mci_code = 0;
    RemoveMediaIfAsked();
    ReportMciResult(result, family, kAudioPlayNumber, code, static_cast<uint16_t>(mci_code));
    FreeMessageArea();
    return base;
}
