// The optical drives' 1/3 access time test, which only prepares the
// medium: the access time it measures is the one it is given.
#pragma once
#include "scsi_media_base.h"
#include "scsi_sequential_walk.h"

class OneThirdAccessTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~OneThirdAccessTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* MaxAccessTimeControl() const { return max_access_time_; }
    uint32_t GetExpectedValue() const { return expected_; }
    uint32_t GetActualValue() const { return actual_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* max_access_time_ = nullptr;
    uint32_t expected_ = 0;
    uint32_t actual_ = 0;
};
