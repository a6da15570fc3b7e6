// Exports of the SCSI command library zvx_scsi: the discovery functions, the
// administrator query and the disk class the utility library uses.
//
// Commands return a status byte (ZVX_SCSI_*) and fill an optional
// SENSE_AREA. This build has no SCSI transport: there are no adapters, every
// unit reads as absent (peripheral type 31) and every well-formed command
// ends "not completed".
#pragma once
#include <cstdint>

#define ZVX_SCSI_EXPORT __attribute__((visibility("default")))

// Status values of every command.
enum : int {
    ZVX_SCSI_NOT_COMPLETED = 0x00,
    ZVX_SCSI_DONE = 0x01,
    ZVX_SCSI_ERROR = 0x04,  // also a bad argument
    ZVX_SCSI_DEVICE_CONTROL_FAILED = 0xE0,
};

// Peripheral type of an address where no unit answers.
constexpr uint8_t kScsiNoUnit = 31;

#pragma pack(push, 1)
// Sense key byte, ASC, ASCQ, sense bytes 15-17, host adapter status.
struct SENSE_AREA {
    uint8_t sense_key;
    uint8_t asc;
    uint8_t ascq;
    uint8_t specific[3];
    uint8_t host_status;
};
static_assert(sizeof(SENSE_AREA) == 7);

// One unit address and its identity. The caller fills adapter, target, lun
// and bus; texts are zero-terminated.
struct DEVICE_DATA {
    uint8_t adapter;
    uint8_t target;
    uint8_t lun;
    uint8_t peripheral_type;  // kScsiNoUnit when no unit answered
    uint8_t removable;
    char vendor[64];
    char product[64];
    char revision[64];
    uint8_t bus;
    uint8_t array_drive;
    uint8_t ciss_address[8];
};
static_assert(sizeof(DEVICE_DATA) == 207);
#pragma pack(pop)

extern "C" {
// True on Windows 9x; on NT true for an administrator (root).
ZVX_SCSI_EXPORT bool IsAdministrator(void);
// Only the low byte is the adapter count.
ZVX_SCSI_EXPORT uint32_t GetNumberOfAdapters(void);
// 1 for adapters 8 and above and on Windows 9x; 255 while an NT adapter's
// bus count is not known.
ZVX_SCSI_EXPORT uint8_t GetNumberOfBuses(uint8_t adapter);
ZVX_SCSI_EXPORT void GetDriveInformation(DEVICE_DATA* data);
}

// One storage unit, bound to its address while the object lives.
class ZVX_SCSI_EXPORT VslSCSI {
public:
    virtual ~VslSCSI();
    // INQUIRY; *bit = the removable-medium bit, 0 when the command failed.
    virtual int GetRemovableMediaBit(unsigned char* bit);

protected:
    VslSCSI(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, uint8_t type);
    VslSCSI(const VslSCSI&) = delete;
    VslSCSI& operator=(const VslSCSI&) = delete;

    void* aspi_support_ = nullptr;
    void* aspi_command_ = nullptr;
    int32_t platform_ = 0;
    uint32_t aspi_library_ = 0;
    uint8_t ready_ = 0;
    uint32_t port_handle_;
    SENSE_AREA last_sense_{};
    uint8_t adapter_;
    uint8_t target_;
    uint8_t lun_;
    uint8_t device_type_;
    uint8_t bus_;
    uint8_t ciss_ = 0;
    uint8_t* ciss_address_ptr_ = nullptr;
    uint8_t ciss_address_[8] = {};
};

// A direct-access disk; blocks are 512 bytes.
class ZVX_SCSI_EXPORT VslHardDrive : public VslSCSI {
public:
    VslHardDrive(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t type, uint8_t bus);
    ~VslHardDrive() override;
    // READ(10) of count blocks at lba; length must hold count * 512 bytes.
    virtual int ReadBlocks(uint8_t* buffer, int length, uint32_t lba, uint16_t count, SENSE_AREA* sense);
    // WRITE(10) of count blocks from the buffer.
    virtual int WriteBlocks(uint8_t* buffer, int length, uint32_t lba, uint16_t count, SENSE_AREA* sense);
};
