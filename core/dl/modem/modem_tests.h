// The modem tests: the base with the port routines they share, the
// connection tests' parameters and CONNECT checks, the local echo, analog
// loop-back and Talk tests, the ROM, RAM and transformer tests and the ring
// indicate test.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "modem_device.h"

// The rates a CONNECT reply may report, in table order.
inline constexpr std::array<uint32_t, 29> kConnectRates = {
    300,   1200,  2400,  4800,  7200,  9600,  12000, 14400, 16800, 19200, 21600, 24000, 26400, 28800, 31200,
    32000, 33600, 34000, 36000, 38000, 40000, 42000, 44000, 46000, 48000, 50000, 52000, 54000, 56000};
inline constexpr const char* kDefaultPhoneNumber = "4029";

// The rate "CONNECT <rate>" names (the number not followed by a digit),
// else the default.
uint32_t GetConnectRate(const char* reply, uint32_t defaultRate);
// The dial text with its last two characters replaced by the number and
// CR LF, within size.
std::string AppendPhoneNumber(const char* dial, const char* number, size_t size);

class ModemTest : public DiagnosticTest {
public:
    ModemTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
    ModemDevice* GetModemDevice() const { return device_; }
    bool OpenPort();
    bool ClosePort();
    void ResetModem(bool full);
    plat::CommHandle Port() const { return device_->GetPortHandle(); }
    // A command to the modem under test (stop at the result code).
    std::string Command(const char* command, uint16_t timeoutMs = 500, uint32_t maxReply = 80, bool stop = true);
    // Ends the test: modem reset, port closed, the result reported.
    bool Finish(int32_t result, uint16_t key2, uint16_t key3, bool full = false);

protected:
    // Dialling from a port reaches the machine's own line model, or a real
    // line only when the user named the number (the default is never dialled).
    bool MayDial(unsigned comNumber, const char* number) const;
    void RegisterRecord(uint8_t quick, uint8_t complete, uint32_t levels, uint8_t remote, uint32_t multiTask,
                        int32_t parameterOffset);
    std::unique_ptr<ZVXTestParametersRecord> parameters_;

private:
    ModemDevice* device_;
};

class ModemConnectTest : public ModemTest {
public:
    using ModemTest::ModemTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The echo and loop-back tests' record: their three control groups.
    bool CreateConnectRecord();
    bool AddConnectControls();
    int32_t GetAllowedPacketErrors() const { return packetErrors ? packetErrors->GetValue() : 0; }
    uint32_t GetDataSize() const;
    uint32_t GetPacketSize() const;
    bool CheckConnect(const char* reply, uint32_t expected, uint16_t* code, bool verifyRate);
    // Sends packets through `exchange` (the text that came back) until the
    // data has passed; 1 passed, 0 too many bad packets (code 3), -1 stopped.
    int32_t RunPackets(const std::string& label, bool forcedStatus,
                       const std::function<std::string(const std::string&)>& exchange, uint16_t* code);
    std::string MakePacket(uint32_t size);

    std::unique_ptr<ZVXSpinButton> packetErrors;
    std::unique_ptr<ZVXComboBox> data, packetSize;
    std::array<std::unique_ptr<ZVXItemText>, 5> dataItems, sizeItems;

private:
    uint32_t seed_ = 1;
};

class ModemEchoTest : public ModemConnectTest {
public:
    using ModemConnectTest::ModemConnectTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class ModemLoopbackTest : public ModemConnectTest {
public:
    using ModemConnectTest::ModemConnectTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    static uint32_t GetCharTimeout(uint32_t rate);
};

class ModemTalkTest : public ModemConnectTest {
public:
    using ModemConnectTest::ModemConnectTest;
    ~ModemTalkTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t FindSimulator(uint16_t* code);
    bool InitSimulatorPort(plat::CommHandle port, uint32_t rate);
    int32_t RunTalkConnection(uint16_t* code, bool calling);

    std::unique_ptr<ZVXSpinButton> retries;
    std::unique_ptr<ZVXEditText> phone;
    std::unique_ptr<ZVXCheckBox> call, verifyBaud, resetSim, remPrompt, failBits;
    plat::CommHandle simulator = 0;
    unsigned simulatorNumber = 0;
};

class ModemROMTest : public ModemTest {
public:
    using ModemTest::ModemTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    std::unique_ptr<ZVXSpinButton> checksum;
};

class ModemRAMTest : public ModemTest {
public:
    using ModemTest::ModemTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class ModemTransformerTest : public ModemTest {
public:
    using ModemTest::ModemTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    virtual bool RunAttempt(uint16_t* code);
    std::unique_ptr<ZVXSpinButton> retries;
    int32_t prompts = 0;
};

class ModemTransformerTestLucent : public ModemTransformerTest {
public:
    using ModemTransformerTest::ModemTransformerTest;
    bool RunAttempt(uint16_t* code) override;
};

// True when the energy text lies in the band a transformer plug gives.
bool EnergyInBand(const std::string& energy);

class RingIndicateTest : public ModemTest {
public:
    using ModemTest::ModemTest;
    ~RingIndicateTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool OpenExternalModem(uint16_t* code);
    // 1 a ring, 0 none (code 10), -1 the number may not be dialled.
    int32_t RunRingTest(uint16_t* code);
    bool PollRingDetect(uint16_t* code);
    std::unique_ptr<ZVXEditText> phone;
    plat::CommHandle external = 0;
};
