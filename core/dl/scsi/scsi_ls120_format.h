// The LS-120 drive's format test: the tracks of a 1.44 MB diskette
// formatted, and the first block of each checked for the fill byte.
#pragma once
#include "scsi_ls120.h"

namespace scsimod {

enum : uint16_t { kFormatTestNumber = 19 };
enum : uint16_t {
    kCodeFormatError = 16,
    kCodeFormatPatternMissing = 17,
};

constexpr uint8_t kFormatFill = 0xF6;
constexpr uint32_t kBlocksPerTrack = 18;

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
