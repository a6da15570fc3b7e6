/*
 * Plays a clip in bursts of up to two seconds separated by random silences, and passes when the
 * operator answers yes during a burst and within an eight second window. Execute sets the outputs,
 * then repeats RunAttempt until it passes, the retries run out or the test is terminated.
 * RunAttempt opens its own player, puts up the question and polls for the answer during and
 * between the bursts. Once the question is up, each way out of RunAttempt first waits until it has
 * been answered.
 */
#include "audio_int_speaker.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "audio_ids.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kAnswerPollMs = 200;
constexpr uint32_t kAnswerWindowMs = 8000;
constexpr uint32_t kBurstMs = 2000;
constexpr uint32_t kSilenceUnitMs = 500;

// While a burst sounds the answer is read without the platform clock
// moving, so a simulated machine's burst lasts until the operator acts.
constexpr auto kBurstPoll = std::chrono::milliseconds(5);

}  // namespace

bool WaveIntSpkrTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    volumeSpin_ = AddSpin(IDS_P_VOLUME, IDS_T_VOLUME, 0, 15, 10, 10, &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool WaveIntSpkrTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    volume_ = PackedVolume(Value(volumeSpin_, 10));
    AudioMixer& m = Mixer();
    m.SelectOutputSource(kLineWaveOut, 1);
    m.SelectOutputSource(kLineOutput, 1);
    m.SetMute(kLineOutput, 0);
    m.SetMute(kLineWaveOut, 0);
    AcquireTestWindow();
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    // With retries at 1 the body runs for n = 0 and n = 1. A result of 0 keeps the loop going,
    // while 1 (passed) and -1 (terminated) end it.
    for (int32_t n = 0; n <= retries && result == 0; ++n) {
        ReportProgress(n, 0, retries + 1);
        result = RunAttempt(window, &key, &code);
        if (!result && n == 0 && PromptYesNoId(IDS_VERIFY_SPEAKERS_RESPOND, false))
            while (PollPromptResponse() == kAnswerPending) Sleep(kAnswerPollMs);
        if (CheckTerminate()) result = -1;
    }
    ReleaseTestWindow();
    m.SetVolume(kLineWaveOut, kVolumeRest);
    m.SetVolume(kLineOutput, kVolumeRest);
    ReportAudioResult(result, family, kTestIntSpeaker, key, code);
    FreeMessageArea();
    return true;
}

void WaveIntSpkrTest::RandomSilence() { Sleep((FirstRandom(ClockSeconds()) % 6 + 1) * kSilenceUnitMs); }

int32_t WaveIntSpkrTest::RunAttempt(plat::Window window, uint16_t* key, uint32_t* code) {
    player_ = MakePlayer(Checked(direct_));
    *code = player_->Open(window, StationFile("stone.wav").c_str());
    if (*code != 0) {
        *key = kKeyOpenFailed;
        player_.reset();
        return 0;
    }
    AudioMixer& m = Mixer();
    m.SetVolume(kLineOutput, volume_);
    m.SetVolume(kLineWaveOut, volume_);
    PostStatusLineId(IDS_INT_SPEAKER_TEST, kAudioAllLevels, true);
    PromptYesNoId(IDS_ASK_TONE_HEARD, false);
    // The window opens with the question, so the first silence of 0.5 to 3 seconds is taken out of
    // the 8.
    const uint64_t deadline = plat::tick_count64() + kAnswerWindowMs;
    int32_t result = 1;
    int32_t answer = kAnswerPending;
    bool inTime = false;  // answered before the deadline
    auto mistimed = [&] {
        *key = kKeyIntSpeaker;
        *code = 0;
        result = 0;
    };
    RandomSilence();
    answer = PollPromptResponse();
    // This answer came before any tone had sounded, so it fails whether it was yes or no.
    if (answer != kAnswerPending) mistimed();
    while (result && answer == kAnswerPending && plat::tick_count64() < deadline) {
        const uint64_t burstEnd = plat::tick_count64() + kBurstMs;
        *code = player_->Play();
        if (*code != 0) {
            *key = kKeyPlayFailed;
            result = 0;
            break;
        }
        // The time of the poll that saw the answer: handing the prompt's
        // lock back afterwards takes time of its own.
        uint64_t polled = plat::tick_count64();
        while ((answer = PollPromptResponse()) == kAnswerPending && polled < burstEnd) {
            std::this_thread::sleep_for(kBurstPoll);
            polled = plat::tick_count64();
        }
        // A burst begun shortly before the deadline may sound past it, so an answer given during a
        // burst can still be late.
        inTime = answer != kAnswerPending && polled <= deadline;
        if (answer == kAnswerPending && plat::tick_count64() < deadline) {
            player_->Rewind();
            // The silence may outlast the deadline; the loop then ends with the answer still
            // pending, and the attempt fails below.
            RandomSilence();
            answer = PollPromptResponse();
            if (answer != kAnswerPending) mistimed();
        }
    }
    // Covers both a late answer and none so far. The wait has no limit and its answer cannot
    // change the result; it is there to let the prompt finish.
    if (result && !inTime) {
        while (answer == kAnswerPending) {
            Sleep(kAnswerPollMs);
            answer = PollPromptResponse();
        }
        mistimed();
    }
    // An answer other than yes fails with the same key as a mistimed one.
    if (result && answer != kAnswerYes) mistimed();
    // A prompt left open when the play failed still holds the lock.
    while (answer == kAnswerPending) {
        Sleep(kAnswerPollMs);
        answer = PollPromptResponse();
    }
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineWaveOut, kVolumeRest);
    player_->Close();
    player_.reset();
    return result;
}
