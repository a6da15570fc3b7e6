// The file write-read-compare: a file of patterned words written on the
// tested drive's own file system and read back.
#pragma once
#include <cstdint>
#include <string>

#include "disk_test_base.h"

class FWRCTest : public DiskBaseTest {
public:
    FWRCTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiskDevice* device);
    ~FWRCTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // MaxRetries, DriveNum

    static constexpr uint32_t kFileBytes = 300'000;
    // "a:\test.log", "b:\test.log", or the hard drive's letter from C on.
    static std::string FileName(uint8_t driveNumber, int32_t driveNum);

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[2] = {};
};
