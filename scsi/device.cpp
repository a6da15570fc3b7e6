// The unit objects. Binding looks for the unit's transport as the platform
// has it: ASPI for Win32 on Windows 9x, the SCSI port device on NT. Neither
// exists in this build, so objects stay unbound and commands end "not
// completed" without being sent.
#include <cstring>

#include "platform/devices.h"
#include "platform/modules.h"
#include "platform/system.h"
#include "scsi_internal.h"
#include "zvx_scsi.h"

namespace {

constexpr uint32_t kBlockSize = 512;
constexpr uint8_t kAscBadArgument = 0x55;
constexpr uint8_t kAscNotCompleted = 0xAB;
constexpr uint8_t kAscqNotCompleted = 0x0B;

// Status of a command that found no transport, with its sense bytes.
int not_completed(SENSE_AREA& last, SENSE_AREA* sense) {
    last = SENSE_AREA{0, kAscNotCompleted, kAscqNotCompleted, {0, 0, 0}, 0};
    if (sense) *sense = last;
    return ZVX_SCSI_NOT_COMPLETED;
}

// A command refused before anything was sent; the last sense stays.
int bad_argument(SENSE_AREA* sense) {
    if (sense) {
        sense->sense_key = 0;
        sense->asc = kAscBadArgument;
        sense->ascq = 0;
        sense->host_status = 0;
    }
    return ZVX_SCSI_ERROR;
}

}  // namespace

VslSCSI::VslSCSI(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, uint8_t type)
    : port_handle_(plat::kInvalidHandle), adapter_(adapter), target_(target), lun_(lun), device_type_(type),
      bus_(bus) {
    platform_ = zvxscsi::platform();
    if (platform_ == zvxscsi::kPlatform9x) {
        aspi_library_ = plat::module_load(zvxscsi::kAspiLibrary);
        if (aspi_library_) {
            aspi_support_ = plat::module_symbol(aspi_library_, "GetASPI32SupportInfo");
            aspi_command_ = plat::module_symbol(aspi_library_, "SendASPI32Command");
            if (!aspi_support_ || !aspi_command_) aspi_support_ = aspi_command_ = nullptr;
        }
    } else {
        port_handle_ = zvxscsi::open_port(adapter);
    }
    // Without the command path a bound object could send nothing, so it
    // counts as unbound whatever it found.
    ready_ = 0;
}

VslSCSI::~VslSCSI() {
    if (port_handle_ != plat::kInvalidHandle) plat::device_close(port_handle_);
    if (aspi_library_) plat::module_free(aspi_library_);
}

int VslSCSI::GetRemovableMediaBit(unsigned char* bit) {
    if (!bit) return bad_argument(nullptr);
    *bit = 0;
    return not_completed(last_sense_, nullptr);
}

VslHardDrive::VslHardDrive(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t type, uint8_t bus)
    : VslSCSI(adapter, bus, target, lun, type) {}

VslHardDrive::~VslHardDrive() = default;

int VslHardDrive::ReadBlocks(uint8_t* buffer, int length, uint32_t, uint16_t count, SENSE_AREA* sense) {
    if (!buffer || length < 0 || static_cast<uint64_t>(length) < uint64_t(count) * kBlockSize)
        return bad_argument(sense);
    return not_completed(last_sense_, sense);
}

// The length is not compared with the count, as callers expect.
int VslHardDrive::WriteBlocks(uint8_t* buffer, int, uint32_t, uint16_t, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    return not_completed(last_sense_, sense);
}
