// A memory test without a body: it appears in the test tree under its name
// and keyword, is in no quick or long selection unless its row says so, and
// when launched says that it is not available and aborts. The module's
// tests use it to reach the test base.
#pragma once
#include "mem_test_base.h"

class PendingMemoryTest : public MemoryDiagnosticTest {
public:
    using MemoryDiagnosticTest::MemoryDiagnosticTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

inline constexpr const char* kPendingTestText = "This test is not available in this version of the memory module";
