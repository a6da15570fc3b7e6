#include "sim/scsi_cdrom.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint64_t kDefaultBlocks = 333'000;  // a 650 MB disc
constexpr uint32_t kDefaultBlockSize = 2048;

}  // namespace

CdRomTarget::CdRomTarget(const ScsiUnitDesc& d)
    : ScsiTarget(d), blocks_(d.blocks ? d.blocks : kDefaultBlocks),
      block_size_(d.block_size ? d.block_size : kDefaultBlockSize), medium_(d.medium) {}

bool CdRomTarget::ready(ScsiExchange& x) {
    if (medium_) return true;
    x.check(kSenseNotReady, 0x3A, 0x00);  // medium not present
    return false;
}

bool CdRomTarget::command(ScsiExchange& x) {
    switch (x.op()) {
    case 0x1B: {  // START STOP UNIT: load or eject
        if (x.at(4) & 0x02) medium_ = x.at(4) & 0x01;
        return true;
    }
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
        return true;
    case 0x25: {  // READ CAPACITY(10)
        if (!ready(x)) return true;
        const uint64_t last = blocks_ - 1;
        const std::vector<uint8_t> r = {uint8_t(last >> 24), uint8_t(last >> 16), uint8_t(last >> 8), uint8_t(last),
                                        uint8_t(block_size_ >> 24), uint8_t(block_size_ >> 16),
                                        uint8_t(block_size_ >> 8), uint8_t(block_size_)};
        x.reply(r, r.size());
        return true;
    }
    case 0x28: {  // READ(10)
        if (!ready(x)) return true;
        const uint64_t lba = x.be(2, 4), count = x.be(7, 2);
        if (lba > blocks_ || count > blocks_ - lba) return x.check(kSenseIllegalRequest, 0x21, 0x00), true;
        for (uint64_t b = lba; b < lba + count; ++b)
            if (d_.bad_blocks.count(b)) return x.check(kSenseMediumError, 0x11, 0x00, static_cast<uint32_t>(b)), true;
        const std::vector<uint8_t> zeros(std::min<uint64_t>(count * block_size_, x.length), 0);
        x.reply(zeros, zeros.size());
        return true;
    }
    case 0x1A:  // MODE SENSE(6) and (10): the header only
    case 0x5A: {
        const bool ten = x.op() == 0x5A;
        std::vector<uint8_t> r(ten ? 8 : 4, 0);
        if (ten) r[1] = 6;
        else r[0] = 3;
        x.reply(r, ten ? x.be(7, 2) : x.at(4));
        return true;
    }
    default:
        return false;
    }
}

}  // namespace sim
