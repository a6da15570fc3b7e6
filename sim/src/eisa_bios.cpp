// The EISA BIOS of interrupt 15h (AH = D8h), with one transfer block at
// ES:DI: AL = 00h the slot record of CL (12 bytes: the product id, byte 6
// the number of functions), 01h the 320-byte record of function CH of slot
// CL (byte 22h bit 0 enabled, the type string from 23h), 04h the product
// id of slot CL in EDX, A0h and A1h read and write the NVRAM variable named
// by the block's first 32 bytes (ECX bytes after them), A2h the ROM date
// (8 bytes), A3h the product id (16 bytes). An empty slot answers 83h, an
// unknown function 86h, a missing variable 88h.
#include <algorithm>
#include <cstring>

#include "sim/rom_services.h"

namespace sim {
namespace {

constexpr uint32_t kCarry = 1;
constexpr uint32_t kNameSize = 32;
constexpr size_t kFunctionRecord = 320, kSlotRecord = 12, kRomDate = 8, kProductId = 16;
enum : uint8_t { kEmptySlot = 0x83, kUnknownFunction = 0x86, kNoVariable = 0x88, kBadBlock = 0x8A };

void answer(plat::BiosRegs& r, uint8_t code) {
    r.eax = (r.eax & ~0xFF00u) | uint32_t(code) << 8;
    if (code) r.eflags |= kCarry;
    else r.eflags &= ~kCarry;
}

}  // namespace

const std::vector<uint8_t>* RomServices::eisa_variable(const std::string& name) const {
    auto it = eisa_variables_.find(name);
    return it == eisa_variables_.end() ? nullptr : &it->second;
}

void RomServices::eisa_bios(plat::BiosRegs& r) {
    const ArrayDescription& a = d_.arrays;
    const uint8_t slot = uint8_t(r.ecx), function = uint8_t(r.ecx >> 8);
    auto put = [&](const void* bytes, size_t len, uint32_t off = 0) {
        answer(r, data_write(r, true, off, bytes, len) ? 0 : kBadBlock);
    };
    auto text = [&](const std::string& s, size_t size) {
        std::vector<uint8_t> b(size, 0);
        std::memcpy(b.data(), s.data(), std::min(s.size(), size));
        put(b.data(), b.size());
    };
    const auto it = a.eisa_slots.find(slot);
    switch (uint8_t(r.eax)) {
    case 0x00: {
        if (it == a.eisa_slots.end()) return answer(r, kEmptySlot);
        uint8_t rec[kSlotRecord] = {};
        std::memcpy(rec, &it->second.id, 4);
        rec[6] = uint8_t(it->second.functions.size());
        return put(rec, sizeof rec);
    }
    case 0x01: {
        if (it == a.eisa_slots.end()) return answer(r, kEmptySlot);
        if (function >= it->second.functions.size()) return answer(r, kUnknownFunction);
        uint8_t rec[kFunctionRecord] = {};
        rec[0x22] = 0x01;
        const std::string& type = it->second.functions[function];
        std::memcpy(rec + 0x23, type.data(), std::min<size_t>(type.size(), 80));
        return put(rec, sizeof rec);
    }
    case 0x04:
        if (it == a.eisa_slots.end()) return answer(r, kEmptySlot);
        r.edx = it->second.id;
        return answer(r, 0);
    case 0xA0:
    case 0xA1: {
        char name[kNameSize + 1] = {};
        if (!data_read(r, true, 0, name, kNameSize)) return answer(r, kBadBlock);
        const size_t size = r.ecx;
        if (uint8_t(r.eax) == 0xA1) {
            std::vector<uint8_t> value(size);
            if (!data_read(r, true, kNameSize, value.data(), size)) return answer(r, kBadBlock);
            eisa_variables_[name] = value;
            return answer(r, 0);
        }
        auto v = eisa_variables_.find(name);
        if (v == eisa_variables_.end()) return answer(r, kNoVariable);
        std::vector<uint8_t> value(size, 0);
        std::copy_n(v->second.begin(), std::min(size, v->second.size()), value.begin());
        return put(value.data(), size, kNameSize);
    }
    case 0xA2:
        if (a.rom_date.empty()) return answer(r, kUnknownFunction);
        return text(a.rom_date, kRomDate);
    case 0xA3:
        if (a.product_id.empty()) return answer(r, kUnknownFunction);
        return text(a.product_id, kProductId);
    default:
        return answer(r, kUnknownFunction);
    }
}

}  // namespace sim
