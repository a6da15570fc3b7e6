/*
 * Sends AT commands over a serial port and collects each reply in the caller's buffer.
 * SendModemCommand is the single exchange; FlushModem and HangUpModem are fixed sequences of it.
 * Each exchange first discards what is queued and then sets the line to 56000 baud, so a rate set
 * earlier by a caller does not outlast the next command.
 */
#include "modem_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "modem_ids.h"
#include "platform/clock.h"
#include "zvx_util.h"

namespace {

constexpr int kPurgeTries = 20;
constexpr uint32_t kLineRate = 56000;
constexpr uint32_t kResultPauseMs = 200;
constexpr size_t kLogCut = 256;
constexpr int kFlushTries = 8;  // "AT"s while a modem keeps talking
// Matched anywhere in the reply. A reply with none of these, such as BUSY, keeps a stopAtResult
// wait running to its time-out.
constexpr const char* kFinalCodes[] = {"CONNECT", "OK", "ERROR", "NO DIALTONE"};

bool has_final_code(const char* reply) {
    for (const char* code : kFinalCodes)
        if (std::strstr(reply, code)) return true;
    return false;
}

}  // namespace

std::string ModemText(const DiagnosticLibrary& library, uint32_t id) {
    char text[kReplySize] = {};
    library.LoadModuleString(id, text, sizeof text);
    return text;
}

void SetPortRate(plat::CommHandle port, uint32_t baud) {
    // Reading the state first keeps the fields not set here, such as handshaking.
    plat::CommDcb dcb;
    plat::comm_get_state(port, &dcb);
    dcb.baud = baud;
    dcb.data_bits = 8;
    dcb.parity = 0;
    dcb.stop_bits = 0;
    plat::comm_set_state(port, dcb);
}

uint32_t SendModemCommand(const DiagnosticLibrary* library, plat::CommHandle port, const char* command, char* reply,
                          uint16_t timeoutMs, uint32_t maxReply, bool stopAtResult) {
    uint32_t errors = 0, queued = 0;
    plat::comm_clear_error(port, &errors, &queued);
    for (int i = 0; i < kPurgeTries && queued; ++i) {
        plat::comm_purge(port, plat::kPurgeTxClear | plat::kPurgeRxClear);
        plat::comm_clear_error(port, &errors, &queued);
    }
    SetPortRate(port, kLineRate);
    uint32_t written = 0;
    plat::comm_write(port, command, uint32_t(std::strlen(command)), &written);
    char line[kReplySize];
    if (library) {
        std::snprintf(line, sizeof line, ModemText(*library, IDS_MODEM_COMMAND).c_str(), command);
        library->LogMessage(line, kModemLogMask);
        OutputDebugStringW95("%s", line);
    }
    uint32_t length = 0;
    reply[0] = '\0';
    plat::comm_clear_error(port, &errors, &queued);
    const uint64_t deadline = plat::tick_count64() + timeoutMs;
    // Without stopAtResult the characters stay in the driver's queue and the wait ends at maxReply
    // of them or at the deadline.
    while (plat::tick_count64() < deadline && queued < maxReply) {
        plat::comm_clear_error(port, &errors, &queued);
        if (stopAtResult && queued && length < maxReply) {
            uint32_t got = 0;
            plat::comm_read(port, reply + length, 1, &got);
            length += got;
            reply[length] = '\0';
            if (has_final_code(reply)) {
                // CONNECT matches before its rate has come in: for "CONNECT 28800" the pause lets
                // " 28800" arrive for the read after the loop.
                plat::sleep_ms(kResultPauseMs);
                break;
            }
            if (got) continue;
        }
        DelayMilli(1);
    }
    plat::comm_clear_error(port, &errors, &queued);
    uint32_t got = 0;
    // The terminator goes after the last character, so the buffer needs maxReply + 1 bytes.
    const uint32_t room = maxReply > length ? maxReply - length : 0;
    if (room) plat::comm_read(port, reply + length, std::min(queued, room), &got);
    length += got;
    reply[length] = '\0';
    if (library) {
        std::snprintf(line, sizeof line, ModemText(*library, IDS_MODEM_RESPONSE).c_str(), reply);
        line[kLogCut] = '\0';
        library->LogMessage(line, kModemLogMask);
        OutputDebugStringW95("[%u chars read] %s", got, line);
    }
    return length;
}

void FlushModem(const DiagnosticLibrary* library, plat::CommHandle port) {
    char reply[kReplySize] = {};
    SendModemCommand(library, port, "ATE0Q0V1\r\n", reply, 500, kReplySize - 1, false);
    // A plain OK reply is 6 characters, or 10 with the command echoed; more means the modem is
    // still talking.
    for (int i = 0; i < kFlushTries && std::strlen(reply) > 10; ++i)
        SendModemCommand(library, port, "AT\r\n", reply, 500, 80, false);
}

void HangUpModem(const DiagnosticLibrary* library, plat::CommHandle port) {
    char reply[16] = {};
    // The escape is recognised only with silence around it; otherwise "+++" passes as data and the
    // modem stays on line.
    DelayMilli(2000);
    SendModemCommand(library, port, "+++", reply, 3000, 14, true);
    DelayMilli(2000);
    SendModemCommand(library, port, "ATH\r\n", reply, 2000, 14, true);
    DelayMilli(2000);
    SendModemCommand(library, port, "ATZ\r\n", reply, 1000, 14, true);
}
