// A CD-ROM drive with a data disc of 2,048-byte blocks that read as zeros.
#pragma once
#include "sim/scsi_target.h"

namespace sim {

class CdRomTarget : public ScsiTarget {
public:
    explicit CdRomTarget(const ScsiUnitDesc& d);

    plat::ScsiUnitClass unit_class() const override { return plat::ScsiUnitClass::kCdRom; }
    bool has_medium() const { return medium_; }

protected:
    bool command(ScsiExchange& x) override;
    uint8_t kind_type() const override { return 0x05; }
    bool kind_removable() const override { return true; }
    bool kind_claimed() const override { return true; }
    bool ready(ScsiExchange& x) override;

private:
    uint64_t blocks_;
    uint32_t block_size_;
    bool medium_;
};

}  // namespace sim
