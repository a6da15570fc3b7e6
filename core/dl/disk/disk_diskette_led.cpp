/*
 * Runs rounds that blink the drive's light and compare what was shown with what the operator
 * answers. Execute sets the blink settings and a fresh random track iterator before the first
 * round. Each round prompts, blinks, looks for a stop request and then asks; a matching answer
 * ends the rounds, otherwise the retry count does.
 */
#include "disk_diskette_led.h"

#include "disk_diskette_common.h"
#include "dl_message_area.h"

namespace {

constexpr uint32_t kStrDidItLight = 2042, kStrWatchLit = 2043;

}  // namespace

DisketteLEDTest::~DisketteLEDTest() {
    delete block_;
    for (ZVXSpinButton* s : spins_) delete s;
}

bool DisketteLEDTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    const bool ok = DisketteLedControls(*this, block_, spins_, 4);
    return Register(block_,
                    {.userLevels = kDiskTechnicianLevels, .interactive = true, .multiTaskMask = kDiskMultitask}) &&
           ok && base;
}

bool DisketteLEDTest::Execute(plat::Window window, int32_t recordNumber) {
    // A control that was not created falls back to a fixed value: one retry, three blinks, a wait
    // of 4.
    int32_t retries = spins_[0] ? spins_[0]->GetValue() : 1;
    maxBlinks_ = spins_[1] ? spins_[1]->GetValue() : 3;
    waitSeconds_ = spins_[2] ? spins_[2]->GetValue() : 4;
    // Zero retries still give one round, since the loop runs from 0 up to and including this
    // value; 2 allows three rounds.
    if (retries < 0) retries = 0;
    if (StartTest(window, recordNumber)) {
        delete tracks_;
        tracks_ = new blockiter::RandomIterator(endTrack_, 1, 1.0f, startTrack_);
        // The factory counts the blinks; elsewhere a Yes (11) says the
        // light came on.
        const bool factory = GetTestingInterface();
        // These start values must differ, or the loop would end before its first round.
        int32_t shown = 0, answered = 10;
        bool aborted = false;
        for (int32_t round = 0; round <= retries && shown != answered; ++round) {
            PromptOkId(factory ? kStrCountBlinks : kStrWatchLit);
            const int32_t blinks = Blink(&aborted);
            shown = factory ? blinks : int32_t(kAnswerYes);
            // Checked before the question, so the operator is not asked about a round that was cut
            // short.
            if (aborted || CheckTerminate()) {
                if (!aborted) PostTestAborted();
                aborted = true;
                break;
            }
            answered = factory ? PromptNumberId(kStrEnterBlinks, true) : PromptYesNoId(kStrDidItLight, true);
        }
        // A stopped test still reports the blinks nobody confirmed.
        if (shown != answered) {
            PostDisketteText(*this, kStrLedBlinkFailed);
            ReportPlainError(0, kDeviceTypeDiskette, 90, 0);
        } else if (!aborted) {
            ReportPassed();
        }
    }
    FreeMessageArea();
    return true;
}
