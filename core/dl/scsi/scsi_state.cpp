/*
 * Holds the state shared by devices and tests, with the drive lists loaded on construction and a
 * mutex around the move dialog alone.
 */
#include "scsi_state.h"

#include "audio_mixer.h"

namespace scsimod {

ScsiState::ScsiState() { LoadDriveLists(); }

int ScsiState::OpticalUnitCount() const {
    int count = 0;
    // The low five bits are the device type; the mask drops the qualifier, so 0x25 counts too.
    for (int i = 0; i < units_.count; ++i) count += (units_.units[i].peripheral_type & 0x1F) == 5;
    return count;
}

bool ScsiState::MixerPresent() const {
    if (mixer_check_) return mixer_check_();
    AudioMixer mixer;
    return mixer.IsMixerPresent();
}

void ScsiState::SetMoveDialog(MoveDialog dialog) {
    std::lock_guard<std::mutex> lock(dialog_mu_);
    dialog_ = std::move(dialog);
}

MoveDialog ScsiState::GetMoveDialog() const {
    // Returns a copy, so the caller shows the dialog without holding the lock.
    std::lock_guard<std::mutex> lock(dialog_mu_);
    return dialog_;
}

}  // namespace scsimod
