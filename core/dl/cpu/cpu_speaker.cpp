#include "cpu_speaker.h"

#include "zvx_util.h"

namespace {

constexpr uint16_t kTimerControl = 0x43, kCounter2 = 0x42, kSystemControl = 0x61;
constexpr uint8_t kCounter2SquareWave = 0xB6;  // counter 2, low then high byte, mode 3, binary
constexpr uint8_t kGateAndData = 0x03;
constexpr uint32_t kTimerHz = 1193180;

}  // namespace

void SetSpeakerTone(uint32_t frequency) {
    if (frequency == 0) {
        Zvx_OutportByte(kSystemControl, static_cast<uint8_t>(Zvx_InportByte(kSystemControl) & ~kGateAndData));
        return;
    }
    Zvx_OutportByte(kTimerControl, kCounter2SquareWave);
    const uint8_t control = Zvx_InportByte(kSystemControl);
    // Below 19 Hz the divisor does not fit: its low 16 bits reach the counter.
    const uint32_t divisor = kTimerHz / frequency;
    Zvx_OutportByte(kCounter2, static_cast<uint8_t>(divisor));
    Zvx_OutportByte(kCounter2, static_cast<uint8_t>(divisor >> 8));
    Zvx_OutportByte(kSystemControl, control | kGateAndData);
}
