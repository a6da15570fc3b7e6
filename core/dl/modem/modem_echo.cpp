/*
 * Sends packets through the port after the modem's echo command, taking the text that comes back
 * as the echo to check; a port that does not open ends the test with code 11.
 */
#include "modem_echo.h"

bool ModemEchoTest::CreateTestRecord() { return CreateConnectRecord(); }

bool ModemEchoTest::Execute(plat::Window window, int32_t recordNumber) {
    ModemConnectTest::Execute(window, recordNumber);
    if (!OpenPort()) return Finish(0, kKeyOpenPort, 11);
    Command(GetModemDevice()->GetCommand(kSlotEchoOn));
    uint16_t code = 0;
    const int32_t result = RunPackets(Text(IDS_TRANSMITTING), false, [&](const std::string& packet) {
        return Send(Port(), packet.c_str(), 500, GetPacketSize(), false);
    }, &code);
    return Finish(result, kKeyEcho, code);
}
