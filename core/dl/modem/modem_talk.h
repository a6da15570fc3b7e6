// The Talk Test: a call between the modem and a simulator modem on another
// port, either one dialling, packets over the line.
#pragma once
#include <memory>

#include "modem_connection.h"

class ModemTalkTest : public ModemConnectTest {
public:
    using ModemConnectTest::ModemConnectTest;
    ~ModemTalkTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t FindSimulator(uint16_t* code);
    bool InitSimulatorPort(plat::CommHandle port, uint32_t rate);
    int32_t RunTalkConnection(uint16_t* code, bool calling);

    std::unique_ptr<ZVXSpinButton> retries;
    std::unique_ptr<ZVXEditText> phone;
    std::unique_ptr<ZVXCheckBox> call, verifyBaud, resetSim, remPrompt, failBits;
    plat::CommHandle simulator = 0;
    unsigned simulatorNumber = 0;
};
