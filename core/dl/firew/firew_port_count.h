// The port count test: the PHY ports the bus's self-ID packets report,
// against the least number the operator sets.
#pragma once
#include <memory>
#include <string>

#include "dl_params_classes.h"
#include "firew_test_base.h"

class PortCountTest : public FirewireTest {
public:
    using FirewireTest::FirewireTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    // 0 when the ports reach MinPorts, else the third error key, or
    // kWithheld with the machine's reason in *why.
    static constexpr uint16_t kWithheld = 0xFFFF;
    uint16_t Attempt(int32_t minPorts, std::string* why);
    void Post(const char* format, uint32_t value);
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_, minPorts_;
};
