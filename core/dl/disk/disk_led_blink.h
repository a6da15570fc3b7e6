// The activity LED of the LED tests, blinked by bursts of reads over random
// tracks: in the factory's mode 1 to MaxBlinks times for the operator to
// count, elsewhere once.
#pragma once
#include <cstdint>

#include "block_iterators.h"
#include "disk_test_base.h"

class LEDTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~LEDTest() override { delete tracks_; }
    // Blinks the LED with bursts of reads over the random tracks: the
    // number of blinks, 1 outside the factory's mode. aborted is set when
    // the test was asked to stop.
    int32_t Blink(bool* aborted);

protected:
    // Reads at the iterator's tracks until the deadline; false when asked
    // to stop. sectors: the read's size for a drive without the MegaIDE
    // flag.
    bool ReadBurst(uint32_t milliseconds, uint32_t sectors);
    // Every track of the range, in random order.
    blockiter::Iterator* RandomTracks() const;
    blockiter::Iterator* tracks_ = nullptr;
    int32_t waitSeconds_ = 1;
    int32_t maxBlinks_ = 3;
};
