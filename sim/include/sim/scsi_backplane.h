// A drive backplane's processor device: one LED page per drive slot (pages
// 0-6, RECEIVE and SEND) and an I2C bus of EEPROMs reached through page 90h.
#pragma once
#include <array>
#include <map>

#include "sim/scsi_target.h"

namespace sim {

class BackplaneTarget : public ScsiTarget {
public:
    static constexpr unsigned kPages = 7;
    static constexpr uint8_t kI2cPage = 0x90;
    static constexpr size_t kEepromSize = 256;

    explicit BackplaneTarget(const ScsiUnitDesc& d);

    // The three LED values of a slot's page.
    std::array<uint8_t, 3> leds(unsigned slot) const { return pages_[slot]; }
    // An EEPROM's bytes; empty for an address with no device.
    std::vector<uint8_t> eeprom(uint8_t address) const;
    // A drive put into (or taken out of) a slot: bit 0 of the slot's page.
    void set_slot_occupied(unsigned slot, bool occupied);
    bool slot_occupied(unsigned slot) const { return slot < kPages && occupied_[slot]; }

protected:
    bool command(ScsiExchange& x) override;
    uint8_t kind_type() const override { return 0x03; }

private:
    bool lit(unsigned page) const { return page < kPages && occupied_[page]; }
    void receive(ScsiExchange& x, uint8_t page, size_t length);
    void send(ScsiExchange& x, uint8_t page, size_t length);

    std::array<std::array<uint8_t, 3>, kPages> pages_{};
    std::array<bool, kPages> occupied_{};
    std::map<uint8_t, std::vector<uint8_t>> eeproms_;
    // The read request the last SEND of page 90h made: device, offset, count.
    uint8_t read_device_ = 0, read_offset_ = 0, read_count_ = 0;
};

}  // namespace sim
