// The host adapter test: the controller's registers answer at the memory
// base of its base register 0.
#pragma once
#include "firew_test_base.h"

class HostAdapterTest : public FirewireTest {
public:
    using FirewireTest::FirewireTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
