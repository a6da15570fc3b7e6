// Sequential-access units: a tape drive (records on a tape with a position,
// fixed or variable block mode, a data buffer and its firmware) and a
// medium changer (a transport, storage slots, import/export ports and data
// transfer elements, with cartridges carrying volume tags).
#pragma once
#include <string>
#include <vector>

#include "sim/scsi_target.h"

namespace sim {

class TapeTarget : public ScsiTarget {
public:
    explicit TapeTarget(const ScsiUnitDesc& d);

    plat::ScsiUnitClass unit_class() const override { return plat::ScsiUnitClass::kTape; }
    size_t position() const { return position_; }
    bool at_beginning() const { return position_ == 0; }
    uint32_t block_length() const { return block_length_; }  // 0: variable
    const std::vector<std::vector<uint8_t>>& records() const { return records_; }
    bool loaded() const { return loaded_; }
    uint32_t firmware_downloads() const { return downloads_; }
    const std::string& firmware() const { return firmware_; }

protected:
    bool command(ScsiExchange& x) override;
    uint8_t kind_type() const override { return 0x01; }
    bool kind_removable() const override { return true; }
    bool ready(ScsiExchange& x) override;

private:
    void read(ScsiExchange& x);
    void write(ScsiExchange& x);
    void mode_sense(ScsiExchange& x, bool ten);
    void mode_select(ScsiExchange& x, bool ten);
    void read_buffer(ScsiExchange& x);
    void write_buffer(ScsiExchange& x);
    void controller_buffer(ScsiExchange& x);

    bool loaded_;
    size_t position_ = 0;
    uint32_t block_length_;
    bool compression_ = true;
    std::vector<std::vector<uint8_t>> records_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> image_;  // a firmware image being downloaded
    std::string firmware_;
    uint32_t downloads_ = 0;
};

class ChangerTarget : public ScsiTarget {
public:
    enum ElementType : uint8_t { kTransport = 1, kStorage = 2, kPort = 3, kDrive = 4 };
    struct Element {
        ElementType type;
        uint16_t address;
        bool full = false;
        std::string tag;         // volume tag of the cartridge it holds
        std::string identifier;  // a drive's identifier (its serial number)
    };
    explicit ChangerTarget(const ScsiUnitDesc& d);

    plat::ScsiUnitClass unit_class() const override { return plat::ScsiUnitClass::kChanger; }
    const std::vector<Element>& elements() const { return elements_; }
    const Element* element(uint16_t address) const;
    uint32_t moves() const { return moves_; }

    static constexpr uint16_t kTransportAddress = 0x0001;
    static constexpr uint16_t kFirstPort = 0x0010;
    static constexpr uint16_t kFirstDrive = 0x0100;
    static constexpr uint16_t kFirstSlot = 0x1000;

protected:
    bool command(ScsiExchange& x) override;
    uint8_t kind_type() const override { return 0x08; }
    bool ready(ScsiExchange& x) override;

private:
    void read_element_status(ScsiExchange& x);
    void move_medium(ScsiExchange& x);
    Element* find(uint16_t address);

    std::vector<Element> elements_;
    uint32_t moves_ = 0;
    bool moving_ = false;  // a move that never ends keeps the unit busy
};

}  // namespace sim
