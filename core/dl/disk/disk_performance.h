// The random-seek performance test: one sector read at random tracks of
// the range to the coverage set, the average access time against the
// limit.
#pragma once
#include <cstdint>

#include "block_iterators.h"
#include "disk_test_base.h"

class RandomDiskPerformanceTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~RandomDiskPerformanceTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // EstTickCnt, StartTrack, EndTrack, PercentCov.
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }

private:
    // The timed walk over the iterator against the limit.
    void RunWalk();
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[4] = {};
    blockiter::Iterator* tracks_ = nullptr;
    uint32_t limitMs_ = 50;
};
