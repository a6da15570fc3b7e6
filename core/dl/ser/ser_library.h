// The serial module's library object: identification of the COM and
// infrared ports, the PCI multiport cards, the modem probe, and the
// inventory lines, port records and configuration items they give.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "dl_library.h"
#include "platform/comm.h"

class SerialPort;

class SerialDiagnosticLibrary : public DiagnosticLibrary {
public:
    SerialDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                            DLReply* reply);

    bool Initialize() override;
    bool Identify() override;

    bool ProbeModem(int32_t comNumber);
    uint32_t SendModemCommand(plat::CommHandle port, const char* command, char* reply, uint32_t waitMs,
                              uint32_t replyLimit);
    void AddPortInspectLines(uint32_t base, int32_t comNumber, bool virtualInfrared, int32_t infraredCom);
    void AddPortRecord(int32_t loopIndex, bool inUse, int32_t deviceId, int32_t kind, bool virtualInfrared,
                       int32_t infraredIndex);
    // Family 0: the two-port cards (after the PCI BIOS found one), 1 the
    // eight-port cards (always).
    void ScanSerialCardEnum(int family);

    std::string ModuleText(uint32_t id) const;
    // "<prefix><n>", n raised past every keyword this identification gave
    // already, so that no two devices share a section of the remote file.
    std::string UniqueKeyword(const std::string& prefix, int32_t n);
    // The port created for a COM number, if any (tests).
    SerialPort* FindPort(int32_t comNumber) const;

private:
    bool IdentifyPorts();
    SerialPort* CreatePort(const std::string& title, const char* description, const std::string& keyword,
                           int32_t parent, int32_t* id);

    bool firstPortLinePending_ = false;
    int32_t topNode_ = -1;
    std::set<std::string> keywords_;
};
