// The tests of the memory module. The pattern, SPD EEPROM and LED tests are
// registered from the roster; until their bodies are built each one is a
// PendingMemoryTest: it appears in the test tree under its name and keyword,
// is in no quick or long selection, and when launched says that it is not
// available and aborts.
#pragma once
#include "mem_test.h"

class PendingMemoryTest : public MemoryDiagnosticTest {
public:
    using MemoryDiagnosticTest::MemoryDiagnosticTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

inline constexpr const char* kPendingTestText = "This test is not available in this version of the memory module";
