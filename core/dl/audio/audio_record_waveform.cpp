/*
 * Records the operator through the microphone, plays the file back and asks whether it was heard.
 * Execute saves the output volumes, sets the mixer for recording and repeats RunAttempt until one
 * passes, the retries run out or the run is terminated. One AttemptDevices pair serves the whole
 * run, and each attempt uses its recorder first and its player afterwards, joined by the file
 * RecordingFile names. The volumes are put back after the last attempt, before the result is
 * reported.
 */
#include "audio_record_waveform.h"

#include <algorithm>
#include <cstdlib>

#include "audio_ids.h"
#include "platform/clock.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kUserPromptLength = 256;
constexpr const char* kFactoryUserPrompt = "Connect the microphone, press OK and record";
constexpr uint32_t kWindows98OrMe = 4;
constexpr uint32_t kPlaybackPollMs = 100;

}  // namespace

bool RecordWaveformTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    formatBox_ = std::make_unique<ZVXComboBox>(GetLibrary(), IDS_P_RECORD_FORMAT);
    ok = formatBox_->Begin(static_cast<int32_t>(AddMsgEx(Text(IDS_T_RECORD_FORMAT).c_str())), -1) && ok;
    for (int i = 0; i < kRecordFormatCount; ++i) {
        formats_[i] = std::make_unique<ZVXItemText>(GetLibrary(), IDS_P_FORMAT_FIRST + static_cast<uint32_t>(i));
        // The first format starts selected, which matches the fallback key 1 of GetRecordFormat.
        const uint8_t selected = i == 0 ? 1 : 0;
        ok = formats_[i]->Add(static_cast<int32_t>(AddMsgEx(Text(IDS_FORMAT_FIRST + static_cast<uint32_t>(i)).c_str())),
                              selected, selected, -1) &&
             ok;
        KeepControl(formats_[i].get());
    }
    ok = formatBox_->End() && ok;
    volume_ = AddSpin(IDS_P_VOLUME, IDS_T_VOLUME, 0, 15, 10, 10, &ok);
    playbackVolume_ = AddSpin(IDS_P_PLAYBACK_VOLUME, IDS_T_PLAYBACK_VOLUME, 0, 15, 10, 10, &ok);
    recTime_ = AddSpin(IDS_P_REC_TIME, IDS_T_REC_TIME, 1000, 6000, 5000, 5000, &ok, -4);
    userPrompt_ = std::make_unique<ZVXEditText>(GetLibrary(), IDS_P_USER_PROMPT);
    const std::string prompt = GetTestingInterface() ? kFactoryUserPrompt : Text(IDS_CONNECT_MIC_AND_RECORD);
    ok = userPrompt_->Add(static_cast<int32_t>(AddMsgEx(Text(IDS_T_USER_PROMPT).c_str())), prompt.c_str(), -4,
                          kUserPromptLength) &&
         ok;
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, 0xFFFFFFFFu);
}

uint32_t RecordWaveformTest::GetRecordFormat() const {
    // Item i stands for bit i, so the order of the items fixes the keys: the fourth item, i = 3,
    // gives 8.
    for (int i = 0; i < kRecordFormatCount; ++i)
        if (formats_[i] && formats_[i]->IsSelected() > 0) return 1u << i;
    return 1;
}

bool RecordWaveformTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AudioMixer& m = Mixer();
    // Read before the mixer is touched, because RunAttempt later sets both lines to the playback
    // volume. The recording and microphone lines are not saved; they end at kVolumeRest.
    const uint32_t master = SaveVolume(kLineOutput), wave = SaveVolume(kLineWaveOut);
    auto devices = std::make_unique<AttemptDevices>(Checked(direct_));
    const int32_t volume = Value(volume_, 10);
    const uint32_t v = PackedVolume(volume);
    PostDetail("Volume=%d, WaveVolume=%d", volume, static_cast<int32_t>(v));
    if (IsWindowsVersion(kWindows98OrMe)) m.SelectInputSource(kLineMicIn, 1);
    else m.SelectRecordSourceByName(kLineMicIn, 1);
    m.SelectRecordSourceByName(kLineLineIn, 0);
    m.SelectOutputSource(kLineWaveOut, 1);
    m.SelectOutputSource(kLineLineOut, 0);
    m.SetVolume(kLineRecording, v);
    m.SetVolume(kLineMicIn, v);
    m.SetRecordSource(kLineMicIn, v);
    m.SetMute(kLineOutput, 0);
    m.SetMute(kLineWaveOut, 0);
    m.SetMute(kLineMicIn, 0);
    const uint32_t format = GetRecordFormat();
    const auto ms = static_cast<uint32_t>(Value(recTime_, 5000));
    AcquireTestWindow();
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    for (int32_t n = 0; n <= retries && result == 0; ++n) {
        // One pair serves every attempt; each attempt closes what it opened.
        result = RunAttempt(*devices, window, n, format, ms, &key, &code);
        // After an attempt that reached playback the player was opened last, so it is closed
        // before the recorder.
        devices->CloseAll();
        // Termination replaces whatever the attempt returned, a pass included, and -1 also ends
        // the loop.
        if (CheckTerminate()) result = -1;
    }
    ReleaseTestWindow();
    devices.reset();
    m.SetVolume(kLineOutput, master);
    m.SetVolume(kLineWaveOut, wave);
    m.SetVolume(kLineRecording, kVolumeRest);
    m.SetVolume(kLineMicIn, kVolumeRest);
    ReportAudioResult(result, family, kTestRecordWaveform, key, code);
    FreeMessageArea();
    return true;
}

int32_t RecordWaveformTest::RunAttempt(AttemptDevices& devices, plat::Window window, int32_t attempt, uint32_t format,
                                       uint32_t ms, uint16_t* key, uint32_t* code) {
    // No clip is named, so just the recorder is opened here. The player has to wait until Record
    // has written the file.
    if (!OpenAttempt(devices, window, {.format = format, .recorderFails = nullptr}, code, key)) return 0;
    ReportProgress(attempt, 0, Value(retries_, 1) + 1);
    PromptOk(userPrompt_ ? userPrompt_->GetText() : "");
    PostStatusLineId(IDS_RECORDING, kAudioAllLevels, true);
    const uint32_t start = plat::tick_count();
    PostDetail("Count: %d", static_cast<int32_t>(start));
    const std::string file = RecordingFile();
    *code = devices.Recorder().Record(ms, file.c_str());
    PostStatusLineId(IDS_RECORDING_TIME_OUT, kAudioAllLevels, true);
    const uint32_t end = plat::tick_count();
    PostDetail("Count: %d", static_cast<int32_t>(end));
    // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFF00 and an end
    // of 0x100 give 512 ms.
    PostDetail("Total Rec Time: %d", static_cast<int32_t>(end - start));
    if (*code != 0) {
        *key = kKeyRecordFailed;
        return 0;
    }
    AudioMixer& m = Mixer();
    const uint32_t p = PackedVolume(Value(playbackVolume_, 10));
    m.SetVolume(kLineOutput, p);
    m.SetVolume(kLineWaveOut, p);
    PromptOkId(IDS_PREPARE_PLAYBACK);
    PostStatusLineId(IDS_WAVE_PLAYBACK, kAudioAllLevels, true);
    WaveDevicePlay& player = devices.Player();
    const bool opened = devices.OpenPlayer(window, file) == 0;
    int32_t answer = 0;
    // At the end-user level the recording is played once and the question then waits for its
    // answer. Otherwise the question is put up without waiting and PollPromptResponse fetches the
    // answer while the recording repeats.
    if ((GetLibrary()->GetUserLevel() & kUserLevelsEndUsers) && opened) {
        *code = player.Play();
        if (*code == 0) answer = PromptYesNoId(IDS_ASK_RECORDING_HEARD, true);
    } else {
        // The recording repeats until the operator answers.
        PromptYesNoId(IDS_ASK_RECORDING_HEARD, false);
        *code = player.Play();
        // A first Play that failed is not repeated, but the loop still runs until the operator
        // answers; the error is reported after that.
        while ((answer = PollPromptResponse()) == kAnswerPending) {
            if (*code == 0 && player.IsDone()) {
                player.Rewind();
                player.Play();
            }
            Sleep(kPlaybackPollMs);
        }
    }
    if (*code != 0) {
        *key = kKeyPlayFailed;
        return 0;
    }
    // A play error has already returned above, so it outranks the answer. Any answer other than No
    // passes.
    if (answer == kAnswerNo) {
        *key = kKeyRecordingNotHeard;
        return 0;
    }
    return 1;
}
