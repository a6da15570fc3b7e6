// The register test: the line control and modem control registers of the
// port's UART hold every value from 0 to 15.
#pragma once
#include <cstdint>
#include <memory>

#include "ser_test_base.h"

class RegisterTest : public SerialTest {
public:
    using SerialTest::SerialTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // Row 0 line control, row 1 modem control; 1 held, 0 a mismatch.
    int32_t TestRegister(int row, uint16_t* key3);
    uint8_t expected = 0, actual = 0;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};
