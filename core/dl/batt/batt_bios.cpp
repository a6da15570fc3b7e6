/*
 * Gives access to the battery services of the BIOS through the platform's power back end. The
 * constructor decides once whether the machine qualifies, and the calls test that flag before they
 * touch the back end. Requests are packed into a register block, which also brings back the
 * answer.
 */
#include "batt_bios.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/power.h"
#include "zvx_util.h"

namespace {

// The range ends at 100000h, the 1 MB mark.
constexpr uint32_t kRomBase = 0xE0000, kRomLength = 0x20000;
constexpr int kAttempts = 10;
constexpr uint8_t kBusy = 0x89;
constexpr uint32_t kBusyWaitMs = 100;

uint8_t Ah(const plat::BiosRegs& r) { return static_cast<uint8_t>(r.eax >> 8); }

bool ForeignBios() {
    std::vector<uint8_t> rom(kRomLength);
    // A ROM that can't be read counts as not foreign.
    if (!plat::machine().mem_read(kRomBase, rom.data(), rom.size())) return false;
    return HasForeignBiosSignature(rom.data(), rom.size());
}

}  // namespace

// Letter case in the ROM is ignored, but kText itself must stay upper case. A block shorter than
// the text returns false.
bool HasForeignBiosSignature(const uint8_t* rom, size_t length) {
    static constexpr char kText[] = "PHOENIXBIOS";
    constexpr size_t n = sizeof kText - 1;
    for (size_t i = 0; i + n <= length; ++i) {
        size_t k = 0;
        while (k < n && std::toupper(rom[i + k]) == kText[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

CBiosAccess::CBiosAccess() {
    plat::PowerBackend* power = plat::power();
    // The order matters: the null test on power guards the call after it, and the ROM is scanned
    // only if the rest holds.
    open_ = IsVastelBios() && power && power->has_bios_battery_service() && !ForeignBios();
}

uint32_t CBiosAccess::CallInt15(plat::BiosRegs& regs) {
    if (!open_) return 1;
    return plat::power()->bios_battery_call(regs, nullptr, nullptr) ? 0 : 1;
}

uint32_t CBiosAccess::StatusCall(uint8_t subFunction, uint8_t batteryNumber, plat::BiosRegs* regs) {
    *regs = plat::BiosRegs{};
    regs->eax = 0xE84F;
    // Battery in BH, sub-function in BL: battery 1 with sub-function 2 gives 0102h.
    regs->ebx = uint32_t(batteryNumber) << 8 | subFunction;
    return CallInt15(*regs);
}

uint8_t CBiosAccess::CallBatteryFunction(uint8_t first, uint8_t address, uint8_t inLength, uint8_t outLength,
                                         const uint8_t* in, uint8_t* out) {
    if (!open_) return 255;
    plat::BiosRegs r{};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The registers are loaded anew on each pass because the previous call may have
        // overwritten them.
        r.eax = 0x0800E84C;
        r.ebx = uint32_t(first) << 8 | address;
        r.ecx = uint32_t(outLength) << 8 | inLength;
        r.esi = r.edi = 0;
        // A failed driver call leaves AH at E8h from the request.
        if (!plat::power()->bios_battery_call(r, in, out)) continue;
        if ((r.eflags & 1) == 0 && Ah(r) == 0) break;
        // Only a busy answer is worth another try; the waits add up to at most one second.
        if (Ah(r) != kBusy) break;
        plat::sleep_ms(kBusyWaitMs);
    }
    return Ah(r);
}
