// The AT command exchange every modem conversation goes through, with its
// lines in the module's log, and the module's texts.
#pragma once
#include <cstdint>
#include <string>

#include "dl_library.h"
#include "platform/comm.h"

// A module string (at most a reply's size).
std::string ModemText(const DiagnosticLibrary& library, uint32_t id);

// The reply's length; the reply is always terminated and holds at most
// maxReply characters. With stopAtResult the wait ends 200 ms after a final
// result code; every wait is bounded by the time-out. The command and the
// reply go to the library's log (none without a library).
uint32_t SendModemCommand(const DiagnosticLibrary* library, plat::CommHandle port, const char* command, char* reply,
                          uint16_t timeoutMs, uint32_t maxReply, bool stopAtResult);
// Echo off, verbose result codes on, the modem's output drained (a bounded
// number of "AT"s while it keeps talking).
void FlushModem(const DiagnosticLibrary* library, plat::CommHandle port);
// Escape, hang up and reset, each after a guard time.
void HangUpModem(const DiagnosticLibrary* library, plat::CommHandle port);
// Sets the port's rate, 8 data bits, no parity, one stop bit.
void SetPortRate(plat::CommHandle port, uint32_t baud);
