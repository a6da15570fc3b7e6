// The modem module's library object: the port scan over COM1-30, modem
// identification, the ISDN adapter through the CAPI library, the ring-detect
// driver; and the AT command exchange every modem conversation goes through.
#pragma once
#include <cstdint>
#include <string>

#include "dl_library.h"
#include "platform/comm.h"
#include "platform/sync.h"
#include "modem_ids.h"

class ModemDiagnosticLibrary : public DiagnosticLibrary {
public:
    ModemDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                           DLReply* reply);
    ~ModemDiagnosticLibrary() override;

    bool Initialize() override;
    bool Uninitialize() override;
    bool Identify() override;

    bool ScanComPorts();
    bool IdentifyIsdn();
    std::string Text(uint32_t id) const;
    int32_t ModemCount() const { return modemCount_; }
    plat::Handle RingDetectHandle() const { return ringDetect_; }

    char ati0[kReplySize] = {}, ati3[kReplySize] = {}, ati5[kReplySize] = {}, ati4[kReplySize] = {};

private:
    int32_t RootNode();
    plat::Handle ringDetect_;
    plat::Instance ringModule_ = 0;
    bool rootRegistered_ = false;
    int32_t rootIndex_ = -1;
    int32_t modemCount_ = 0;
};

ModemDiagnosticLibrary* ModemLibrary();

// The reply's length; the reply is always terminated and holds at most
// maxReply characters. With stopAtResult the wait ends 200 ms after a final
// result code; every wait is bounded by the time-out.
uint32_t SendModemCommand(ModemDiagnosticLibrary* library, plat::CommHandle port, const char* command, char* reply,
                          uint16_t timeoutMs, uint32_t maxReply, bool stopAtResult);
// Echo off, verbose result codes on, the modem's output drained (a bounded
// number of "AT"s while it keeps talking).
void FlushModem(ModemDiagnosticLibrary* library, plat::CommHandle port);
void HangUpModem(plat::CommHandle port);
// Sets the port's rate, 8 data bits, no parity, one stop bit.
void SetPortRate(plat::CommHandle port, uint32_t baud);
// A node of the test tree: every level, the Communication category.
int32_t AddModemNode(int32_t name, int32_t description, int32_t parent);
