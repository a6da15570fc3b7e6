// An OHCI IEEE 1394 adapter and its two tests: its registers reached
// through base register 0, and the PHY ports the bus's self-ID packets
// report.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dl_device.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"

class FirewireAdapter : public DiagnosticDevice {
public:
    FirewireAdapter(const char* title, const char* description, const char* keyword, int32_t deviceId,
                    DiagnosticLibrary* library, int32_t parent);
    bool Identify() override;
    void SetAdapter(uint8_t index, uint16_t location) { index_ = index, location_ = location; }
    uint16_t GetErrorFamily() const { return errorFamily_; }
    uint16_t GetLocation() const { return location_; }

private:
    uint16_t errorFamily_ = 15;
    uint8_t index_ = 0;
    uint16_t location_ = 0;
};

// The memory base of the adapter's registers, its flag bits masked off;
// 0 when base register 0 cannot be read or is no memory base.
uint32_t OhciRegisterBase(uint16_t location, uint8_t* status);

// The self-ID packets of a buffer read from the controller (each packet is
// followed by its inverse), and the PHY ports they report present.
std::vector<uint32_t> SelfIdPackets(const uint32_t* quadlets, uint32_t size);
unsigned CountPhyPorts(const std::vector<uint32_t>& packets);

class FirewireBaseTest : public DiagnosticTest {
public:
    FirewireBaseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, FirewireAdapter* adapter)
        : DiagnosticTest(nameId, keywordId, testId, adapter), adapter_(adapter) {}

protected:
    bool Register(uint32_t userLevels, uint8_t quick, uint8_t complete, uint8_t remote, int32_t parameterOffset);
    FirewireAdapter* adapter_;
};

class HostAdapterTest : public FirewireBaseTest {
public:
    using FirewireBaseTest::FirewireBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class PortCountTest : public FirewireBaseTest {
public:
    using FirewireBaseTest::FirewireBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    // 0 when the ports reach MinPorts, else the third error key.
    uint16_t Attempt(int32_t minPorts);
    void Post(const char* format, uint32_t value);
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_, minPorts_;
};
