// The connection tests' shared part: their parameters (allowed packet
// errors, data and packet sizes), the CONNECT checks and the packet loop the
// local echo, analog loop-back and Talk tests run.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "modem_test_base.h"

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
