// The ping test: one echo from the adapter's address to a target of the
// settings, or broadcasts checked by the adapter's frame counters.
#pragma once
#include <memory>
#include <string>

#include "net_helpers.h"
#include "net_test_base.h"

struct PingChoice {
    bool factory = false;
    bool dhcp = true, zid = true, local = false;  // the three boxes
    std::string address;                          // the "Address" text
};
// The target of one attempt; empty when there is none.
std::string ChoosePingTarget(const net::AdapterRecord& a, const PingChoice& c);
// The initial "Address" text, padded to 17: the loopback, else the echo
// server. The DHCP server only when the settings let echoes go to it and
// one echo to it succeeds.
std::string InitialPingAddress(const net::AdapterRecord& a, const net::NetSettings& s);

class NetPingTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t Check() override;
    const ZVXEditText* AddressControl() const { return address_.get(); }
    const ZVXCheckBox* AnalyzerBox() const { return catc_.get(); }
    // 0 "DHCPPing", 1 "ZIDAziPing", 2 "LocalPing".
    const ZVXCheckBox* TargetBox(int i) const { return i == 0 ? dhcp_.get() : i == 1 ? zid_.get() : local_.get(); }

protected:
    bool AddControls() override;

    void BeforeAttempt(int32_t attempt) override { attempt_ = attempt; }

private:
    void PostStatistics(bool failed);
    int32_t CheckByAnalyzer(const net::AdapterRecord& a);
    std::unique_ptr<ZVXCheckBox> dhcp_, zid_, local_, catc_;
    int32_t attempt_ = 0;
    std::unique_ptr<ZVXEditText> address_;
};
