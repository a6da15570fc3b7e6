// A chip's port on a loop: the frames the chip transmits go to the loop,
// and what the loop sends the port (frames, a LIP, the link lost or back)
// goes into the chip's receive queue and link status; solicited read data
// goes where the exchange's table entry says. Everything runs under
// the machine's lock, whichever thread drives the loop.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/fc_chip.h"
#include "sim/fc_loop.h"

namespace sim {

class FcLoopPort : public FcFrameSink {
public:
    FcLoopPort(FcChip& chip, FcLoop& loop, std::recursive_mutex& mu);
    uint32_t transmit(FcChip& from, const std::vector<uint8_t>& frame) override;
    uint8_t initialize(FcChip& chip, uint8_t preferred) override;
    void transmitted(FcChip& chip) override;
    bool fabric() const override { return loop_.map().fabric; }

    // The frame as the chip holds it (host-order words) and back.
    static FcFrame from_chip(const std::vector<uint8_t>& frame);
    static std::vector<uint8_t> to_chip(const FcFrame& f);

private:
    void notified();
    void deliver();

    FcChip& chip_;
    FcLoop& loop_;
    std::recursive_mutex& mu_;
    bool sending_ = false;  // inside a transmit: answers wait for the chip's completion
    std::map<uint64_t, uint32_t> expected_;  // FCP_DL of the commands sent, by port and OX_ID
};

}  // namespace sim
