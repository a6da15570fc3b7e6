// What the storage module's devices and tests share: the units of the last
// walk, the optical-drive product lists of ".\drive.ini", the check that
// says whether the audio tests are offered, and the changer's move dialog.
// The library owns it and hands it to every device it makes.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "scsi_storage_units.h"

namespace scsimod {

// What the move dialog offers and what the operator chose.
struct MoveChoice {
    bool exit = true;  // "E&xit"
    std::string source, destination;  // the chosen list texts; empty: nothing chosen
    bool return_media = true;         // "Return Media" (checked at the start)
};
// Shows the move dialog with its two lists and gives the operator's choice.
using MoveDialog = std::function<MoveChoice(const std::vector<std::string>& sources,
                                            const std::vector<std::string>& destinations)>;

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

    // The changer's move dialog; without one the move test ends as the
    // dialog's exit does, so an unattended run never moves a cartridge.
    // Set on one thread while a test may read it on its own.
    void SetMoveDialog(MoveDialog dialog);
    MoveDialog GetMoveDialog() const;

private:
    UnitList units_;
    DriveLists lists_;
    std::function<bool()> mixer_check_;
    mutable std::mutex dialog_mu_;
    MoveDialog dialog_;
};

}  // namespace scsimod
