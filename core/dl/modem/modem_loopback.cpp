/*
 * Puts the modem into its test mode at 28,800 baud, checks the CONNECT reply and sends packets
 * that should return unchanged. The port rate is set before the model's rate command goes out, and
 * the reply must pass before packets start. A failed connect or a stopped run still passes through
 * the reset at the end.
 */
#include "modem_loopback.h"

#include <algorithm>
#include <cstdio>

#include "modem_port.h"

bool ModemLoopbackTest::CreateTestRecord() { return CreateConnectRecord(); }

// Slower rates wait longer for a character: 300 baud gets 2000, listed rates from 28800 up get
// 400, and the rest, such as 14400, get 600.
uint32_t ModemLoopbackTest::GetCharTimeout(uint32_t rate) {
    switch (rate) {
    case 300: return 2000;
    case 1200: return 1700;
    case 2400: return 1400;
    case 4800: case 7200: return 1200;
    case 9600: case 12000: return 1000;
    case 19200: case 21600: case 24000: case 26400: return 500;
    default: return rate >= 28800 && std::find(kConnectRates.begin(), kConnectRates.end(), rate) != kConnectRates.end()
                        ? 400 : 600;
    }
}

bool ModemLoopbackTest::Execute(plat::Window window, int32_t recordNumber) {
    ModemConnectTest::Execute(window, recordNumber);
    if (!OpenPort()) return Finish(0, kKeyOpenPort, 11);
    constexpr uint32_t kRate = 28800;
    SetPortRate(Port(), kRate);
    char command[kDialSize];
    GetModemDevice()->GetRateCommand(kRate, command, sizeof command);
    const uint32_t charTimeout = GetCharTimeout(kRate);
    PostStatusTty(command, kModemDetailMask);
    const std::string reply = Command(command, 6000, 80, false);
    PostStatusTty(reply.c_str(), kModemDetailMask);
    char label[128];
    std::snprintf(label, sizeof label, "%s %u %s", Text(IDS_TRANSMITTING).c_str(), kRate,
                  Text(IDS_BAUD_LABEL).c_str());
    uint16_t code = 0;
    int32_t result = 0;
    // When the check fails, result stays 0 and the code comes from CheckConnect.
    if (CheckConnect(reply.c_str(), kRate, &code, false))
        result = RunPackets(label, false, [&](const std::string& packet) {
            return Send(Port(), packet.c_str(), uint16_t(charTimeout), GetPacketSize(), false);
        }, &code);
    // Out of the test mode: hung up, off and on hook, reset.
    ResetModem(true);
    Command("ATH1\r\n", 1000);
    Command("ATH0\r\n", 1000);
    return Finish(result, kKeyLoopback, code);
}
