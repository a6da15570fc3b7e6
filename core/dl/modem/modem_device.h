// The modem model table (the AT commands and tests of each model), the
// identification that picks a model from the modem's ATI replies, the
// country and firmware read from its replies, the modem device with its
// inventory, and the ISDN adapter's device.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "dl_device.h"
#include "platform/comm.h"
#include "platform/sync.h"

class ModemDiagnosticLibrary;

// Command slots of a model row.
enum : int {
    kSlotRomRequest = 0, kSlotRomRead = 1, kSlotEchoOn = 2, kSlotRate2400 = 3, kSlotRate14400 = 6,
    kSlotRate28800 = 8, kSlotDial = 11, kSlotAutoAnswer = 12, kSlotTransformerSetup = 13, kSlotTone1 = 14,
    kSlotTone2 = 15, kSlotTransformerCleanup = 16, kSlotFirmware = 17, kSlotCount = 18,
};
// Test mask bits.
enum : uint16_t {
    kTestEcho = 1, kTestLoopback = 2, kTestTalk = 4, kTestRing = 8, kTestTransformer = 16, kTestRom = 32,
    kTestRam = 64, kTestTransformer2 = 128,
};

struct ModemModelRow {
    uint16_t index;
    uint32_t nameId, variantId, maxRate, highestTestRate;
    std::array<const char*, kSlotCount> commands;
    uint16_t testMask;
};
inline constexpr int kModelRows = 27;
const ModemModelRow& ModemModelRowOf(uint16_t index);

// The model an ATI3/ATI4/ATI5/ATI0 walk selects (26 when none).
uint16_t GetModemID(ModemDiagnosticLibrary* library, plat::CommHandle port);
// The model the identification rows give for these replies (null ones not
// asked yet); 26 for none.
uint16_t MatchModel(ModemDiagnosticLibrary* library, const char* ati3, const char* ati4, const char* ati5,
                    const char* ati0);
// The country variant's string id an ATI5 reply names, else the default.
uint32_t VariantFromReply(const char* reply, uint32_t defaultId);
// The firmware text of a firmware query's reply; false (and the whole
// reply) when it names none.
bool FirmwareFromReply(ModemDiagnosticLibrary* library, const char* reply, std::string* firmware);

class ModemDevice : public DiagnosticDevice {
public:
    ModemDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex, uint16_t model);
    ~ModemDevice() override;
    bool Identify() override;

    plat::CommHandle GetPortHandle() const { return port_; }
    void SetPortHandle(plat::CommHandle h) { port_ = h; }
    plat::Handle GetRingDetectHandle() const { return ringDetect_; }
    void SetRingDetectHandle(plat::Handle h) { ringDetect_ = h; }
    void SetPortNumber(uint16_t n);
    uint16_t GetPortNumber() const { return portNumber_; }
    uint32_t GetPortBase() const { return portBase_; }
    uint16_t GetErrorFamily() const { return errorFamily_; }
    void SetErrorFamily(uint16_t f) { errorFamily_ = f; }
    uint16_t GetModelIndex() const { return row_.index; }
    uint32_t GetMaxRate() const { return row_.maxRate; }
    uint32_t GetDefaultVariant() const { return row_.variantId; }
    const char* GetCommand(int slot) const { return row_.commands[size_t(slot)]; }
    void GetRateCommand(uint32_t rate, char* buffer, size_t length) const;
    uint16_t GetTestMask() const { return row_.testMask; }
    // -1 keeps a kept value; the record is then applied to the port.
    bool SetPortTimeouts(int64_t interval, int64_t multiplier, int64_t constant, int64_t writeMultiplier,
                         int64_t writeConstant);

private:
    plat::CommHandle port_ = 0;
    plat::Handle ringDetect_ = plat::kInvalidHandle;
    ModemModelRow row_;
    uint16_t portNumber_ = 0;
    uint32_t portBase_ = 0;
    uint16_t errorFamily_ = 0;
    plat::CommTimeouts timeouts_;
};

class IsdnDevice : public DiagnosticDevice {
public:
    IsdnDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
               DiagnosticLibrary* library, int32_t parentRecordIndex);
    void SetErrorFamily(uint16_t f) { errorFamily_ = f; }
    uint16_t GetErrorFamily() const { return errorFamily_; }

private:
    uint16_t errorFamily_ = 0;
};

void DumpModelString(ModemDiagnosticLibrary* library, ModemDevice* device);
void DumpBaudRate(ModemDiagnosticLibrary* library, uint32_t rate, int32_t deviceId);
void DumpPortString(ModemDiagnosticLibrary* library, int32_t port, int32_t deviceId);
void DumpModemVariant(ModemDiagnosticLibrary* library, ModemDevice* device, int32_t deviceId);
void DumpFirmwareString(ModemDiagnosticLibrary* library, ModemDevice* device, int32_t deviceId);
uint32_t GetModemVariant(ModemDiagnosticLibrary* library, ModemDevice* device);
bool GetFirmwareString(ModemDiagnosticLibrary* library, ModemDevice* device, std::string* out);
