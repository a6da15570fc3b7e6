// The protocols of the two active loop-back fixtures. Each object lives for
// one step of a test: made, it saves the control register (direction
// cleared); gone, it writes it back.
#pragma once
#include <cstdint>

#include "par_port.h"

// Takes a command byte on the data lines, latched by a Strobe pulse, then
// mirrors, toggles or answers on the status or data lines.
class Plux537 {
public:
    explicit Plux537(uint16_t base);
    ~Plux537();
    Plux537(const Plux537&) = delete;
    Plux537& operator=(const Plux537&) = delete;

    void PulseControl(uint8_t value, uint32_t ms);
    // 0: the pulse alone, which leaves the current mode.
    void SendCommand(uint8_t command);
    uint8_t ReadNibble();
    void Reset();

    bool TestStatusLines();
    bool TestControlLines();
    bool TestDataLines();
    bool TestBidirectional();

private:
    LptAccess port_;
    uint8_t saved_;
};

// Takes a command byte through a handshake on the control lines, then
// echoes a pattern in the standard, enhanced or extended mode, or answers
// the status check.
class Plux901 {
public:
    explicit Plux901(uint16_t base);
    ~Plux901();
    Plux901(const Plux901&) = delete;
    Plux901& operator=(const Plux901&) = delete;

    void Reset();
    void SendCommand(uint8_t command);
    void SetBoardBits();
    void ClearBoardBits();

    bool TestStandardMode();
    bool TestEnhancedMode();
    bool TestExtendedMode();
    // On failure *v is the failing status bit (8 for Error), or 0.
    bool TestStatusLines(uint8_t* v);

private:
    void Controls(std::initializer_list<uint8_t> values) const;
    LptAccess port_;
    uint8_t saved_;
};
