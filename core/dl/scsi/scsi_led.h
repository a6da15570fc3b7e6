// The drive activity LED test: the drive is kept busy in a random number of
// bursts, and the operator says how often its LED blinked (factory line) or
// whether it was on at all.
#pragma once
#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kLedTestNumber = 14 };
enum : uint16_t { kCodeLedError = 7 };
}  // namespace scsimod

class SCSILEDTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~SCSILEDTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RetriesControl() const { return retries_; }
    const ZVXSpinButton* BlinkIntervalControl() const { return interval_; }
    const ZVXSpinButton* MaxBlinksControl() const { return max_blinks_; }
    // The blinks of the last run (1 to MaxBlinks).
    int LastBlinkCount() const { return blinks_; }

private:
    // One run of bursts and the operator's answer: 1 passed, 0 failed (code
    // set), -1 stopped.
    int BlinkRun(SENSE_AREA* sense, uint16_t* code);
    // One burst by media kind; the status of its last command.
    int Burst(SENSE_AREA* sense, scsimod::RetryRecord* retry);

    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* retries_ = nullptr;
    ZVXSpinButton* interval_ = nullptr;
    ZVXSpinButton* max_blinks_ = nullptr;
    int blinks_ = 0;
};
