/*
 * Runs the mixer, wave and MIDI volume tests and the volume button test. The three channel tests
 * share one path: Execute notes the line volumes it will change, opens its sound and calls
 * RunChannels, which comes back through RunChannel into the test's own TestChannel for one attempt
 * on one channel. An attempt returns 1 or 0 and leaves the reason for a failure in key and code;
 * RunChannels adds -1 for a stop. Execute then puts the volumes back and reports last. The button
 * test has its own attempt loop and ends at a fixed level.
 */
#include "volume_tests.h"

#include <algorithm>

#include "audio_ids.h"

// The row number doubles as the index into channels_, so this order must match AddChannelBoxes.
// The left channel is the high half of a packed volume, the right channel the low half.
const ChannelVolumeRow kChannelVolumeTable[3] = {
    {IDS_TESTING_LEFT, IDS_ASK_VOLUME_LEFT, 0xFFFF0000u, kKeyLeftVolume},
    {IDS_TESTING_RIGHT, IDS_ASK_VOLUME_RIGHT, 0x0000FFFFu, kKeyRightVolume},
    {IDS_TESTING_BOTH, IDS_ASK_VOLUME_BOTH, 0xFFFFFFFFu, kKeyBothVolume},
};

namespace {

// The tune plays in the background, so this pause is what lets a level be heard; 15 steps sleep
// for 6 seconds in all.
constexpr uint32_t kMidiStepMs = 400;
// The 15th step brings a half to F000h; a 16th would carry out of it.
constexpr int32_t kMidiMaxSteps = 15;
// AAAAh in both halves, two thirds of the full FFFFh.
constexpr uint32_t kMidiTestMaster = 0xAAAAAAAAu;
constexpr uint32_t kEndUserLevels = 0x3;  // end user, advanced user

// The read-back of the left and right rows depends on that channel only.
uint32_t Compared(int row, uint32_t readBack) {
    return row < 2 ? readBack | kChannelVolumeTable[row].mask : readBack;
}

}  // namespace

void ChannelVolumeTestBase::AddChannelBoxes(bool* ok) {
    channels_[0] = AddCheck(IDS_P_LEFT, IDS_T_LEFT, 1, 1, ok);
    channels_[1] = AddCheck(IDS_P_RIGHT, IDS_T_RIGHT, 1, 1, ok);
    channels_[2] = AddCheck(IDS_P_MULTI, IDS_T_MULTI, 1, 1, ok);
}

// Asked before RunChannels, which would return 1, a pass, if no box were checked.
bool ChannelVolumeTestBase::AnyChannel() const {
    return std::any_of(std::begin(channels_), std::end(channels_), [](const auto& c) { return Checked(c); });
}

// Since the counter spans the channels, retries is the number of failures allowed in the whole
// run. With retries 1, a left channel that passes on its second attempt leaves the right one a
// single attempt, as failed is already 1.
int32_t ChannelVolumeTestBase::RunChannels(int32_t retries, uint16_t* key, uint32_t* code) {
    int32_t result = 1;
    int32_t failed = 0;
    for (int row = 0; row < 3; ++row) {
        if (!Checked(channels_[row])) continue;
        ReportProgress(row, 0, 3);
        result = 0;
        while (failed <= retries && result == 0) {
            result = RunChannel(row, key, code);
            if (result == 0) {
                // The operator is asked to check the speakers only if another attempt follows.
                if (failed < retries) PromptOkId(IDS_VERIFY_SPEAKERS);
                ++failed;
            }
            // Checked after a pass too, so a stop request overrides the attempt's own result.
            if (CheckTerminate()) result = -1;
        }
        // A failure or stop skips the remaining channels; hence a new channel is entered only
        // while failed is still within retries.
        if (result != 1) break;
    }
    return result;
}

// The ramp starts from zero on each call, so a repeated attempt hears the same steps. Steps is not
// capped here: the callers' spin boxes stop at 15, and a 16th step would wrap. With steps 0
// nothing is played; the operator is still asked, and an unattended run returns 1.
int32_t ChannelVolumeTestBase::StepPlayer(WaveDevicePlay& player, int row, int32_t steps, const uint32_t* setKinds,
                                          int setCount, uint32_t readKind, bool postSetStatus, uint16_t* key,
                                          uint32_t* code) {
    const ChannelVolumeRow& r = kChannelVolumeTable[row];
    AudioMixer& m = Mixer();
    PostStatusLineId(r.status, kAudioAllLevels, true);
    uint32_t v = 0;
    // Captures v by reference, so each call sends the value of the current step to the given lines
    // in array order.
    auto set = [&] {
        for (int i = 0; i < setCount; ++i) {
            // The status is only logged; a set that has no effect shows up in the operator's
            // answer or in the read-back.
            const uint32_t status = m.SetVolume(setKinds[i], v);
            if (postSetStatus) PostDetail("SetVolume status = %x", status);
        }
    };
    if (IsInteractive()) {
        for (int32_t i = 0; i < steps; ++i) {
            v = NextVolumeStep(v, r.mask);
            set();
            *code = player.PlayToEnd();
            if (*code != 0) {
                *key = kKeyPlayFailed;
                return 0;
            }
            player.Rewind();
        }
        // Asked once, after the whole ramp. Only a No fails the channel, and code is cleared
        // because no device call failed.
        if (PromptYesNoId(r.question, true) == kAnswerNo) {
            *key = r.key;
            *code = 0;
            return 0;
        }
        return 1;
    }
    // Starts at zero, so a first read-back of zero already fails.
    uint32_t highest = 0;
    for (int32_t i = 0; i < steps; ++i) {
        v = NextVolumeStep(v, r.mask);
        set();
        *code = player.PlayToEnd();
        if (*code != 0) {
            *key = kKeyPlayFailed;
            return 0;
        }
        uint32_t readBack = 0;
        *code = m.GetVolume(readKind, &readBack);
        if (*code != 0) {
            *key = kKeyGetVolume;
            return 0;
        }
        readBack = Compared(row, readBack);
        PostDetail("TestVolume = %.8x, GetVolume = %.8x", v, readBack);
        // Done before the comparison, so that a failed step also leaves the sound at its start for
        // the next attempt.
        player.Rewind();
        // The packed value is compared as one number and must strictly grow. In the both row,
        // 10001000h followed by 20002000h goes on, while a second 10001000h fails.
        if (readBack <= highest) {
            *key = r.key;
            *code = 0;
            return 0;
        }
        highest = readBack;
    }
    return 1;
}

// --- mixer volume -------------------------------------------------------------------------

bool MixerVolumeTest::CreateTestRecord() {
    bool ok = BeginParameters();
    maxVolume_ = AddSpin(IDS_P_MAX_VOLUME, IDS_T_MAX_VOLUME, 0, 15, 10, 10, &ok);
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    AddChannelBoxes(&ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, 0xFFFFFFFFu, 0);
}

// The return value is true even for a failed test; the outcome travels through ReportAudioResult.
// The result stays 0 when no channel is checked or the sound can't be opened, and key tells the
// two apart.
bool MixerVolumeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    const uint32_t master = SaveVolume(kLineOutput);
    // TestChannel dereferences player_, so it has to exist before RunChannels and is released only
    // after it.
    player_ = MakePlayer(Checked(direct_));
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    if (!AnyChannel()) {
        key = kKeyNoChannel;
    } else if ((code = player_->Open(window, StationFile("tone.wav").c_str())) != 0) {
        key = kKeyOpenFailed;
    } else {
        AcquireTestWindow();
        result = RunChannels(retries, &key, &code);
        ReleaseTestWindow();
        // The ramp leaves the master at its last step, so the saved level goes back on pass,
        // failure and stop alike.
        Mixer().SetVolume(kLineOutput, master);
        player_->Close();
    }
    player_.reset();
    ReportAudioResult(result, family, kTestMixerVolume, key, code);
    FreeMessageArea();
    return true;
}

// The master line is both set and read back, and the status of each set is logged.
int32_t MixerVolumeTest::TestChannel(int row, uint16_t* key, uint32_t* code) {
    static const uint32_t kSet[] = {kLineOutput};
    return StepPlayer(*player_, row, Value(maxVolume_, 10), kSet, 1, kLineOutput, true, key, code);
}

// --- wave volume --------------------------------------------------------------------------

bool WaveVolumeTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    maxVolume_ = AddSpin(IDS_P_MAX_VOLUME, IDS_T_MAX_VOLUME, 0, 15, 10, 10, &ok);
    AddChannelBoxes(&ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, 0xFFFFFFFFu, 0);
}

bool WaveVolumeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AudioMixer& m = Mixer();
    const uint32_t master = SaveVolume(kLineOutput), wave = SaveVolume(kLineWaveOut);
    player_ = MakePlayer(Checked(direct_));
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    if (!AnyChannel()) {
        key = kKeyNoChannel;
    } else {
        // The wave line is selected and both lines are unmuted first, as a muted line would stay
        // silent at each step of the ramp.
        m.SelectOutputSource(kLineWaveOut, 1);
        m.SetMute(kLineOutput, 0);
        m.SetMute(kLineWaveOut, 0);
        code = player_->Open(window, StationFile("tone.wav").c_str());
        if (code != 0) {
            key = kKeyOpenFailed;
        } else {
            result = RunChannels(retries, &key, &code);
            m.SetVolume(kLineWaveOut, wave);
            player_->Close();
        }
        // Also reached when Open failed, unlike the restore above.
        m.SetVolume(kLineOutput, master);
        m.SetVolume(kLineWaveOut, wave);
    }
    player_.reset();
    ReportAudioResult(result, family, kTestWaveVolume, key, code);
    FreeMessageArea();
    return true;
}

// Wave line and master take the same value, so a channel outside the mask is at zero on both. Only
// the wave line is read back and judged.
int32_t WaveVolumeTest::TestChannel(int row, uint16_t* key, uint32_t* code) {
    static const uint32_t kSet[] = {kLineWaveOut, kLineOutput};
    return StepPlayer(*player_, row, Value(maxVolume_, 10), kSet, 2, kLineWaveOut, false, key, code);
}

// --- MIDI volume --------------------------------------------------------------------------

bool MidiVolumeTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    maxVolume_ = AddSpin(IDS_P_MAX_VOLUME, IDS_T_MAX_VOLUME, 0, 15, 15, 15, &ok);
    AddChannelBoxes(&ok);
    return EndParameters(ok, 0xFFFFFFFFu, 0);
}

bool MidiVolumeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AudioMixer& m = Mixer();
    const uint32_t master = SaveVolume(kLineOutput), midi = SaveVolume(kLineMidiOut);
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    if (!AnyChannel()) {
        key = kKeyNoChannel;
    } else if ((code = midi_.Open(StationFile("vsldiag.mid").c_str())) != 0) {
        key = kKeyOpenFailed;
    } else {
        AcquireTestWindow();
        // The master stays at this level for the whole test, so the changes heard come from the
        // MIDI line alone.
        m.SetVolume(kLineOutput, kMidiTestMaster);
        m.SetMute(kLineOutput, 0);
        m.SetMute(kLineMidiOut, 0);
        m.SelectOutputSource(kLineOutput, 1);
        m.SelectOutputSource(kLineMidiOut, 1);
        result = RunChannels(retries, &key, &code);
        ReleaseTestWindow();
        m.SetVolume(kLineOutput, master);
        m.SetVolume(kLineMidiOut, midi);
        midi_.Close();
    }
    ReportAudioResult(result, family, kTestMidiVolume, key, code);
    FreeMessageArea();
    return true;
}

// One attempt on one channel, in one of three ways. End users and advanced users hear a single
// ramp and are then asked; other operators hear it repeat until they answer; unattended runs judge
// the read-back. Each way steps the MIDI line while the tune plays.
int32_t MidiVolumeTest::TestChannel(plat::Window window, int row, uint16_t* key, uint32_t* code) {
    const ChannelVolumeRow& r = kChannelVolumeTable[row];
    AudioMixer& m = Mixer();
    const int32_t maxVolume = Value(maxVolume_, kMidiMaxSteps);
    PostDetail("MaxVolume is %d", maxVolume);
    const int32_t steps = std::min(maxVolume, kMidiMaxSteps);
    PostStatusLineId(r.status, kAudioAllLevels, true);
    uint32_t v = 0;
    // Starts the tune without waiting for its end, so that the volume can be changed while it
    // sounds.
    auto play = [&] {
        *code = midi_.Play(window, kMciPlayNoWait);
        if (*code != 0) *key = kKeyPlayFailed;
        return *code == 0;
    };
    // Leaves the tune stopped at its start, where the next attempt or channel begins.
    auto rewind = [&] {
        midi_.Stop();
        midi_.SeekToStart();
    };
    auto judged = [&](int32_t answer) {
        if (answer != kAnswerNo) return 1;
        *key = r.key;
        *code = 0;
        return 0;
    };
    if (IsInteractive() && (GetLibrary()->GetUserLevel() & kEndUserLevels)) {
        if (!play()) return 0;
        for (int32_t i = 0; i < steps; ++i) {
            v = NextVolumeStep(v, r.mask);
            m.SetVolume(kLineMidiOut, v);
            Sleep(kMidiStepMs);
        }
        rewind();
        return judged(PromptYesNoId(r.question, true));
    }
    if (IsInteractive()) {
        // The ramp goes on, wrapping, until the operator answers.
        PromptYesNoId(r.question, false);
        // The question is already up, so a failed start doesn't return at once: the loop below
        // first waits for the answer, and the attempt then fails with the play error whatever it
        // was.
        const bool played = play();
        int32_t answer = kAnswerPending;
        while ((answer = PollPromptResponse()) == kAnswerPending) {
            if (!played) {
                Sleep(kMidiStepMs);
                continue;
            }
            // The operator may take longer than the tune lasts, so it is started again from the
            // beginning.
            if (midi_.IsAtEnd()) {
                rewind();
                midi_.Play(window, kMciPlayNoWait);
            }
            // No step limit here. After F000h a single channel goes back to 0 and climbs again;
            // with both, the carry from the low half gives 00010000h.
            v = NextVolumeStep(v, r.mask);
            m.SetVolume(kLineMidiOut, v);
            Sleep(kMidiStepMs);
        }
        if (!played) return 0;
        rewind();
        return judged(answer);
    }
    if (!play()) return 0;
    uint32_t highest = 0;
    int32_t result = 1;
    for (int32_t i = 0; i < steps && result; ++i) {
        // Same sum as NextVolumeStep, split so that both stages can be logged. For the right
        // channel the first step gives 10001000h, then 00001000h after the mask.
        v += 0x10001000u;
        PostDetail("TestVolume AFTER INC.=%.8x", v);
        v &= r.mask;
        PostDetail("TestVolume AFTER MASK=%.8x", v);
        m.SetVolume(kLineMidiOut, v);
        Sleep(kMidiStepMs);
        uint32_t readBack = 0;
        *code = m.GetVolume(kLineMidiOut, &readBack);
        if (*code != 0) {
            *key = kKeyGetVolume;
            result = 0;
            break;
        }
        readBack = Compared(row, readBack);
        PostDetail("TestVolume=%.8x, GetVolume=%.8x", v, readBack);
        if (readBack <= highest) {
            *key = r.key;
            *code = 0;
            result = 0;
        }
        highest = readBack;
    }
    // Failures inside the loop leave through here as well, so the tune doesn't play on.
    rewind();
    return result;
}

// --- volume buttons -----------------------------------------------------------------------

bool MixerVolumeButtonTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    return EndParameters(ok, kUserLevelsTechnical, 0);
}

// With retries 1 the buttons get up to two attempts; a pass or a stop ends the loop early.
bool MixerVolumeButtonTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    int32_t result = 0, failed = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    do {
        result = TestButtons(&key, &code);
        if (result == 0) ++failed;
        if (CheckTerminate()) result = -1;
    } while (result == 0 && failed <= retries);
    // The attempts drive the master to both extremes, so it is set to a fixed level whatever the
    // result.
    Mixer().SetVolume(kLineOutput, kVolumeRest);
    ReportAudioResult(result, family, kTestVolumeButton, key, code);
    FreeMessageArea();
    return true;
}

// Each button is tried from the end of the range where it has room to move: up from zero, down
// from full. Any change of the read-back counts, however small.
int32_t MixerVolumeButtonTest::TestButtons(uint16_t* key, uint32_t* code) {
    AudioMixer& m = Mixer();
    // Sets the master volume and shows what it reads back.
    auto start_from = [&](uint32_t value) {
        *code = m.SetVolume(kLineOutput, value);
        uint32_t now = 0;
        // Read for the log only; the status of the set above decides.
        m.GetVolume(kLineOutput, &now);
        PostDetail("InitVolume = %x", now);
        if (*code != 0) *key = kKeySetVolume;
        return *code == 0;
    };
    auto pressed = [&](uint32_t prompt, uint32_t* value) {
        PromptOkId(prompt);
        *code = m.GetVolume(kLineOutput, value);
        if (*code != 0) {
            *key = kKeyGetVolume;
            return false;
        }
        PostDetail("TestVolume= %x", *value);
        return true;
    };
    PostStatusLineId(IDS_VOLUME_UP_BUTTON, kAudioAllLevels, true);
    if (!start_from(0)) return 0;
    uint32_t value = 0;
    bool up = pressed(IDS_PRESS_VOLUME_UP, &value);
    // Judged only after a good read, so a read error keeps its own key.
    if (up && value == 0) {
        *key = kKeyVolumeUp;
        up = false;
    }
    // Posted before the up result is acted on, so this line appears even when the up button
    // failed.
    PostStatusLineId(IDS_VOLUME_DOWN_BUTTON, kAudioAllLevels, true);
    if (!up) return 0;
    if (!start_from(0xFFFFFFFFu)) return 0;
    if (!pressed(IDS_PRESS_VOLUME_DOWN, &value)) return 0;
    if (value == 0xFFFFFFFFu) {
        *key = kKeyVolumeDown;
        return 0;
    }
    return 1;
}
