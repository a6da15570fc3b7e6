// The front-panel display and the server-hardware lights and jumper.
#include <cstring>

#include "hw/binding.h"
#include "hw/devices.h"
#include "zvx_util.h"

namespace {

// Two separate paths share this code. Panel text goes as one fixed-size request to the display
// device, and nothing happens when that device is not open. The lights and the jumper go through a
// BIOS call block that cru_call clears first; it takes the function code in EAX and gives its
// answer back in AL or AH.
constexpr uint32_t kLcdText = 0x222418;
constexpr uint32_t kLcdRequestSize = 141;
constexpr uint32_t kLcdTextOffset = 9;
constexpr size_t kLcdCutAfter = ZVX_LCD_TEXT_SIZE - 1;

constexpr uint32_t kWriteUidLight = 0x0100;
constexpr uint32_t kReadUidLight = 0x0104;
constexpr uint32_t kWriteHealthLight = 0x0600;
constexpr uint32_t kReadHealthLight = 0x0604;
constexpr uint32_t kQboJumperPresent = 0x0904;
constexpr uint32_t kQboJumperState = 0x0901;

uint32_t cru_call(uint32_t eax, BiosExtendedCallBlock* block) {
    *block = BiosExtendedCallBlock{};
    block->regs.eax = eax;
    return Zvx_Int15CRU(block);
}

uint8_t al(const BiosExtendedCallBlock& b) { return static_cast<uint8_t>(b.regs.eax); }
uint8_t ah(const BiosExtendedCallBlock& b) { return static_cast<uint8_t>(b.regs.eax >> 8); }

uint32_t read_light(uint32_t eax, uint8_t* state) {
    BiosExtendedCallBlock block;
    const uint32_t result = cru_call(eax, &block);
    // The state comes back in AH and is stored even when the call reports an error, so the result
    // has to be checked first.
    if (state) *state = ah(block);
    return result;
}

}  // namespace

extern "C" {

void Zvx_SendLCDText(char* text) {
    const plat::Handle display = zvx::hw::front_panel();
    if (display == plat::kInvalidHandle || !text) return;
    uint8_t request[kLcdRequestSize] = {};
    const uint32_t id = zvx::hw::front_panel_id();
    std::memcpy(request, &id, sizeof id);
    request[4] = 1;
    size_t length = std::strlen(text);
    // A text of exactly ZVX_LCD_TEXT_SIZE goes whole. A longer one is cut in the caller's own
    // buffer, which must be writable, and its new NUL is sent as the last byte.
    if (length > ZVX_LCD_TEXT_SIZE) {
        // The caller sees the text as the panel shows it.
        text[kLcdCutAfter] = '\0';
        length = ZVX_LCD_TEXT_SIZE;
    }
    std::memcpy(request + kLcdTextOffset, text, length);
    uint32_t returned = 0;
    zvx::device_control(display, kLcdText, request, sizeof request, request, sizeof request, &returned);
}

uint32_t Zvx_CruWriteUidLight(uint8_t state) {
    BiosExtendedCallBlock block;
    // The state lands in AL: 1 gives EAX 0x0101.
    return cru_call(kWriteUidLight + state, &block);
}

uint32_t Zvx_CruReadUidLight(uint8_t* state) { return read_light(kReadUidLight, state); }

uint32_t Zvx_CruWriteHealthLight(uint8_t state) {
    BiosExtendedCallBlock block;
    return cru_call(kWriteHealthLight + state, &block);
}

uint32_t Zvx_CruReadHealthLight(uint8_t* state) { return read_light(kReadHealthLight, state); }

uint32_t Zvx_CruReadQboSecurityJumper(void) {
    BiosExtendedCallBlock block;
    uint32_t result = cru_call(kQboJumperPresent, &block);
    if (result != 0) return result;
    // AL of 0 ends the query early; callers cannot tell this 0 from a jumper state of 0.
    if (al(block) == 0) return 0;
    block.regs.eax = kQboJumperState;
    result = Zvx_Int15CRU(&block);
    return result != 0 ? result : al(block);
}

}  // extern "C"
