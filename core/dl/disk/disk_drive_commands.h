// The command blocks of the drive paths: SMART device controls, IDE
// pass-through, the "$XIDE$" command of the ATA RAID port drivers, the
// Promise vendor ATA command and miniport query, and the operations that
// send them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/devices.h"
#include "platform/disk_port.h"
#include "platform/storage.h"

inline constexpr uint32_t kIdentifySize = 512;

#pragma pack(push, 1)
// IDE pass-through, 13-byte form (commands) and 524-byte form (512 data bytes).
struct IdePassThrough13 {
    plat::IdeRegs regs;
    uint32_t dataLength;  // 0
    uint8_t data[1];
};
static_assert(sizeof(IdePassThrough13) == 13);
struct IdePassThrough524 {
    plat::IdeRegs regs;
    uint32_t dataLength;  // 512
    uint8_t data[512];
};
static_assert(sizeof(IdePassThrough524) == 524);

// SENDCMDINPARAMS with its data byte, and the SMART_RCV_DRIVE_DATA answer.
struct SmartCommandArea {
    plat::SendCmdInParams params;
    uint8_t data[18];
};
static_assert(sizeof(SmartCommandArea) == 50);
struct SmartOutputArea {
    plat::SendCmdOutParams header;
    uint8_t data[2096];
};
static_assert(sizeof(SmartOutputArea) == 2112);

// The "$XIDE$" command buffer; data follow at offset 57.
struct XideCommand {
    uint32_t reserved0;
    char signature[8];  // "$XIDE$"
    uint32_t reserved1;
    uint32_t function;  // 23
    uint8_t reserved2[8];
    uint8_t driveIndex;
    uint8_t reserved3[3];
    uint32_t dataLength;
    uint8_t one1, one2;
    uint8_t reserved4[9];
    uint8_t features, sectorCount, sectorNumber, cylinderLow, cylinderHigh, driveHead, command;
    uint8_t ff;
    uint8_t reserved5[2];
};
static_assert(sizeof(XideCommand) == 57);
static_assert(offsetof(XideCommand, driveIndex) == 28 && offsetof(XideCommand, features) == 47);

// The Promise miniport query: SRB_IO_CONTROL and the 16-byte version.
struct PromiseMiniportQuery {
    plat::SrbIoControl header;
    uint32_t version[4];
};
static_assert(sizeof(PromiseMiniportQuery) == 44);

// The Promise ATA block; data follow at offset 28.
struct PromiseAtaBlock {
    uint8_t direction;  // 2 data in, 1 no data
    uint8_t reserved0;
    uint16_t reserved1;
    uint32_t headerLength;  // 28
    uint32_t dataLength;
    uint8_t reserved2;
    uint8_t features;
    uint8_t reserved3[2];
    uint32_t lba;
    uint32_t reserved4;
    uint8_t command;
    uint8_t reserved5[3];
};
static_assert(sizeof(PromiseAtaBlock) == 28);
#pragma pack(pop)

// One physical drive during discovery.
struct DriveRecord {
    plat::Handle handle = plat::kInvalidHandle;
    int32_t portDriverKind = 0;
    plat::ScsiAddressRecord address{};
    uint32_t driveIndex = 0;
};

// 0 on success, else the system error.
uint32_t DoDeviceControl(plat::Handle handle, uint32_t code, const void* input, uint32_t inputSize, void* output,
                         uint32_t outputSize, uint32_t* returned);
uint32_t GetScsiAddress(plat::Handle handle, plat::ScsiAddressRecord* address);
// An IDENTIFY text field: the bytes of each word swapped, blanks stripped
// at both ends, terminated (destination holds length + 1 bytes).
void CopyAtaString(char* destination, const uint8_t* source, size_t length);
uint16_t IdentifyWord(const uint8_t* identify, size_t word);

int32_t SendXideCommand(const DriveRecord* record, uint32_t function, uint32_t size, uint8_t* buffer);
int32_t XideIdentify(const DriveRecord* record, uint8_t* buffer);
// The "$XIDE$" READ SECTORS command on a handle: count sectors from lba.
int32_t XideReadSectors(plat::Handle handle, uint8_t driveIndex, uint32_t count, uint32_t lba, uint8_t* buffer);

bool SendMiniportQuery(plat::Handle handle, PromiseMiniportQuery* query, uint32_t size, uint32_t* returned,
                       bool fasttrak);
bool OpenPromiseMiniport(uint32_t* port, plat::Handle* handle, uint32_t answer[4], bool fasttrak);
bool SendPromiseAtaCommand(plat::Handle handle, uint8_t port, const PromiseAtaBlock& block, uint8_t* data,
                           bool fasttrak, uint32_t timeoutSeconds);
bool PromiseIdentify(plat::Handle handle, uint8_t port, uint8_t* buffer, bool fasttrak);

// The unit at target and LUN in a GET_INQUIRY_DATA answer: 5 a removable
// disk, 1 a fixed disk (4 when its name is a SATA drive's), with its vendor
// and product as the model (25 bytes) and its revision as the firmware (5
// bytes); 0 when the answer holds no such disk.
int MatchInquiryData(const uint8_t* answer, uint32_t length, uint8_t target, uint8_t lun, char* model,
                     char* firmware);

// IDENTIFY through the SMART controls of the drive at path: firmware and
// serial improved as the identity allows, the buffer and Ultra DMA flags.
bool ReadSmartIdentify(char* firmware, size_t firmwareSize, char* serial, size_t serialSize, bool* bufferCommands,
                       bool* udma, uint8_t* udmaMode, const char* path);
// SMART_RCV_DRIVE_DATA of 512 bytes with the registers given.
bool SmartReceive(plat::Handle handle, uint8_t features, uint8_t sectorNumber, uint8_t driveHead, uint8_t command,
                  uint8_t driveNumber, uint8_t* data);
bool IdePassThroughData(plat::Handle handle, uint8_t command, uint8_t driveHead, bool dataOut, uint8_t* data);
bool IdePassThroughCommand(plat::Handle handle, const plat::IdeRegs& regs);
