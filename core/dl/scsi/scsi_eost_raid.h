// The extended offline self-test on a drive behind an array controller:
// the hard drive's test with a block of its own and the storage category's
// multitask mask.
#pragma once
#include "scsi_eost.h"

class EOSTRAIDTest : public EOSTTest {
public:
    using EOSTTest::EOSTTest;
    ~EOSTRAIDTest() override;
    bool CreateTestRecord() override;

private:
    ZVXTestParametersRecord* own_parameters_ = nullptr;
};
