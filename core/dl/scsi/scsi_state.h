// What the storage module's devices and tests share: the units of the last
// walk, the optical-drive product lists of ".\drive.ini", and the check
// that says whether the audio tests are offered. The library owns it and
// hands it to every device it makes.
#pragma once
#include <functional>

#include "scsi_storage_units.h"

namespace scsimod {

class ScsiState {
public:
    ScsiState();

    UnitList& Units() { return units_; }
    const UnitList& Units() const { return units_; }
    const DriveLists& Lists() const { return lists_; }
    void LoadDriveLists() { scsimod::LoadDriveLists(&lists_); }
    // Units of the last walk that are CD-ROM class (peripheral type 5).
    int OpticalUnitCount() const;

    // Whether the audio tests are offered: a mixer with its lines. Tests may
    // put their own check in place; null is the mixer's own answer again.
    bool MixerPresent() const;
    void SetMixerCheck(std::function<bool()> check) { mixer_check_ = std::move(check); }

private:
    UnitList units_;
    DriveLists lists_;
    std::function<bool()> mixer_check_;
};

}  // namespace scsimod
