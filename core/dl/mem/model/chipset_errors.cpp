// The chipset's memory error registers: masking around a block pass, the
// check after it, and the report of what the check found.
#include <cstring>

#include "machine_ids.h"
#include "memory_model.h"

namespace memmodel {

namespace {

// Of this block the code uses the word at offset 0 for the mask and status bits and the word at
// offset 4 as the syndrome.
constexpr uint32_t kErrorBlock = 0x80C00020;
constexpr uint32_t kErrorBlockSize = 8;
constexpr uint16_t kDelayPort = 0x84;
constexpr uint16_t kPciAddressPort = 0xCF8;
constexpr uint16_t kPciDataPort = 0xCFC;
constexpr uint8_t kDevErrors = 20;  // the memory controller of kinds C and J
constexpr uint8_t kDevLedOrErrors = 16;
constexpr uint8_t kDevSecondBridge = 17;
constexpr uint16_t kSecondBridgeVendor = 0x1166;

// Builds the word from single bytes, low byte first, so the buffer needs no alignment: 34h, 12h
// gives 1234h.
uint16_t Word(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
void SetWord(uint8_t* b, uint16_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Long(const uint8_t* b) { return uint32_t(Word(b)) | uint32_t(Word(b + 2)) << 16; }

template <size_t N>
bool OneOf(uint16_t v, const uint16_t (&list)[N]) {
    for (uint16_t x : list)
        if (x == v) return true;
    return false;
}

}  // namespace

// Matches single bits only. A combination such as 0300h, which kind D can return, gives 0, and
// ReportChipsetError then posts no detail line.
uint16_t MemoryModelControl::ChipsetErrorTextId(uint16_t flags) {
    switch (flags) {
    case 0x0001: return 2017;
    case 0x0002: return 2018;
    case 0x0004: return 2019;
    case 0x0008: return 2020;
    case 0x0010: return 2021;
    case 0x0020: return 2022;
    case 0x0040: return 2023;
    case 0x0080: return 2024;
    case 0x0100: case 0x0400: case 0x1000: return 2114;
    case 0x0200: case 0x0800: case 0x2000: return 2115;
    case 0x4000: return 2138;
    case 0x8000: return 2139;
    default: return 0;
    }
}

// Reads whole words with two delay reads before each access, and an odd last byte alone: a count
// of 5 reads words at 0 and 2 and a byte at 4.
void MemoryModelControl::ReadMappedRegisters(uint32_t address, uint8_t* bytes, uint32_t count) {
    uint32_t i = 0;
    for (; i + 1 < count; i += 2) {
        hw_.InByte(kDelayPort);
        hw_.InByte(kDelayPort);
        SetWord(bytes + i, static_cast<uint16_t>(hw_.PhysRead(address + i, 2)));
    }
    if (i < count) {
        hw_.InByte(kDelayPort);
        hw_.InByte(kDelayPort);
        bytes[i] = static_cast<uint8_t>(hw_.PhysRead(address + i, 1));
    }
}

void MemoryModelControl::WriteMappedRegisters(const uint8_t* bytes, uint32_t address, uint32_t count) {
    // A zero or odd count writes nothing at all, since the loop takes two bytes per step.
    if (count == 0 || (count & 1)) return;
    for (uint32_t i = 0; i < count; i += 2) {
        hw_.PhysWrite(address + i, 2, Word(bytes + i));
        // Here the delay follows the access, where ReadMappedRegisters puts it before.
        hw_.InByte(kDelayPort);
        hw_.InByte(kDelayPort);
    }
}

void MemoryModelControl::ReadRowBoundaries(uint8_t count, uint8_t* bytes) {
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t r = static_cast<uint8_t>(0x60 + 2 * i);
        // Goes straight to the configuration ports on bus 0, device 0, without asking the access
        // gate. The address must be a multiple of 4, so the low two bits select the data port
        // instead: i = 1 means register 62h, address 80000060h and port CFEh.
        hw_.OutLong(kPciAddressPort, 0x80000000u | (r & 0xFC));
        bytes[i] = hw_.InByte(static_cast<uint16_t>(kPciDataPort + (r & 3)));
    }
}

// Quiets error reporting before a block pass, for kinds A, B and C; other kinds are left alone.
// Kinds A and C leave the value they wrote in image, and UnmaskChipsetErrors builds on it, so the
// same buffer must be handed to both.
void MemoryModelControl::MaskChipsetErrors(const MemoryModel& model, uint16_t mask, uint8_t image[8],
                                           uint16_t testKind) {
    if (model.ChipsetFlags & kChipErrorKindA) {
        uint8_t block[kErrorBlockSize] = {};
        ReadMappedRegisters(kErrorBlock, block, kErrorBlockSize);
        SetWord(block, static_cast<uint16_t>(Word(block) & ~mask));
        WriteMappedRegisters(block, kErrorBlock, kErrorBlockSize);
        std::memcpy(image, block, kErrorBlockSize);
    } else if (model.ChipsetFlags & kChipErrorKindB) {
        // Kind B is written from constants without reading the register, and image stays
        // untouched. A mask of 20h writes 00130013h; a mask with no bit in F0h writes nothing.
        uint32_t v = 0x00030003;
        if (mask & 0xA0) v |= 0x00100010;
        if (mask & 0x50) v |= 0x00080008;
        if (mask & 0xF0) ChipsetPciWriteLong(0, 0, 0x40, v, model);
    } else if (model.ChipsetFlags & kChipErrorKindC) {
        if (!(mask & 0xF0)) return;
        // The upper half is dropped so that the write carries zeros in bits 16 and 17, which
        // CheckChipsetErrors tests as error bits.
        uint32_t v = ChipsetPciReadLong(0, kDevErrors, 0xC0, model) & 0xFFFF;
        static constexpr uint16_t kSystems[] = {kSystem5472, kSystem5473, kSystem5474};
        // Bits 0 and 1 are cleared on three systems, and there only for a non-zero test kind;
        // otherwise the low half goes back as it was read.
        if (testKind && OneOf(f_.RawSystemId, kSystems)) v &= ~0x3u;
        ChipsetPciWriteLong(0, kDevErrors, 0xC0, v, model);
        std::memcpy(image, &v, 4);
        const uint32_t w = ChipsetPciReadLong(0, kDevErrors, 0xC4, model);
        if (w & 0x08) ChipsetPciWriteLong(0, kDevErrors, 0xC4, w & ~0x08u, model);
    }
}

void MemoryModelControl::UnmaskChipsetErrors(const MemoryModel& model, uint16_t mask, uint8_t image[8]) {
    if (model.ChipsetFlags & kChipErrorKindA) {
        // The block in image already has the mask bits cleared, so OR-ing the mask sets them all,
        // whether or not they were set before masking.
        SetWord(image, static_cast<uint16_t>(Word(image) | mask));
        WriteMappedRegisters(image, kErrorBlock, kErrorBlockSize);
    } else if (model.ChipsetFlags & kChipErrorKindB) {
        // Again a constant: a mask with 10h or 40h writes 00040004h, while A0h writes 0.
        const uint32_t v = (mask & 0x50) ? 0x00040004 : 0;
        if (mask & 0xF0) ChipsetPciWriteLong(0, 0, 0x40, v, model);
    } else if (model.ChipsetFlags & kChipErrorKindC) {
        // Product type 93 keeps the state MaskChipsetErrors left.
        if (f_.ProductType == 93 || !(mask & 0xF0)) return;
        uint32_t v = Long(image);
        // The three low bits must all be set: 0104h becomes 0107h, and a value already ending in 7
        // costs no write.
        if ((v & 7) != 7) {
            v |= 7;
            ChipsetPciWriteLong(0, kDevErrors, 0xC0, v, model);
            std::memcpy(image, &v, 4);
        }
        const uint32_t w = ChipsetPciReadLong(0, kDevErrors, 0xC4, model);
        // Bits 7 to 9 are set together, but only when all three are clear; a register holding 100h
        // is left alone.
        if ((w & 0x380) == 0) ChipsetPciWriteLong(0, kDevErrors, 0xC4, w | 0x380, model);
    }
}

// The first kind the model names decides, and its branch returns. The result is 0 when no error is
// found. syndrome and address are written only by some branches, and kinds C and G test address
// for zero, so the caller must clear it before the call.
uint16_t MemoryModelControl::CheckChipsetErrors(const MemoryModel& model, uint16_t& syndrome, uint32_t& address) {
    const uint32_t f1 = model.ChipsetFlags, f2 = model.ChipsetFlags2;
    uint16_t flags = 0;

    if (f1 & kChipErrorKindA) {
        uint8_t block[kErrorBlockSize] = {};
        ReadMappedRegisters(kErrorBlock, block, kErrorBlockSize);
        syndrome = Word(block + 4);
        const uint16_t status = Word(block);
        // The lowest set bit wins: a status of 3000h returns 0001h, not 0003h.
        if (status & 0x1000) flags = 0x0001;
        else if (status & 0x2000) flags = 0x0002;
        else if (status & 0x4000) flags = 0x0004;
        else if (status & 0x8000) flags = 0x0008;
        return flags;
    }

    if (f1 & kChipErrorKindB) {
        // The control value goes out before the status is read.
        ChipsetPciWriteLong(0, 0, 0x40, 0x00800080, model);
        const uint32_t v = ChipsetPciReadLong(0, 0, 0x40, model);
        if (v & 0x00000001) flags = 0x0001;
        else if (v & 0x00000002) flags = 0x0002;
        else if (v & 0x00010000) flags = 0x0004;
        else if (v & 0x00020000) flags = 0x0008;
        if (flags) {
            // The syndrome is read after writing 0, and then the value that masking starts from is
            // put back.
            ChipsetPciWriteLong(0, 0, 0x40, 0, model);
            const uint32_t s = ChipsetPciReadLong(0, 0, 0x40, model);
            // Bits 8 to 11 form the low nibble and bits 24 to 27 the high one: 05000300h gives
            // 53h.
            syndrome = static_cast<uint16_t>(((s >> 8) & 0x0F) | (((s >> 24) & 0x0F) << 4));
            ChipsetPciWriteLong(0, 0, 0x40, 0x00030003, model);
        }
        return flags;
    }

    if (f1 & kChipErrorKindC) {
        syndrome = 0;
        const uint32_t v = ChipsetPciReadLong(0, kDevErrors, 0xC0, model);
        if (v & 0x00030000) {
            // The status goes back exactly as read, before the detail registers are fetched.
            ChipsetPciWriteLong(0, kDevErrors, 0xC0, v, model);
            if (v & 0x00020000) {
                flags |= 0x0010;
                const uint32_t w = ChipsetPciReadLong(0, kDevErrors, 0x74, model);
                syndrome = static_cast<uint16_t>((w >> 1) & 0x0F);
                address = w;
            }
            if (v & 0x00010000) {
                // Replaces the 0010h set above, so with both bits present the result is 0020h with
                // the syndrome from A8h, while a non-zero address from 74h is kept.
                flags = 0x0020;
                const uint32_t w = ChipsetPciReadLong(0, kDevErrors, 0xA8, model);
                syndrome = static_cast<uint16_t>((w >> 1) & 0x0F);
                if (address == 0) address = w;
            }
        }
        const uint32_t u = ChipsetPciReadLong(0, kDevErrors, 0xC4, model);
        if (u & 0x00060000) {
            ChipsetPciWriteLong(0, kDevErrors, 0xC4, u, model);
            // This flag is added to the ones above, so 0020h can become 0060h, which has no detail
            // text. Bit 18 takes precedence over bit 17.
            flags |= (u & 0x00040000) ? 0x0040 : 0x0080;
        }
        return flags;
    }

    if (f1 & kChipErrorKindD) {
        const uint32_t v = ChipsetPciReadLong(0, 0, 0x90, model);
        if (!(v & 0x1100)) return 0;
        uint32_t row = 0;
        // Bits 9 to 11 hold the row for bit 8, and bits 13 to 15 the row for bit 12: 0500h means
        // row 2. With both errors the flags add up to 0300h and the second row is kept.
        if (v & 0x0100) {
            flags |= 0x0100;
            row = (v >> 9) & 7;
            address = row;
        }
        if (v & 0x1000) {
            flags |= 0x0200;
            row = (v >> 13) & 7;
            address = row;
        }
        if (f_.RawSystemId == kSystem1401 || f_.RawSystemId == kSystem1417) {
            // Pairs of rows become a module index, with the last two swapped: rows 0 and 1 give 0,
            // 2 and 3 give 1, 4 and 5 give 3, 6 and 7 give 2.
            address = row >= 6 ? 2 : row >= 4 ? 3 : row / 2;
            return flags;  // left set on these two systems
        }
        if (f_.RawSystemId == kSystem1649 || f_.RawSystemId == kSystem820) {
            uint32_t boundary = ChipsetPciReadByte(0, 0, static_cast<uint8_t>(0x60 + row), model);
            // An empty boundary register falls back to the first non-zero row boundary.
            if (boundary == 0) {
                uint8_t b[8] = {};
                ReadRowBoundaries(8, b);
                for (uint8_t x : b)
                    if (x) {
                        boundary = x;
                        break;
                    }
            }
            // The boundary counts units of 8 MB, and the address is the last byte below it: 4
            // gives 01FFFFFFh.
            address = (boundary << 23) - 1;
        }
        ChipsetPciWriteLong(0, 0, 0x90, v, model);
        return flags;
    }

    if (f2 & kChip2ErrorKindE) {
        const uint32_t v = ChipsetPciReadLong(0, 0, 0x90, model);
        const uint32_t w = ChipsetPciReadLong(0, 0, 0x50, model);
        // An error bit counts only while bit 7 of register 50h is set.
        if (!(v & 0x1100) || !(w & 0x80)) return 0;
        uint8_t b[8] = {};
        ReadRowBoundaries(8, b);
        uint32_t row = 0;
        if (v & 0x0100) {
            flags = 0x0400;
            row = (v >> 9) & 7;
        }
        if (v & 0x1000) {
            flags = 0x0800;
            row = (v >> 13) & 7;
        }
        syndrome = ChipsetPciReadByte(0, 0, 0x92, model);
        // Units of 4 MB here: a boundary of 8 gives 01FFFFFFh. If both error bits were set, the
        // row is the one belonging to bit 12.
        address = (uint32_t(b[row]) << 22) - 1;
        const uint16_t c = ChipsetPciReadWord(0, 0, 0x04, model);
        // Bit 8 of the PCI command register enables system error signalling. It is off while 90h
        // is rewritten and is set afterwards even if it was clear before. The upper half written
        // is 0, which leaves the PCI status bits alone because they clear on a 1.
        ChipsetPciWriteLong(0, 0, 0x04, static_cast<uint16_t>(c & ~0x0100), model);
        ChipsetPciWriteLong(0, 0, 0x90, v & ~0x1100u, model);
        ChipsetPciWriteLong(0, 0, 0x04, static_cast<uint16_t>(c | 0x0100), model);
        return flags;
    }

    if (f2 & kChip2ErrorKindF) {
        const uint8_t a = ChipsetPciReadByte(0, 0, 0x6E, model);
        const uint8_t b = ChipsetPciReadByte(0, 0, 0x6F, model);
        if (!(a & 0x80) || !(b & 0x88)) return 0;
        uint8_t d[6];
        for (uint8_t i = 0; i < 6; ++i) d[i] = ChipsetPciReadByte(0, 0, static_cast<uint8_t>(0x5A + i), model);
        uint32_t row = 0;
        if (b & 0x80) {
            flags = 0x0800;
            row = (b >> 4) & 7;
        }
        // Tested last, so it wins when both bits are set: 9Ah carries row 1 for bit 7 and row 2
        // for bit 3, and returns 0400h with row 2.
        if (b & 0x08) {
            flags = 0x0400;
            row = b & 7;
        }
        // Rows 6 and 7 have no boundary register: the top of the last one.
        address = (uint32_t(d[row < 6 ? row : 5]) << 22) - 1;
        return flags;
    }

    if (f2 & kChip2ErrorKindG) {
        uint8_t dev = 0;
        uint8_t a = ChipsetPciReadByte(0, 0, 0x47, model);
        // The second bridge is consulted only when device 0 shows no error and device 17 answers
        // with the expected vendor word.
        if (!(a & 0x06) && ChipsetPciReadWord(0, kDevSecondBridge, 0x00, model) == kSecondBridgeVendor) {
            const uint8_t second = ChipsetPciReadByte(0, kDevSecondBridge, 0x47, model);
            if (second & 0x06) {
                dev = kDevSecondBridge;
                a = second;
            }
        }
        if (a & 0x06) {
            if (a & 0x02) {
                flags = 0x1000;
                address = ChipsetPciReadLong(0, dev, 0x94, model);
            }
            if (a & 0x04) {
                flags = 0x2000;
                address = ChipsetPciReadLong(0, dev, 0x94, model);
            }
            // Goes back to the device that reported; dev and a were changed together above.
            ChipsetPciWriteByte(0, dev, 0x47, a, model);
        }
        // A non-zero address is decoded even when no flag was set, which is why it must come in as
        // 0. On the listed systems the result is a small module number, elsewhere a memory
        // address.
        if (address) {
            const uint32_t value = address;
            const uint32_t row = (value >> 13) & 7;
            const bool high = (value & 0x80000000u) != 0;
            const uint32_t n = value >> 28;
            const uint16_t raw = f_.RawSystemId;
            if (raw == kSystem1363 || raw == kSystem920 || raw == kSystem824 || raw == kSystem1377) {
                // Row 3 gives 7, the high bit makes it 8, and two of the four systems count from 0
                // and return 7.
                static constexpr uint8_t kDev0[8] = {5, 7, 5, 7, 9, 11, 9, 11};
                if (dev == 0) address = kDev0[row];
                else if (row < 4) address = (row & 1) ? 3 : 1;
                if (high) address += 1;
                if (raw == kSystem920 || raw == kSystem824) address -= 1;
            } else if (raw == kSystem1184) {
                // m counts from 1 and the result from 0: row 0 with the high bit gives 4, returned
                // as 3.
                uint32_t m = 2;
                if (row == 0 || row == 5) m = high ? 4 : 3;
                else if (row == 1) m = high ? 4 : 1;
                else if (row == 4) m = high ? 1 : 2;
                address = m - 1;
            } else if (raw == kSystem964) {
                // Device 0 yields 0 to 3 and device 17 yields 4 to 7. Row 0 with the high bit
                // gives 1 on device 0 and 6 on device 17.
                if (dev == 0) address = (row == 0 ? 1 : 0) + (high ? 0 : 2);
                else address = (row == 0 ? 4 : 5) + (high ? 2 : 0);
            } else if (f_.SystemId == kSystem1682) {
                // Top nibbles 5, 9 and 13 give 1, 2 and 3; the rest give 0.
                address = (n == 5 ? 2 : n == 9 ? 3 : n == 13 ? 4 : 1) - 1;
            } else if (raw == kSystem1810) {
                // Device 17 numbers its modules 5 to 8, one value each.
                if (dev == 0) address = (n <= 1 ? 1 : (n == 4 || n == 5) ? 2 : (n == 8 || n == 9) ? 3 : 4) - 1;
                else address = (n >= 5 && n <= 8 ? n - 4 : 4) - 1;
            } else {
                // Boundaries count units of 16 MB: 2 gives 01FFFFFFh.
                const uint32_t boundary = ChipsetPciReadByte(0, dev, static_cast<uint8_t>(0x81 + 2 * row), model);
                address = (boundary << 24) - 1;
            }
        }
        return flags;
    }

    if (f2 & kChip2ErrorKindH) {
        const uint8_t b = ChipsetPciReadByte(0, 0, 0x91, model);
        if (!(b & 0x11)) return 0;
        uint32_t row = 0;
        if (b & 0x10) {
            flags = 0x0800;
            row = (b >> 5) & 7;
        }
        // Tested last, so with both bits set this error and its row win.
        if (b & 0x01) {
            flags = 0x0400;
            row = (b >> 1) & 7;
        }
        address = ChipsetPciReadLong(0, 0, 0x80, model);
        // Five systems replace the address from register 80h with a row pair, so rows 4 and 5 both
        // return 2.
        static constexpr uint16_t kSystems[] = {kSystem1673, kSystem1068, kSystem1657};
        if (OneOf(f_.SystemId, kSystems) || f_.RawSystemId == kSystem1088 || f_.RawSystemId == kSystem1681)
            address = row / 2;
        ChipsetPciWriteByte(0, 0, 0x91, b, model);
        return flags;
    }

    if (f2 & kChip2ErrorKindI) {
        const uint32_t v = ChipsetPciReadLong(0, kDevLedOrErrors, 0xB0, model);
        uint8_t reg = 0;
        // The first set bit wins, the upper half before the lower. The half also selects the
        // address register: A9h for the upper bits, A8h for the lower.
        if (v & 0x00010000) flags = 0x0400, reg = 0xA9;
        else if (v & 0x00020000) flags = 0x0800, reg = 0xA9;
        else if (v & 0x00000001) flags = 0x0400, reg = 0xA8;
        else if (v & 0x00000002) flags = 0x0800, reg = 0xA8;
        if (flags) {
            address = ChipsetPciReadByte(0, kDevLedOrErrors, reg, model);
            syndrome = static_cast<uint16_t>(v);
        }
        // The register is zeroed on each check, even when no error was found.
        ChipsetPciWriteLong(0, kDevLedOrErrors, 0xB0, 0, model);
        return flags;
    }

    if (f2 & kChip2ErrorKindJ) {
        const uint32_t v = ChipsetPciReadLong(0, kDevErrors, 0xC0, model);
        if (!(v & 0x00030000)) return 0;
        ChipsetPciWriteLong(0, kDevErrors, 0xC0, v, model);
        if (v & 0x00020000) {
            flags |= 0x4000;
            address = (ChipsetPciReadLong(0, kDevErrors, 0x74, model) >> 24) & 0x0F;
            syndrome = 0;
            const uint32_t x = ChipsetPciReadLong(0, kDevErrors, 0xF0, model);
            if (x) {
                ChipsetPciWriteLong(0, kDevErrors, 0xF0, x, model);
                // Here the syndrome needs bit 12 of F0h, whereas the branch below accepts any
                // non-zero value.
                if (x & 0x1000) syndrome = 1;
            }
        }
        if (v & 0x00010000) {
            // Overrides the branch above when both bits are set; F0h is then read a second time,
            // after having been written back.
            flags = 0x8000;
            address = (ChipsetPciReadLong(0, kDevErrors, 0xA8, model) >> 24) & 0x0F;
            syndrome = 0;
            const uint32_t x = ChipsetPciReadLong(0, kDevErrors, 0xF0, model);
            if (x) {
                ChipsetPciWriteLong(0, kDevErrors, 0xF0, x, model);
                syndrome = 1;
            }
        }
        return flags;
    }

    if (f2 & kChip2ErrorKindK) {
        const uint32_t v = ChipsetPciReadLong(0, 0, 0x50, model);
        if (!(v & 3)) return 0;
        ChipsetPciWriteLong(0, 0, 0x50, v, model);
        if (v & 1) flags = 0x1000;
        if (v & 2) flags = 0x2000;
        const uint32_t a = ChipsetPciReadLong(0, 0, 0x94, model);
        ChipsetPciWriteLong(0, 0, 0x94, a, model);
        const uint32_t n = a >> 28;
        // The top nibble selects a module counted from 1, with 3 for values not listed. Bit 7 of
        // register E8h steps it down by one: nibble 6 gives 5, or 4 with the bit set.
        const uint32_t module = n == 0 ? 1 : n == 6 ? 5 : n == 7 ? 7 : 3;
        // Must be read before the next line zeroes the register.
        const uint8_t e = ChipsetPciReadByte(0, 0, 0xE8, model);
        ChipsetPciWriteByte(0, 0, 0xE8, 0, model);
        address = (e & 0x80) ? module - 1 : module;
        return flags;
    }

    if (f2 & kChip2ErrorKindL) {
        // Register 47h is not a multiple of 4, so this read and the write back each cover the four
        // bytes 47h to 4Ah.
        const uint32_t v = ChipsetPciReadLong(0, 0, 0x47, model);
        if (!(v & 6)) return 0;
        ChipsetPciWriteLong(0, 0, 0x47, v, model);
        if (v & 2) flags = 0x1000;
        if (v & 4) flags = 0x2000;
        const uint32_t a = ChipsetPciReadLong(0, 0, 0x94, model);
        ChipsetPciWriteLong(0, 0, 0x94, a, model);
        const uint32_t n = a >> 28;
        // Other systems keep the address the caller passed in.
        if (f_.SystemId == kSystem1669 || f_.SystemId == kSystem1619)
            address = n == 4 ? 1 : n == 9 ? 2 : n == 13 ? 3 : 0;
        return flags;
    }
    return 0;
}

void MemoryModelControl::UseChipsetErrorAddress(uint16_t flags, uint32_t value, uint32_t& currentAddress) {
    static constexpr uint16_t kRaw[] = {kSystem964, kSystem1363, kSystem1377, kSystem1810, kSystem920,
                                        kSystem824, kSystem1088, kSystem1184, kSystem1681};
    static constexpr uint16_t kSys[] = {kSystem1657, kSystem5633, kSystem2056, kSystem1682, kSystem5641,
                                        kSystem1812, kSystem1669, kSystem1619, kSystem1068, kSystem1673};
    // Systems outside both lists keep the address they had. For the listed ones the value can be a
    // module number rather than a memory address, as CheckChipsetErrors produces it.
    if (flags && (OneOf(f_.RawSystemId, kRaw) || OneOf(f_.SystemId, kSys))) currentAddress = value;
}

void MemoryModelControl::ReportChipsetError(uint16_t flags, uint16_t& errorCode, uint8_t& eccMark,
                                            uint16_t& errorFlags, int32_t& blockResult, uint16_t& textId,
                                            uint16_t& detailTextId) {
    static constexpr uint16_t kRaw[] = {kSystem1401, kSystem1417, kSystem852,  kSystem904,  kSystem868,  kSystem872,
                                        kSystem908,  kSystem1810,
                                        kSystem964,  kSystem920,  kSystem824,  kSystem1024, kSystem1088, kSystem1184,
                                        kSystem1681, kSystem820};
    static constexpr uint16_t kSys[] = {kSystem1673, kSystem1657, kSystem1682, kSystem1812,
                                        kSystem1669, kSystem1619, kSystem1068, kSystem1052};
    errorCode = kErrorEcc;
    // Listed systems skip the ECC mark and flag; the error code, the block result and the texts
    // are set for all systems.
    if (!OneOf(f_.RawSystemId, kRaw) && !OneOf(f_.SystemId, kSys)) {
        eccMark = 1;
        errorFlags |= kErrorFlagEcc;
    }
    blockResult = 0;
    textId = kTextEccFault;
    detailTextId = ChipsetErrorTextId(flags);
    reporter_.PostStatusTty(reporter_.LoadString(textId).c_str(), kMaskAuditor);
    // A detail id of 0 means no text exists for the flags, so the second line is left out.
    if (detailTextId) reporter_.PostStatusTty(reporter_.LoadString(detailTextId).c_str(), kMaskAuditor);
}

// The chipsets whose error command byte a run changes and puts back.
bool MemoryModelControl::SavesErrorCommand(const MemoryModel& model) const {
    return (model.ChipsetFlags2 & kChip2ErrorKindH) && (f_.RawSystemId == kSystem1088 || f_.SystemId == kSystem1068);
}

void MemoryModelControl::SaveChipsetErrorCommand(const MemoryModel& model, int32_t& saved) {
    // On other chipsets saved is not touched. It is wider than a byte, so a caller can start it at
    // a value no register can hold and see whether anything was saved.
    if (!SavesErrorCommand(model)) return;
    const uint8_t v = ChipsetPciReadByte(0, 0, 0x90, model);
    saved = v;
    // Clears bits 0 and 1 for the run: 07h is saved as 7 and written as 04h.
    ChipsetPciWriteByte(0, 0, 0x90, static_cast<uint8_t>(v & ~0x03), model);
}

void MemoryModelControl::RestoreChipsetErrorCommand(const MemoryModel& model, uint8_t value) {
    if (!SavesErrorCommand(model)) return;
    // Puts the whole byte back, so a change made to its other bits during the run is lost.
    ChipsetPciWriteByte(0, 0, 0x90, value, model);
}

}  // namespace memmodel
