// The Local Echo Test: packets echoed by the modem's command interpreter.
#pragma once
#include "modem_connection.h"

class ModemEchoTest : public ModemConnectTest {
public:
    using ModemConnectTest::ModemConnectTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
