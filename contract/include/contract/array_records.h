// The records that cross the array controller interface library's boundary
// (krabw95): its call table, the client and controller contexts, and the
// controller's command block, with their layout guards. The drive-array
// module and the library both read them from here.
//
// Pointer fields hold 32-bit values as the rest of the system does: a
// call-table slot is the low-arena address of a cell that holds the entry's
// function pointer (krab_entry resolves it); `callTable` and `fcHost` are
// low-arena addresses of the client's table and of a host context.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

namespace krab {

// The maker's PCI vendor id, also the high word of its EISA product ids and
// PCI identities, and the two bytes after '$' of its ROM signature.
inline constexpr uint16_t kMakerVendorId = 0x4B52;
inline constexpr uint32_t maker_id(uint16_t low) { return uint32_t(kMakerVendorId) << 16 | low; }

inline constexpr uint16_t kHostSignature = 0x4348;
inline constexpr uint16_t kControllerSignature = 0x4343;
inline constexpr uint16_t kRecordVersion = 0x0200;
inline constexpr int32_t kLibraryVersion = 512;
inline constexpr uint32_t kCallTableSlots = 90;

// Answers of the command entries.
enum Status : int32_t {
    kDone = 0,
    kTimedOut = 1,         // EISA mailbox time-out; a Fibre Channel repeat used up
    kInactive = 2,         // controller unknown or not active
    kControllerError = 240,
    kFailed = 255,
};

enum BusType : uint32_t { kBusUnknown = 0, kBusEisa = 1, kBusPci = 2, kBusFibre = 3 };
enum InterfaceKind : uint32_t {
    kKindUnknown = 0,
    kKindEisaMailbox = 1,
    kKindPciPorts = 2,
    kKindPciMemory = 3,
    kKindFcArray = 4,
    kKindFcHost = 5,
};

// Transfer directions of a command.
enum Direction : int32_t { kNoData = 0, kToController = 1, kFromController = 2 };

inline constexpr uint32_t kDataBufferSize = 9216;
inline constexpr uint32_t kCommandBlockSize = 66;
inline constexpr uint32_t kInquiryBufferSize = 40;
inline constexpr uint32_t kDriveReportSize = 113;      // slot 87's digest
inline constexpr uint32_t kPassThroughStatusSize = 10; // slots 18's status record
inline constexpr uint32_t kEisaFunctionRecordSize = 320;
// Records the hardware-abstraction library fills for the system queries.
inline constexpr uint32_t kEisaSlotRecordSize = 12;    // byte 6: device functions
inline constexpr uint32_t kRomDateSize = 8;             // "MM/DD/YY"
inline constexpr uint32_t kProductIdSize = 16;

#pragma pack(push, 1)

struct KrabCallTable {
    uint32_t slot[kCallTableSlots];
};

struct ControllerContext {
    uint16_t signature;
    uint16_t version;
    uint16_t handle;
    uint16_t clientId;
    uint8_t slot;
    int32_t targetAddress;
    uint32_t busType;
    int32_t eisaCtlIndex;
    uint32_t interfaceKind;
    uint16_t ioBase;
    uint16_t ioBase2;
    uint32_t memoryBase;
    uint32_t timeoutMs;
    uint32_t boardId;        // kind 4: the target holder
    uint16_t pciVendorId;    // kind 4: deviceType in the low byte, then the INQUIRY identity
    uint16_t pciDeviceId;
    uint8_t pciBus;
    uint8_t pciDevFn;
    uint8_t unused47[23];
    int32_t loginType;
    uint8_t nodeName[8];
    uint8_t portName[8];
    uint8_t unused90[3];
    uint8_t inquiryExtra[4];
    uint32_t fcHost;
    int32_t active;
    int32_t client105;
    int32_t changed;
    int32_t client113;
    int32_t client117;
    uint32_t callTable;
};

// Kind 4 keeps the target's INQUIRY identity where PCI contexts keep theirs.
inline constexpr size_t kCtxDeviceType = 41, kCtxInquiryVendor = 42, kCtxInquiryProduct = 50,
                        kCtxInquiryRevision = 66;

struct HostContext {
    uint16_t signature;
    uint16_t version;
    uint16_t refCount;
    uint16_t clientId;
    uint32_t platform;
    uint16_t extraLength;    // client bytes after the 270
    uint8_t reserved14[128];
    uint8_t reserved142[128];
};

struct KrabCommandBlock {
    uint8_t unit;
    uint8_t route;           // 7Fh on the EISA mailbox
    uint16_t header;         // 0011h on the PCI exchanges
    uint16_t zero4;
    uint8_t command;
    uint8_t status;          // bits 7Eh: the command failed
    uint32_t parameter;
    uint16_t blockCount;
    uint8_t one;
    uint8_t zero15;
    uint32_t dataLength;
    uint32_t dataAddress;
    uint8_t specific[42];    // offset 24 on
};

#pragma pack(pop)

static_assert(sizeof(KrabCallTable) == 360, "KrabCallTable layout");
static_assert(sizeof(ControllerContext) == 125, "ControllerContext layout");
static_assert(offsetof(ControllerContext, slot) == 8 && offsetof(ControllerContext, targetAddress) == 9 &&
                  offsetof(ControllerContext, busType) == 13 && offsetof(ControllerContext, eisaCtlIndex) == 17 &&
                  offsetof(ControllerContext, interfaceKind) == 21 && offsetof(ControllerContext, ioBase) == 25 &&
                  offsetof(ControllerContext, memoryBase) == 29 && offsetof(ControllerContext, timeoutMs) == 33 &&
                  offsetof(ControllerContext, boardId) == 37 && offsetof(ControllerContext, pciVendorId) == 41 &&
                  offsetof(ControllerContext, pciBus) == 45 && offsetof(ControllerContext, loginType) == 70 &&
                  offsetof(ControllerContext, nodeName) == 74 && offsetof(ControllerContext, portName) == 82 &&
                  offsetof(ControllerContext, inquiryExtra) == 93 && offsetof(ControllerContext, fcHost) == 97 &&
                  offsetof(ControllerContext, active) == 101 && offsetof(ControllerContext, changed) == 109 &&
                  offsetof(ControllerContext, callTable) == 121,
              "ControllerContext layout");
static_assert(sizeof(HostContext) == 270 && offsetof(HostContext, extraLength) == 12 &&
                  offsetof(HostContext, reserved142) == 142,
              "HostContext layout");
static_assert(sizeof(KrabCommandBlock) == kCommandBlockSize && offsetof(KrabCommandBlock, command) == 6 &&
                  offsetof(KrabCommandBlock, parameter) == 8 && offsetof(KrabCommandBlock, blockCount) == 12 &&
                  offsetof(KrabCommandBlock, dataLength) == 16 && offsetof(KrabCommandBlock, dataAddress) == 20 &&
                  offsetof(KrabCommandBlock, specific) == 24,
              "KrabCommandBlock layout");

// The entry a slot of a call table names, as a function of type F (null
// for an empty slot).
template <class F>
inline F krab_entry(const KrabCallTable& table, uint32_t slot) {
    if (slot >= kCallTableSlots || table.slot[slot] == 0) return nullptr;
    return *plat::from_low_addr<F>(table.slot[slot]);
}

// The exports, bound by name.
using LoadCallTableFn = int32_t (*)(int32_t version, KrabCallTable* table);
using GetControllerContextMatchFn = uint16_t (*)(const ControllerContext* context);
using WAlrmTimerProcIntFaceFn = int32_t (*)(uint32_t window, uint32_t message, uint32_t timer, uint32_t time);

}  // namespace krab
