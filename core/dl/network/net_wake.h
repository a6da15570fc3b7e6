// The wake-on-LAN test: a wake request to the echo server, the machine shut
// down, and a pass on the run after a later boot.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "net_test_base.h"

// The kernel's id of this boot; tests replace it.
std::string NetBootId();
void SetNetBootId(std::function<std::string()> source);

struct WakeRequest {
    std::string server;  // empty: looked for
    uint8_t mac[6] = {};
    unsigned retries = 5, delay = 10, wait = 30;
};
// The state step: true when the wake-up completed (a "PowerDown" recorded
// in an earlier boot) or the server accepted the request, in which case
// shutDown ran. A "PowerDown" of this same boot is stale: it is cleared and
// a new request goes out.
bool RunWakeRequest(const WakeRequest& request, bool* shuttingDown, const std::function<void()>& shutDown,
                    const std::function<void()>& notifyPowerCycle = {});

class NetMPTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;
    const ZVXCheckBox* AnalyzerBox() const { return catc_.get(); }

protected:
    bool AddControls() override;

private:
    int32_t CheckByAnalyzer(const net::AdapterRecord& a);
    std::unique_ptr<ZVXSpinButton> retry_, delay_, wait_;
    std::unique_ptr<ZVXCheckBox> catc_;
};
