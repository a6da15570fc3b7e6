// Tests of a unit's data path rather than its medium: the drive benchmark,
// which times five block orders over the disc, and the transfer-speed check
// of a drive behind an array controller.
#pragma once
#include <cstdint>
#include <functional>

#include "scsi_test_base.h"

namespace scsimod {
enum : uint16_t { kBenchmarkTestNumber = 37, kDataSpeedTestNumber = 45 };
enum : uint16_t { kCodeNoMemory = 27, kCodeBenchmarkReadError = 53, kCodeNotUltra320 = 1 };
// The identify data's model text (words 27-46) names an Ultra 320 drive.
bool IsUltra320Identify(const unsigned char* data, size_t length);
}  // namespace scsimod

class DriveBenchmark : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~DriveBenchmark() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    // What a phase measured: the milliseconds of its tick count, the KB it
    // read and its reads (one block each).
    struct Phase {
        uint64_t ms;
        uint32_t kb;
        uint32_t reads;
    };
    // Called after each timed phase (a benchmark's own view of the figures).
    void SetPhaseObserver(std::function<void(int, const Phase&)> observer) { observer_ = std::move(observer); }

private:
    // Reads one block at each position of the iterator, counting the reads:
    // 1 passed, 0 failed (code 53), -1 stopped.
    int WalkPhase(blockiter::Iterator& it, SENSE_AREA* sense, uint16_t* code, uint32_t* reads);

    ZVXTestParametersRecord* parameters_ = nullptr;
    std::function<void(int, const Phase&)> observer_;
};

class DataSpeedTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
