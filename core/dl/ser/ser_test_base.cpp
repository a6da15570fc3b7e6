/*
 * Gives the serial tests their common steps on a port: opening and closing it, setting its rate,
 * echoing a byte, building controls, and ending a test. The open handle and the saved registers
 * live in the SerialPort, so these methods work through shared state. A test opens the port, then
 * ends through Refuse if it may not run, or saves the registers and ends through Conclude.
 */
#include "ser_test_base.h"

#include <cstdio>
#include <cstring>

#include "platform/machine.h"
#include "ser_ids.h"
#include "zvx_util.h"

namespace {

// With 1 ms between reads, a byte has about a quarter of a second to come back; a ten-bit
// character at 300 baud needs about 33 ms.
constexpr int kEchoPolls = 250;

}  // namespace

uint16_t SerBaudDivisor(uint32_t baud) {
    // 9600 gives 12 and 300 gives 384, which needs both divisor bytes. A rate that is not listed
    // is programmed as 19200.
    switch (baud) {
    case 300: case 600: case 1200: case 2400: case 4800: case 9600: case 38400: case 57600: case 115200:
        return static_cast<uint16_t>(115200 / baud);
    default: return 6;
    }
}

SerialTest::SerialTest(uint32_t nameId, uint32_t keywordId, int32_t testId, SerialPort* port)
    : DiagnosticTest(nameId, keywordId, testId, port), port_(port) {}

bool SerialTest::OpenPort() {
    char name[16];
    std::snprintf(name, sizeof name, "Com%d", port_->GetComNumber());
    const plat::CommHandle h = plat::comm_open(name);
    port_->SetHandle(h);
    return h != 0;
}

// Clearing the handle makes a second call harmless, and lets Refuse call this after an open that
// failed.
void SerialTest::ClosePort() {
    const plat::CommHandle h = port_->GetHandle();
    if (h != 0 && h != kSerPortInUse) plat::comm_close(h);
    port_->SetHandle(0);
}

void SerialTest::SetBaudDivisor(uint32_t baud) {
    const uint16_t divisor = SerBaudDivisor(baud), base = Base();
    const uint8_t lcr = port_->GetSavedLineControl();
    // The divisor is reachable only while bit 7 is set. For 300 baud the bytes are 0x80 and 0x01;
    // clearing the bit then gives offset 0 back to data, which WriteAndPollByte relies on.
    Zvx_OutportByte(base + 3, lcr | 0x80);
    Zvx_OutportByte(base, divisor & 0xFF);
    Zvx_OutportByte(base + 1, divisor >> 8);
    Zvx_OutportByte(base + 3, lcr & 0x7F);
}

uint8_t SerialTest::WriteAndPollByte(uint8_t byte) {
    const uint16_t base = Base();
    Zvx_OutportByte(base, byte);
    uint8_t read = 0;
    for (int i = 0; i < kEchoPolls; ++i) {
        read = Zvx_InportByte(base);
        if (read == byte) break;
        DelayMilli(1);
    }
    return read;
}

void SerialTest::LoadText(uint32_t id, char* text, size_t size) const {
    GetLibrary()->LoadModuleString(id, text, static_cast<uint32_t>(size));
}

uint32_t SerialTest::RegisterAccessRefusal() const {
    // A port that did not open may belong to another program: its UART is
    // left alone.
    const plat::CommHandle h = port_->GetHandle();
    if (h == 0 || h == kSerPortInUse || !port_->HasUartRegisters()) return IDS_PORT_NOT_OPENED;
    if (!plat::machine().writes_allowed()) return IDS_WRITES_REFUSED;
    return 0;
}

// Leaves the UART registers alone, because a refused test has not saved them.
bool SerialTest::Refuse(uint32_t reason, uint16_t key2, uint16_t key3) {
    PostLogTextId(reason, kSerAllLevels);
    ClosePort();
    ReportResult(-1, Family(), key2, key3);
    FreeMessageArea();
    return true;
}

void SerialTest::PromptWithKeyword(uint32_t id) {
    char text[kSerTextSize * 2] = {};
    // The load gets the first half's size, and strncat adds at most kSerTextSize - 1 characters
    // and a terminator, so the joined text fits.
    LoadText(id, text, kSerTextSize);
    std::strncat(text, port_->GetKeyword(), kSerTextSize - 1);
    PromptOk(text);
}

bool SerialTest::Conclude(int32_t result, uint16_t key2, uint16_t key3, uint8_t actualByte, uint8_t expectedByte,
                          bool compared) {
    // Writes the saved bytes, so SaveUartRegisters must have run; it comes before the close, while
    // the port is still held.
    port_->RestoreUartRegisters();
    ClosePort();
    if (compared) ReportResultWithValues(result, Family(), key2, key3, actualByte, expectedByte, 1);
    else ReportResult(result, Family(), key2, key3);
    FreeMessageArea();
    return true;
}

void SerialTest::Register(DLTestRecordFields fields) {
    // Overrides any category the caller put in its copy of the fields.
    fields.categoryMask = kSerCategory;
    RegisterRecord(fields);
}

bool SerialTest::AddSpin(std::unique_ptr<ZVXSpinButton>& spin, uint32_t nameId, uint32_t titleId, int32_t minimum,
                         int32_t maximum, int32_t value) {
    spin = std::make_unique<ZVXSpinButton>(GetLibrary(), nameId);
    char text[kSerTextSize] = {};
    GetLibrary()->LoadModuleString(titleId, text, sizeof text);
    return spin->Add(static_cast<int32_t>(AddMsgEx(text)), 0, minimum, maximum, value, value, 10, kSerAllLevels);
}

bool SerialTest::AddCheck(std::unique_ptr<ZVXCheckBox>& box, uint32_t nameId, uint32_t titleId, uint8_t quick,
                          uint8_t longTest) {
    box = std::make_unique<ZVXCheckBox>(GetLibrary(), nameId);
    char text[kSerTextSize] = {};
    GetLibrary()->LoadModuleString(titleId, text, sizeof text);
    return box->Add(static_cast<int32_t>(AddMsgEx(text)), quick, longTest, kSerAllLevels);
}
