// PCI BIOS services on the NT family, where a program cannot call the BIOS:
// each call goes as a block of processor registers to the outside driver
// "\\.\VsldiagDevice", which makes the call and hands the registers back.
#pragma once
#include <cstdint>

#include "platform/sync.h"

inline constexpr const char* kNtPciDevice = "\\\\.\\VsldiagDevice";
inline constexpr uint32_t kNtPciBiosCall = 0x220064;
inline constexpr uint8_t kNtPciNotCarriedOut = 0xB1;  // AH of a block the driver did not answer

// The driver's wire format: sent and returned whole.
struct NtPciRegisters {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    uint16_t segment1, segment2;
    uint32_t flags;  // bit 0: carry
};
static_assert(sizeof(NtPciRegisters) == 32);

class NTPCI {
public:
    NTPCI();
    ~NTPCI();
    NTPCI(const NTPCI&) = delete;
    NTPCI& operator=(const NTPCI&) = delete;

    bool IsPresent() const { return present_ != 0; }
    // Non-zero when the open failed.
    int OpenDevice();
    // Non-zero when closing failed (a message box says so).
    int CloseDevice();
    // 0 when the driver answered (the registers copied back), 1 when not.
    int CallBios(NtPciRegisters* registers);

    // PCI BIOS status bytes: 0 success, else the BIOS's code.
    uint8_t FindDevice(uint16_t deviceId, uint16_t vendorId, uint8_t index, uint8_t* bus, uint8_t* device,
                       uint8_t* function);
    uint8_t FindClassCode(uint32_t classCode, uint8_t index, uint16_t* busDevFn);
    uint8_t ReadConfigByte(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint8_t* value);
    uint8_t ReadConfigWord(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint16_t* value);
    uint8_t ReadConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint32_t* value);
    uint8_t WriteConfigByte(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint8_t value);
    uint8_t WriteConfigWord(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint16_t value);
    uint8_t WriteConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint32_t value);
    // A new 512-byte block holding the interrupt routing table, or null;
    // the caller frees it with delete[].
    uint8_t* GetIrqRoutingOptions();

    static uint16_t PackBusDevFn(uint8_t bus, uint8_t device, uint8_t function) {
        return static_cast<uint16_t>(bus << 8 | (device & 0x1F) << 3 | (function & 7));
    }

private:
    uint8_t Config(uint32_t function, uint8_t bus, uint8_t device, uint8_t fn, uint8_t reg, uint32_t value,
                   NtPciRegisters* out);

    uint32_t present_ = 0;
    plat::Handle device_ = plat::kInvalidHandle;
};
