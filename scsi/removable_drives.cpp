// The removable-medium disks: LS-120 (MODE SENSE/SELECT(10), its track
// format), Zip and jaz.
#include "scsi_internal.h"

using namespace zvxscsi;

namespace {

// Builds SCSI command blocks for three kinds of removable disk and sends them through the
// inherited Command(), whose status goes back to the caller. A null pointer is turned away by
// bad_argument() before anything is sent. Nothing is remembered between calls, so write protection
// is asked of the drive every time. The LS-120 asks with the 10-byte MODE SENSE and the other two
// with the 6-byte form; their reply headers differ, and so does the offset of the flag.
constexpr uint32_t kFormatTimeout = 1800;
// START STOP UNIT: in byte 4, bit 1 asks for load/eject and a clear bit 0 means stop, so 0x02
// ejects.
constexpr unsigned char kEject[6] = {0x1B, 0, 0, 0, 0x02, 0};

unsigned char byte(uint32_t v, int shift) { return static_cast<unsigned char>(v >> shift); }

}  // namespace

VslLS120Drive::VslLS120Drive(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type)
    : VslHardDrive(adapter, target, lun, type, 0) {}

VslLS120Drive::~VslLS120Drive() = default;

int VslLS120Drive::ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool,
                             SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[10] = {0x5A, 0, page, 0, byte(length, 0), 0, 0, byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, length, sense);
}

int VslLS120Drive::ModeSelect(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[10] = {0x55, 0x10, 0, 0, 0, 0, 0, byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsOut, buffer, length, sense);
}

int VslLS120Drive::FormatUnit(unsigned char head, unsigned char cylinder, bool bit0, bool bit1, bool bit3,
                              unsigned char byte2, SENSE_AREA* sense) {
    // The flags and the head are summed into one byte over a fixed 0x20. Head 1 with bit0 and bit3
    // gives 0x20 + 4 + 1 + 8 = 0x2D. Heads 0 and 1 touch bit 2 alone; a head of 2 would add 8,
    // which is the value of bit3.
    const unsigned char b6 = static_cast<unsigned char>(0x20 + head * 4 + (bit0 ? 1 : 0) + (bit1 ? 2 : 0) + (bit3 ? 8 : 0));
    const unsigned char cdb[10] = {0x24, 0, byte2, 0, 0, 0, b6, cylinder, 0, 0};
    return Command(cdb, 10, kSrbFlagsIn, nullptr, 0, sense, kFormatTimeout);
}

int VslLS120Drive::IsWriteProtected(bool* protect, SENSE_AREA* sense) {
    if (!protect) return bad_argument(sense);
    *protect = false;
    unsigned char reply[255] = {};
    // Bytes 7-8 hold the allocation length, 0x00FF, which must not exceed the 255 bytes of reply.
    const unsigned char cdb[10] = {0x5A, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0};
    const int status = Command(cdb, 10, kSrbFlagsIn, reply, sizeof reply, sense);
    // Byte 3 is the device-specific byte of the 8-byte header, and its top bit means
    // write-protected. On failure *protect stays false, so callers must look at the status before
    // believing it.
    if (status == ZVX_SCSI_DONE) *protect = reply[3] & 0x80;
    return status;
}

int VslLS120Drive::EjectMedia(SENSE_AREA* sense) { return Command(kEject, 6, kSrbFlagsIn, nullptr, 0, sense); }

// Zip and jaz read write protection from the device-specific byte of the
// MODE SENSE(6) header.
constexpr unsigned char kModeSenseAll[6] = {0x1A, 0x08, 0x00, 0, 0xFF, 0};

VslZipDrive::VslZipDrive(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type)
    : VslHardDrive(adapter, target, lun, type, 0) {}
VslZipDrive::~VslZipDrive() = default;
int VslZipDrive::EjectMedia(SENSE_AREA* sense) { return Command(kEject, 6, kSrbFlagsIn, nullptr, 0, sense); }
int VslZipDrive::IsWriteProtected(bool* protect, SENSE_AREA* sense) {
    if (!protect) return bad_argument(sense);
    *protect = false;
    unsigned char reply[255] = {};
    const int status = Command(kModeSenseAll, 6, kSrbFlagsIn, reply, sizeof reply, sense);
    // In the 4-byte header of the 6-byte command the device-specific byte is at offset 2, not 3 as
    // for the LS-120.
    if (status == ZVX_SCSI_DONE) *protect = reply[2] & 0x80;
    return status;
}

VsljazDrive::VsljazDrive(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type)
    : VslHardDrive(adapter, target, lun, type, 0) {}
VsljazDrive::~VsljazDrive() = default;
int VsljazDrive::EjectMedia(SENSE_AREA* sense) { return Command(kEject, 6, kSrbFlagsIn, nullptr, 0, sense); }
// Works as the Zip query does: false is stored first and replaced only after a completed command.
int VsljazDrive::IsWriteProtected(bool* protect, SENSE_AREA* sense) {
    if (!protect) return bad_argument(sense);
    *protect = false;
    unsigned char reply[255] = {};
    const int status = Command(kModeSenseAll, 6, kSrbFlagsIn, reply, sizeof reply, sense);
    if (status == ZVX_SCSI_DONE) *protect = reply[2] & 0x80;
    return status;
}
