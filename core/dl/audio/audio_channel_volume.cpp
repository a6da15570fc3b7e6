/*
 * Raises a line's volume step by step for each checked channel and judges whether the rise
 * happened. RunChannels walks the table and calls the derived class's RunChannel for each attempt,
 * and StepPlayer offers the body of such an attempt for tests that play through a wave device. A
 * failure is reported through key, with code holding the device error or 0 when the volume itself
 * was at fault.
 */
#include "audio_channel_volume.h"

#include <algorithm>

#include "audio_ids.h"

const ChannelVolumeRow kChannelVolumeTable[3] = {
    {IDS_TESTING_LEFT, IDS_ASK_VOLUME_LEFT, 0xFFFF0000u, kKeyLeftVolume},
    {IDS_TESTING_RIGHT, IDS_ASK_VOLUME_RIGHT, 0x0000FFFFu, kKeyRightVolume},
    {IDS_TESTING_BOTH, IDS_ASK_VOLUME_BOTH, 0xFFFFFFFFu, kKeyBothVolume},
};

// Bits under the row's mask are forced to one, so only the other half can make two read-backs
// differ: row 0 turns 0x00003000 into 0xFFFF3000. Row 2 is compared whole.
uint32_t Compared(int row, uint32_t readBack) {
    return row < 2 ? readBack | kChannelVolumeTable[row].mask : readBack;
}

void ChannelVolumeTestBase::AddChannelBoxes(bool* ok) {
    channels_[0] = AddCheck(IDS_P_LEFT, IDS_T_LEFT, 1, 1, ok);
    channels_[1] = AddCheck(IDS_P_RIGHT, IDS_T_RIGHT, 1, 1, ok);
    channels_[2] = AddCheck(IDS_P_MULTI, IDS_T_MULTI, 1, 1, ok);
}

bool ChannelVolumeTestBase::AnyChannel() const {
    return std::any_of(std::begin(channels_), std::end(channels_), [](const auto& c) { return Checked(c); });
}

// The failure counter is not reset between channels: with retries at 2, a left channel that passes
// after one failure leaves the right channel one retry. With no channel checked the result is 1.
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
                // Prompt only while another attempt remains; the last failure ends the loop
                // without one.
                if (failed < retries) PromptOkId(IDS_VERIFY_SPEAKERS);
                ++failed;
            }
            // A stop request overrides even a passed attempt.
            if (CheckTerminate()) result = -1;
        }
        if (result != 1) break;
    }
    return result;
}

int32_t ChannelVolumeTestBase::StepPlayer(WaveDevicePlay& player, int row, int32_t steps, const uint32_t* setKinds,
                                          int setCount, uint32_t readKind, bool postSetStatus, uint16_t* key,
                                          uint32_t* code) {
    const ChannelVolumeRow& r = kChannelVolumeTable[row];
    AudioMixer& m = Mixer();
    PostStatusLineId(r.status, kAudioAllLevels, true);
    uint32_t v = 0;
    // Captures v by reference, so each call sends the current step.
    auto set = [&] {
        for (int i = 0; i < setCount; ++i) {
            const uint32_t status = m.SetVolume(setKinds[i], v);
            if (postSetStatus) PostDetail("SetVolume status = %x", status);
        }
    };
    if (IsInteractive()) {
        for (int32_t i = 0; i < steps; ++i) {
            // Fifteen steps reach F000h; a sixteenth would wrap the left row to 0.
            v = NextVolumeStep(v, r.mask);
            set();
            *code = player.PlayToEnd();
            if (*code != 0) {
                *key = kKeyPlayFailed;
                return 0;
            }
            player.Rewind();
        }
        // The question comes once, after all steps, and only a No fails the channel.
        if (PromptYesNoId(r.question, true) == kAnswerNo) {
            *key = r.key;
            *code = 0;
            return 0;
        }
        return 1;
    }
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
        player.Rewind();
        // An equal read-back fails too, so a mixer stuck at one level is caught by the second
        // step.
        if (readBack <= highest) {
            *key = r.key;
            *code = 0;
            return 0;
        }
        highest = readBack;
    }
    return 1;
}
