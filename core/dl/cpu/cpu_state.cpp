/*
 * Answers how many processors are active and which tests suit the processor. Counts are read anew
 * at each call, while the test conditions rely on the identified record.
 */
#include "cpu_state.h"

#include <cpuid.h>

#include "platform/machine.h"

namespace {

constexpr uint8_t kTimeStampCounterPresent = 0x10;
constexpr uint32_t kCpuTypeMmxFirst = 19;
constexpr uint32_t kCpuTypeNoMmx = 20, kCpuTypeNoMmx2 = 21;
constexpr uint32_t kCpuidMca = 1u << 14;

}  // namespace

CpuSystemCounts CpuState::SystemCounts() const {
    plat::Machine& m = plat::machine();
    CpuSystemCounts c;
    c.numberOfProcessors = m.processor_count();
    c.activeProcessorMask = m.active_processor_mask();
    return c;
}

bool CpuState::OffersSpeedTest() const { return info_.Processors[0].TimeStampCounter == kTimeStampCounterPresent; }

bool CpuState::OffersMmxTest() const {
    // Only the low 16 bits count: 19 and values from 22 up qualify, 20 and 21 do not.
    const uint32_t type = info_.CpuType & 0xFFFF;
    return type == kCpuTypeMmxFirst || type > kCpuTypeNoMmx2;
}

bool CpuState::OffersMcaTests() const {
    if (info_.CpuType == kCpuTypeNoMmx) return false;
    unsigned a, b, c, d;
    // __get_cpuid returns 0 when leaf 1 is not supported, and d is then not read.
    return __get_cpuid(1, &a, &b, &c, &d) && (d & kCpuidMca);
}
