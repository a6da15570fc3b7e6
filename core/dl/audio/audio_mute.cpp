/*
 * Decides whether the start of the recording held by the test contains the tone kTone or silence.
 * Levels measures one or two channels, and Silent and Heard compare them with the same limit.
 */
#include "audio_mute.h"

#include <cmath>

#include "audio_ids.h"

namespace {

constexpr size_t kMuteBytes = 1500;

}  // namespace

void MuteTest::Levels(double* left, double* right, bool* stereo) {
    *stereo = Stereo();
    if (*stereo) {
        *left = ToneLevel(kTone, 2, 0, kMuteBytes);
        PostToneLevel(*left);
        *right = ToneLevel(kTone, 2, 1, kMuteBytes);
        PostToneLevel(*right);
    } else {
        *left = ToneLevel(kTone, 1, 0, kMuteBytes);
        PostToneLevel(*left);
        *right = 0;
    }
}

bool MuteTest::Silent() {
    double l = 0, r = 0;
    bool stereo = false;
    Levels(&l, &r, &stereo);
    const double limit = Value(minPower_, 65);
    return l < limit && (!stereo || r < limit);
}

bool MuteTest::Heard() {
    double l = 0, r = 0;
    bool stereo = false;
    Levels(&l, &r, &stereo);
    const double limit = Value(minPower_, 65);
    return l >= limit && (!stereo || r >= limit);
}

uint16_t MuteTest::Judged(bool wantTone, uint16_t notMet) {
    // The two checks are not opposites: at a limit of 65, stereo levels of 70 and 60 are neither,
    // so notMet comes back either way.
    return (wantTone ? Heard() : Silent()) ? 0 : notMet;
}
