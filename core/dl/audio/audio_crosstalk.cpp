/*
 * Measures how a stereo tone comes back when one output channel is driven at a time. RunAttempt
 * opens the devices once and calls Round twice, first with the high half of the line-out volume
 * raised and then with the low half. Each round yields a left and a right level, and the four
 * levels together are then held against the balance and crosstalk limits. Round stops an attempt
 * early on a device error or a weak signal, so the limits are applied only to two complete rounds.
 */
#include "audio_crosstalk.h"

#include <cmath>

#include "audio_ids.h"

// The 65, 10 and 10 given for the three limits stand again in the Value calls of Round and
// RunAttempt; change them together.
bool FidelityCrosstalkTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 65, 65, &ok);
    balance_ = AddSpin(IDS_P_BALANCE, IDS_T_BALANCE, 0, 100, 10, 10, &ok);
    crosstalk_ = AddSpin(IDS_P_CROSSTALK, IDS_T_CROSSTALK, 0, 100, 10, 10, &ok);
    AddCombo(IDS_P_RELAY, IDS_T_RELAY, {{IDS_P_NA, IDS_T_NA, true}, {IDS_P_HP_LO_COMBO, IDS_T_HP_LO_COMBO, false}},
             &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool FidelityCrosstalkTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestCrosstalk, .retries = &retries_, .between = PromptBetween(IDS_VERIFY_PLUX)});
}

// What is set here has its counterpart in RestoreMixer, the relay included. The line-out volume is
// left to Round, which changes it between the two halves of an attempt.
void FidelityCrosstalkTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    RecordFromLineIn(m);
    m.SetMute(kLineCdIn, 1);
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineWaveOut, kVolumeRest);
    RouteOutputs();
    SetRelay(false);
}

void FidelityCrosstalkTest::RestoreMixer() {
    RestoreLineLoop(Mixer());
    ResetRelay();
}

// Returns false with key set on failure; on success key is left untouched. The results go to left
// and right by input channel, not by the channel driven.
bool FidelityCrosstalkTest::Round(AttemptDevices& devices, bool first, double* left, double* right, uint32_t* code,
                                  uint16_t* key) {
    // Setting a volume sets every recording source alike: the line input
    // gets both channels back, or the channel to be heard would be silenced.
    Mixer().SetVolume(kLineLineOut, first ? 0x77770000u : 0x00007777u);
    Mixer().SetVolume(kLineLineIn, kVolumeRest);
    // The first round's recorder was closed once its recording ended, so the second needs a new
    // one; the player stays open and has only been rewound.
    if (!first) {
        *code = devices.OpenRecorder(kFormatStereo);
        if (*code != 0) {
            *key = kKeyUnableToPlay;
            return false;
        }
    }
    const uint16_t failed = PlayAndRecord(devices,
                                          {.ms = kSecondMs,
                                           .recorded =
                                               [&](uint32_t* recorded) {
                                                   devices.Recorder().Close();
                                                   const uint32_t rewind = devices.Player().Rewind();
                                                   // A rewind error counts only if recording succeeded,
                                                   // so the earlier error is not overwritten.
                                                   if (*recorded == 0) *recorded = rewind;
                                               },
                                           .measure = [&]() -> uint16_t {
                                               *left = ToneLevel(kTone, 2, 0);
                                               PostToneLevel(*left);
                                               *right = ToneLevel(kTone, 2, 1);
                                               PostToneLevel(*right);
                                               // The driven channel must come back on the other
                                               // input channel.
                                               return (first ? *right : *left) < Value(minPower_, 65) ? kKeyLowSignal
                                                                                                      : 0;
                                           }},
                                          code);
    if (failed) *key = failed;
    return failed == 0;
}

int32_t FidelityCrosstalkTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    double l1 = 0, r1 = 0, l2 = 0, r2 = 0;
    {
        // One set of devices serves both rounds and goes out of scope before the levels are
        // judged.
        AttemptDevices devices(Checked(direct_));
        if (!OpenAttempt(devices, window, {.clip = StationFile(kToneFile), .format = kFormatStereo}, code, key))
            return 0;
        if (!Round(devices, true, &l1, &r1, code, key) || !Round(devices, false, &l2, &r2, code, key)) return 0;
    }
    uint16_t failed = 0;
    // Compares the two driven levels, which arrive crossed over: r1 from the first round, l2 from
    // the second. With 80 and 68 the difference of 12 exceeds a limit of 10 and gives kKeyBalance.
    const double balance = std::fabs(r1 - l2);
    if (balance > Value(balance_, 10)) failed = kKeyBalance;
    PostDetail("Balance: %s", Decimals(balance).c_str());
    const double right = std::fabs(l1 - r1), left = std::fabs(r2 - l2);
    const int32_t limit = Value(crosstalk_, 10);
    // Set after the balance key, so this one is reported when both limits are exceeded. The return
    // waits until all figures are posted.
    if (right > limit || left > limit) failed = kKeyCrosstalk;
    PostDetail("Crosstalk(R): %s", Decimals(right).c_str());
    PostDetail("Crosstalk(L): %s", Decimals(left).c_str());
    if (failed) {
        *key = failed;
        return 0;
    }
    return 1;
}
