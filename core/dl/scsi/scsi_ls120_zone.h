// The LS-120 drive's zone test: a write-read-compare of runs of blocks at
// the start of each zone of a 120 MB disk.
#pragma once
#include <cstdint>
#include <vector>

#include "scsi_ls120.h"

namespace scsimod {

enum : uint16_t { kZoneTestNumber = 18 };

// The start blocks of the zones, in the order tested (106).
std::vector<uint32_t> ZoneStartBlocks();

}  // namespace scsimod

class ZoneTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~ZoneTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* BlocksControl() const { return blocks_; }
    const ZVXSpinButton* TracksControl() const { return tracks_; }

private:
    // One zone from its start block; 1 passed, 0 failed (code and block set),
    // -1 terminated or held back by the write gate.
    int TestZone(uint32_t start, SENSE_AREA* sense, uint16_t* code, int64_t* block);

    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* blocks_ = nullptr;
    ZVXSpinButton* tracks_ = nullptr;
    bool refused_ = false;
};
