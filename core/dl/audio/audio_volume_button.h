// The volume button test: the operator presses the volume buttons and the
// mixer's master volume must follow.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

class MixerVolumeButtonTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t TestButtons(uint16_t* key, uint32_t* code);

private:
    std::unique_ptr<ZVXSpinButton> retries_;
};
