/*
 * Tests a serial port by sending data that should come back, either byte by byte through the UART
 * registers or as a short block through the port's driver. Both ways hand a step to
 * ForEachSelectedRate, which runs it for each chosen rate until one does not pass. The result is 1
 * for a pass, 0 for a failure and -1 when the user ends the test. The compared flag is cleared at
 * the start of a run and set by Mismatch, so expected and actual mean something only while it is
 * set.
 */
#include "ser_loopback.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/hardware.h"
#include "platform/machine.h"
#include "ser_ids.h"
#include "zvx_util.h"

namespace {

constexpr uint8_t kLsrIdle = 0x60;  // transmitter holding register and transmitter empty
// In the modem status register 0x30 is CTS and DSR; 0xB0 adds carrier detect, and 0xF0 the ring
// line too.
constexpr uint8_t kMsrNoCarrier = 0x30, kMsrCarrier = 0xB0, kMsrCarrierRing = 0xF0;
constexpr uint32_t kCommTimeoutMs = 100;
constexpr int kWriteTries = 4;
constexpr const char kCommData[] = "ABCDE";
constexpr uint32_t kCommDataLength = sizeof kCommData - 1;

}  // namespace

bool SerialLoopbackTest::BeginRateParameters() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    for (size_t i = 0; i < kSerBaudList.size(); ++i) {
        const uint8_t quick = kSerBaudList[i] >= 38400 ? 1 : 0;
        // AddCheck stands before the && so that one failed box does not keep the others from being
        // added. The text ids must run in the order of kSerBaudList.
        result = AddCheck(bauds_[i], IDS_PARAM_BAUD_300 + uint32_t(i), IDS_BAUD_300 + uint32_t(i), quick, 1) &&
                 result;
    }
    return AddSpin(dataBytes_, IDS_PARAM_DATA_BYTES, IDS_DATA_BYTES, 1, 64, 32) && result;
}

int32_t SerialLoopbackTest::DataBytes() const { return dataBytes_ ? dataBytes_->GetValue() : 32; }

// With no box checked at all, 57600 alone is tested.
bool SerialLoopbackTest::IsBaudSelected(uint32_t baud) const {
    auto checked = [this](size_t i) { return bauds_[i] && bauds_[i]->IsChecked(); };
    const auto at = std::find(kSerBaudList.begin(), kSerBaudList.end(), baud);
    const size_t index = size_t(at - kSerBaudList.begin());
    if (index < kSerBaudList.size() - 1) return checked(index);
    // 57600 and any rate off the list: also when no box is checked at all.
    bool any = false;
    for (size_t i = 0; i < kSerBaudList.size(); ++i) any = any || checked(i);
    return checked(kSerBaudList.size() - 1) || !any;
}

// A stop request turns a plain failure into -1, but kFailAtOnce returns 0 before the request is
// looked at.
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
        if (CheckTerminate()) result = -1;
    }
    return result;
}

void SerialLoopbackTest::Mismatch(uint8_t want, uint8_t seen) {
    expected = want;
    actual = seen;
    compared = true;
}

// Letter case is ignored. A short count fails without a Mismatch, so compared stays false.
bool SerialLoopbackTest::SameData(const char* got, uint32_t count) {
    for (uint32_t i = 0; i < count && i < kCommDataLength; ++i)
        if (std::tolower(static_cast<unsigned char>(got[i])) != std::tolower(static_cast<unsigned char>(kCommData[i]))) {
            Mismatch(static_cast<uint8_t>(kCommData[i]), static_cast<uint8_t>(got[i]));
            return false;
        }
    return count == kCommDataLength;
}

// With 32 data bytes the run is '1' (49) to 'P' (80); the largest choice, 64, ends at 'p' (112),
// so the values stay within seven bits.
int32_t SerialLoopbackTest::RunPortLoopback() {
    compared = false;
    const uint8_t last = static_cast<uint8_t>('1' + DataBytes());
    return ForEachSelectedRate([this, last](uint32_t baud) {
        SetBaudDivisor(baud);
        for (uint8_t c = '1'; c < last; ++c) {
            const uint8_t r = WriteAndPollByte(c);
            if (r != c) {
                Mismatch(c, r);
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
    // Output now waits for CTS and DSR, so without the loop-back the write cannot go through.
    dcb.cts_flow = dcb.dsr_flow = true;
    dcb.dtr_control = plat::kDtrHandshake;
    dcb.dsr_sensitivity = true;
    dcb.rts_control = plat::kRtsEnable;
    dcb.xon_out = dcb.xon_in = true;
}

// Mode 1 reads the status once and leaves the receive buffer alone, since the returning bytes may
// be in it. Other modes first discard a waiting byte, then give the transmitter up to three more
// reads to empty.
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
    // The driver reports these lines in the same bit positions as the register, so the same
    // constants serve.
    plat::comm_modem_status(GetPort()->GetHandle(), &status);
    return static_cast<uint8_t>(status);
}

int32_t SerialLoopbackTest::RunCommLoopback(int mode, bool noCarrier) {
    compared = false;
    const plat::CommHandle h = GetPort()->GetHandle();
    if (h == 0 || h == kSerPortInUse) return 0;
    return ForEachSelectedRate([&](uint32_t baud) -> int32_t {
        plat::CommDcb dcb;
        if (!plat::comm_get_state(h, &dcb)) return 0;
        ConfigureDcb(dcb, baud);
        if (!plat::comm_set_state(h, dcb)) return 0;
        // Has to follow comm_set_state, which sets RTS and DTR itself and could undo what the hook
        // writes.
        LineConfigured(mode);
        plat::CommTimeouts t;
        plat::comm_get_timeouts(h, &t);
        // For five bytes the total comes to 5 * 100 + 100 = 600 ms.
        t.read_interval = t.read_multiplier = t.read_constant = kCommTimeoutMs;
        t.write_multiplier = t.write_constant = kCommTimeoutMs;
        plat::comm_set_timeouts(h, t);
        char got[kCommDataLength + 1] = {};
        uint32_t done = 0;
        // Mode 3 stays off the line status register and checks the modem lines as well as the
        // data.
        if (mode == 3) {
            const bool wrote = plat::comm_write(h, kCommData, kCommDataLength, &done);
            done = 0;
            const bool read = plat::comm_read(h, got, kCommDataLength, &done);
            if (!wrote || !read || !SameData(got, done)) return 0;
            const uint8_t msr = ModemStatus();
            const bool lines = noCarrier ? msr == kMsrNoCarrier : msr == kMsrCarrier || msr == kMsrCarrierRing;
            if (!lines) Mismatch(noCarrier ? kMsrNoCarrier : kMsrCarrier, msr);
            return lines;
        }
        // A line that is not idle before the write, or not idle again before
        // the read, has not shown the bytes come back: the rate fails.
        if (WaitLineStatus(6) != kLsrIdle) return 0;
        bool sent = false;
        for (int i = 0; i < kWriteTries && !sent; ++i) {
            sent = plat::comm_write(h, kCommData, kCommDataLength, &done);
            if (!sent) DelayMilli(1);
        }
        if (!sent) return kFailAtOnce;
        if (WaitLineStatus(1) != kLsrIdle) return 0;
        done = 0;
        if (!plat::comm_read(h, got, kCommDataLength, &done) || !SameData(got, done)) return kFailAtOnce;
        return 1;
    });
}
