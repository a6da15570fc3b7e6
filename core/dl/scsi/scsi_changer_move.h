// The changer's move test: a cartridge moved from a full element to an
// empty one the operator picks in the move dialog, and back unless told to
// leave it; a drive among them is unloaded and waited for.
#pragma once
#include <string>
#include <vector>

#include "scsi_tape_device.h"
#include "scsi_test_base.h"

namespace scsimod {

constexpr uint16_t kChangerMoveNumber = 26;
constexpr uint16_t kCodeLoadingTape = 30;
constexpr uint16_t kCodeMoveFailed = 44;
constexpr uint16_t kCodeInvalidElement = 45;
constexpr uint16_t kNoElement = 0xFFFF;

// The lists of the dialog from the changer's tables: "Drive%d (%04Xh) %s",
// "Port..." (accessible ports only) and "Slot..."; full elements are
// sources, empty ones destinations.
void FillMoveLists(const MediaChangerDevice& changer, std::vector<std::string>* sources,
                   std::vector<std::string>* destinations);
// The element of a list text: the four hexadecimal digits after its first
// "(" (0xFFFF without one) and the name up to the first blank (80
// characters at most).
uint16_t ElementAddressOf(const std::string& text);
std::string ElementNameOf(const std::string& text);

}  // namespace scsimod

class ChangerMoveMedia : public StorageTest {
public:
    ChangerMoveMedia(uint32_t nameId, uint32_t keywordId, int32_t testId, MediaChangerDevice* device);
    ~ChangerMoveMedia() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    // The operator's choice applied as the dialog's OK or exit does.
    void Choose(const scsimod::MoveChoice& choice);
    void UnloadDrive(uint16_t address, const std::string& name);
    // False when no drive of the tables has the address.
    bool WaitForDrive(uint16_t address, const std::string& name);
    const scsimod::DriveEntry* DriveAt(uint16_t address) const;

    MediaChangerDevice* changer_;
    ZVXTestParametersRecord* parameters_ = nullptr;
    uint16_t source_ = scsimod::kNoElement;
    uint16_t destination_ = scsimod::kNoElement;
    std::string source_name_, destination_name_;
    bool return_media_ = false, exit_ = false, source_drive_ = false, destination_drive_ = false;
};
