// The sequential verify of a hard drive: its tracks and heads over the
// range its controls set, or, selective, the tracks of the drive's last
// TestSize gigabytes.
#pragma once
#include "disk_verify_walk.h"

class SeqDiskVerifyTest : public VerifyTest {
public:
    using VerifyTest::VerifyTest;
    ~SeqDiskVerifyTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const DiskRange& Range() const { return range_; }
    const ZVXCheckBox* SelectiveControl() const { return selective_; }
    const ZVXSpinButton* TestSizeControl() const { return testSize_; }
    // The first track of the last sizeMb megabytes of a drive of that many
    // tracks and heads (63 sectors a track); -1 the whole drive.
    static int32_t SelectiveStartTrack(int32_t endTrack, int32_t endHead, uint32_t sizeMb);

private:
    ZVXTestParametersRecord* block_ = nullptr;
    DiskRange range_;
    ZVXCheckBox* selective_ = nullptr;
    ZVXSpinButton* testSize_ = nullptr;
};
