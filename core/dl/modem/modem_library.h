// The modem module's library object: the port scan over COM1-30 with the
// modems' identification and inventory, the ISDN adapter through the CAPI
// library, the ring-detect driver.
#pragma once
#include <cstdint>
#include <string>

#include "dl_library.h"
#include "modem_models.h"
#include "platform/sync.h"

class ModemDevice;

class ModemDiagnosticLibrary : public DiagnosticLibrary {
public:
    ModemDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                           DLReply* reply);

    bool Initialize() override;
    bool Uninitialize() override;
    bool Identify() override;

    bool ScanComPorts();
    bool IdentifyIsdn();
    std::string Text(uint32_t id) const;
    int32_t ModemCount() const { return modemCount_; }
    plat::Handle RingDetectHandle() const { return ringDetect_; }

private:
    int32_t RootNode();
    // The configuration section of the modem counted last ("Modem 2").
    std::string Section() const;
    void DumpModelString(ModemDevice* device);
    void DumpBaudRate(uint32_t rate, int32_t deviceId);
    void DumpPortString(int32_t port, int32_t deviceId);
    uint32_t GetModemVariant(ModemDevice* device);
    void DumpModemVariant(ModemDevice* device);
    void DumpFirmwareString(ModemDevice* device);

    AtiReplies replies_;
    plat::Handle ringDetect_;
    plat::Instance ringModule_ = 0;
    bool rootRegistered_ = false;
    int32_t rootIndex_ = -1;
    int32_t modemCount_ = 0;
};
