// The storage port: the SCSI port and unit devices of the device namespace
// ("\\.\Scsi0:", "\\.\PhysicalDrive0", "\\.\CdRom0", "\\.\Tape0",
// "\\.\Changer0") and the back end that carries their command blocks.
//
// The active machine supplies the back end (Machine::storage()): the host
// sends SG_IO to the sg node of each unit the kernel lists, a simulated
// machine answers from its SCSI targets. Callers see only the device
// controls below, with the records as the port drivers define them.
//
// Port devices ("Scsi<N>:", N the adapter) answer GET_INQUIRY_DATA, the
// pass-through controls addressed by the header's PathId, TargetId and Lun,
// and the miniport control. Unit devices (a unit some class driver claims)
// answer GET_ADDRESS and the pass-through controls, always for their own
// unit, and pass miniport requests to their adapter. A device opens only while its adapter or unit exists.
//
// Every command that changes a medium, a unit's state or its firmware
// (scsi_command_changes_unit) is sent only when the back end's gate lets it
// reach the unit; a refused command is answered without being sent: CHECK
// CONDITION with sense key 0, ASC 55h, ASCQ 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Device control codes of the port and unit devices.
enum : uint32_t {
    kIoctlScsiPassThrough = 0x4D004,
    kIoctlScsiMiniport = 0x4D008,
    kIoctlScsiGetInquiryData = 0x4100C,
    kIoctlScsiPassThroughDirect = 0x4D014,
    kIoctlScsiGetAddress = 0x41018,
};

// DataIn of a pass-through header.
enum : uint8_t { kScsiDataOut = 0, kScsiDataIn = 1, kScsiDataUnspecified = 2 };

#pragma pack(push, 1)
// SCSI_PASS_THROUGH and SCSI_PASS_THROUGH_DIRECT: `data` is the offset of
// the data area in the control's buffer (buffered) or the 32-bit address of
// the caller's buffer (direct, below 2 GiB).
struct ScsiPassThrough {
    uint16_t length;  // 44
    uint8_t scsi_status;
    uint8_t path_id;
    uint8_t target_id;
    uint8_t lun;
    uint8_t cdb_length;
    uint8_t sense_info_length;
    uint8_t data_in;
    uint8_t reserved[3];
    uint32_t data_transfer_length;
    uint32_t timeout_value;  // seconds
    uint32_t data;
    uint32_t sense_info_offset;
    uint8_t cdb[16];
};
static_assert(sizeof(ScsiPassThrough) == 44);

// SRB_IO_CONTROL: the header of every miniport request.
struct SrbIoControl {
    uint32_t header_length;  // 28
    char signature[8];
    uint32_t timeout;
    uint32_t control_code;
    uint32_t return_code;
    uint32_t length;  // of the data after the header
};
static_assert(sizeof(SrbIoControl) == 28);

// SCSI_ADDRESS, the answer of GET_ADDRESS.
struct ScsiAddressRecord {
    uint32_t length;  // 8
    uint8_t port_number;
    uint8_t path_id;
    uint8_t target_id;
    uint8_t lun;
};
static_assert(sizeof(ScsiAddressRecord) == 8);

// GET_INQUIRY_DATA answers SCSI_ADAPTER_BUS_INFO: the bus count, one
// ScsiBusData per bus, and per bus a chain of ScsiInquiryData entries.
// Offsets count from the start of the answer; 0 ends a chain.
struct ScsiBusData {
    uint8_t logical_units;
    uint8_t initiator_bus_id;
    uint8_t reserved[2];
    uint32_t inquiry_data_offset;
};
static_assert(sizeof(ScsiBusData) == 8);

struct ScsiInquiryData {
    uint8_t path_id;
    uint8_t target_id;
    uint8_t lun;
    uint8_t device_claimed;
    uint32_t inquiry_data_length;
    uint32_t next_inquiry_data_offset;
    // inquiry_data_length bytes of standard INQUIRY data follow
};
static_assert(sizeof(ScsiInquiryData) == 12);
constexpr size_t kScsiBusInfoHeader = 4;  // the bus count and three reserved bytes
#pragma pack(pop)

// --- the back end ------------------------------------------------------------

struct ScsiAddress {
    uint8_t adapter = 0;  // the port number N of "\\.\Scsi<N>:"
    uint8_t bus = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    bool operator==(const ScsiAddress&) const = default;
};

enum class ScsiUnitClass { kOther, kDisk, kCdRom, kTape, kChanger };

struct ScsiUnit {
    ScsiAddress address;
    // The class driver that claims the unit; only a claimed unit has a
    // device of its own ("PhysicalDrive0").
    bool claimed = false;
    ScsiUnitClass unit_class = ScsiUnitClass::kOther;
    // The index N of its device name, counted per class as the back end
    // numbers them.
    uint32_t class_index = 0;
    std::vector<uint8_t> inquiry;  // standard INQUIRY data as the unit gave it (may be short)
};

enum class ScsiDirection { kNone, kIn, kOut };

struct ScsiCommand {
    const uint8_t* cdb = nullptr;
    uint8_t cdb_length = 0;
    ScsiDirection direction = ScsiDirection::kNone;
    uint8_t* data = nullptr;  // length bytes: read from for kOut, written for kIn
    uint32_t length = 0;
    uint32_t timeout_seconds = 30;
};

enum class ScsiOutcome {
    kDone,      // the unit answered; status and sense say how
    kTimedOut,  // no answer within the time-out
    kNoUnit,    // nothing at the address (or it went away)
    kFailed,    // the transport refused or lost the command
};

constexpr size_t kScsiMaxSense = 252;

struct ScsiResult {
    ScsiOutcome outcome = ScsiOutcome::kFailed;
    uint8_t status = 0;             // SCSI status byte (2 = CHECK CONDITION)
    uint32_t transferred = 0;       // data bytes moved
    uint8_t sense[kScsiMaxSense] = {};
    uint8_t sense_length = 0;
};

// The miniport request's data after the SrbIoControl header, and where the
// answer goes (the same buffer).
struct MiniportRequest {
    uint8_t* buffer = nullptr;  // SrbIoControl header and data
    uint32_t in_length = 0;
    uint32_t out_length = 0;
    uint32_t returned = 0;  // set by the back end
};

class StorageBackend {
public:
    virtual ~StorageBackend() = default;
    // Adapters are numbered 0..count-1.
    virtual unsigned adapter_count() = 0;
    // Buses of an adapter (at least 1 for an adapter that exists).
    virtual unsigned bus_count(uint8_t adapter) = 0;
    // The units of an adapter in bus, target, lun order.
    virtual std::vector<ScsiUnit> units(uint8_t adapter) = 0;
    // Carries one command; the port has already applied the gate.
    virtual void execute(const ScsiAddress& unit, const ScsiCommand& command, ScsiResult* result) = 0;
    // Whether a command that changes the unit may reach it; *why says why not.
    virtual bool may_change(const ScsiAddress& unit, std::string* why) = 0;
    // A miniport request to an adapter's driver; an NT status (the default:
    // no miniport answers).
    virtual uint32_t miniport(uint8_t adapter, MiniportRequest& request);
    // True for the simulated machine's targets (only the 9x ASPI stand-in asks).
    virtual bool simulated() const { return false; }
};

// The active machine's back end; null when the machine has no storage.
StorageBackend* storage_backend();

// One command through the gate: a command that changes the unit and that
// the back end's gate refuses is answered as refused, nothing sent. Used by
// the port devices and by the ASPI stand-in.
void storage_execute(const ScsiAddress& unit, const ScsiCommand& command, ScsiResult* result);

// The device names ("PhysicalDrive0", "CdRom1") of the claimed units, in
// adapter, bus, target, lun order: the only unit devices the namespace has.
std::vector<std::string> storage_unit_names();

// Called by the device namespace for a name it does not hold: creates the
// port or unit device of that name when the active machine has it. Claimed
// disks ("PhysicalDriveN") are the disk port's devices (disk_port.h), which
// answer the unit controls below for them.
bool storage_publish(const std::string& dos_name);

// The claimed unit of a class with its device number, when there is one.
std::optional<ScsiUnit> storage_named_unit(ScsiUnitClass unit_class, uint32_t index);
struct IoControl;
// The controls of a unit device (pass-through, miniport, GET_ADDRESS) for
// that unit; kNtInvalidDeviceRequest for any other code.
uint32_t storage_unit_control(IoControl& io, const ScsiUnit& unit);
// The GET_INQUIRY_DATA answer (SCSI_ADAPTER_BUS_INFO) of an adapter, and
// one built from a list of units on that many buses.
uint32_t storage_adapter_inquiry(IoControl& io, uint8_t adapter);
std::vector<uint8_t> storage_inquiry_answer(const std::vector<ScsiUnit>& units, unsigned buses);

// --- the host back end -----------------------------------------------------

// What the host back end asks of the sg driver; tests replace it.
class SgDriver {
public:
    virtual ~SgDriver() = default;
    // open(2) of an sg node; a file descriptor or -1 with errno set.
    virtual int open(const std::string& path, int flags);
    // ioctl(fd, SG_IO, header); header is a struct sg_io_hdr.
    virtual int sg_io(int fd, void* header);
    virtual void close(int fd);
};

struct HostStoragePaths {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
};

// Adapters from <sysfs>/class/scsi_host (host<N>, ascending N), units from
// <sysfs>/bus/scsi/devices/H:C:T:L, each reached through its sg node in
// <dev>. Null driver: the real one.
std::unique_ptr<StorageBackend> make_host_storage(const HostStoragePaths& paths = {},
                                                  std::shared_ptr<SgDriver> driver = nullptr);

}  // namespace plat
