// The serial module's tests: the base with the port operations they share
// (open and close, the baud divisor, one byte out and its echo polled), the
// register test, the two loop-back tests and the infrared connection test.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "platform/comm.h"
#include "ser_port.h"

// The baud rates the loop-back tests offer, in test order.
inline constexpr std::array<uint32_t, 9> kSerBaudList = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600};
// 115200 / baud for the rates a UART's 1.8432 MHz clock gives exactly; any
// other rate (19200 among them) takes 6.
uint16_t SerBaudDivisor(uint32_t baud);

class SerialTest : public DiagnosticTest {
public:
    SerialTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
    SerialPort* GetPort() const { return port_; }

    // "Com<n>", not shared; the handle lands in the device (0 on failure).
    bool OpenPort();
    void ClosePort();
    // Divisor through the saved line control, not the register's content.
    void SetBaudDivisor(uint32_t baud);
    // The last value read back (at most 250 reads, 1 ms apart).
    uint8_t WriteAndPollByte(uint8_t byte);
    void LoadText(uint32_t id, char* text, size_t size) const;
    // The reason a test that writes the UART cannot run (a string id), 0
    // when it may: the port's open failed (another program may hold it), or
    // the machine lets no test write its ports.
    uint32_t RegisterAccessRefusal() const;
    // Ends a test that may not run: the reason in the log, the port closed,
    // the result aborted.
    bool Refuse(uint32_t reason, uint16_t key2, uint16_t key3);
    // An OK box of the module string followed by the device's keyword.
    void PromptWithKeyword(uint32_t id);
    // The end of a test that changed the UART: its registers put back, the
    // port closed, the result reported with the last mismatch.
    bool Conclude(int32_t result, uint16_t key2, uint16_t key3, uint8_t actual, uint8_t expected);

protected:
    uint16_t Base() const { return static_cast<uint16_t>(port_->GetBaseAddress()); }
    uint16_t Family() const { return port_->GetErrorFamily(); }

private:
    SerialPort* port_;
};

class RegisterTest : public SerialTest {
public:
    using SerialTest::SerialTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // Row 0 line control, row 1 modem control; 1 held, 0 a mismatch.
    int32_t TestRegister(int row, uint16_t* key3);
    uint8_t expected = 0, actual = 0;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};

class SerialLoopbackTest : public SerialTest {
public:
    using SerialTest::SerialTest;
    bool IsBaudSelected(uint32_t baud) const;
    int32_t RunPortLoopback();
    // mode 2 internal, 3 external.
    int32_t RunCommLoopback(int mode, bool noCarrier);
    static void ConfigureDcb(plat::CommDcb& dcb, uint32_t baud);
    uint8_t WaitLineStatus(int mode);
    uint8_t expected = 0, actual = 0;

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
};

class InternalLoopbackTest : public SerialLoopbackTest {
public:
    using SerialLoopbackTest::SerialLoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    void LineConfigured(int mode) override;

private:
    // The UART's own loop-back, with RTS and DTR, on the saved MCR.
    void SetLoopback();
};

class ExternalLoopbackTest : public SerialLoopbackTest {
public:
    using SerialLoopbackTest::SerialLoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    std::unique_ptr<ZVXSpinButton> retries;
    std::unique_ptr<ZVXCheckBox> removalPrompt, noCarrier;
};

// The folder whose shortcuts show an infrared link: [Serial]
// InfraredShortcutFolder of the main INI file, else the factory account's
// desktop.
inline constexpr const char* kSerDefaultShortcutFolder = "C:\\Documents and Settings\\Plantops1\\DeskTop";

class InfraredTest : public SerialTest {
public:
    using SerialTest::SerialTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t WaitForIrConnection(uint16_t* key3);
    std::unique_ptr<ZVXSpinButton> retries;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};
