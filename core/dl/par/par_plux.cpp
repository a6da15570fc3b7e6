/*
 * Drives the two loop-back fixtures through raw writes to the data, control, EPP and ECP
 * registers, with fixed waits or repeated writes for timing. A Plux537 test sends a command,
 * compares what the status or data lines answer, then leaves the mode again. A Plux901 test resets
 * the fixture, sets the board latches, transfers or checks, and ends with the latches set and a
 * second reset. The object restores the control register when destroyed, so a test may leave its
 * own value there.
 */
#include "par_plux.h"

#include <initializer_list>

#include "par_ids.h"
#include "zvx_util.h"

namespace {

// Control bit 5 turns the data lines to input. The constructors mask it out of the saved value, so
// the destructors never leave the port reading.
constexpr uint8_t kDirection = 0x20;
constexpr int kPatternLength = 14;
constexpr uint8_t kStandardPattern[kPatternLength] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40,
                                                      0x80, 0xAA, 0x55, 0xCC, 0x33, 0x0F, 0xF0};
constexpr int kPatternRepeats = 5;
constexpr int kPollLimit = 1000, kAnswerPolls = 100;

// The enhanced and extended patterns differ from the standard one in
// their first byte.
uint8_t PatternByte(int i, uint8_t first) { return i == 0 ? first : kStandardPattern[i]; }

}  // namespace

// --- PLUX 537 -----------------------------------------------------------------

Plux537::Plux537(uint16_t base) : port_(base), saved_(static_cast<uint8_t>(port_.Control() & ~kDirection)) { Reset(); }

Plux537::~Plux537() { port_.SetControl(saved_); }

// Leaves the control register at 0x00 whatever it held before, so a pulse also clears the
// direction bit.
void Plux537::PulseControl(uint8_t value, uint32_t ms) {
    port_.SetControl(value);
    DelayMilli(ms);
    port_.SetControl(0x00);
    DelayMilli(1);
}

void Plux537::SendCommand(uint8_t command) {
    if (command != 0) port_.SetData(command);
    PulseControl(0x01, 500);
}

// Takes the upper status nibble before the pulse: the value returned is the one the previous
// strobe left, and the new strobe prepares the next read. TestDataLines works the other way round
// and strobes first.
uint8_t Plux537::ReadNibble() {
    const uint8_t v = static_cast<uint8_t>(port_.Status() >> 4);
    PulseControl(0x01, 100);
    return v;
}

void Plux537::Reset() {
    port_.SetControl(0x00);
    port_.SetData(0x00);
    DelayMilli(100);
    SendCommand(0);
    for (int i = 0; i < 6; ++i) ReadNibble();
}

bool Plux537::TestStatusLines() {
    SendCommand(0xF1);
    auto poll = [this](uint8_t wanted) {
        for (int i = 0; i < kPollLimit; ++i) {
            const bool seen = (port_.Status() & 0xF8) == wanted;
            DelayMilli(1);
            if (seen) return true;
        }
        return false;
    };
    // The low level is awaited only once all five status lines have been seen high. Each poll
    // gives up after 1000 samples at least 1 ms apart, so a dead fixture costs a second or more.
    const bool ok = poll(0xF8) && poll(0x00);
    SendCommand(0);
    return ok;
}

bool Plux537::TestControlLines() {
    SendCommand(0xF2);
    bool ok = true;
    for (uint8_t value : {0x02, 0x04, 0x08, 0x00}) {
        port_.SetControl(value);
        DelayMilli(500);
        // The shift brings status bits 5 to 7 down to bits 1 to 3, where the control value has
        // them, and 0x0E drops the Select bit. With 0x04 written, a status of 0x40 gives 4 and
        // passes.
        if (((port_.Status() >> 4) & 0x0E) != value) ok = false;
    }
    SendCommand(0);
    return ok;
}

bool Plux537::TestDataLines() {
    SendCommand(0xF4);
    bool ok = true;
    for (uint8_t value : {0x05, 0x0A, 0x50, 0xA0}) {
        if (!ok) break;
        port_.SetData(value);
        PulseControl(0x01, 100);
        const uint8_t high = static_cast<uint8_t>(port_.Status() >> 4);
        PulseControl(0x01, 100);
        const uint8_t low = static_cast<uint8_t>(port_.Status() >> 4);
        // The byte comes back in two halves, high one first, each after its own strobe. For 0x50
        // the nibbles 5 and 0 make 5 << 4 | 0 = 0x50.
        ok = static_cast<uint8_t>(high << 4 | low) == value;
    }
    PulseControl(0x08, 500);
    return ok;
}

bool Plux537::TestBidirectional() {
    SendCommand(0xF3);
    const uint8_t latch = static_cast<uint8_t>(BoardIn(kBoardLatch) & 0x7F);
    BoardOut(kBoardLatch, latch);
    const uint8_t latch2 = static_cast<uint8_t>(BoardIn(kBoardLatch2) & 0x7F);
    BoardOut(kBoardLatch2, latch2);
    // From here the fixture may drive the data lines, so the port must not be written as an output
    // until the direction bit is cleared.
    port_.SetControl(kDirection);
    auto wait_for = [this](uint8_t wanted) {
        for (int i = 0; i < kAnswerPolls; ++i) {
            const bool seen = port_.Data() == wanted;
            DelayMilli(100);
            if (seen) return true;
        }
        return false;
    };
    // Waits for 0xA5 and then 0x5A, complements that make every data line show both levels. Each
    // wait allows 100 polls of 100 ms, about ten seconds.
    bool ok = wait_for(0xA5);
    if (ok) {
        DelayMilli(20);
        ok = wait_for(0x5A);
    }
    // Ends with control at 0x00, so the data lines are outputs again before the latches and the
    // command are written.
    PulseControl(0x01, 100);
    BoardOut(kBoardLatch, latch);
    BoardOut(kBoardLatch2, latch2);
    SendCommand(0);
    port_.SetControl(0x00);
    return ok;
}

// --- PLUX 901 -----------------------------------------------------------------

Plux901::Plux901(uint16_t base) : port_(base), saved_(static_cast<uint8_t>(port_.Control() & ~kDirection)) {}

Plux901::~Plux901() { port_.SetControl(saved_); }

// Writes without any delay between values. A value listed twice is written twice, which holds the
// lines at that level for one more port access, so the repeats are part of the timing.
void Plux901::Controls(std::initializer_list<uint8_t> values) const {
    for (uint8_t v : values) port_.SetControl(v);
}

void Plux901::Reset() { Controls({0x20, 0x22, 0x23, 0x21, 0x21, 0x20, 0x20, 0x08}); }

void Plux901::SendCommand(uint8_t command) {
    port_.SetControl(0x0C);
    port_.SetData(command);
    Controls({0x06, 0x07, 0x07, 0x04});
}

void Plux901::SetBoardBits() {
    BoardBit7(kBoardLatch, true);
    BoardBit7(kBoardLatch2, true);
}

void Plux901::ClearBoardBits() {
    BoardBit7(kBoardLatch, false);
    BoardBit7(kBoardLatch2, false);
}

// Sends the 14-byte pattern five times with a hand-made handshake, then turns the port round and
// reads the 70 bytes back in the same order.
bool Plux901::TestStandardMode() {
    port_.SetControl(0x00);
    Reset();
    SetBoardBits();
    for (int r = 0; r < kPatternRepeats; ++r)
        for (uint8_t b : kStandardPattern) {
            port_.SetData(b);
            Controls({0x09, 0x09, 0x08, 0x08});
        }
    Controls({0x08, 0x08});
    port_.SetData(0x01);
    Controls({0x02, 0x02, 0x03, 0x03, 0x00, 0x00, 0x20});
    ClearBoardBits();
    bool ok = true;
    for (int pass = 0; pass < kPatternRepeats; ++pass)
        for (uint8_t b : kStandardPattern) {
            // The byte is sampled while control stands at 0x23, after a discarded port read that
            // only takes up time. The direction bit stays set throughout the sequence.
            Controls({0x20, 0x22, 0x23});
            (void)BoardIn(kDelayPort);
            const uint8_t v = port_.Data();
            Controls({0x21, 0x21, 0x20, 0x20});
            if (v != b) {
                ok = false;
                port_.SetControl(0x24);
                port_.SetData(0x00);
                port_.SetControl(0x00);
                break;
            }
        }
    SetBoardBits();
    Reset();
    return ok;
}

bool Plux901::TestEnhancedMode() {
    port_.SetControl(0x00);
    Reset();
    SetBoardBits();
    SendCommand(0x40);
    port_.Out(plat::kLptEppAddress, 0x00);
    (void)port_.In(plat::kLptEppAddress);
    // Each access to the EPP data register is a whole transfer with the handshake done by the port
    // hardware, so no Controls sequence surrounds the bytes.
    for (int r = 0; r < kPatternRepeats; ++r)
        for (int i = 0; i < kPatternLength; ++i) port_.Out(plat::kLptEppData, PatternByte(i, 0x21));
    // The fixture is reset and given the command anew between writing and reading back.
    Reset();
    SendCommand(0x40);
    bool ok = true;
    for (int pass = 0; pass < kPatternRepeats; ++pass)
        for (int i = 0; i < kPatternLength; ++i)
            if (port_.In(plat::kLptEppData) != PatternByte(i, 0x21)) {
                ok = false;
                port_.SetControl(0x04);
                port_.SetData(0xFD);
                break;
            }
    SetBoardBits();
    Reset();
    return ok;
}

// Writes the pattern through the ECP FIFO, takes the port out of ECP mode, then sets everything up
// again in the other direction and reads the pattern back.
bool Plux901::TestExtendedMode() {
    port_.SetControl(0x00);
    port_.Out(plat::kLptEcpControl, 0x10);
    Reset();
    SetBoardBits();
    SendCommand(0x10);
    port_.Out(plat::kLptEcpControl, 0x70);
    // Bit 0 of the ECP control register means the FIFO is empty; the pattern is written only then.
    if (port_.In(plat::kLptEcpControl) & 0x01)
        for (int i = 0; i < kPatternLength; ++i) port_.Out(plat::kLptEcpFifo, PatternByte(i, 0x11));
    // Gives the FIFO time to drain, since leaving ECP mode discards what it still holds.
    DelayMilli(100);
    port_.Out(plat::kLptEcpControl, 0x00);
    SetBoardBits();
    Reset();

    port_.SetControl(0x24);
    port_.Out(plat::kLptEcpControl, 0x10);
    Reset();
    SetBoardBits();
    SendCommand(0x10);
    // The direction may change only outside ECP mode: 0x20 selects byte mode, the control write
    // turns the lines to input, and 0x70 then returns to ECP mode.
    port_.Out(plat::kLptEcpControl, 0x20);
    port_.SetControl(0x20);
    port_.Out(plat::kLptEcpControl, 0x70);
    bool ok = true;
    for (int i = 0; i < kPatternLength; ++i)
        if (port_.In(plat::kLptEcpFifo) != PatternByte(i, 0x11)) ok = false;
    port_.Out(plat::kLptEcpControl, 0x00);
    SetBoardBits();
    Reset();
    return ok;
}

bool Plux901::TestStatusLines(uint8_t* v) {
    port_.SetControl(0x00);
    Reset();
    SendCommand(0x10);
    SetBoardBits();
    port_.SetData(0xAA);
    ClearBoardBits();
    Controls({0x04, 0x04, 0x05, 0x05});
    bool ok = true;
    // The Error line is checked first, under its own control sequence; when it is high the other
    // lines are not looked at.
    if (port_.Status() & 0x08) {
        *v = 8;
        ok = false;
    } else {
        Controls({0x02, 0x02});
        const uint8_t s = static_cast<uint8_t>(port_.Status() & 0xF8);
        if (s != 0x18) {
            ok = false;
            *v = 0;
            // Reports the highest set bit from 7 down to 4. A status of 0x58 skips 0x80 and gives
            // 0x40.
            for (uint8_t b : {0x80, 0x40, 0x20, 0x10})
                if (s & b) {
                    *v = b;
                    break;
                }
        }
    }
    SetBoardBits();
    Reset();
    return ok;
}
