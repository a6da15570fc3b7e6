// The MPEG play test: an MPEG clip played through the player, confirmed by
// the operator in interactive runs.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_test_base.h"

class MPEGPlayTest : public AudioTest {
public:
    using AudioTest::AudioTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t PlayClip(uint16_t* key, uint32_t* code);

private:
    std::unique_ptr<ZVXSpinButton> retries_;
};
