/*
 * Raises the MIDI output volume step by step while a MIDI file plays, one row of the channel table
 * at a time. Execute fixes the main volume, then the base class's RunChannels reaches TestChannel
 * through RunChannel. TestChannel judges in one of three ways: an end user hears one ramp and is
 * then asked, another operator hears it repeat until answering, and without an operator the volume
 * is read back after each step.
 */
#include "audio_midi_volume.h"

#include <algorithm>

#include "audio_ids.h"

namespace {

constexpr uint32_t kMidiStepMs = 400;
// Fifteen steps of 0x1000 bring a 16-bit channel to 0xF000; a sixteenth would carry out of the low
// half into the other channel.
constexpr int32_t kMidiMaxSteps = 15;
constexpr uint32_t kMidiTestMaster = 0xAAAAAAAAu;

}  // namespace

bool MidiVolumeTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    maxVolume_ = AddSpin(IDS_P_MAX_VOLUME, IDS_T_MAX_VOLUME, 0, 15, 15, 15, &ok);
    AddChannelBoxes(&ok);
    return EndParameters(ok, 0xFFFFFFFFu);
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
    // With no channel ticked the file is not even opened, and the test fails with kKeyNoChannel
    // and a code of 0.
    if (!AnyChannel()) {
        key = kKeyNoChannel;
    } else if ((code = midi_.Open(StationFile("vsldiag.mid").c_str())) != 0) {
        key = kKeyOpenFailed;
    } else {
        AcquireTestWindow();
        // The main volume is held at one level, so that only the MIDI line changes during the
        // ramp.
        m.SetVolume(kLineOutput, kMidiTestMaster);
        m.SetMute(kLineOutput, 0);
        m.SetMute(kLineMidiOut, 0);
        m.SelectOutputSource(kLineOutput, 1);
        m.SelectOutputSource(kLineMidiOut, 1);
        result = RunChannels(retries, &key, &code);
        ReleaseTestWindow();
        // Restored in this branch alone, as the other two leave before any volume is changed.
        m.SetVolume(kLineOutput, master);
        m.SetVolume(kLineMidiOut, midi);
        midi_.Close();
    }
    ReportAudioResult(result, family, kTestMidiVolume, key, code);
    FreeMessageArea();
    return true;
}

int32_t MidiVolumeTest::TestChannel(plat::Window window, int row, uint16_t* key, uint32_t* code) {
    const ChannelVolumeRow& r = kChannelVolumeTable[row];
    AudioMixer& m = Mixer();
    const int32_t maxVolume = Value(maxVolume_, kMidiMaxSteps);
    PostDetail("MaxVolume is %d", maxVolume);
    const int32_t steps = std::min(maxVolume, kMidiMaxSteps);
    PostStatusLineId(r.status, kAudioAllLevels, true);
    uint32_t v = 0;
    auto play = [&] {
        *code = midi_.Play(window, kMciPlayNoWait);
        if (*code != 0) *key = kKeyPlayFailed;
        return *code == 0;
    };
    auto rewind = [&] {
        midi_.Stop();
        midi_.SeekToStart();
    };
    // Any answer but No passes. On No the code is cleared, because the failure is the operator's
    // verdict and not a device error.
    auto judged = [&](int32_t answer) {
        if (answer != kAnswerNo) return 1;
        *key = r.key;
        *code = 0;
        return 0;
    };
    if (IsInteractive() && (GetLibrary()->GetUserLevel() & kUserLevelsEndUsers)) {
        // The play returns at once and the ramp runs over the music. Fifteen steps of 400 ms take
        // six seconds before the question is put.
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
        // The prompt is already up, so after a failed play the loop below only waits for it to be
        // answered, and the play failure is returned afterwards whatever the answer.
        const bool played = play();
        int32_t answer = kAnswerPending;
        while ((answer = PollPromptResponse()) == kAnswerPending) {
            if (!played) {
                Sleep(kMidiStepMs);
                continue;
            }
            // When the file ends before the operator answers, it is started again; v is kept, so
            // the ramp carries on from where it was.
            if (midi_.IsAtEnd()) {
                rewind();
                midi_.Play(window, kMciPlayNoWait);
            }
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
        // Both halves are raised and the mask then drops the channel not under test. With a mask
        // of 0x0000FFFF, v goes from 0x00001000 to 0x10002000 and is cut to 0x00002000.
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
        // The value read back must rise at every step. As highest starts at 0, the first step must
        // already read above zero, and 0x1000 followed by 0x1000 fails.
        if (readBack <= highest) {
            *key = r.key;
            *code = 0;
            result = 0;
        }
        highest = readBack;
    }
    // A failed read or comparison also ends up here, so the music is stopped on those paths too.
    rewind();
    return result;
}
