// The tests that visit randomly chosen blocks of a disk or medium: read,
// verify, read-write-compare-restore and write-read-compare.
#pragma once
#include "scsi_test_base.h"

namespace scsimod {
enum : uint16_t {
    kRandReadTestNumber = 4,
    kRandomWrcTestNumber = 6,
    kRandomRwcTestNumber = 8,
    kRandVerifyTestNumber = 17,
};
}  // namespace scsimod

// The range, count and coverage controls every random test carries.
struct RandomRange {
    ZVXSpinButton* start = nullptr;
    ZVXSpinButton* end = nullptr;
    ZVXSpinButton* maximum = nullptr;
    ZVXSpinButton* coverage = nullptr;
    void Delete();
};

class RandReadTest : public ReadTest {
public:
    using ReadTest::ReadTest;
    ~RandReadTest() override;
    bool CreateTestRecord() override;
    bool ValidateTestParameters(DLRequest* request, DLReply* reply) override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const RandomRange& Range() const { return range_; }
    const ZVXCheckBox* VerifyDataControl() const { return verify_data_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    RandomRange range_;
    ZVXCheckBox* verify_data_ = nullptr;
};

class RandVerifyTest : public VerifyTest {
public:
    using VerifyTest::VerifyTest;
    ~RandVerifyTest() override;
    bool CreateTestRecord() override;
    bool ValidateTestParameters(DLRequest* request, DLReply* reply) override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const RandomRange& Range() const { return range_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    RandomRange range_;
};

class RandomRWCTest : public RWCTest {
public:
    using RWCTest::RWCTest;
    ~RandomRWCTest() override;
    bool CreateTestRecord() override;
    bool ValidateTestParameters(DLRequest* request, DLReply* reply) override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const RandomRange& Range() const { return range_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    RandomRange range_;
    ZVXSpinButton* pattern_ = nullptr;
};

class RandomWRCTest : public WRCTest {
public:
    using WRCTest::WRCTest;
    ~RandomWRCTest() override;
    bool CreateTestRecord() override;
    bool ValidateTestParameters(DLRequest* request, DLReply* reply) override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const RandomRange& Range() const { return range_; }
    const ZVXCheckBox* RandomPatternControl() const { return random_pattern_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    RandomRange range_;
    ZVXSpinButton* pattern_ = nullptr;
    ZVXCheckBox* random_pattern_ = nullptr;
};
