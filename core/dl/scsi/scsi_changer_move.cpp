/*
 * Moves one cartridge between two elements of a media changer and, if asked, moves it back.
 * Execute waits for the changer, reads its inventory and offers the full and empty elements to the
 * dialog. Elements travel as text: element_text writes name and address into a line, and
 * ElementNameOf and ElementAddressOf take them out of the chosen one, so all three must agree on
 * its layout. A drive is unloaded before a move out of it and waited for after a move into it. The
 * outcome is 1 passed, 0 failed or -1 given up.
 */
#include "scsi_changer_move.h"

#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"

using namespace scsimod;

namespace {

constexpr size_t kNameLength = 80;

enum : uint32_t {
    kWarningText = 8135,
    kSureText = 8136,
    kMovingText = 8137,
    kUnloadingText = 8138,
    kWaitingForText = 8139,
};

// Slot 3 at address 4099 becomes "Slot3 (1003h) " and its tag. The cast matters from 8000h up: as
// a negative int16_t, 8001h would print as FFFF8001h, and the first four digits read back would be
// FFFFh.
std::string element_text(const char* kind, int index, int16_t address, const char* text) {
    char line[160];
    std::snprintf(line, sizeof line, "%s%d (%04Xh) %s", kind, index, static_cast<uint16_t>(address), text);
    return line;
}

}  // namespace

// The counts the changer reports are capped at the table sizes, so a larger count cannot carry the
// loops past the tables.
void scsimod::FillMoveLists(const MediaChangerDevice& c, std::vector<std::string>* sources,
                            std::vector<std::string>* destinations) {
    sources->clear();
    destinations->clear();
    auto place = [&](bool full, std::string text) { (full ? sources : destinations)->push_back(std::move(text)); };
    for (int i = 0; i < std::min<int>(c.TotalDrives(), kChangerDrives); ++i)
        place(c.Drives()[i].full, element_text("Drive", i, c.Drives()[i].address, c.Drives()[i].identifier));
    for (int i = 0; i < std::min<int>(c.TotalLoadPorts(), kChangerPorts); ++i)
        if (c.Ports()[i].access) place(c.Ports()[i].full, element_text("Port", i, c.Ports()[i].address, c.Ports()[i].tag));
    for (int i = 0; i < std::min<int>(c.TotalSlots(), kChangerSlots); ++i)
        place(c.Slots()[i].full, element_text("Slot", i, c.Slots()[i].address, c.Slots()[i].tag));
}

// "Slot3 (1003h) tag" gives 1003h. A text without a bracket, or with no hexadecimal digits behind
// it, gives kNoElement, which Execute turns into the invalid-element failure.
uint16_t scsimod::ElementAddressOf(const std::string& text) {
    const size_t open = text.find('(');
    if (open == std::string::npos) return kNoElement;
    const std::string digits = text.substr(open + 1, 4);
    char* end = nullptr;
    const unsigned long v = std::strtoul(digits.c_str(), &end, 16);
    return end == digits.c_str() ? kNoElement : static_cast<uint16_t>(v);
}

// Without a blank, find returns npos, and the cut is then made at 80 characters.
std::string scsimod::ElementNameOf(const std::string& text) {
    return text.substr(0, std::min(text.find(' '), kNameLength));
}

ChangerMoveMedia::ChangerMoveMedia(uint32_t nameId, uint32_t keywordId, int32_t testId, MediaChangerDevice* device)
    : StorageTest(nameId, keywordId, testId, device), changer_(device) {}
ChangerMoveMedia::~ChangerMoveMedia() { delete parameters_; }

bool ChangerMoveMedia::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    return RegisterStorageRecord(parameters_, {});
}

// Whether an element is a drive is told from its name, so the "Drive" prefix given in
// FillMoveLists must not change on one side alone. An exit leaves the two drive flags as Execute
// reset them.
void ChangerMoveMedia::Choose(const MoveChoice& choice) {
    if (choice.exit) {
        exit_ = true;
        source_ = destination_ = kNoElement;
        source_name_.clear();
        destination_name_.clear();
        return_media_ = false;
        return;
    }
    source_ = ElementAddressOf(choice.source);
    destination_ = ElementAddressOf(choice.destination);
    source_name_ = ElementNameOf(choice.source);
    destination_name_ = ElementNameOf(choice.destination);
    source_drive_ = source_name_.find("Drive") != std::string::npos;
    destination_drive_ = destination_name_.find("Drive") != std::string::npos;
    return_media_ = choice.return_media;
}

// Entries with address -1 are skipped: cast to uint16_t they would equal kNoElement and match a
// missing choice.
const DriveEntry* ChangerMoveMedia::DriveAt(uint16_t address) const {
    for (int i = 0; i < kChangerDrives; ++i)
        if (changer_->Drives()[i].address != -1 && static_cast<uint16_t>(changer_->Drives()[i].address) == address)
            return &changer_->Drives()[i];
    return nullptr;
}

void ChangerMoveMedia::UnloadDrive(uint16_t address, const std::string& name) {
    char line[160];
    std::snprintf(line, sizeof line, ModuleString(kUnloadingText).c_str(), name.c_str());
    PostStatusLine(line, kEveryLevel, true);
    const DriveEntry* e = DriveAt(address);
    // A drive whose own unit was not found is not sent to: the address
    // would be some other unit's.
    if (!e || !e->unit_found) return;
    VslTapeDrive drive(e->adapter, e->target, e->lun, 1);
    const uint64_t start = plat::tick_count64();
    bool ready = false;
    // A drive that does not answer within 10 s is not unloaded; the move is tried anyway.
    do {
        ready = drive.TestUnitReady(nullptr) == ZVX_SCSI_DONE;
        if (!ready) plat::sleep_ms(10);
    } while (!ready && plat::tick_count64() < start + 10000);
    if (!ready) return;
    drive.Unload(nullptr);
    // The result of the unload is not looked at; the drive simply gets 5 s before the caller sends
    // the move.
    plat::sleep_ms(5000);
}

// Asks the drive once a second for up to 60 s. Running out of time still returns true, as does a
// drive whose unit was not found, so true does not prove that the tape is loaded.
bool ChangerMoveMedia::WaitForDrive(uint16_t address, const std::string& name) {
    char line[160];
    std::snprintf(line, sizeof line, ModuleString(kWaitingForText).c_str(), name.c_str());
    PostStatusLine(line, kEveryLevel, true);
    const DriveEntry* e = DriveAt(address);
    if (!e) return false;
    if (!e->unit_found) return true;
    VslTapeDrive drive(e->adapter, e->target, e->lun, 1);
    const uint64_t start = plat::tick_count64();
    while (drive.TestUnitReady(nullptr) != ZVX_SCSI_DONE && plat::tick_count64() < start + 60000) plat::sleep_ms(1000);
    return true;
}

bool ChangerMoveMedia::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kChangerMoveNumber);
    const uint16_t family = changer_->GetErrorFamily();
    uint16_t code = kCodeMoveFailed;
    source_name_.clear();
    destination_name_.clear();
    return_media_ = exit_ = source_drive_ = destination_drive_ = false;
    // Choices from an earlier run must not carry over, as the steps below act on these fields.
    source_ = destination_ = kNoElement;
    SENSE_AREA sense{};
    int result = 1;

    PostProgress(22, kEveryLevel);
    PostStatusLineId(kWaitingText, kEveryLevel, true);
    const bool ready = changer_->WaitUntilReady(60000, 1000, &sense) == ZVX_SCSI_DONE;
    // Read after the wait and before the lists are built, so that they show what the changer holds
    // now.
    changer_->ReadInventory();
    if (!ready) {
        code = kCodeNotReady;
        result = 0;
    } else {
        const MoveDialog dialog = changer_->State().GetMoveDialog();
        std::vector<std::string> sources, destinations;
        FillMoveLists(*changer_, &sources, &destinations);
        Choose(dialog ? dialog(sources, destinations) : MoveChoice{});
        if (exit_) {
            result = -1;
        } else if (source_ == kNoElement || destination_ == kNoElement) {
            code = kCodeInvalidElement;
            // Only a move that touches a drive needs the operator's consent. The second question
            // follows only a yes to the first, and any other answer ends the run with -1 before
            // anything is unloaded or moved.
            result = 0;
        } else if ((source_drive_ || destination_drive_) &&
                   (PromptYesNoId(kWarningText, true) != kAnswerYes || PromptYesNoId(kSureText, true) != kAnswerYes)) {
            result = -1;
        } else {
            // Serves both directions. Each call passes the same sense, which is the one reported
            // at the end.
            auto move = [&](uint16_t from, const std::string& from_name, uint16_t to, const std::string& to_name) {
                char line[256];
                std::snprintf(line, sizeof line, ModuleString(kMovingText).c_str(), from_name.c_str(), to_name.c_str());
                PostStatusLine(line, kEveryLevel, true);
                return changer_->MoveMedium(from, to, &sense) == ZVX_SCSI_DONE;
            };
            PostProgress(33, kEveryLevel);
            // Has to come before the move, as the changer cannot take a cartridge the drive still
            // holds. UnloadDrive returns nothing, so a failed unload can show up only in the move.
            if (source_drive_) UnloadDrive(source_, source_name_);
            PostProgress(44, kEveryLevel);
            if (!move(source_, source_name_, destination_, destination_name_)) {
                code = kCodeMoveFailed;
                result = 0;
            }
            PostProgress(50, kEveryLevel);
            // From here on each step asks for result 1, so a failed move skips both the wait and
            // the return trip.
            if (result == 1 && destination_drive_ && !WaitForDrive(destination_, destination_name_)) {
                code = kCodeLoadingTape;
                result = 0;
            }
            if (result == 1 && return_media_) {
                PostProgress(55, kEveryLevel);
                // The roles are now swapped: the first move put the cartridge into this drive, so
                // it must be unloaded before the way back.
                if (destination_drive_) UnloadDrive(destination_, destination_name_);
                PostProgress(66, kEveryLevel);
                if (!move(destination_, destination_name_, source_, source_name_)) {
                    code = kCodeMoveFailed;
                    result = 0;
                } else {
                    PostProgress(88, kEveryLevel);
                    // The answer is not used, because the cartridge is already back and the result
                    // stands.
                    if (source_drive_) WaitForDrive(source_, source_name_);
                }
            }
        }
    }
    // Every path ends here, and Execute returns true whatever the outcome: the result travels only
    // in this report.
    ReportBlockResult(result, family, kChangerMoveNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
