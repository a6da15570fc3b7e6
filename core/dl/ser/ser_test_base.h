// The serial module's test base: a test of one port, with the port
// operations the tests share (open and close, the baud divisor, one byte out
// and its echo polled), their record and parameter controls, and the ends of
// a test that may not run or that changed the UART.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "platform/comm.h"
#include "ser_device.h"

// 115200 / baud for the rates a UART's 1.8432 MHz clock gives exactly; any
// other rate (19200 among them) takes 6.
uint16_t SerBaudDivisor(uint32_t baud);

class SerialTest : public DiagnosticTest {
public:
    SerialTest(uint32_t nameId, uint32_t keywordId, int32_t testId, SerialPort* port);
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
    // port closed, the result reported with the last mismatch when
    // `compared` says something was compared.
    bool Conclude(int32_t result, uint16_t key2, uint16_t key3, uint8_t actual, uint8_t expected, bool compared = true);

protected:
    // The record of a serial test: the framework's, in the Communication
    // category, with these fields.
    void Register(DLTestRecordFields fields);
    // A spin button (base 10) and a check box named by a string id, titled
    // by the module string, for every level.
    bool AddSpin(std::unique_ptr<ZVXSpinButton>& spin, uint32_t nameId, uint32_t titleId, int32_t minimum,
                 int32_t maximum, int32_t value);
    bool AddCheck(std::unique_ptr<ZVXCheckBox>& box, uint32_t nameId, uint32_t titleId, uint8_t quick,
                  uint8_t longTest);
    uint16_t Base() const { return static_cast<uint16_t>(port_->GetBaseAddress()); }
    uint16_t Family() const { return port_->GetErrorFamily(); }

private:
    SerialPort* port_;
};
