// Tests of how a drive with removable media behaves when media come and
// go: no medium present, a removal the operator makes, the remove-media
// prompt and write-protected media. They reach the unit only through the
// storage operations (wait until ready, eject, load, write protection), so
// any storage device with a removable medium can create them.
#pragma once
#include "scsi_test_base.h"

namespace scsimod {

enum : uint16_t {
    kManualInsertTestNumber = 10,
    kWriteProtectTestNumber = 15,
    kCheckForMediaTestNumber = 34,
    kRemoveMediaPromptNumber = 35,
};

enum : uint16_t {
    kCodeWriteProtectFailure = 14,
    kCodeMediaPresent = 46,
};

// The additional sense code and qualifier as one value.
inline uint16_t SenseValue(const SENSE_AREA& s) { return static_cast<uint16_t>(s.asc << 8 | s.ascq); }

}  // namespace scsimod

// Passes when the drive reports that no medium is loaded.
class CheckForMediaTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~CheckForMediaTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    static bool IsNoMediumSense(uint16_t value);

private:
    // The optical drive's run: the tray closed, time to spin up; 1 no medium.
    int CheckOptical(SENSE_AREA* sense);
    // Sleeps of 2 s with progress from `first` by `step`; a terminate
    // request ends them early.
    void Sleeps(int count, uint32_t first, uint32_t step);

    ZVXTestParametersRecord* parameters_ = nullptr;
};

// Asks the operator to remove the medium and checks that the drive notices.
class ManualInsertTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~ManualInsertTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RetriesControl() const { return retries_; }
    const ZVXSpinButton* RecoveryControl() const { return recovery_; }

private:
    int RemovalCheck(SENSE_AREA* sense, uint16_t* code);

    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* recovery_ = nullptr;
    ZVXSpinButton* retries_ = nullptr;
};

// Ejects the medium, asks for it to be taken out and closes the tray.
class RemoveMediaPrompt : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~RemoveMediaPrompt() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
};

// Asks for write-protected media and checks that the drive reports them so.
class WriteProtectTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~WriteProtectTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RetriesControl() const { return retries_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* retries_ = nullptr;
};
