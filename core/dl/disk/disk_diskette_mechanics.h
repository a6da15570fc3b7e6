// The frame of the diskette mechanics tests (change line, density, write
// protect, removal): MaxRetries, the start, the medium and the rounds of
// prompts and checks; each test's body reports its own failure.
#pragma once
#include <cstdint>

#include "disk_test_base.h"

class DisketteMechanicsTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DisketteMechanicsTest() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RetriesControl() const { return retries_; }

protected:
    // Registers with MaxRetries (and Standard when asked for).
    bool RegisterMechanics(uint32_t userLevels, bool interactive, bool standard);
    // The test's loops; false when one failed (its error posted).
    virtual bool Body() = 0;
    // While the condition is unmet, at most MaxRetries + 1 rounds: met :=
    // round(number), then a termination check (a request ends the loop).
    template <class Round>
    bool Rounds(bool met, Round round);
    // Posts the description as status text and line, and error (6, 0, code).
    void Fail(uint32_t textId, uint16_t code);
    // Reads the sector at track 38, head 1, sector 1 into buffer.
    bool ReadProbe(uint8_t* buffer);

    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* retries_ = nullptr;
    ZVXCheckBox* standard_ = nullptr;
    int32_t maxRetries_ = 1;
    bool aborted_ = false;
    bool refused_ = false;  // the write gate refused the write-back
};

template <class Round>
bool DisketteMechanicsTest::Rounds(bool met, Round round) {
    for (int32_t i = 0; !met && i <= maxRetries_; ++i) {
        met = round(i);
        if (refused_) break;
        if (CheckTerminate()) {
            if (!aborted_) PostTestAborted();
            aborted_ = true;
            break;
        }
    }
    return met;
}
