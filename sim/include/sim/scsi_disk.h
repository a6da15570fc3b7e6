// A direct-access unit: a hard disk, a removable disk (Zip, jaz, LS-120),
// or the optical-memory half of a PD/CD drive. Blocks that were never
// written read as zeros.
#pragma once
#include <map>

#include "sim/scsi_target.h"

namespace sim {

class DiskTarget : public ScsiTarget {
public:
    enum Kind : uint8_t { kDisk = 0x00, kOpticalMemory = 0x07 };
    DiskTarget(const ScsiUnitDesc& d, Kind kind);

    plat::ScsiUnitClass unit_class() const override { return plat::ScsiUnitClass::kDisk; }
    uint64_t blocks() const { return blocks_; }
    uint32_t block_size() const { return block_size_; }
    std::vector<uint8_t> block(uint64_t lba) const;
    bool spinning() const { return spinning_; }
    bool has_medium() const { return medium_; }
    uint32_t firmware_downloads() const { return downloads_; }
    // The operator's hands on a removable unit: the medium taken out or
    // put in, its write-protect tab.
    void take_medium() { medium_ = false; }
    void insert_medium() { medium_ = true; }
    void set_write_protected(bool on) { d_.write_protected = on; }

protected:
    bool command(ScsiExchange& x) override;
    uint8_t kind_type() const override { return kind_; }
    bool kind_removable() const override { return kind_ == kOpticalMemory; }
    bool kind_claimed() const override { return true; }
    bool ready(ScsiExchange& x) override;
    bool pending_sense(std::vector<uint8_t>* sense) override;

private:
    void read(ScsiExchange& x, uint64_t lba, uint32_t count, bool verify_only);
    void write(ScsiExchange& x, uint64_t lba, uint32_t count);
    void format_track(uint8_t cylinder, uint8_t head);
    void mode_sense(ScsiExchange& x, bool ten);
    void log_sense(ScsiExchange& x);
    void buffer(ScsiExchange& x, bool write);
    std::vector<uint8_t> mode_page(uint8_t page) const;
    void send_diagnostic(ScsiExchange& x);
    // The background self-test's percent, on the platform clock; -1 when none runs.
    int self_test_percent();
    bool in_range(ScsiExchange& x, uint64_t lba, uint64_t count);

    Kind kind_;
    uint64_t blocks_;
    uint32_t block_size_;
    bool spinning_ = true;
    bool medium_;
    uint32_t downloads_ = 0;
    std::map<uint64_t, std::vector<uint8_t>> written_;
    std::vector<uint8_t> buffer_;
    bool self_test_running_ = false;
    uint64_t self_test_started_ = 0;
    uint8_t self_test_last_ = 0;  // the result of the last self-test in the log
};

}  // namespace sim
