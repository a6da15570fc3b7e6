/*
 * Maps trap flags to an error code, and that code, less kTrapCodeBase, to its message text id.
 */
#include "kernel_context.h"

namespace memk {

uint16_t TrapEventToErrorCode(uint32_t flags) {
    // Only the low byte counts: 0x104 is handled as 0x04.
    const uint8_t low = static_cast<uint8_t>(flags);
    if (low & kTrapNmi) return kErrorNmi;
    if (low & kTrapPageFault) return kErrorPageFault;
    if (low & kTrapGeneralProtection) return kErrorGeneralProtection;
    if (low & kTrapDoubleFault) return kErrorDoubleFault;
    if (low & kTrapInvalidTss) return kErrorInvalidTss;
    if (low & kTrapStackFault) return kErrorStackFault;
    return kErrorInt13;
}

uint16_t ErrorCodeToTextId(uint16_t code) {
    static constexpr uint16_t kTexts[] = {kTextNmiError,   kTextInt13Error, kTextPageFault, kTextGeneralProtection,
                                          kTextDoubleFault, kTextInvalidTss, kTextStackFault};
    constexpr uint16_t first = kErrorNmi - kTrapCodeBase;
    // Codes index the table by their distance from the NMI code, so both ends are checked before
    // the subtraction; 0 means no text.
    if (code < first || code >= first + sizeof kTexts / sizeof kTexts[0]) return 0;
    return kTexts[code - first];
}

}  // namespace memk
