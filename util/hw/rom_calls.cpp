// System-ROM service calls: the 32-bit services through the NT driver, the
// 16-bit interrupt 15h fallback, and the 32-byte calls of the 9x device.
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "hw/binding.h"
#include "hw/routes.h"
#include "platform/errors.h"
#include "text.h"
#include "vslzvx_ioctl.h"
#include "zvx_util.h"

// Carries register blocks to the system ROM and back over three paths. rom_call sends the 32-bit
// services to the NT driver and folds driver errors and the ROM's carry flag into one code;
// Zvx_Int15_16bit goes through a shared exchange buffer; Zvx_Int15 uses the 9x device.
// Zvx_Int15_EX picks between the first two by flags and can fall back from 32-bit to 16-bit. The
// CMOS feature functions choose a path by the active route.
static_assert(sizeof(BiosCallRegisters) == sizeof(vslzvx::BiosCallRegisters));
// rom_call hands the public blocks to the driver as raw bytes, with no conversion, so their sizes
// must equal those of the driver's own structs.
static_assert(sizeof(BiosExtendedCallBlock) == sizeof(vslzvx::BiosServiceRequest));
static_assert(sizeof(BiosPciCallBlock) == sizeof(vslzvx::PCI_INT15_REG));
static_assert(offsetof(BiosPciCallBlock, data) == offsetof(vslzvx::PCI_INT15_REG, table));

namespace {

constexpr uint32_t kCarryFlag = 0x1;
constexpr uint32_t kRomFailureBase = 0x8000;
constexpr uint8_t kInt15 = 0x15;
constexpr uint32_t kFlag16Bit = ZVX_INT15_16BIT;
constexpr uint32_t kFlag32Bit = ZVX_INT15_32BIT;

constexpr uint32_t kCmosFeatureFunction = 0xE845;
constexpr uint8_t kFeatureRead = 0;
constexpr uint8_t kFeatureWrite = 1;
// Codes only the 9x device serves.
constexpr uint32_t kReadCmosFeatureByte = vslzvx::ctl_code(0x22, 37);   // 0x220094
constexpr uint32_t kWriteCmosFeatureByte = vslzvx::ctl_code(0x22, 38);  // 0x220098
static_assert(kReadCmosFeatureByte == 0x220094 && kWriteCmosFeatureByte == 0x220098);

uint8_t ah(const BiosCallRegisters& r) { return static_cast<uint8_t>(r.eax >> 8); }

// The ROM result: the NT route's result, or 8000h + AH when the call went
// through and the ROM set carry.
template <class Block>
uint32_t rom_call(uint32_t code, Block* block, const char* name_format) {
    if (!block) {
        plat::set_last_error(plat::kErrInvalidParameter);
        return plat::kErrInvalidParameter;
    }
    // Without the NT driver the result is 0 and the block is unchanged, so callers that need proof
    // of an answer must look at the registers. ask_pci_bios does: its untouched EAX of B10Eh has
    // B1h in AH, which it takes as failure.
    if (zvx::hw::nt_driver() == plat::kInvalidHandle) return 0;
    // Formatted before the request, because the reply overwrites EAX in the same block.
    const std::string name = zvx::format(name_format, block->regs.eax);
    const uint32_t r = zvx::hw::nt_request(code, block, sizeof *block, block, sizeof *block, name.c_str());
    // Carry with 86h in AH gives 8000h + 86h = 8086h. A driver error takes precedence, since the
    // registers then hold no ROM answer.
    if (r == 0 && (block->regs.eflags & kCarryFlag)) return kRomFailureBase + ah(block->regs);
    return r;
}

// The operation goes in BL and the value in BH: writing 5Ah gives EBX = 5A01h. A read brings its
// result back in BH as well.
BiosExtendedCallBlock feature_block(uint16_t index, uint8_t operation, uint8_t value) {
    BiosExtendedCallBlock block{};
    block.regs.eax = kCmosFeatureFunction;
    block.regs.ecx = index;
    block.regs.ebx = uint32_t(operation) | uint32_t(value) << 8;
    return block;
}

}  // namespace

extern "C" {

uint32_t Zvx_Int15CLM_EX(BiosExtendedCallBlock* block) {
    return rom_call(vslzvx::IOCTL_VSLZVX_BIOS32_CLM, block, "int 15 CLM ax=%x");
}

uint32_t Zvx_Int15CRU(BiosExtendedCallBlock* block) {
    return rom_call(vslzvx::IOCTL_VSLZVX_BIOS32_CRU, block, "Int15CRU ax=%x");
}

uint32_t Zvx_Int15PCI_EX(BiosPciCallBlock* block) {
    return rom_call(vslzvx::IOCTL_VSLZVX_BIOS32_PCI, block, "int 15 PCI_EX ax=%x");
}

// Returns 1 for success and 0 for failure, the reverse of the EX and 16-bit calls. The reply goes
// to a separate block, so the caller's registers change only on success.
int32_t Zvx_Int15(BiosCallRegisters* block, uint32_t code) {
    if (!block) return 0;
    BiosCallRegisters request = *block;
    BiosCallRegisters reply{};
    if (!zvx::hw::w9x_request(code, &request, sizeof request, &reply, sizeof reply, nullptr)) {
        // Taken before the debug output, which could replace the last error.
        const uint32_t error = plat::last_error();
        OutputDebugStringW95("Zvx_Int15CLM Failed\n");
        OutputDebugStringW95("GetLastError: %d\n", static_cast<int>(error));
        return 0;
    }
    // A ROM that does not know the function leaves EAX as it was.
    if (reply.eax == block->eax) {
        OutputDebugStringW95("in Zvx_Int15CLM: Int 15 eax=%x not supported\n", block->eax);
        return 0;
    }
    *block = reply;
    return 1;
}

int32_t Zvx_Int15CLM(BiosCallRegisters* block) { return Zvx_Int15(block, vslzvx::IOCTL_VSLZVX_BIOS32_CLM); }

int32_t Zvx_Int15PCI(BiosCallRegisters* block) { return Zvx_Int15(block, vslzvx::IOCTL_VSLZVX_BIOS32_PCI); }

int32_t Zvx_Int15_16bit(BiosExtendedCallBlock* block) {
    if (!block) return 1;
    uint8_t* exchange = zvx::hw::exchange_buffer();
    if (!exchange) return 1;
    static_assert(sizeof block->data <= zvx::hw::kExchangeBufferSize);

    // There is one exchange buffer for all callers, so the lock is held from the copy in, across
    // the driver call, to the copy out; otherwise two calls could mix their data.
    std::lock_guard lock(zvx::hw::exchange_lock());
    vslzvx::Int16CallRequest request{};
    std::memcpy(&request.regs, &block->regs, sizeof request.regs);
    std::memcpy(exchange, block->data, sizeof block->data);
    // DS:SI and ES:DI reach the buffer when the caller put offsets in SI and DI.
    const uint16_t selector = zvx::hw::exchange_selector();
    request.regs.ds = selector;
    request.regs.es = selector;
    request.interrupt = kInt15;
    const std::string name = zvx::format("16 bit PnP ax=%x", block->regs.eax);
    const uint32_t r = zvx::hw::nt_request(vslzvx::IOCTL_VSLMGMT_DO_16P_INT_CALL, &request, sizeof request, &request,
                                           sizeof request, name.c_str());
    // A refused call hands back the caller's registers, its own segments included.
    const uint16_t ds = block->regs.ds, es = block->regs.es;
    std::memcpy(&block->regs, &request.regs, sizeof block->regs);
    if (r != 0) {
        block->regs.ds = ds;
        block->regs.es = es;
    }
    // Copied back whether or not the call succeeded, so the caller's data area then holds what is
    // in the exchange buffer.
    std::memcpy(block->data, exchange, sizeof block->data);
    return r == 0 ? 0 : 1;
}

int32_t Zvx_Int15_EX(BiosExtendedCallBlock* block, uint32_t flags) {
    if (!block) return 1;
    // The 32-bit attempt overwrites the block, and the 16-bit fallback needs the registers and
    // data the caller passed in.
    const BiosExtendedCallBlock original = *block;
    if (flags & kFlag32Bit) {
        const uint32_t r = Zvx_Int15CLM_EX(block);
        const bool failed = r != 0 || (block->regs.eflags & kCarryFlag);
        if (failed && (flags & kFlag16Bit)) {
            *block = original;
            return Zvx_Int15_16bit(block);
        }
        return r == 0 ? 0 : 1;
    }
    if (flags & kFlag16Bit) return Zvx_Int15_16bit(block);
    // With neither flag set no call is made: the block stays as it was and the result is 0.
    return 0;
}

uint8_t Zvx_ReadCMOSFeatureByte(uint16_t index) {
    if (zvx::hw::on_nt_route()) {
        BiosExtendedCallBlock block = feature_block(index, kFeatureRead, 0);
        if (Zvx_Int15CLM_EX(&block) != 0) {
            OutputDebugStringW95("ZVX_HRDW-- Zvx_ReadCMOSFeatureByte - unable to do int15CLM\n");
            return 0;
        }
        return static_cast<uint8_t>(block.regs.ebx >> 8);
    }
    uint16_t reply = 0;
    if (!zvx::hw::routed_request(kReadCmosFeatureByte, &index, sizeof index, &reply, sizeof reply,
                                 "Zvx_ReadCMOSFeatureByte"))
        return 0;
    // The 9x device answers with a word, and the feature byte is its low half; the NT route takes
    // it from BH instead.
    return static_cast<uint8_t>(reply);
}

bool Zvx_WriteCMOSFeatureByte(uint16_t index, uint8_t value) {
    if (zvx::hw::on_nt_route()) {
        BiosExtendedCallBlock block = feature_block(index, kFeatureWrite, value);
        if (Zvx_Int15CLM_EX(&block) != 0) {
            OutputDebugStringW95("ZVX_HRDW-- Zvx_WriteCMOSFeatureByte - unable to do int15CLM\n");
            return false;
        }
        return true;
    }
#pragma pack(push, 1)
    // Packed so that the request is 3 bytes long, the index followed directly by the value;
    // natural alignment would pad it to 4.
    const struct {
        uint16_t index;
        uint8_t value;
    } request{index, value};
#pragma pack(pop)
    static_assert(sizeof request == 3);
    zvx::hw::routed_request(kWriteCmosFeatureByte, &request, sizeof request, nullptr, 0, "Zvx_WriteCMOSFeatureByte");
    return true;
}

}  // extern "C"
