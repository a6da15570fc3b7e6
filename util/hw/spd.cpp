// SPD bytes of memory modules: the ROM's SPD service on NT (at most one data
// area of bytes per call), the 9x helper library on 9x.
#include <cstring>

#include "hw/binding.h"
#include "hw/routes.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kSpdFunction = 0xE827;
constexpr uint8_t kSpdRead = 0;
constexpr uint8_t kSpdWrite = 1;
constexpr uint32_t kReadFlags = ZVX_INT15_32BIT;
constexpr uint32_t kWriteFlags = ZVX_INT15_16BIT | ZVX_INT15_32BIT;
// What the 9x route reports when its helper refused or is missing.
constexpr uint32_t k9xFailure = 1;
static_assert(ZVX_SPD_MAX_COUNT == sizeof(BiosExtendedCallBlock::data));

BiosExtendedCallBlock spd_block(uint8_t device, uint8_t operation, uint16_t offset, uint16_t count) {
    BiosExtendedCallBlock block{};
    block.regs.eax = kSpdFunction;
    block.regs.ebx = uint32_t(operation) << 8 | device;
    block.regs.ecx = count;
    block.regs.edx = offset;
    return block;
}

uint8_t ah(const BiosCallRegisters& r) { return static_cast<uint8_t>(r.eax >> 8); }

// The data area holds 80 bytes: a larger count would run past it.
bool count_refused(uint16_t count, const char* name) {
    if (count <= ZVX_SPD_MAX_COUNT) return false;
    OutputDebugStringW95("%s: count %u exceeds %d bytes, refused\n", name, count, ZVX_SPD_MAX_COUNT);
    return true;
}

uint32_t rom_read(uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count) {
    if (!buffer || count_refused(count, "Zvx_ReadSPD")) return ZVX_SPD_COUNT_REFUSED;
    BiosExtendedCallBlock block = spd_block(device, kSpdRead, offset, count);
    Zvx_Int15_EX(&block, kReadFlags);
    std::memcpy(buffer, block.data, count);
    return ah(block.regs);
}

uint32_t rom_write(const uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count) {
    if (!buffer || count_refused(count, "Zvx_WriteSPD")) return ZVX_SPD_COUNT_REFUSED;
    BiosExtendedCallBlock block = spd_block(device, kSpdWrite, offset, count);
    std::memcpy(block.data, buffer, count);
    Zvx_Int15_EX(&block, kWriteFlags);
    return ah(block.regs);
}

int32_t helper_read(uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count) {
    const auto& th32 = zvx::hw::th32();
    if (!buffer || !th32.read_spd_bytes) return 0;
    return th32.read_spd_bytes(buffer, device, offset, count);
}

int32_t helper_write(const uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count) {
    const auto& th32 = zvx::hw::th32();
    if (!buffer || !th32.write_spd_bytes) return 0;
    return th32.write_spd_bytes(buffer, device, offset, count);
}

}  // namespace

extern "C" {

// The helper answers non-zero for success; Zvx_ReadSPD and Zvx_WriteSPD
// answer 0 for success on both routes, as their callers test.
uint32_t Zvx_ReadSPD(uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count) {
    if (zvx::hw::on_nt_route()) return rom_read(buffer, device, offset, count);
    return helper_read(buffer, device, offset, count) != 0 ? 0 : k9xFailure;
}

int32_t Zvx_ReadSPDBytes(uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count) {
    if (zvx::hw::on_nt_route()) return rom_read(buffer, device, offset, count) == 0 ? 1 : 0;
    return helper_read(buffer, device, offset, count);
}

uint32_t Zvx_WriteSPD(const uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count) {
    if (zvx::hw::on_nt_route()) return rom_write(buffer, device, offset, count);
    return helper_write(buffer, device, offset, count) != 0 ? 0 : k9xFailure;
}

int32_t Zvx_WriteSPDBytes(const uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count) {
    if (zvx::hw::on_nt_route()) return rom_write(buffer, device, offset, count) == 0 ? 1 : 0;
    return helper_write(buffer, device, offset, count);
}

}  // extern "C"
