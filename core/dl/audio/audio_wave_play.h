// The wave play test: a wave file played through the device, confirmed by
// the operator in interactive runs.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

class WavePlayTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t PlayOnce(plat::Window window, uint16_t* key, uint32_t* code);

private:
    std::unique_ptr<ZVXSpinButton> retries_, volume_;
    std::unique_ptr<ZVXCheckBox> direct_;
};
