// The hardware-abstraction library "kcxhal95" that the array controller
// interface library imports: ports, physical memory, memory with a known
// physical address, and the EISA and PCI BIOS services. Results as the
// library relies on them; an 8-bit status is 0 for success.
#pragma once
#include <cstdint>

#define KCX_API extern "C" __attribute__((visibility("default")))

KCX_API uint8_t bInPortBYTE(uint16_t port);
KCX_API uint16_t wInPortWORD(uint16_t port);
KCX_API uint32_t dwInPortDWORD(uint16_t port);
KCX_API void OutPortBYTE(uint16_t port, uint8_t value);
KCX_API void OutPortWORD(uint16_t port, uint16_t value);
KCX_API void OutPortDWORD(uint16_t port, uint32_t value);

// 1 when done.
KCX_API int32_t readPhysMemDword(uint32_t* value, uint32_t phys);
KCX_API int32_t writePhysMemDword(uint32_t phys, uint32_t value);

// Memory a controller can reach by its physical address (type 3); null on
// failure. On a machine that lends no such memory the block still comes,
// with physical address 0: nothing may be sent that names it.
KCX_API void* pAlloc(uint32_t size, uint32_t type);
KCX_API int32_t isFree(void* block);
KCX_API uint32_t dwPhysicalAddr(void* block);

// Exactly 1 when the machine has an EISA BIOS ("EISA" at F000:FFD9).
KCX_API int32_t isEISABIOSPresent();
KCX_API uint8_t Int15_ReadPhysicalSlot(uint8_t slot, uint32_t* id);
KCX_API uint8_t Int15_ReadSlotConfiguration(uint8_t slot, uint8_t* record);        // 12 bytes
KCX_API uint8_t Int15_ReadFunctionConfiguration(uint8_t slot, uint8_t function, uint8_t* record);  // 320
KCX_API uint8_t Int15_GetSystemROMDate(uint8_t* buffer);                           // 8 bytes
KCX_API uint8_t Int15_GetSystemProductId(uint8_t* buffer);                         // 16 bytes
KCX_API uint8_t Int15_GetBinaryEV(const char* name, void* buffer, uint32_t size);
KCX_API uint8_t Int15_SetBinaryEV(const char* name, const void* buffer, uint32_t size);

// The first two 16-bit words of the buffer are 4350h, 2049h ("PCI ") when
// a PCI BIOS is present; 8 bytes.
KCX_API uint8_t Int1A_PciBiosPresent(uint8_t* buffer);
KCX_API uint8_t Int1A_FindClassCode(uint16_t index, uint32_t class_code, uint8_t* bus, uint8_t* devfn);
KCX_API uint8_t Int1A_ReadByte(uint8_t bus, uint8_t devfn, uint8_t reg, uint8_t* value);
KCX_API uint8_t Int1A_ReadWord(uint8_t bus, uint8_t devfn, uint8_t reg, uint16_t* value);
KCX_API uint8_t Int1A_ReadDWord(uint8_t bus, uint8_t devfn, uint8_t reg, uint32_t* value);
// 32 entries of 16 bytes, in the routing table's slot-entry layout.
KCX_API uint8_t Int1A_InterruptRouting(uint8_t* buffer);

// The EISA BIOS functions the stand-in calls through interrupt 15h (the
// simulated machine's ROM answers them): AH = D8h, AL the function; DS:SI
// and ES:DI both reach one transfer block.
enum : uint8_t {
    kEisaReadSlot = 0x00,        // CL slot; the 12-byte slot record
    kEisaReadFunction = 0x01,    // CL slot, CH function; the 320-byte record
    kEisaReadPhysicalSlot = 0x04,// CL slot; EDX the product id
    kEisaGetVariable = 0xA0,     // the name (32 bytes, NUL-terminated), then ECX bytes
    kEisaSetVariable = 0xA1,
    kEisaRomDate = 0xA2,         // 8 bytes
    kEisaProductId = 0xA3,       // 16 bytes
};
inline constexpr uint32_t kEisaVariableNameSize = 32;
