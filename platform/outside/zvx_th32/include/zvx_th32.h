// The Windows 9x helper library "ZVX_TH32.DLL" as the utility library binds
// it: the eleven entries and the arguments they take. Each answers non-zero
// for success (GetPhysicalAddrFromLinear32: the address, 0 when unknown).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The register block of a real-mode interrupt, laid out as the utility
// library's BiosCallRegisters (32 bytes).
typedef struct Th32Registers {
    uint32_t eax, ebx, ecx, edx, edi, esi;
    uint16_t ds, es;
    uint32_t eflags;
} Th32Registers;

// Texts are written with a terminating zero; `size` (where given) is the
// whole buffer.
typedef int32_t (*GetChassisSerialNumber32Fn)(char* text, uint32_t size);
typedef int32_t (*WriteChassisSerialNumber32Fn)(const char* text);
typedef int32_t (*WriteSerialNumberToCMOS32Fn)(uint32_t value);
// `text` holds at least TH32_SYSTEM_ID_SIZE bytes.
typedef int32_t (*GetSystemIdNumber32Fn)(char* text);
// Maps `length` bytes at a physical address and puts the linear address of
// the mapping at *linear (a 32-bit address); UnMapPhysicalAddress32 takes
// that address back.
typedef int32_t (*MapPhysicalAddress32Fn)(uint32_t physical, uint32_t length, uint32_t* linear);
typedef int32_t (*UnMapPhysicalAddress32Fn)(uint32_t linear);
typedef uint32_t (*GetPhysicalAddrFromLinear32Fn)(uint32_t linear);
typedef int32_t (*ReadSPDBytes32Fn)(uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count);
typedef int32_t (*WriteSPDBytes32Fn)(const uint8_t* buffer, uint8_t device, uint16_t offset, uint16_t count);
// Runs the real-mode handler of an interrupt with the registers in place.
typedef int32_t (*SimulateRealInterrupt32Fn)(uint8_t interrupt, Th32Registers* regs);
// As above, with DS:SI and ES:DI addressing a copy of the buffer that the
// handler may read and write; the copy comes back into the buffer.
typedef int32_t (*SimulateRealInterruptWithBuffer32Fn)(uint8_t interrupt, Th32Registers* regs, void* buffer,
                                                       uint32_t size);

#define TH32_SYSTEM_ID_SIZE 32

#ifdef __cplusplus
}
#endif
