// The board EEPROM on the chip's two-wire bus, and its identity items in
// the Plug and Play resource-data format.
#include <cstring>

#include "manager.h"

namespace fcm {

namespace {

// The two bytes differ in bit 0, the two-wire bus's direction bit: 0 announces a write, 1 a read.
constexpr uint8_t kDeviceWrite = 0xA0, kDeviceRead = 0xA1;
constexpr int kStartTries = 10;

// The two chips wire the bus differently; both drive and sense it through
// this.
class TwoWire {
public:
    // The other bits of the quorslim register are read once here and written back by each lines()
    // call, so a change made elsewhere meanwhile would be overwritten.
    explicit TwoWire(FCMNGR_ROOT* r) : r_(r) {
        if (r->chip == Chip::quorslim) control_ = rd32(r, w2(r, 0x88)) & ~0xCu;
    }
    void lines(bool clock, bool data, bool edge_levels = false) {
        data_ = data;
        if (r_->chip == Chip::quorlan) {
            wr8(r_, w2(r_, 0xF1), uint8_t((clock ? 1 : 0) | (data ? 2 : 0) | (edge_levels ? 0x38 : 0)));
        } else {
            // A 1 pulls the line low.
            wr32(r_, w2(r_, 0x88), control_ | (clock ? 0 : 4u) | (data ? 0 : 8u));
        }
        delay_us(5);
    }
    bool data_high() {
        if (r_->chip == Chip::quorlan) return rd8(r_, w2(r_, 0xF1)) & 2;
        return rd32(r_, w2(r_, 0x8C)) & 8;
    }
    // Data moves only while the clock is low, since an edge under a high clock means start or
    // stop. The clock stays high on return, so data_high() can sample the bit.
    void pulse(bool bit) {
        lines(false, data_);
        lines(false, bit);
        lines(true, bit);
    }
    // Data falling under a high clock is the start condition. A device still holding data low, as
    // after an acknowledgement, is first clocked until it lets go.
    bool start() {
        lines(true, true, true);
        bool high = false;
        for (int i = 0; i < kStartTries && !(high = data_high()); ++i) pulse(true);
        if (!high) return false;
        lines(true, false, true);
        return true;
    }
    void stop() {
        for (int i = 0; i < kStartTries; ++i) {
            pulse(false);
            lines(true, true, true);
            if (data_high()) return;
        }
    }
    // Highest bit first; the ninth pulse releases data so that the device can pull it low as its
    // acknowledgement.
    bool send(uint8_t byte) {
        for (int b = 7; b >= 0; --b) pulse((byte >> b) & 1);
        pulse(true);
        return !data_high();
    }
    uint8_t receive(bool ack) {
        uint8_t v = 0;
        for (int b = 0; b < 8; ++b) {
            pulse(true);
            v = uint8_t(v << 1 | (data_high() ? 1 : 0));
        }
        pulse(!ack);
        return v;
    }

private:
    FCMNGR_ROOT* r_;
    uint32_t control_ = 0;
    bool data_ = true;
};

}  // namespace

bool eeprom_read(FCMNGR_ROOT* r, uint8_t* out, uint32_t count) {
    TwoWire bus(r);
    if (!bus.start() && r->chip == Chip::quorslim) return false;
    // Writing 0x00 sets the device's read position; the second start then turns the transfer round
    // without a stop.
    bool ok = bus.send(kDeviceWrite) && bus.send(0x00);
    if (ok) ok = bus.start() && bus.send(kDeviceRead);
    // The last byte goes unacknowledged, which makes the device release the data line for the
    // stop.
    for (uint32_t i = 0; ok && i < count; ++i) out[i] = bus.receive(i + 1 < count);
    bus.stop();
    return ok;
}

void eeprom_parse(FCMNGR_ROOT* r, const uint8_t* b, uint32_t size) {
    uint32_t at = 0;
    const uint32_t limit = size < kEepromParseLimit ? size : kEepromParseLimit;
    while (at < limit) {
        const uint8_t tag = b[at];
        if (!(tag & 0x80)) {
            if (((tag >> 3) & 0xF) == 0xF) return;  // the end tag
            at += (tag & 7) + 1u;
            continue;
        }
        if (at + 3 > size) return;
        // Little-endian length plus the three header bytes: 0x24 0x00 gives 39.
        const uint32_t length = uint32_t(b[at + 1] | b[at + 2] << 8) + 3;
        if ((tag & 0x7F) == 0x0D) {
            if (at + 3 < size && b[at + 3] == ';') {
                at += 6;
                continue;
            }
            // Sub-fields: a code, a 16-bit length, the data.
            const uint32_t end = at + length < size ? at + length : size;
            for (uint32_t f = at + 3; f + 3 <= end;) {
                const uint8_t code = b[f] & 0x3F;
                const uint32_t len = uint32_t(b[f + 1] | b[f + 2] << 8);
                const uint8_t* data = b + f + 3;
                if (code == 0x3C && f + 3 + 8 <= size) std::memcpy(r->node_name, data, 8);
                else if (code == 0x3D && f + 3 + kIdentityLength <= size) std::memcpy(r->identity, data, kIdentityLength);
                // The three header bytes keep the walk moving even when a sub-field has length 0.
                f += len + 3;
            }
        }
        at += length;
    }
}

}  // namespace fcm
