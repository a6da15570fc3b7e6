/*
 * Has an external modem on COM1 dial the tested modem while the ring-detect driver is polled for a
 * ring. Execute opens the tested modem's port, then the external modem, and hands over to
 * RunRingTest; afterwards it hangs up both and closes them. The member external must hold an open
 * handle before RunRingTest, and zero means it is closed.
 */
#include "modem_ring.h"

#include <cstdio>

#include "modem_port.h"
#include "platform/clock.h"
#include "platform/devices.h"

namespace {

constexpr uint32_t kRingPollMs = 5000;
constexpr uint32_t kRingCode = 0x8002;
constexpr uint16_t kRingQuery = 0x7F24, kRingAnswer = 0xAAAA, kRingDriverError = 50;

}  // namespace

RingIndicateTest::~RingIndicateTest() {
    if (external) plat::comm_close(external);
}

bool RingIndicateTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    // The call stands before && result so that the control is created even when an earlier step
    // failed.
    result = AddPhone(phone) && result;
    result = parameters_->End() && result;
    Register(kModemTechnicalLevels, false, 8, parameters_->GetOffset());
    return result;
}

bool RingIndicateTest::OpenExternalModem(uint16_t* code) {
    external = plat::comm_open("Com1");
    if (!external) {
        *code = 8;
        return false;
    }
    SetPortRate(external, 33600);
    PostStatusLineId(IDS_QUERY_EXTERNAL, kModemAllLevels, true);
    if (!HasOk(Send(external, "ATQ0V1\r\n", 500, 80, true))) {
        plat::comm_close(external);
        external = 0;
        *code = 9;
        return false;
    }
    plat::comm_set_timeouts(external, {1000, 500, 500, 1000, 500});
    Send(external, "AT&f0\r\n", 500, 80, true);
    Send(external, "ATZ\r\n", 2000, 80, true);
    return true;
}

bool RingIndicateTest::PollRingDetect(uint16_t* code) {
    uint16_t query = kRingQuery, state = 0;
    uint32_t got = 0;
    if (!plat::device_control(GetModemDevice()->GetRingDetectHandle(), kRingCode, &query, sizeof query, &state,
                              sizeof state, &got))
        return false;
    // Only this answer counts as a ring. A failed driver call returns false and leaves the code as
    // it was.
    if (state == kRingAnswer) return true;
    *code = state == kRingDriverError ? kRingDriverError : 0xAAAB;
    return false;
}

int32_t RingIndicateTest::RunRingTest(uint16_t* code) {
    GetModemDevice()->SetPortTimeouts(500, 300, 500, 1000, 500);
    SetPortRate(Port(), 36000);
    Send(external, "ats37=0n1\r\n", 500, 80, true);
    const char* number = PhoneOf(phone);
    const std::string dial = AppendPhoneNumber("ate0q0v1dt\r\n", number, kDialSize);
    char status[160];
    std::snprintf(status, sizeof status, Text(IDS_SIM_DIALING).c_str(), number);
    CheckTerminate();
    // The tested modem gets its auto-answer command before the external one dials.
    Command(GetModemDevice()->GetCommand(kSlotAutoAnswer), 500, 300);
    PostStatusLine(status, kModemAllLevels, true);
    // The 1 is COM1, where the dialling modem sits.
    if (!MayDial(1, number)) {
        PostLogTextId(IDS_NOT_DIALLED, kModemAllLevels);
        return -1;
    }
    // This wait of up to 2 seconds comes before the 5 seconds of polling begin.
    Send(external, dial.c_str(), 2000, 80, true);
    CheckTerminate();
    bool rang = false;
    const uint64_t start = plat::tick_count64();
    while (!rang && plat::tick_count64() - start < kRingPollMs) {
        rang = PollRingDetect(code);
        if (!rang) plat::sleep_ms(1);
    }
    // A character sent to a modem that is still dialling aborts the call.
    Send(external, "at\r\n", 100, 80, true);
    Command("at\r\n", 100);
    if (!rang) *code = 10;
    return rang ? 1 : 0;
}

bool RingIndicateTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    uint16_t key2 = kKeyOpenPort, code = 11;
    int32_t result = 0;
    if (OpenPort()) {
        key2 = kKeyRing;
        bool ready = false;
        // Up to three tries, with a prompt after each failure; the last try's code, 8 for no port
        // or 9 for no OK, is the one reported.
        for (int i = 0; i < 3 && !ready; ++i)
            if (!(ready = OpenExternalModem(&code))) PromptOkId(IDS_ATTACH_EQUIPMENT);
        if (ready) {
            result = RunRingTest(&code);
            PostStatusLineId(IDS_RESETTING_MODEM, kModemAllLevels, true);
            HangUpModem(GetLibrary(), Port());
            CheckTerminate();
            PostStatusLineId(IDS_RESETTING_SIM, kModemAllLevels, true);
            HangUpModem(GetLibrary(), external);
            plat::comm_close(external);
            external = 0;
        }
    }
    ClosePort();
    // The polls can leave a value in code even when a ring follows, so it is passed on only for
    // result 0.
    ReportResult(result, GetModemDevice()->GetErrorFamily(), key2, result == 0 ? code : 0);
    FreeMessageArea();
    return true;
}
