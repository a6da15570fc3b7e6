// What the internal and external loop-back tests share: the rates they
// offer, the walk over the selected rates, the loop-back through the UART's
// registers and through the port's driver.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "ser_test_base.h"

// The baud rates the loop-back tests offer, in test order.
inline constexpr std::array<uint32_t, 9> kSerBaudList = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600};

class SerialLoopbackTest : public SerialTest {
public:
    using SerialTest::SerialTest;
    bool IsBaudSelected(uint32_t baud) const;
    int32_t RunPortLoopback();
    // mode 2 internal, 3 external.
    int32_t RunCommLoopback(int mode, bool noCarrier);
    static void ConfigureDcb(plat::CommDcb& dcb, uint32_t baud);
    uint8_t WaitLineStatus(int mode);
    // What the failing comparison saw: a byte sent and the one that came
    // back, or the modem status wanted and read. `compared` is false when
    // the rate failed before anything came back to compare.
    uint8_t expected = 0, actual = 0;
    bool compared = false;

protected:
    // Opens the parameter block with the rate and data-byte controls.
    bool BeginRateParameters();
    int32_t DataBytes() const;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::array<std::unique_ptr<ZVXCheckBox>, kSerBaudList.size()> bauds_;
    std::unique_ptr<ZVXSpinButton> dataBytes_;

    // After the line's settings changed: a driver that holds the port may
    // have rewritten the modem control register.
    virtual void LineConfigured(int mode) { (void)mode; }

private:
    // A step's answer that ends the walk with a failure at once, before the
    // stop request is looked at.
    static constexpr int32_t kFailAtOnce = -2;
    // Walks the selected rates in order, the status line posted before each
    // step, while the steps pass; a stop request after any rate aborts.
    int32_t ForEachSelectedRate(const std::function<int32_t(uint32_t)>& step);
    uint8_t ModemStatus();
    void Mismatch(uint8_t want, uint8_t seen);
    // True when the `count` bytes read are the data sent, case aside; the
    // first that differs is recorded.
    bool SameData(const char* got, uint32_t count);
};
