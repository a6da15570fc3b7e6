/*
 * Sets up a call between the tested modem and a simulator modem and checks that packets written at
 * the dialling side arrive unchanged at the answering side. Execute repeats the attempt:
 * FindSimulator leaves an open handle in simulator, RunTalkConnection dials and passes the
 * packets, then the modems are hung up and the handle is closed and zeroed. A result of 0 allows
 * another attempt; any other ends the loop.
 */
#include "modem_talk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "modem_port.h"
#include "platform/clock.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kTalkReadMs = 175;
constexpr uint32_t kSimulatorRate = 57600;

}  // namespace

ModemTalkTest::~ModemTalkTest() {
    if (simulator) plat::comm_close(simulator);
}

bool ModemTalkTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(lib);
    bool result = parameters_->Begin(GetTestId());
    // The defaults set here, 3 retries with call and resetSim ticked and the other boxes clear,
    // are also what the test assumes when a control is missing.
    result = AddSpin(retries, IDS_PARAM_RETRIES, IDS_PARAM_TITLE_RETRIES, 1, 5, 3) && result;
    result = AddCheck(verifyBaud, IDS_PARAM_VERIFY, IDS_PARAM_TITLE_VERIFY, 0) && result;
    result = AddCheck(resetSim, IDS_PARAM_RESETSIM, IDS_PARAM_TITLE_RESETSIM, 1) && result;
    result = AddCheck(failBits, IDS_PARAM_FAILBITS, IDS_PARAM_TITLE_FAILBITS, 0) && result;
    result = AddConnectControls() && result;
    result = AddPhone(phone) && result;
    result = AddCheck(call, IDS_PARAM_CALL, IDS_PARAM_TITLE_CALL, 1) && result;
    result = AddCheck(remPrompt, IDS_PARAM_REMPROMPT, IDS_PARAM_TITLE_REMPROMPT, 0) && result;
    result = parameters_->End() && result;
    Register(kModemTechnicalLevels, false, 0, parameters_->GetOffset());
    return result;
}

// RunTalkConnection uses this on the tested modem's port as well. SetPortRate leaves the handshake
// fields alone, so those set here hold through the commands that follow.
bool ModemTalkTest::InitSimulatorPort(plat::CommHandle port, uint32_t rate) {
    SetPortRate(port, rate);
    plat::CommDcb dcb;
    plat::comm_get_state(port, &dcb);
    dcb.dtr_control = plat::kDtrHandshake;
    dcb.rts_control = plat::kRtsHandshake;
    dcb.xon_out = dcb.xon_in = false;
    plat::comm_set_state(port, dcb);
    const std::string reply = Send(port, "ATZ\r\n", 1000, 80, true);
    char line[kReplySize];
    std::snprintf(line, sizeof line, "modem[%u]: %s%s", rate, "ATZ\r\n", reply.c_str());
    PostStatusTty(line, kModemLogMask);
    return HasOk(reply);
}

int32_t ModemTalkTest::FindSimulator(uint16_t* code) {
    int32_t value = 0;
    // Scans from the highest port down. Execute has already opened the tested modem's port, and
    // Windows does not open a COM port twice, so the scan passes over it.
    for (int n = kModemLastPort; n >= 1; --n) {
        char name[24];
        // Windows needs the device prefix for COM10 and above.
        std::snprintf(name, sizeof name, "\\\\.\\COM%d", n);
        simulator = plat::comm_open(name);
        if (!simulator) {
            *code = 8;
            value = CheckTerminate() ? -1 : 0;
            continue;
        }
        uint32_t rate = kSimulatorRate;
        char setting[32] = {};
        // A missing, zero or non-numeric setting leaves the rate at 57600. The same setting serves
        // whichever port is being tried.
        if (GetSavedZVXItemEx("Modem", "Com1BaudRate", setting, sizeof setting - 1) && std::atoi(setting) > 0)
            rate = uint32_t(std::atoi(setting));
        if (InitSimulatorPort(simulator, rate)) {
            plat::comm_set_timeouts(simulator, {1000, 500, 500, 1000, 500});
            // Kept for MayDial, which must know the dialling port when the simulator makes the
            // call.
            simulatorNumber = unsigned(n);
            return 1;
        }
        plat::comm_close(simulator);
        // Zeroed so that the destructor does not close the handle again. Code 9 means a port
        // opened but gave no OK, 8 that it did not open; with no simulator found, COM1 as the last
        // port tried decides which remains.
        simulator = 0;
        *code = 9;
        value = 0;
    }
    return value;
}

int32_t ModemTalkTest::RunTalkConnection(uint16_t* code, bool calling) {
    constexpr uint32_t kExpected = 28800;
    const plat::CommHandle modem = Port();
    // The direction only swaps the roles: with calling set the modem dials and the simulator
    // answers, otherwise the reverse. The labels, the commands and the port checked by MayDial
    // follow the same choice.
    const plat::CommHandle dialer = calling ? modem : simulator, answerer = calling ? simulator : modem;
    const char* dialLabel = calling ? "IntModem" : "SimHandle";
    const char* answerLabel = calling ? "SimHandle" : "IntModem";
    const char* answer = calling ? "ats0=1\r\n" : GetModemDevice()->GetCommand(kSlotAutoAnswer);
    const char* number = PhoneOf(phone);
    if (!MayDial(calling ? GetModemDevice()->GetPortNumber() : simulatorNumber, number)) {
        PostLogTextId(IDS_NOT_DIALLED, kModemAllLevels);
        return -1;
    }
    const std::string dial =
        AppendPhoneNumber(calling ? GetModemDevice()->GetCommand(kSlotDial) : "ate0q0v1dt\r\n", number, kDialSize);
    CheckTerminate();
    char status[160];
    std::snprintf(status, sizeof status, Text(calling ? IDS_MODEM_DIALING : IDS_SIM_DIALING).c_str(),
                  number);
    GetModemDevice()->SetPortTimeouts(500, 300, 500, 1000, 500);
    // Has to precede the answer command, because ATZ restores the stored profile and would undo an
    // auto-answer setting made before it.
    InitSimulatorPort(modem, kSimulatorRate);
    char line[kReplySize];
    std::string reply = Send(answerer, answer, 1000, 300, true);
    std::snprintf(line, sizeof line, "%s[%u]: %s%s", answerLabel, kSimulatorRate, answer, reply.c_str());
    PostStatusTty(line, kModemLogMask);
    PostStatusLine(status, kModemAllLevels, true);
    // Allows a minute for dialling and training; CONNECT, ERROR or NO DIALTONE ends the wait
    // sooner. The time-out parameter is 16 bits wide, so it cannot go above 65535.
    reply = Send(dialer, dial.c_str(), 60000, 300, true);
    std::snprintf(line, sizeof line, "%s[%u]: %s%s", dialLabel, kSimulatorRate, dial.c_str(), reply.c_str());
    PostStatusTty(line, kModemLogMask);
    PostStatusLineId(IDS_CONNECTING, kModemAllLevels, true);
    char label[128];
    std::snprintf(label, sizeof label, "%s %u %s", Text(IDS_TRANSMITTING).c_str(),
                  GetConnectRate(reply.c_str(), kExpected), Text(IDS_BAUD_LABEL).c_str());
    // Asked before the connect check so that a stop during the dialling turns a failed connection
    // into -1, which ends Execute's loop, instead of 0, which would dial again.
    const bool stop = CheckTerminate();
    if (!CheckConnect(reply.c_str(), kExpected, code, verifyBaud && verifyBaud->IsChecked())) return stop ? -1 : 0;
    PostStatusTty("Connected.... purging simulator", kModemLogMask);
    // Only the dialling side's reply has been read so far. The answering modem's own CONNECT text
    // may still be queued and would be taken for the start of the first packet.
    plat::comm_purge(answerer, plat::kPurgeTxClear | plat::kPurgeRxClear);
    char drop[26];
    uint32_t got = 0;
    plat::comm_read(answerer, drop, 25, &got);
    PostStatusTty("Purged ...", kModemLogMask);
    int32_t errors = 0;
    return RunPackets(label, true, [&](const std::string& packet) {
        uint32_t written = 0;
        if (!plat::comm_write(dialer, packet.data(), uint32_t(packet.size()), &written)) {
            std::snprintf(line, sizeof line, "WriteFile failed, GetLastError reports: %u", plat::last_error());
            PostStatusTty(line, kModemLogMask);
        }
        std::string back;
        const uint64_t start = plat::tick_count64();
        // Ends when as many characters are back as were written, or after 175 ms.
        while (back.size() < written && plat::tick_count64() - start < kTalkReadMs) {
            char buffer[257];
            uint32_t n = 0;
            // Asks only for what is still missing, so back never grows past written: 300
            // characters are fetched as at most 256 and then the rest.
            if (!plat::comm_read(answerer, buffer, uint32_t(std::min<size_t>(written - back.size(), 256)), &n)) {
                std::snprintf(line, sizeof line, "ReadFile failed, GetLastError reports: %u", plat::last_error());
                PostStatusTty(line, kModemLogMask);
            }
            back.append(buffer, n);
            if (!n) plat::sleep_ms(1);
        }
        // When the simulator is the answering side, this drops queued leftovers of the packet
        // before the next one is compared.
        plat::comm_purge(simulator, plat::kPurgeTxClear | plat::kPurgeRxClear);
        const std::string sent = packet.substr(0, written);
        if (back == sent) return packet;
        // Shorter than the packet or different: never equal to it.
        std::snprintf(line, sizeof line, "Error #%d", ++errors);
        PostStatusTty(line, kModemLogMask);
        for (const std::string& text : {"Expected: " + sent, "Actual: " + back,
                                        "CharsWritten: " + std::to_string(written),
                                        "CharsRead: " + std::to_string(back.size())})
            PostStatusTty(text.c_str(), kModemLogMask);
        return back;
    }, code);
}

bool ModemTalkTest::Execute(plat::Window window, int32_t recordNumber) {
    ModemConnectTest::Execute(window, recordNumber);
    const int32_t r = retries ? retries->GetValue() : 3;
    if (!OpenPort()) {
        ClosePort();
        ReportResult(0, GetModemDevice()->GetErrorFamily(), kKeyOpenPort, 11);
        FreeMessageArea();
        return true;
    }
    int32_t result = 0;
    uint16_t code = 0;
    // The first attempt is not a retry: a setting of 3 gives up to four attempts.
    for (int32_t i = 0; i <= r && result == 0; ++i) {
        ReportProgress(i, 0, r + 1);
        const int32_t found = FindSimulator(&code);
        if (found != 1) {
            // A stop sets the result and so ends the loop; a simulator not found leaves it 0, and
            // the operator is prompted before the next attempt.
            if (found == -1) result = -1;
            else PromptOkId(IDS_ATTACH_EQUIPMENT);
            continue;
        }
        result = RunTalkConnection(&code, !call || call->IsChecked());
        PostStatusLineId(IDS_RESETTING_MODEM, kModemAllLevels, true);
        HangUpModem(GetLibrary(), Port());
        CheckTerminate();
        if (!resetSim || resetSim->IsChecked()) {
            PostStatusLineId(IDS_RESETTING_SIM, kModemAllLevels, true);
            HangUpModem(GetLibrary(), simulator);
        }
        plat::comm_close(simulator);
        simulator = 0;
        // With failBits ticked the first failed connection is final, with no further attempts.
        if (result != 1 && failBits && failBits->IsChecked()) break;
    }
    if (remPrompt && remPrompt->IsChecked()) PromptOk(Text(IDS_REMOVE_EQUIPMENT).c_str());
    ClosePort();
    ReportResult(result, GetModemDevice()->GetErrorFamily(), kKeyTalk, code);
    FreeMessageArea();
    return true;
}
