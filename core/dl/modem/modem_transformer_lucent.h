// The Transformer Test of the models that measure the in-band energy the
// plug gives instead of detecting a tone.
#pragma once
#include <cstdint>
#include <string>

#include "modem_transformer.h"

// True when the energy text lies in the band a transformer plug gives.
bool EnergyInBand(const std::string& energy);

class ModemTransformerTestLucent : public ModemTransformerTest {
public:
    using ModemTransformerTest::ModemTransformerTest;
    bool RunAttempt(uint16_t* code) override;
};
