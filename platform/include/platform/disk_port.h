// The disk port: the drive devices of the device namespace
// ("\\.\PhysicalDriveN", the diskette drives "\\.\A:" and "\\.\B:", the
// lettered CD-ROM drives "\\.\D:" ...) with the controls a disk class driver
// answers, and the back end that carries them.
//
// The active machine supplies the back end (Machine::disks()): the host
// reaches its block devices (/sys/block, /dev/sdX, /dev/fdN) with reads,
// writes and the block-device, HDIO and floppy ioctls, and ATA commands
// through SG_IO ATA PASS-THROUGH(16); a simulated machine answers from its
// ATA and diskette drive models. A physical drive that is also a SCSI unit
// of the storage port (storage.h) answers that port's controls as well
// (pass-through, miniport), so one name reaches both.
//
// Every command that changes a medium or a drive's state - writes, track
// formats, and ATA commands other than reads, identify, power-mode queries,
// SMART reads and self-tests (ata_command_changes_unit) - reaches the drive
// only when the back end's gate lets it (write_gate.h); a refused one fails
// with kErrAccessDenied and nothing is sent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/storage.h"

namespace plat {

// Device control codes of the drive devices.
enum : uint32_t {
    kIoctlDiskGetDriveGeometry = 0x70000,
    kIoctlDiskCheckVerify = 0x74800,
    kIoctlDiskFormatTracks = 0x7C018,
    kSmartGetVersion = 0x74080,
    kSmartSendDriveCommand = 0x7C084,
    kSmartRcvDriveData = 0x7C088,
    kIoctlIdePassThrough = 0x4D028,
};

// MEDIA_TYPE values of the geometry and format records.
enum : uint32_t {
    kMediaUnknown = 0,
    kMediaF5_1Pt2_512 = 1,
    kMediaF3_1Pt44_512 = 2,
    kMediaF3_2Pt88_512 = 3,
    kMediaF3_720_512 = 5,
    kMediaF5_360_512 = 6,
    kMediaF3_120M_512 = 13,
    // kMediaRemovable (11) and kMediaFixed (12) in disks.h
};

constexpr uint32_t kAtaSectorSize = 512;

#pragma pack(push, 1)
// IDEREGS: the ATA task file as the controls carry it.
struct IdeRegs {
    uint8_t features;       // on return: the error register
    uint8_t sector_count;
    uint8_t sector_number;  // LBA bits 0-7
    uint8_t cylinder_low;   // LBA bits 8-15
    uint8_t cylinder_high;  // LBA bits 16-23
    uint8_t drive_head;     // device register; LBA bits 24-27 in LBA mode
    uint8_t command;        // on return: the status register
    uint8_t reserved;
};
static_assert(sizeof(IdeRegs) == 8);

// SENDCMDINPARAMS without its data byte: what SMART_SEND_DRIVE_COMMAND and
// SMART_RCV_DRIVE_DATA take (data to the drive follows it).
struct SendCmdInParams {
    uint32_t buffer_size;
    IdeRegs regs;
    uint8_t drive_number;
    uint8_t reserved[3];
    uint32_t reserved2[4];
};
static_assert(sizeof(SendCmdInParams) == 32);

// SENDCMDOUTPARAMS without its data: the answer's header.
struct SendCmdOutParams {
    uint32_t buffer_size;
    uint8_t driver_error;
    uint8_t ide_error;
    uint8_t reserved[2];
    uint32_t reserved2[2];
};
static_assert(sizeof(SendCmdOutParams) == 16);

// GETVERSIONINPARAMS, the answer of SMART_GET_VERSION.
struct GetVersionInParams {
    uint8_t version;
    uint8_t revision;
    uint8_t reserved;
    uint8_t ide_device_map;  // bit n: drive n of the port answers IDENTIFY
    uint32_t capabilities;   // 1 ATA identify, 2 ATAPI identify, 4 SMART commands
    uint32_t reserved2[4];
};
static_assert(sizeof(GetVersionInParams) == 24);

// The IDE pass-through block: the task file, the data length, the data.
struct IdePassThroughHeader {
    IdeRegs regs;
    uint32_t data_length;
};
static_assert(sizeof(IdePassThroughHeader) == 12);

struct DiskGeometryRecord {
    int64_t cylinders;
    uint32_t media_type;
    uint32_t tracks_per_cylinder;
    uint32_t sectors_per_track;
    uint32_t bytes_per_sector;
};
static_assert(sizeof(DiskGeometryRecord) == 24);

struct FormatParameters {
    uint32_t media_type;
    uint32_t start_cylinder;
    uint32_t end_cylinder;
    uint32_t start_head;
    uint32_t end_head;
};
static_assert(sizeof(FormatParameters) == 20);
#pragma pack(pop)

// Whether an ATA command (with its features register, for SMART) changes
// the drive: anything but a read, an identify, a buffer read, a power-mode
// query, a SMART read or a self-test.
bool ata_command_changes_unit(uint8_t command, uint8_t features);

// --- the back end ------------------------------------------------------------

enum class DiskKind { kFixed, kRemovable, kDiskette, kCdRom };

// One ATA command: the task file in (and, on return, the registers the
// drive left: status in `command`, error in `features`) and its data.
struct AtaCommand {
    IdeRegs regs{};
    ScsiDirection direction = ScsiDirection::kNone;
    uint8_t* data = nullptr;  // length bytes
    uint32_t length = 0;
    uint32_t timeout_seconds = 10;
};

// One drive. Every operation answers an NT status (devices.h).
class DiskUnit {
public:
    virtual ~DiskUnit() = default;
    virtual DiskKind kind() const = 0;
    virtual uint32_t sector_size() { return kAtaSectorSize; }
    // Bytes of the medium; 0 without one.
    virtual uint64_t size() = 0;
    virtual uint32_t read(uint64_t offset, void* buffer, uint32_t length, uint32_t* done) = 0;
    // Reaches the medium only through the port's gate.
    virtual uint32_t write(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done) = 0;
    virtual uint32_t geometry(DiskGeometryRecord* out) = 0;
    // Success, kNtVerifyRequired after the medium changed, or
    // kNtNoMediaInDevice.
    virtual uint32_t check_verify() { return size() ? kNtSuccess : kNtNoMediaInDevice; }
    virtual uint32_t format_tracks(const FormatParameters&) { return kNtInvalidDeviceRequest; }
    // kNtNotSupported for a drive without an ATA path.
    virtual uint32_t ata(AtaCommand&) { return kNtNotSupported; }
    virtual bool may_change(std::string* why) = 0;
    // Where the drive sits on a SCSI-type port: for SCSI_ADDRESS.
    virtual std::optional<ScsiAddress> address() { return std::nullopt; }
    // The GET_INQUIRY_DATA answer of the drive's port (an ATA channel
    // presents its drives as the port driver does: INQUIRY from IDENTIFY);
    // empty when the port's answer is the storage port's, or when the drive
    // sits on no port that answers it.
    virtual std::vector<uint8_t> port_inquiry_data() { return {}; }
    // A SCSI pass-through or miniport request for a drive that is no unit
    // of the storage port: what its port driver makes of it (an ATA RAID
    // port's vendor command); kNtInvalidDeviceRequest where it takes none.
    virtual uint32_t port_request(IoControl&) { return kNtInvalidDeviceRequest; }
};

// A drive letter of the machine and what GetDriveType says of it.
enum : uint32_t { kDriveRemovable = 2, kDriveFixed = 3, kDriveCdRom = 5 };
struct LogicalDrive {
    char letter = 'a';  // lower case
    uint32_t type = kDriveFixed;
};

// The port driver of a SCSI-type port, as the registry's device map names
// it ("HARDWARE\DEVICEMAP\Scsi\Scsi Port N": Driver, IOAddress).
struct PortDriver {
    uint8_t port = 0;
    std::string driver;
    uint32_t io_address = 0;
};

class DiskBackend {
public:
    virtual ~DiskBackend() = default;
    // A drive by device name ("PhysicalDrive3", "A:", "D:"; any case),
    // null when there is none.
    virtual std::shared_ptr<DiskUnit> drive(const std::string& name) = 0;
    // The numbers N of "PhysicalDriveN" in order.
    virtual std::vector<uint32_t> physical_drives() = 0;
    // The drive letters beyond the system's own C: (diskettes, CD-ROMs).
    virtual std::vector<LogicalDrive> logical_drives() { return {}; }
    // The ports that are not SCSI adapters of the storage port (ATA
    // channels), and the port drivers of all of them.
    virtual std::vector<PortDriver> port_drivers() { return {}; }
    virtual bool simulated() const { return false; }
    // Whether the file system that holds the (Linux) path lives on the
    // drive of that name or one of its partitions, by the mount table.
    virtual bool holds_path(const std::string& /*name*/, const std::string& /*path*/) { return false; }
};

// The active machine's back end; null when the machine has none.
DiskBackend* disk_backend();

// The drive letters of the machine, C: (the system's, fixed) among them,
// in letter order: GetLogicalDriveStrings and GetDriveType.
std::vector<LogicalDrive> logical_drives();
// GetDiskFreeSpace's total of a drive root ("a:\"): the bytes of the
// medium in the drive; false when the letter has no drive or no medium.
bool drive_total_bytes(const std::string& root, uint64_t* bytes);

// DiskBackend::holds_path of the active machine; false without a back end.
bool drive_holds_path(const std::string& dos_name, const std::string& path);

// Called by the device namespace for a name it does not hold: creates the
// drive device of that name when the active machine has the drive.
bool disk_publish(const std::string& dos_name);

// Writes the machine's port drivers into the registry's device map (HKLM
// "HARDWARE\DEVICEMAP\Scsi\Scsi Port N": "Driver", "IOAddress"), the SCSI
// adapters of the storage port among them. Returns the ports written.
uint32_t fill_device_map();

// A drive that is a SCSI unit of the storage port: geometry and transfers
// by READ CAPACITY and READ/WRITE(10), ATA commands by ATA PASS-THROUGH(16),
// all through storage_execute.
std::shared_ptr<DiskUnit> make_scsi_disk_unit(const ScsiUnit& unit);

// --- the host back end -------------------------------------------------------

// What the host back end asks of the kernel for a drive; tests replace it.
class BlockDriver {
public:
    virtual ~BlockDriver() = default;
    virtual int open(const std::string& path, int flags);
    virtual int ioctl(int fd, unsigned long request, void* arg);
    virtual long pread(int fd, void* buffer, size_t length, uint64_t offset);
    virtual long pwrite(int fd, const void* buffer, size_t length, uint64_t offset);
    virtual void close(int fd);
};

struct HostDiskPaths {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
};

// Physical drives from <sysfs>/block (disks.h's list), diskettes from
// <sysfs>/block/fd0 and fd1 (A: and B:), CD-ROMs (sr*) lettered from D:.
// Null driver: the real one.
std::unique_ptr<DiskBackend> make_host_disks(StorageBackend* storage, const HostDiskPaths& paths = {},
                                             std::shared_ptr<BlockDriver> driver = nullptr);

// One host block device (or a test's image file) as a drive.
std::shared_ptr<DiskUnit> make_host_disk_unit(const std::string& path, DiskKind kind,
                                              std::shared_ptr<BlockDriver> driver = nullptr);

}  // namespace plat
