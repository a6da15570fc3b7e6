// The contract between the hardware access driver Vslzvx and the utility
// library: device names, control codes, request records and the status codes
// the driver completes requests with.
//
// Every code uses buffered transfer: input and output share one system
// buffer, the handler reads its request from the start of it and writes its
// answer over it. All records are packed, little-endian, all fields unsigned.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vslzvx {

// Names. User mode opens kUserPath; the service that loads the driver is
// kServiceName.
inline constexpr const char* kDeviceName = "\\Device\\Vslzvx0";
inline constexpr const char* kLinkName = "\\DosDevices\\Vslzvx";
inline constexpr const char* kUserPath = "\\\\.\\Vslzvx";
inline constexpr const char* kServiceName = "Vslzvx";
inline constexpr uint32_t kDeviceType = 0x22;  // unknown device type
inline constexpr uint32_t kDriverVersion = 100;

// Control-code layout: device type, access, function, transfer method.
constexpr uint32_t ctl_code(uint32_t device_type, uint32_t function, uint32_t method = 0,
                            uint32_t access = 0) {
    return (device_type << 16) | (access << 14) | (function << 2) | method;
}

// Control codes served by the driver. Function numbers of device type 0x22
// not listed here (and every other code) fail as unknown.
inline constexpr uint32_t IOCTL_VSLZVX_GET_VERSION = ctl_code(0x22, 0);         // 0x220000
inline constexpr uint32_t IOCTL_VSLZVX_READ_PORT_BYTE = ctl_code(0x22, 1);      // 0x220004
inline constexpr uint32_t IOCTL_VSLZVX_READ_PORT_WORD = ctl_code(0x22, 2);      // 0x220008
inline constexpr uint32_t IOCTL_VSLZVX_READ_PORT_LONG = ctl_code(0x22, 3);      // 0x22000C
inline constexpr uint32_t IOCTL_VSLZVX_WRITE_PORT_BYTE = ctl_code(0x22, 4);     // 0x220010
inline constexpr uint32_t IOCTL_VSLZVX_WRITE_PORT_WORD = ctl_code(0x22, 5);     // 0x220014
inline constexpr uint32_t IOCTL_VSLZVX_WRITE_PORT_LONG = ctl_code(0x22, 6);     // 0x220018
inline constexpr uint32_t IOCTL_VSLZVX_PEEK_WORD = ctl_code(0x22, 7);           // 0x22001C
inline constexpr uint32_t IOCTL_VSLZVX_PEEK_BYTE = ctl_code(0x22, 8);           // 0x220020
inline constexpr uint32_t IOCTL_VSLZVX_POKE_WORD = ctl_code(0x22, 9);           // 0x220024
inline constexpr uint32_t IOCTL_VSLZVX_POKE_BYTE = ctl_code(0x22, 10);          // 0x220028
inline constexpr uint32_t IOCTL_VSLZVX_PCI_AVAILABLE = ctl_code(0x22, 14);      // 0x220038
inline constexpr uint32_t IOCTL_VSLZVX_PCI_UNIT_SEARCH = ctl_code(0x22, 15);    // 0x22003C
inline constexpr uint32_t IOCTL_VSLZVX_PCI_READ_BYTE = ctl_code(0x22, 16);      // 0x220040
inline constexpr uint32_t IOCTL_VSLZVX_PCI_READ_WORD = ctl_code(0x22, 17);      // 0x220044
inline constexpr uint32_t IOCTL_VSLZVX_PCI_READ_LONG = ctl_code(0x22, 18);      // 0x220048
inline constexpr uint32_t IOCTL_VSLZVX_PCI_WRITE_BYTE = ctl_code(0x22, 19);     // 0x22004C
inline constexpr uint32_t IOCTL_VSLZVX_PCI_WRITE_WORD = ctl_code(0x22, 20);     // 0x220050
inline constexpr uint32_t IOCTL_VSLZVX_PCI_WRITE_LONG = ctl_code(0x22, 21);     // 0x220054
inline constexpr uint32_t IOCTL_VSLZVX_PCI_CLASS_SEARCH = ctl_code(0x22, 22);   // 0x220058
inline constexpr uint32_t IOCTL_VSLZVX_BIOS32_CLM = ctl_code(0x22, 24);         // 0x220060
inline constexpr uint32_t IOCTL_VSLZVX_BIOS32_PCI = ctl_code(0x22, 25);         // 0x220064
inline constexpr uint32_t IOCTL_VSLZVX_READ_FLAT_CMOS = ctl_code(0x22, 26);     // 0x220068
inline constexpr uint32_t IOCTL_VSLZVX_WRITE_FLAT_CMOS = ctl_code(0x22, 27);    // 0x22006C
inline constexpr uint32_t IOCTL_VSLMGMT_DO_16P_INT_CALL = ctl_code(0x22, 40);   // 0x2200A0
inline constexpr uint32_t IOCTL_VSLZVX_BIOS32_CRU = ctl_code(0x22, 41);         // 0x2200A4
inline constexpr uint32_t IOCTL_VSLZVX_MAP_PHYSICAL = ctl_code(0x22, 42);       // 0x2200A8
inline constexpr uint32_t IOCTL_VSLZVX_POKE32 = ctl_code(0x22, 43);             // 0x2200AC
inline constexpr uint32_t IOCTL_VSLZVX_PEEK32 = ctl_code(0x22, 44);             // 0x2200B0
inline constexpr uint32_t IOCTL_VSLZVX_ALLOCATE_PHYSICAL = ctl_code(0x22, 45);  // 0x2200B4
inline constexpr uint32_t IOCTL_VSLZVX_WAKE_ALARM = ctl_code(0x22, 46);         // 0x2200B8
inline constexpr uint32_t IOCTL_VSLZVX_READ_RTC = ctl_code(0x22, 47);           // 0x2200BC
inline constexpr uint32_t IOCTL_VSLZVX_WRITE_RTC = ctl_code(0x22, 48);          // 0x2200C0
inline constexpr uint32_t IOCTL_VSLMGMT_DO_PNP_CALL = ctl_code(0x8000, 0x855);     // 0x80002154
inline constexpr uint32_t IOCTL_VSLMGMT_ALLOC_SELECTOR = ctl_code(0x8000, 0x856);  // 0x80002158
inline constexpr uint32_t IOCTL_VSLMGMT_FREE_SELECTOR = ctl_code(0x8000, 0x857);   // 0x8000215C

// Codes the utility library sends only to the Windows 9x device; this driver
// answers them as unknown.
inline constexpr uint32_t IOCTL_VSL9X_READ_CMOS = ctl_code(0x22, 11);           // 0x22002C
inline constexpr uint32_t IOCTL_VSL9X_READ_NVRAM = ctl_code(0x22, 13);          // 0x220034
inline constexpr uint32_t IOCTL_VSL9X_PEEK_LONG32 = ctl_code(0x22, 39);         // 0x22009C

// Status codes the driver completes requests with (the device namespace
// translates them to error codes for the caller).
inline constexpr uint32_t kStatusSuccess = 0x00000000;
inline constexpr uint32_t kStatusNoMoreEntries = 0x8000001A;         // PnP function answered 80h
inline constexpr uint32_t kStatusUnsuccessful = 0xC0000001;          // PnP / 16-bit machinery missing
inline constexpr uint32_t kStatusNotImplemented = 0xC0000002;        // 16-bit call on 2+ processors
inline constexpr uint32_t kStatusAccessViolation = 0xC0000005;       // bad width, mapping, clock busy
inline constexpr uint32_t kStatusInvalidParameter = 0xC000000D;      // unknown code, short buffer
inline constexpr uint32_t kStatusInsufficientResources = 0xC000009A; // BIOS32 call under 32 bytes

// PCI status byte: the PCI BIOS's own codes. The driver never writes
// kPciNotSupported; the caller presets it so that an unanswered call reads
// as not done.
inline constexpr uint8_t kPciSuccessful = 0x00;
inline constexpr uint8_t kPciNotSupported = 0x81;
inline constexpr uint8_t kPciDeviceNotFound = 0x86;

// AH of a BIOS32 call whose service the directory did not know.
inline constexpr uint8_t kBios32ServiceAbsent = 0x87;
// EAX of a 16-bit interrupt call that failed or met an unexpected interrupt.
inline constexpr uint32_t kInt16CallFailed = 0x8600;

// PCI BIOS function that reports the interrupt routing options.
inline constexpr uint32_t kPciGetIrqRoutingOptions = 0xB10E;

#pragma pack(push, 1)

// Port codes. An input code answers with the value zero-extended at offset 0
// and returns as many bytes as the width.
struct PortIoRequest {
    uint32_t port;   // 16-bit port, zero-extended
    uint32_t width;  // 1, 2 or 4
    uint32_t value;  // to write: low byte or word for widths 1 and 2
};
static_assert(sizeof(PortIoRequest) == 12);

// Real-mode peek and poke; the physical address is segment * 16 + offset.
// A peek answers with a 16-bit value at offset 0.
struct RealModeMemRequest {
    uint16_t segment;
    uint16_t offset;
    uint16_t value;  // to write: low byte for the byte poke
};
static_assert(sizeof(RealModeMemRequest) == 6);

// 32-bit physical memory codes; the fields mean different things per code.
struct PhysMemRequest {
    uint32_t address;  // peek/poke/map: physical address; allocate: out, physical address
    union {
        uint32_t value;   // peek: out; poke: in
        uint32_t length;  // map: bytes to map
        uint32_t size;    // allocate: bytes to allocate
    };
    union {
        uint32_t width;   // peek/poke: 1, 2 or 4
        uint32_t mapped;  // map: out, address of the mapping in the calling process
    };
};
static_assert(sizeof(PhysMemRequest) == 12);

// PCI codes, in an access layout (read, write) and a search layout (unit
// search, class search). A location word is bus * 256 + device * 8 + function.
struct PciConfigRequest {
    union {
        uint32_t data;        // access: the value read or to write
        uint32_t class_code;  // class search: byte 1 sub-class, byte 2 base class
    };
    union {
        uint16_t location;   // access
        uint16_t vendor_id;  // unit search
    };
    union {
        uint16_t reg;        // access: configuration register offset
        uint16_t device_id;  // unit search
    };
    union {
        uint8_t status;  // access: status byte
        uint16_t index;  // search: instance wanted, 0 for the first match
    };
    uint16_t match;         // search: out, location word of the match
    uint8_t search_status;  // search: status byte
    uint8_t reserved[3];
};
static_assert(sizeof(PciConfigRequest) == 16);
static_assert(offsetof(PciConfigRequest, match) == 10);
static_assert(offsetof(PciConfigRequest, search_status) == 12);

inline constexpr uint16_t pci_location(uint32_t bus, uint32_t device, uint32_t function) {
    return static_cast<uint16_t>((bus & 0xFF) << 8 | (device & 0x1F) << 3 | (function & 7));
}

// Clock codes: values as the clock holds them (BCD in its usual mode).
struct CmosTime {
    uint8_t seconds;  // CMOS 0
    uint8_t minutes;  // CMOS 2
    uint8_t hours;    // CMOS 4
    uint8_t day;      // CMOS 7
    uint8_t month;    // CMOS 8
    uint8_t year;     // CMOS 9
    uint8_t century;  // CMOS 0x32
    uint8_t valid;    // 1 when the clock was read or written
};
static_assert(sizeof(CmosTime) == 8);
using RtcTime = CmosTime;

// Flat CMOS codes; a read answers with the byte at offset 0.
struct FlatCmosRequest {
    uint16_t index;
    uint8_t value;  // write only
};
static_assert(sizeof(FlatCmosRequest) == 3);

// Wake alarm: seconds from now; the answer is set to 1 when the alarm was
// programmed, else it keeps the seconds.
struct WakeAlarmRequest {
    uint32_t seconds;
};
static_assert(sizeof(WakeAlarmRequest) == 4);

// Registers of a BIOS service call.
struct BiosCallRegisters {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
    uint32_t edi;
    uint32_t esi;
    uint16_t ds;      // 16-bit call: 0 means the driver's default data selector
    uint16_t es;      // likewise
    uint32_t eflags;  // after the call; bit 0 is the carry flag
};
static_assert(sizeof(BiosCallRegisters) == 32);

inline constexpr uint32_t kBios32MinRequest = sizeof(BiosCallRegisters);

// $CLM and $CRU calls: the driver points EDI and ESI at the data area.
struct BiosServiceRequest {
    BiosCallRegisters regs;
    uint8_t data[80];
};
static_assert(sizeof(BiosServiceRequest) == 112);

// PCI BIOS call; for function 0xB10E the driver points EDI and ESI at
// buffer_size and buffer_address at table.
struct PCI_INT15_REG {
    BiosCallRegisters regs;
    uint16_t buffer_size;
    uint32_t buffer_address;
    uint8_t table[1024];
};
static_assert(sizeof(PCI_INT15_REG) == 1062);
static_assert(offsetof(PCI_INT15_REG, buffer_address) == 34);
static_assert(offsetof(PCI_INT15_REG, table) == 38);

// 16-bit interrupt call. The caller may write the number as a 16-bit value;
// the driver reads the low byte.
struct Int16CallRequest {
    BiosCallRegisters regs;
    uint8_t interrupt;
    uint8_t reserved;
};
static_assert(sizeof(Int16CallRequest) == 34);

// The two selector codes' record, and the form of the driver's own records.
struct BiosSelector {
    uint32_t base;       // physical when flags bit 0 is set, else linear, used unchanged
    uint32_t length;     // low 16 bits are the segment limit
    uint8_t type;        // descriptor type bits 0-4; the driver adds present and ring 0
    uint8_t reserved;
    uint16_t size_code;  // 64: a 32-bit segment; anything else a 16-bit one
    uint16_t flags;      // kSelectorMapPhysical
    uint16_t selector;   // out
    uint32_t mapped;     // out: system address of the mapping when bit 0 is set
};
static_assert(sizeof(BiosSelector) == 20);
static_assert(offsetof(BiosSelector, selector) == 14);
using SelectorRequest = BiosSelector;

inline constexpr uint16_t kSelectorMapPhysical = 0x0001;
inline constexpr uint16_t kSelectorSize32 = 64;

// Plug and Play call: a 16-bit argument list, function number in the first
// word, the Plug and Play BIOS data selector in the last two bytes (the
// driver fills it in). Shorter lists are refused.
inline constexpr uint32_t kPnpMinArguments = 4;

#pragma pack(pop)

}  // namespace vslzvx
