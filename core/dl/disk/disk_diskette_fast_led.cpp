/*
 * Blinks drive A's motor light by writing the floppy controller's output register directly, then
 * compares the count with the operator's answer. Execute reads the limits from the spin buttons
 * and repeats Blink and the question until the two agree or the retries run out.
 */
#include "disk_diskette_fast_led.h"

#include "block_random.h"
#include "disk_diskette_common.h"
#include "zvx_util.h"

namespace {

constexpr uint16_t kDorPort = 0x3F2;
constexpr uint8_t kDorMotorA = 0x1C;  // drive A's motor, DMA and interrupts, out of reset

}  // namespace

DisketteFastLEDTest::~DisketteFastLEDTest() {
    delete block_;
    for (ZVXSpinButton* s : spins_) delete s;
}

bool DisketteFastLEDTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    // Registration goes ahead even if a control could not be added; ok only affects the result.
    const bool ok = DisketteLedControls(*this, block_, spins_, 5);
    return Register(block_,
                    {.userLevels = kDiskTechnicianLevels, .interactive = true, .multiTaskMask = kDiskMultitask}) &&
           ok && base;
}

// max must be at least 1, or the remainder divides by zero; Execute sees to that. A max of 3 gives
// 1 to 3 blinks.
int32_t DisketteFastLEDTest::Blink(int32_t max, int32_t wait, bool* terminated) {
    blockiter::SeedRandomFromClock();
    const int32_t n = blockiter::Random15() % max + 1;
    for (int32_t i = 0; i < n; ++i) {
        Zvx_OutportByte(kDorPort, kDorMotorA);
        Sleep(150);
        // The motor is switched off before the termination check, so a stopped run does not leave
        // the light on.
        Zvx_OutportByte(kDorPort, 0);
        if (CheckTerminate()) {
            *terminated = true;
            return n;
        }
        Sleep(static_cast<uint32_t>(wait) * 100);
    }
    // Every run lasts as long as the longest count would.
    Sleep(static_cast<uint32_t>((max - n) * (wait + 1)) * 100);
    return n;
}

bool DisketteFastLEDTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    int32_t retries = spins_[0] ? spins_[0]->GetValue() : 1;
    int32_t max = spins_[1] ? spins_[1]->GetValue() : 3;
    int32_t wait = spins_[2] ? spins_[2]->GetValue() : 5;
    if (retries < 0) retries = 0;
    if (max < 1) max = 1;
    if (wait < 0) wait = 0;
    // The two start out different so that the first round runs; with 0 retries it is the only one.
    int32_t shown = 0, answered = 10;
    bool terminated = false;
    for (int32_t round = 0; round <= retries && shown != answered; ++round) {
        PromptOkId(kStrCountBlinks);
        shown = Blink(max, wait, &terminated);
        if (terminated || CheckTerminate()) {
            terminated = true;
            PostTestAborted();
            break;
        }
        answered = PromptNumberId(kStrEnterBlinks, true);
    }
    if (shown != answered) {
        PostDisketteText(*this, kStrLedBlinkFailed);
        ReportPlainError(0, kDeviceTypeDiskette, 90, 0);
    } else if (!terminated) {
        ReportPassed();
    }
    FreeMessageArea();
    return true;
}
