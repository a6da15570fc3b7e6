/*
 * Runs the register, internal loop-back, external loop-back and infrared tests of a serial port,
 * on a base that opens, programs and closes it. CreateTestRecord builds a test's controls and
 * registers its record; Execute later reads those controls and reports. The loop-backs share a
 * walk over the selected rates and pass it a step that sends data through the UART's registers or
 * through the driver. Tests that use the port keep its handle and saved registers in the
 * SerialPort, so opening and saving come first and Conclude last. The infrared test does not open
 * the port; it waits for shortcut files.
 */
#include "ser_tests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <strings.h>

#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/paths.h"
#include "ser_ids.h"
#include "zvx_util.h"

namespace {

constexpr uint8_t kLsrIdle = 0x60;  // transmitter holding register and transmitter empty
// In the modem status, 0x10 is clear to send, 0x20 data set ready, 0x40 ring and 0x80 carrier. So
// 0xB0 is the first two plus carrier, and 0xF0 adds ring.
constexpr uint8_t kMsrNoCarrier = 0x30, kMsrCarrier = 0xB0, kMsrCarrierRing = 0xF0;
constexpr uint32_t kRegisterHoldMs = 1000;
constexpr int kEchoPolls = 250;
constexpr uint32_t kCommTimeoutMs = 100;
constexpr int kWriteTries = 4;
constexpr uint32_t kIrWaitMs = 30000, kIrPollMs = 100;
constexpr const char kCommData[] = "ABCDE";
// Leaves out the terminator: five bytes are sent and five must come back.
constexpr uint32_t kCommDataLength = sizeof kCommData - 1;

struct RegisterRow {
    uint16_t offset;
    uint16_t key3;
    uint32_t status;
};
constexpr RegisterRow kRegisterRows[] = {{3, 3, IDS_TESTING_LCR}, {4, 2, IDS_TESTING_MCR}};

// Registers a test's record: the framework's part, then what differs.
void register_record(DiagnosticTest& test, uint32_t userLevels, uint8_t quick, uint8_t longTest, uint8_t remote,
                     uint32_t multiTask, int32_t parameterOffset) {
    TestItemRecord record{};
    test.FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kSerCategory;
    record.UserLevelMask = userLevels;
    record.QuickTest = quick;
    record.LongTest = longTest;
    record.RunRemotely = remote;
    record.MultiTaskMask = multiTask;
    // An offset that is not positive is stored as 0; the register test, which has no controls,
    // passes 0 itself.
    record.TestParameterOffset = parameterOffset > 0 ? uint32_t(parameterOffset) : 0;
    test.SetRecordIndex(AddTestItemEx(sizeof record, record));
}

bool add_spin(DiagnosticTest& test, std::unique_ptr<ZVXSpinButton>& spin, uint32_t nameId, uint32_t titleId,
              int32_t minimum, int32_t maximum, int32_t value) {
    // Replaces any control left from an earlier call. The title is loaded into a buffer and turned
    // into a message id, which is what Add takes.
    spin = std::make_unique<ZVXSpinButton>(test.GetLibrary(), nameId);
    char text[kSerTextSize] = {};
    test.GetLibrary()->LoadModuleString(titleId, text, sizeof text);
    return spin->Add(static_cast<int32_t>(AddMsgEx(text)), 0, minimum, maximum, value, value, 10, kSerAllLevels);
}

bool add_check(DiagnosticTest& test, std::unique_ptr<ZVXCheckBox>& box, uint32_t nameId, uint32_t titleId,
               uint8_t quick, uint8_t longTest) {
    box = std::make_unique<ZVXCheckBox>(test.GetLibrary(), nameId);
    char text[kSerTextSize] = {};
    test.GetLibrary()->LoadModuleString(titleId, text, sizeof text);
    return box->Add(static_cast<int32_t>(AddMsgEx(text)), quick, longTest, kSerAllLevels);
}

}  // namespace

// Divides the UART's top rate by the one wanted: 57600 gives 2 and 38400 gives 3. 19200 comes out
// of the default, and so does any rate not listed.
uint16_t SerBaudDivisor(uint32_t baud) {
    switch (baud) {
    case 300: case 600: case 1200: case 2400: case 4800: case 9600: case 38400: case 57600: case 115200:
        return static_cast<uint16_t>(115200 / baud);
    default: return 6;
    }
}

// ---- the base --------------------------------------------------------------------

SerialTest::SerialTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), port_(static_cast<SerialPort*>(device)) {}

bool SerialTest::OpenPort() {
    char name[16];
    std::snprintf(name, sizeof name, "Com%d", port_->GetComNumber());
    const plat::CommHandle h = plat::comm_open(name);
    port_->SetHandle(h);
    return h != 0;
}

void SerialTest::ClosePort() {
    const plat::CommHandle h = port_->GetHandle();
    // Only a real handle is closed: 0 means no open port, and kSerPortInUse only marks one.
    if (h != 0 && h != kSerPortInUse) plat::comm_close(h);
    port_->SetHandle(0);
}

void SerialTest::SetBaudDivisor(uint32_t baud) {
    const uint16_t divisor = SerBaudDivisor(baud), base = Base();
    const uint8_t lcr = port_->GetSavedLineControl();
    // Uses the line control byte kept by SaveUartRegisters, which must have run first. Setting its
    // bit 7 maps the divisor over offsets 0 and 1; 9600 baud writes 12 and 0. The last write
    // clears the bit so that data can flow.
    Zvx_OutportByte(base + 3, lcr | 0x80);
    Zvx_OutportByte(base, divisor & 0xFF);
    Zvx_OutportByte(base + 1, divisor >> 8);
    Zvx_OutportByte(base + 3, lcr & 0x7F);
}

// Returns as soon as the byte sent is read back, otherwise the last value seen after about 250 ms.
// The caller detects failure by comparing the answer with what it sent.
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
    // The open is checked first, so a port that is not held gives that reason even where the
    // machine also refuses writes. A port without UART registers gives it too.
    if (h == 0 || h == kSerPortInUse || !port_->HasUartRegisters()) return IDS_PORT_NOT_OPENED;
    if (!plat::machine().writes_allowed()) return IDS_WRITES_REFUSED;
    return 0;
}

bool SerialTest::Refuse(uint32_t reason, uint16_t key2, uint16_t key3) {
    PostLogTextId(reason, kSerAllLevels);
    ClosePort();
    // -1 reports an aborted test, not a failed one. No registers are restored, as this path is
    // taken before they are saved.
    ReportResult(-1, Family(), key2, key3);
    FreeMessageArea();
    return true;
}

void SerialTest::PromptWithKeyword(uint32_t id) {
    char text[kSerTextSize * 2] = {};
    LoadText(id, text, kSerTextSize);
    std::strncat(text, port_->GetKeyword(), kSerTextSize - 1);
    PromptOk(text);
}

bool SerialTest::Conclude(int32_t result, uint16_t key2, uint16_t key3, uint8_t actualByte, uint8_t expectedByte) {
    // The registers go back before the port is given up. Without an earlier SaveUartRegisters this
    // would write bytes that were never read from the UART.
    port_->RestoreUartRegisters();
    ClosePort();
    ReportResultWithValues(result, Family(), key2, key3, actualByte, expectedByte, 1);
    FreeMessageArea();
    return true;
}

// ---- register test ------------------------------------------------------------------

bool RegisterTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    const bool result = parameters_->Begin(GetTestId());
    const bool ended = parameters_->End();
    register_record(*this, 0xFFFFFFFFu, 1, 1, 1, 0, 0);
    return result && ended;
}

int32_t RegisterTest::TestRegister(int row, uint16_t* key3) {
    const RegisterRow& r = kRegisterRows[row];
    PostStatusTtyId(r.status, kSerLogMask);
    PostStatusLineId(r.status, kSerAllLevels, true);
    *key3 = r.key3;
    const uint16_t reg = static_cast<uint16_t>(Base() + r.offset);
    const uint8_t kept = Zvx_InportByte(reg);
    uint8_t v = 0;
    uint32_t deadline = plat::tick_count() + kRegisterHoldMs;
    int32_t result = 1;
    // A register stuck at 4 passes 4 only, so it fails at value 0 and is retried until the second
    // runs out, leaving expected 0 and actual 4. After a late match the walk goes on, but the
    // result stays 0. The signed difference survives a wrap of the tick count.
    while (v < 16 && static_cast<int32_t>(plat::tick_count() - deadline) < 0) {
        Zvx_OutportByte(reg, v);
        const uint8_t read = Zvx_InportByte(reg);
        if (read == v) {
            deadline = plat::tick_count() + kRegisterHoldMs;
            ++v;
        } else {
            // The same value again, for up to a second: a register that
            // holds it only later has failed all the same.
            expected = v;
            actual = read;
            result = 0;
            DelayMilli(1);
        }
    }
    // Puts the register back before the next row runs, so modem control is as found while line
    // control is tested.
    Zvx_OutportByte(reg, kept);
    return result;
}

bool RegisterTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    OpenPort();
    if (const uint32_t refusal = RegisterAccessRefusal()) return Refuse(refusal, kKeyRegisterTest, 0);
    GetPort()->SaveUartRegisters();
    CheckTerminate();
    uint16_t key3 = kRegisterRows[1].key3;
    int32_t result = TestRegister(1, &key3);
    // Line control is tried only after modem control held, so `key3` names the register that
    // failed, or line control when both passed.
    if (result == 1) result = TestRegister(0, &key3);
    return Conclude(result, kKeyRegisterTest, key3, actual, expected);
}

// ---- loop-back tests ------------------------------------------------------------------

bool SerialLoopbackTest::BeginRateParameters() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    for (size_t i = 0; i < kSerBaudList.size(); ++i) {
        // A quick test ticks 38400 and 57600 only; the long test ticks all nine.
        const uint8_t quick = kSerBaudList[i] >= 38400 ? 1 : 0;
        // The string ids are reached by adding the index, so they must stay consecutive and in the
        // order of kSerBaudList. The call stands before `&& result` so that one failure does not
        // leave later boxes unmade.
        result = add_check(*this, bauds_[i], IDS_PARAM_BAUD_300 + uint32_t(i), IDS_BAUD_300 + uint32_t(i), quick, 1) &&
                 result;
    }
    // The block is left open: callers may add controls of their own and must then call End.
    return add_spin(*this, dataBytes_, IDS_PARAM_DATA_BYTES, IDS_DATA_BYTES, 1, 64, 32) && result;
}

// Falls back to the spin button's own default while the control has not been created.
int32_t SerialLoopbackTest::DataBytes() const { return dataBytes_ ? dataBytes_->GetValue() : 32; }

bool SerialLoopbackTest::IsBaudSelected(uint32_t baud) const {
    auto checked = [this](size_t i) { return bauds_[i] && bauds_[i]->IsChecked(); };
    const auto at = std::find(kSerBaudList.begin(), kSerBaudList.end(), baud);
    const size_t index = size_t(at - kSerBaudList.begin());
    // Rates before the last answer for their own box alone. A rate off the list gives index 9 and
    // falls through with 57600, so with no box ticked the walk still tests one rate, 57600.
    if (index < kSerBaudList.size() - 1) return checked(index);
    // 57600 and any rate off the list: also when no box is checked at all.
    bool any = false;
    for (size_t i = 0; i < kSerBaudList.size(); ++i) any = any || checked(i);
    return checked(kSerBaudList.size() - 1) || !any;
}

// A step answers 1 to go on, 0 to fail, or kFailAtOnce. After an ordinary failure the stop request
// is still looked at and can turn 0 into -1; kFailAtOnce returns 0 without that look.
int32_t SerialLoopbackTest::ForEachSelectedRate(const std::function<int32_t(uint32_t)>& step) {
    int32_t result = 1;
    char format[kSerTextSize] = {}, line[kSerTextSize];
    LoadText(IDS_TESTING_BAUD, format, sizeof format);
    for (uint32_t baud : kSerBaudList) {
        if (result != 1) break;
        if (IsBaudSelected(baud)) {
            std::snprintf(line, sizeof line, format, int(baud));
            PostStatusLine(line, kSerAllLevels, true);
            result = step(baud);
            if (result == kFailAtOnce) return 0;
        }
        // Also runs for rates that are not selected, so a stop request is noticed even while they
        // are skipped.
        if (CheckTerminate()) result = -1;
    }
    return result;
}

int32_t SerialLoopbackTest::RunPortLoopback() {
    // The bytes run up from '1' and `last` is excluded. With 32 data bytes they are 0x31 to 0x50,
    // '1' to 'P'; the maximum of 64 ends at 0x70, so no byte needs the eighth bit.
    const uint8_t last = static_cast<uint8_t>('1' + DataBytes());
    return ForEachSelectedRate([this, last](uint32_t baud) {
        SetBaudDivisor(baud);
        for (uint8_t c = '1'; c < last; ++c) {
            const uint8_t r = WriteAndPollByte(c);
            if (r != c) {
                // Records the first byte that did not return. The failure ends the walk, so no
                // later rate overwrites the pair.
                expected = c;
                actual = r;
                return 0;
            }
        }
        return 1;
    });
}

void SerialLoopbackTest::ConfigureDcb(plat::CommDcb& dcb, uint32_t baud) {
    dcb.baud = baud;
    dcb.data_bits = 8;
    dcb.parity = 0;
    dcb.stop_bits = 0;
    // Output waits for clear to send and data set ready, and input is sensitive to data set ready.
    // The loop must therefore feed these lines back from the port's own outputs, through the plug
    // or through the bits SetLoopback sets.
    dcb.cts_flow = dcb.dsr_flow = true;
    dcb.dtr_control = plat::kDtrHandshake;
    dcb.dsr_sensitivity = true;
    dcb.rts_control = plat::kRtsEnable;
    dcb.xon_out = dcb.xon_in = true;
}

// Mode 1 takes a single look and must not touch the data register, since a byte read here would be
// missing from the driver's read. Other values first discard a waiting byte, then read up to three
// more times, 1 ms apart, until the holding register is empty. Callers compare the whole byte with
// kLsrIdle, so 0x61, a byte still waiting, does not count as idle.
uint8_t SerialLoopbackTest::WaitLineStatus(int mode) {
    const uint16_t lsr = static_cast<uint16_t>(Base() + 5);
    if (mode == 1) return Zvx_InportByte(lsr);
    if (Zvx_InportByte(lsr) & 0x01) Zvx_InportByte(Base());
    uint8_t status = Zvx_InportByte(lsr);
    for (int i = 0; i < 3 && !(status & 0x20); ++i) {
        status = Zvx_InportByte(lsr);
        DelayMilli(1);
    }
    return status;
}

uint8_t SerialLoopbackTest::ModemStatus() {
    if (GetPort()->HasUartRegisters() && plat::machine().writes_allowed())
        return Zvx_InportByte(static_cast<uint16_t>(Base() + 6));
    // A card's port, or a machine whose UARTs the test may not reach: the
    // driver's view of the same lines.
    uint32_t status = 0;
    plat::comm_modem_status(GetPort()->GetHandle(), &status);
    return static_cast<uint8_t>(status);
}

// Sends kCommData through the driver at each selected rate and expects it back. Mode 3 then checks
// the modem lines as well; the internal path checks the line status around the write instead. A
// port without a real handle fails before any rate is tried.
int32_t SerialLoopbackTest::RunCommLoopback(int mode, bool noCarrier) {
    const plat::CommHandle h = GetPort()->GetHandle();
    if (h == 0 || h == kSerPortInUse) return 0;
    return ForEachSelectedRate([&](uint32_t baud) -> int32_t {
        plat::CommDcb dcb;
        if (!plat::comm_get_state(h, &dcb)) return 0;
        ConfigureDcb(dcb, baud);
        if (!plat::comm_set_state(h, dcb)) return 0;
        // Must follow comm_set_state, which may undo the loop-back bit; the internal test sets it
        // again here, before any data is sent.
        LineConfigured(mode);
        plat::CommTimeouts t;
        // The current timeouts are read first so that fields not set below keep their values.
        plat::comm_get_timeouts(h, &t);
        t.read_interval = t.read_multiplier = t.read_constant = kCommTimeoutMs;
        t.write_multiplier = t.write_constant = kCommTimeoutMs;
        plat::comm_set_timeouts(h, t);
        char got[kCommDataLength + 1] = {};
        uint32_t done = 0;
        if (mode == 3) {
            const bool wrote = plat::comm_write(h, kCommData, kCommDataLength, &done);
            // `done` is reused, so after this line it counts the bytes read, not those written. A
            // short read fails even when the bytes that came match.
            const bool read = plat::comm_read(h, got, kCommDataLength, &done) && done == kCommDataLength;
            if (!wrote || !read || strncasecmp(got, kCommData, kCommDataLength) != 0) return 0;
            const uint8_t msr = ModemStatus();
            // The whole status byte must match. 0xB0 passes normally but fails with the no-carrier
            // option, which accepts 0x30 alone.
            return noCarrier ? msr == kMsrNoCarrier : msr == kMsrCarrier || msr == kMsrCarrierRing;
        }
        // A line that is not idle before the write, or not idle again before
        // the read, has not shown the bytes come back: the rate fails.
        if (WaitLineStatus(6) != kLsrIdle) return 0;
        bool sent = false;
        // A refused write is tried up to four times, 1 ms apart. If none is accepted, the walk
        // ends without looking for a stop request.
        for (int i = 0; i < kWriteTries && !sent; ++i) {
            sent = plat::comm_write(h, kCommData, kCommDataLength, &done);
            if (!sent) DelayMilli(1);
        }
        if (!sent) return kFailAtOnce;
        if (WaitLineStatus(1) != kLsrIdle) return 0;
        if (!plat::comm_read(h, got, kCommDataLength, &done) || done != kCommDataLength ||
            strncasecmp(got, kCommData, kCommDataLength) != 0)
            return kFailAtOnce;
        return 1;
    });
}

bool InternalLoopbackTest::CreateTestRecord() {
    bool result = BeginRateParameters();
    result = parameters_->End() && result;
    register_record(*this, 0xFFFFFFFFu, 1, 1, 1, IsWindowsVersion(ZVX_WIN_NT5 | ZVX_WIN_NT4) ? 8 : 0,
                    parameters_->GetOffset());
    return result;
}

bool InternalLoopbackTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostProgress(50, kSerAllLevels);
    OpenPort();
    if (const uint32_t refusal = RegisterAccessRefusal()) return Refuse(refusal, kKeyInternalLoopback, 1);
    SerialPort* port = GetPort();
    port->SaveUartRegisters();
    SetLoopback();
    // The register-level pass polls the receiver itself: the interrupts of
    // a driver that holds the port (the host's kernel) would take the echo.
    auto portLoopback = [this] {
        SetLoopback();
        // Interrupt enable is at offset 1 only while the divisor latch is off. Conclude puts the
        // saved value back.
        Zvx_OutportByte(static_cast<uint16_t>(Base() + 1), 0);
        return RunPortLoopback();
    };
    int32_t result;
    // Windows 95, 98, ME and NT 4 go straight to the registers. Elsewhere the driver is tried
    // first, and a failure there is not final: the register pass then decides. A pass or an abort
    // stands as it is.
    if (IsWindowsVersion(ZVX_WIN_98_ME | ZVX_WIN_95) || IsWindowsVersion(ZVX_WIN_NT4)) {
        result = portLoopback();
    } else {
        result = RunCommLoopback(2, false);
        if (result == 0) result = portLoopback();
    }
    // Takes the UART out of loop-back by clearing bit 4; Conclude then writes the saved modem
    // control byte as a whole.
    Zvx_OutportByte(static_cast<uint16_t>(Base() + 4), port->GetSavedModemControl() & 0xEF);
    return Conclude(result, kKeyInternalLoopback, 1, actual, expected);
}

void InternalLoopbackTest::SetLoopback() {
    // 0x10 is the UART's loop-back bit; 0x01 and 0x02 raise data terminal ready and request to
    // send. In loop-back these return as data set ready and clear to send, which ConfigureDcb's
    // flow control waits for. A saved 0x08 becomes 0x1B.
    Zvx_OutportByte(static_cast<uint16_t>(Base() + 4), GetPort()->GetSavedModemControl() | 0x13);
}

void InternalLoopbackTest::LineConfigured(int mode) {
    if (mode == 2) SetLoopback();
}

bool ExternalLoopbackTest::CreateTestRecord() {
    bool result = BeginRateParameters();
    result = add_spin(*this, retries, IDS_PARAM_RETRIES, IDS_TEST_RETRIES, 1, 5, 1) && result;
    // The removal prompt and the no-carrier option start unticked for both the quick and the long
    // test, so they apply only when chosen.
    result = add_check(*this, removalPrompt, IDS_PARAM_REMOVAL, IDS_REMOVAL_PROMPT, 0, 0) && result;
    result = add_check(*this, noCarrier, IDS_PARAM_NOCD, IDS_PARAM_NOCD, 0, 0) && result;
    result = parameters_->End() && result;
    register_record(*this, kSerAllButEndUser, 0, 0, 0, 0, parameters_->GetOffset());
    return result;
}

bool ExternalLoopbackTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const int32_t n = retries ? retries->GetValue() : 1;
    const bool noCd = noCarrier && noCarrier->IsChecked();
    // A port that does not open is another program's: the test does not
    // run, rather than failing on a plug it never reached.
    if (!OpenPort()) return Refuse(IDS_PORT_NOT_OPENED, kKeyExternalLoopback, 1);
    GetPort()->SaveUartRegisters();
    int32_t result = 0;
    // The retry count comes on top of the first attempt: a value of 1 allows two. Only a failure
    // repeats; a pass or an abort ends the loop.
    for (int32_t i = 0; i <= n && result == 0; ++i) {
        ReportProgress(i, 0, n + 1);
        result = RunCommLoopback(3, noCd);
        if (CheckTerminate()) result = -1;
        // Asks for the plug only when another attempt follows. An unattended run repeats without
        // asking.
        if (result == 0 && i < n && IsInteractive()) PromptWithKeyword(IDS_ATTACH_LOOPBACK);
    }
    // Shown whatever the result, since the plug may be in place after a failure or an abort too.
    if (removalPrompt && removalPrompt->IsChecked()) PromptWithKeyword(IDS_REMOVE_LOOPBACK);
    return Conclude(result, kKeyExternalLoopback, 1, actual, expected);
}

// ---- infrared test ---------------------------------------------------------------------

bool InfraredTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = add_spin(*this, retries, IDS_PARAM_RETRIES, IDS_TEST_RETRIES, 1, 5, 1) && result;
    result = parameters_->End() && result;
    register_record(*this, kSerAllButEndUser, 0, 0, 0, 0, parameters_->GetOffset());
    return result;
}

// Answers 1 when a shortcut appears, 0 when the wait runs out and -1 when stopped. Only a wait
// that runs out sets `key3`, to 4.
int32_t InfraredTest::WaitForIrConnection(uint16_t* key3) {
    char folder[kSerTextSize] = {};
    // A missing or empty setting falls back to the default folder.
    if (!GetSavedZVXItemEx("Serial", "InfraredShortcutFolder", folder, sizeof folder) || !folder[0])
        std::snprintf(folder, sizeof folder, "%s", kSerDefaultShortcutFolder);
    const std::string base = std::string(folder) + "\\";
    const std::string files[] = {base + "Wireless Link.lnk", base + "Send files to another computer.lnk"};
    const uint32_t start = plat::tick_count();
    int32_t result = 0;
    while (result == 0) {
        // Being able to open either file is enough. Both are tried before the first pause, so a
        // link that is already there passes at once.
        for (const std::string& f : files)
            if (result == 0 && std::ifstream(plat::map_path(f))) result = 1;
        if (result) break;
        if (CheckTerminate() || Sleep(kIrPollMs)) result = -1;
        // The unsigned subtraction gives the elapsed time even across a wrap of the tick count. At
        // 100 ms a round, the 30 s allow about 300 looks.
        if (plat::tick_count() - start >= kIrWaitMs) break;
    }
    if (result == 0) *key3 = 4;
    return result;
}

bool InfraredTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    uint16_t key3 = 0;
    const int32_t n = retries ? retries->GetValue() : 1;
    int32_t r = 0;
    // As in the external test, retries add to the first attempt: a value of 1 allows two waits, up
    // to about a minute besides the time spent in prompts.
    for (int32_t round = 0; round <= n; ++round) {
        r = WaitForIrConnection(&key3);
        if (CheckTerminate()) r = -1;
        if (r == 0) PromptWithKeyword(IDS_VERIFY_IR_RANGE);
        if (r != 0) break;
    }
    // Reports directly instead of through Conclude, because this test neither opened the port nor
    // saved its registers.
    ReportResult(r, Family(), kKeyInfraredTest, key3);
    FreeMessageArea();
    return true;
}
