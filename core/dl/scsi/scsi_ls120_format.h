// The LS-120 drive's own tests: the track format of a 1.44 MB diskette
// with the fill byte checked, and the zone write-read-compare of a 120 MB
// disk. Both change the medium: they ask the operator first (factory runs
// excepted) and end aborted when the write gate holds a change back.
#pragma once
#include <vector>

#include "scsi_test_base.h"

namespace scsimod {

enum : uint16_t {
    kZoneTestNumber = 18,
    kFormatTestNumber = 19,
};

enum : uint16_t {
    kCodeFormatError = 16,
    kCodeFormatPatternMissing = 17,
};

constexpr uint8_t kFormatFill = 0xF6;
constexpr uint32_t kBlocksPerTrack = 18;

// The start blocks of the zones, in the order tested (106).
std::vector<uint32_t> ZoneStartBlocks();

}  // namespace scsimod

class FormatTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~FormatTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* CylinderControl() const { return cylinder_; }
    const ZVXCheckBox* AllTracksControl() const { return all_tracks_; }

private:
    // 1 when the first block of the track holds the fill byte.
    int CheckTrack(uint32_t cylinder, uint32_t head, SENSE_AREA* sense, uint16_t* code);

    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* cylinder_ = nullptr;
    ZVXCheckBox* all_tracks_ = nullptr;
};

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

// Asks before a test that changes the medium; true to go on. Factory runs,
// which do not prompt, go on without asking.
bool AskToChangeMedium(MediaBaseTest& test);
