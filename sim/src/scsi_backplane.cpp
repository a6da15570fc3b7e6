/*
 * Models a SCSI backplane that is driven through a send and a receive command, with a page number
 * choosing slot lights, enclosure status or small EEPROMs. Reading an EEPROM takes two commands: a
 * send stores device, offset and count, and a later receive returns the bytes. Slot pages keep
 * three bytes from a send and give them back on receive. Requests that cannot be met end in a
 * check condition with illegal-request sense.
 */
#include "sim/scsi_backplane.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t kOpReceive = 0x08;
constexpr uint8_t kOpSend = 0x0A;
constexpr uint8_t kLedPageLength = 6;
constexpr uint8_t kSlotFlags = 0x01;  // the slot is acted on
constexpr uint8_t kI2cWrite = 3;      // byte 1 of a write request
constexpr uint8_t kI2cMaxRead = 4;
constexpr uint8_t kStatusPage = 0x81;

}  // namespace

// EEPROMs start out filled with 0xFF. Occupied slots are the lowest ones: with 6 slots and 4
// occupied, slots 0 to 3 are marked.
BackplaneTarget::BackplaneTarget(const ScsiUnitDesc& d) : ScsiTarget(d) {
    for (uint8_t a : d.i2c_devices) eeproms_[a].assign(kEepromSize, 0xFF);
    for (unsigned p = 0; p < kPages; ++p) occupied_[p] = p < d.slots && p < d.occupied;
}

void BackplaneTarget::set_slot_occupied(unsigned slot, bool occupied) {
    if (slot < kPages && slot < d_.slots) occupied_[slot] = occupied;
}

// Returns a copy, which is empty when no device has that address.
std::vector<uint8_t> BackplaneTarget::eeprom(uint8_t address) const {
    auto it = eeproms_.find(address);
    return it == eeproms_.end() ? std::vector<uint8_t>() : it->second;
}

void BackplaneTarget::receive(ScsiExchange& x, uint8_t page, size_t length) {
    std::vector<uint8_t> r(8, 0);
    // A slot the backplane does not have has no page.
    if (page < kPages && page >= d_.slots) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    if (page < kPages) {
        r[0] = page;
        r[1] = kLedPageLength;
        r[2] = lit(page) ? kSlotFlags : 0x00;
        std::copy(pages_[page].begin(), pages_[page].end(), r.begin() + 3);
    } else if (page == kStatusPage) {
        // The enclosure's status: byte 7 bit 0, a fan is fitted.
        r.assign(std::max<size_t>(length, 8), 0);
        r[0] = kStatusPage;
        r[7] = 0x01;
    } else if (page == kI2cPage) {
        auto it = eeproms_.find(read_device_);
        // A count of 0 means no read is pending. A successful receive does not clear it, so
        // repeating the command returns the same range again.
        if (it == eeproms_.end() || read_count_ == 0) return x.check(kSenseIllegalRequest, 0x26, 0x00);
        r[0] = kI2cPage;
        r[1] = read_count_;
        r[2] = read_device_;
        for (uint8_t i = 0; i < read_count_ && 3u + i < r.size(); ++i) r[3 + i] = it->second[(read_offset_ + i) % kEepromSize];
    } else {
        return x.check(kSenseIllegalRequest, 0x24, 0x00);
    }
    x.reply(r, length);
}

void BackplaneTarget::send(ScsiExchange& x, uint8_t page, size_t length) {
    const std::vector<uint8_t> got = x.received(length);
    x.transferred = static_cast<uint32_t>(got.size());
    if (page < kPages && page >= d_.slots) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    if (page < kPages) {
        if (got.size() < 6) return x.check(kSenseIllegalRequest, 0x1A, 0x00);  // parameter list length error
        // The bytes for a slot that is not lit are dropped, yet the command still succeeds.
        if (lit(page)) std::copy(got.begin() + 3, got.begin() + 6, pages_[page].begin());
        return;
    }
    if (page != kI2cPage) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    read_count_ = 0;  // a request that fails leaves nothing to read
    if (got.size() < 5 || got[0] != kI2cPage) return x.check(kSenseIllegalRequest, 0x26, 0x00);
    auto it = eeproms_.find(got[2]);
    if (it == eeproms_.end()) return x.check(kSenseIllegalRequest, 0x26, 0x00);
    // Write requests are five bytes long, read requests eight.
    if (got.size() == 5 && got[1] == kI2cWrite) {
        // A write to a stuck offset is accepted but changes nothing. The list holds offsets only,
        // so it applies to every EEPROM.
        if (!d_.stuck_nvram.count(got[3])) it->second[got[3]] = got[4];
    } else if (got.size() >= 8 && got[1] >= 1 && got[1] <= kI2cMaxRead) {
        // Length tells the two requests apart: byte 1 equal to 3 is a write in five bytes but a
        // three-byte read in eight.
        read_device_ = got[2];
        read_offset_ = got[3];
        read_count_ = got[1];
    } else {
        x.check(kSenseIllegalRequest, 0x26, 0x00);
    }
}

// True means the opcode was handled, even if it ended in a check condition.
bool BackplaneTarget::command(ScsiExchange& x) {
    if (x.op() == kOpReceive) return receive(x, x.at(3), x.at(4)), true;
    if (x.op() == kOpSend) return send(x, x.at(3), x.at(4)), true;
    return false;
}

}  // namespace sim
