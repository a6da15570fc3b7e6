// The drive benchmark: five block orders timed over the disc (increasing,
// diverging, random, converging, decreasing), each phase's rate posted.
#pragma once
#include <cstdint>
#include <functional>

#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kBenchmarkTestNumber = 37 };
enum : uint16_t { kCodeBenchmarkReadError = 53 };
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
