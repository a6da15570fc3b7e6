// The sequential-access classes: the tape drive, the medium changer and the
// Fibre Channel tape controller's command object.
#include <cstring>

#include "scsi_internal.h"

using namespace zvxscsi;

namespace {

// Encodes tape, medium changer and tape controller operations as SCSI command blocks and sends
// them through the execution calls inherited from VslSCSI. Sizes that would not fit their CDB
// field are mostly refused with bad_argument() before sending. Operations that move tape or media
// get longer timeouts than data transfers. The controller class differs from the others: its
// readiness and its text fields all come from one identity request, repeated at each call and
// checked for the signature.
constexpr uint32_t kMotionTimeout = 300;
constexpr uint32_t kChangerTimeout = 600;
constexpr uint32_t kDownloadTimeout = 120;
constexpr uint32_t kIdentityLength = 36;
constexpr uint32_t kMax24 = 0xFFFFFF;
constexpr uint32_t kTapeBlock = 512;

// Picks one byte of a big-endian field: 0x012345 shifted by 8 gives 0x23.
unsigned char byte(uint64_t v, int shift) { return static_cast<unsigned char>(v >> shift); }

// A bounded copy of a reply text field, as the INQUIRY texts are copied.
void copy_field(char* out, const unsigned char* field, size_t count) { copy_inquiry_text(out, field, count); }

}  // namespace

// --- tape drive ---------------------------------------------------------------

VslTapeDrive::VslTapeDrive(unsigned char adapter, unsigned char bus, unsigned char target, unsigned char lun,
                           unsigned char type)
    : VslSCSI(adapter, bus, target, lun, type) {}
VslTapeDrive::VslTapeDrive(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type)
    : VslSCSI(adapter, 0, target, lun, type) {}
VslTapeDrive::~VslTapeDrive() = default;

int VslTapeDrive::Direct(const unsigned char* cdb, unsigned char cdb_length, unsigned char flags,
                         unsigned char* buffer, uint32_t length, SENSE_AREA* sense, uint32_t timeout_seconds) {
    // The cast only satisfies the parameter type. The tape methods pass const arrays, so the
    // callee must not write to the CDB.
    return ExecuteASPICommand(const_cast<unsigned char*>(cdb), cdb_length, sense, true, buffer, length, flags,
                              timeout_seconds);
}

int VslTapeDrive::ReadFixedBlocks(unsigned char* buffer, int length, unsigned long count, SENSE_AREA* sense) {
    // The CDB has three bytes for the count, which is in blocks, while length is in bytes. The
    // drive's block length is not known here, so the caller must make the two agree: 4 blocks of
    // 512 need a length of 2048.
    if (!buffer || length < 0 || count > kMax24) return bad_argument(sense);
    const unsigned char cdb[6] = {0x08, 0x01, byte(count, 16), byte(count, 8), byte(count, 0), 0};
    return Direct(cdb, 6, kSrbFlagsIn, buffer, static_cast<uint32_t>(length), sense, kDefaultTimeout);
}

// The fixed bit is set as in the read: with it clear the count would be a
// byte count, and one "block" written would be a record of a single byte.
int VslTapeDrive::WriteFixedBlocks(unsigned char* buffer, unsigned long length, unsigned long count,
                                   SENSE_AREA* sense) {
    // Where unsigned long has 64 bits, a larger length would lose its upper half in the cast to
    // uint32_t below.
    if (!buffer || length > UINT32_MAX || count > kMax24) return bad_argument(sense);
    const unsigned char cdb[6] = {0x0A, 0x01, byte(count, 16), byte(count, 8), byte(count, 0), 0};
    return Direct(cdb, 6, kSrbFlagsOut, buffer, static_cast<uint32_t>(length), sense, kDefaultTimeout);
}

int VslTapeDrive::ReadBuffer(unsigned char* buffer, unsigned long length, unsigned char mode, unsigned long offset,
                             unsigned char id, SENSE_AREA* sense) {
    // Both offset and length travel as 24-bit fields, so 0xFFFFFF is the largest value of either.
    if (!buffer || length > kMax24 || offset > kMax24) return bad_argument(sense);
    const unsigned char cdb[10] = {0x3C, mode, id, byte(offset, 16), byte(offset, 8), byte(offset, 0),
                                   byte(length, 16), byte(length, 8), byte(length, 0), 0};
    return Direct(cdb, 10, kSrbFlagsIn, buffer, static_cast<uint32_t>(length), sense, kDefaultTimeout);
}

int VslTapeDrive::WriteBuffer(unsigned char* buffer, unsigned long length, unsigned char mode, unsigned long offset,
                              unsigned char id, SENSE_AREA* sense) {
    if (!buffer || length > kMax24 || offset > kMax24) return bad_argument(sense);
    const unsigned char cdb[10] = {0x3B, mode, id, byte(offset, 16), byte(offset, 8), byte(offset, 0),
                                   byte(length, 16), byte(length, 8), byte(length, 0), 0};
    return Direct(cdb, 10, kSrbFlagsOut, buffer, static_cast<uint32_t>(length), sense, kDefaultTimeout);
}

int VslTapeDrive::Rewind(SENSE_AREA* sense) {
    const unsigned char cdb[6] = {0x01, 0, 0, 0, 0, 0};
    // The immediate bit in byte 1 is clear, so the drive reports only once the tape has been
    // rewound; this is why the motion timeout is used. Load and Unload wait in the same way.
    return Direct(cdb, 6, kSrbFlagsIn, nullptr, 0, sense, kMotionTimeout);
}

int VslTapeDrive::Load(SENSE_AREA* sense) {
    // Bit 0 of byte 4 chooses the direction: 1 loads and 0, as in Unload, unloads.
    const unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x01, 0};
    return Direct(cdb, 6, kSrbFlagsIn, nullptr, 0, sense, kMotionTimeout);
}

int VslTapeDrive::Unload(SENSE_AREA* sense) {
    const unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x00, 0};
    return Direct(cdb, 6, kSrbFlagsIn, nullptr, 0, sense, kMotionTimeout);
}

int VslTapeDrive::Locate(unsigned long block, bool change_partition, unsigned char partition, SENSE_AREA* sense) {
    // Bit 1 of byte 1 tells the drive to change partition. The partition number is placed in byte
    // 8 either way, but the drive heeds it only with that bit set. Block 0x12345 is sent as 00 01
    // 23 45.
    const unsigned char cdb[10] = {0x2B, static_cast<unsigned char>(change_partition ? 0x02 : 0x00), 0,
                                   byte(block, 24), byte(block, 16), byte(block, 8), byte(block, 0), 0, partition, 0};
    return Direct(cdb, 10, kSrbFlagsIn, nullptr, 0, sense, kMotionTimeout);
}

int VslTapeDrive::GetBlockLength(unsigned long* length, SENSE_AREA* sense) {
    if (!length) return bad_argument(sense);
    // Room for the 4-byte mode header and one 8-byte block descriptor.
    unsigned char reply[12] = {};
    const unsigned char cdb[6] = {0x1A, 0, 0, 0, sizeof reply, 0};
    const int status = Direct(cdb, 6, kSrbFlagsIn, reply, sizeof reply, sense, kDefaultTimeout);
    // *length is written only on full success, so after any other result it still holds what the
    // caller put there.
    if (status != ZVX_SCSI_DONE) return status;
    // Without a block descriptor there is no length to report.
    if (reply[3] < 8) return bad_argument(sense);
    *length = static_cast<unsigned long>(reply[9]) << 16 | static_cast<unsigned long>(reply[10]) << 8 | reply[11];
    // The length was taken from the last three descriptor bytes: 00 02 00 gives 512. Zero is a
    // valid answer and means variable-length blocks.
    return status;
}

int VslTapeDrive::SetBlockLength(unsigned long length, SENSE_AREA* sense) {
    // The descriptor field has 24 bits. Zero passes and selects variable-length blocks; 65536 is
    // sent as 01 00 00.
    if (length > 0xFFFFFF) return bad_argument(sense);
    // Buffered mode 1, default density, the block length in the descriptor.
    unsigned char data[12] = {0, 0, 0x10, 8, 0, 0, 0, 0, 0, byte(length, 16), byte(length, 8), byte(length, 0)};
    // 0x10 marks the parameter data as being in the standard page format. The current settings are
    // not read first, so the buffered mode and density in the data replace whatever the drive had.
    const unsigned char cdb[6] = {0x15, 0x10, 0, 0, sizeof data, 0};
    return Direct(cdb, 6, kSrbFlagsOut, data, sizeof data, sense, kDefaultTimeout);
}

int VslTapeDrive::GetCompressionPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // 0x08 in byte 1 suppresses block descriptors, so page 0x0F, data compression, starts right
    // after the 8-byte header. Without it the page would move by the size of the descriptors.
    const unsigned char cdb[10] = {0x5A, 0x08, 0x0F, 0, 0, 0, 0, byte(length, 8), byte(length, 0), 0};
    return Direct(cdb, 10, kSrbFlagsIn, buffer, length, sense, kDefaultTimeout);
}

int VslTapeDrive::GetTransferInfo(unsigned char* flags) {
    // There is no sense area to fill here, so a null pointer yields a plain error instead of
    // bad_argument().
    if (!flags) return ZVX_SCSI_ERROR;
    *flags = 0;
    unsigned char reply[255] = {};
    const unsigned char cdb[6] = {0x12, 0, 0, 0, 0xFF, 0};
    const int status = Direct(cdb, 6, kSrbFlagsIn, reply, sizeof reply, nullptr, kDefaultTimeout);
    // Byte 7 of the standard INQUIRY data is passed on undecoded; it stays 0 when the command
    // fails, so check the status.
    if (status == ZVX_SCSI_DONE) *flags = reply[7];
    return status;
}

int VslTapeDrive::ReadBlocks(unsigned char* buffer, int length, unsigned long, unsigned short count,
                             SENSE_AREA* sense) {
    // Checked in 64 bits against 512 bytes a block: a count of 4 needs at least 2048. The drive
    // must be set to 512-byte blocks for the transfer to match. Only the computed size is
    // requested, even if the buffer is larger.
    if (!buffer || length < 0 || static_cast<uint64_t>(length) < uint64_t(count) * kTapeBlock) return bad_argument(sense);
    const unsigned char cdb[6] = {0x08, 0x01, 0, byte(count, 8), byte(count, 0), 0};
    return Command(cdb, 6, kSrbFlagsIn, buffer, count * kTapeBlock, sense, kDefaultTimeout);
}

// --- medium changer -----------------------------------------------------------

VslMediaChanger::VslMediaChanger(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type)
    : VslSCSI(adapter, 0, target, lun, type) {}
VslMediaChanger::~VslMediaChanger() = default;

int VslMediaChanger::InitElementStatus(SENSE_AREA* sense) {
    unsigned char cdb[6] = {0x07, 0, 0, 0, 0, 0};
    // The changer may have to scan all its elements before it answers, hence the long timeout.
    return ExecuteASPICommand(cdb, 6, sense, true, nullptr, 0, kSrbFlagsIn, kChangerTimeout);
}

int VslMediaChanger::ReadElementStatus(unsigned char* buffer, unsigned long length, unsigned char type,
                                       unsigned short start, unsigned short count, bool voltag, SENSE_AREA* sense,
                                       bool dvcid) {
    if (!buffer || length > kMax24) return bad_argument(sense);
    // Byte 1 combines the element type in its low four bits with the volume tag flag: type 2 with
    // tags gives 0x12. The type is not masked, so it must stay within 0-15. Byte 6 separately asks
    // for device identifiers.
    unsigned char cdb[12] = {0xB8, static_cast<unsigned char>(type | (voltag ? 0x10 : 0)), byte(start, 8), byte(start, 0),
                             byte(count, 8), byte(count, 0), static_cast<unsigned char>(dvcid ? 0x01 : 0x00),
                             byte(length, 16), byte(length, 8), byte(length, 0), 0, 0};
    return ExecuteASPICommand(cdb, 12, sense, true, buffer, static_cast<uint32_t>(length), kSrbFlagsIn,
                              kDefaultTimeout);
}

int VslMediaChanger::MoveMedium(unsigned short source, unsigned short destination, SENSE_AREA* sense) {
    // Three element addresses go out high byte first: the transport that does the carrying, from
    // transport_, then source and destination. They are the changer's own element addresses, not
    // slot numbers counted from zero.
    unsigned char cdb[12] = {0xA5, 0, byte(transport_, 8), byte(transport_, 0), byte(source, 8), byte(source, 0),
                             byte(destination, 8), byte(destination, 0), 0, 0, 0, 0};
    return ExecuteASPICommand(cdb, 12, sense, true, nullptr, 0, kSrbFlagsIn, kChangerTimeout);
}

// --- Fibre Channel tape controller ----------------------------------------------

VslKORV::VslKORV(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type)
    : VslSCSI(adapter, 0, target, lun, type) {}
VslKORV::~VslKORV() = default;

int VslKORV::Identity(unsigned char reply[36], SENSE_AREA* sense) {
    // Cleared first so that a short transfer cannot leave old bytes that pass for a signature.
    // There is no null check; the caller must supply 36 bytes.
    std::memset(reply, 0, kIdentityLength);
    unsigned char cdb[10];
    tape_controller_cdb(cdb, 0x01, 0x0A, kIdentityLength);
    const int status = ExecuteASPICommand(cdb, 10, sense, true, reply, kIdentityLength, kSrbFlagsIn, kDefaultTimeout);
    // A command that completed still counts as an error when the signature is missing, as some
    // other device may have answered. The sense area is not filled in for that case.
    if (status == ZVX_SCSI_DONE && !carries_tape_controller_signature(reply, kIdentityLength)) return ZVX_SCSI_ERROR;
    return status;
}

int VslKORV::TestUnitReady(SENSE_AREA* sense) {
    unsigned char reply[kIdentityLength];
    // Ready here means that the identity came back with its signature; no TEST UNIT READY command
    // is sent.
    return Identity(reply, sense);
}

char* VslKORV::GetVendorString() {
    unsigned char reply[kIdentityLength];
    // Emptied before the request, so a failure returns an empty string and not the previous text.
    // The pointer leads into this object: it must not be freed, and the next call rewrites the
    // text.
    korv_vendor_[0] = '\0';
    // Takes bytes 2-8, which include the signature characters. The copy adds a terminating zero,
    // so the member needs 8 bytes.
    if (Identity(reply, nullptr) == ZVX_SCSI_DONE) copy_field(korv_vendor_, reply + 2, 7);
    return korv_vendor_;
}

char* VslKORV::GetModelString() {
    unsigned char reply[kIdentityLength];
    korv_model_[0] = '\0';
    // The model follows the vendor text at bytes 9-12; with the terminator it takes 5 bytes.
    if (Identity(reply, nullptr) == ZVX_SCSI_DONE) copy_field(korv_model_, reply + 9, 4);
    return korv_model_;
}

char* VslKORV::GetFirmwareString() {
    unsigned char reply[kIdentityLength];
    korv_firmware_[0] = '\0';
    // Bytes 13-18 of the same reply, 7 bytes with the terminator.
    if (Identity(reply, nullptr) == ZVX_SCSI_DONE) copy_field(korv_firmware_, reply + 13, 6);
    return korv_firmware_;
}

int VslKORV::ReadBuffer(unsigned char* buffer, unsigned short length, unsigned char mode, unsigned char id,
                        SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    unsigned char cdb[10];
    tape_controller_cdb(cdb, mode, id, length);
    // Unlike Identity(), this does not check the reply for the signature; the caller gets the data
    // as it came.
    return ExecuteASPICommand(cdb, 10, sense, true, buffer, length, kSrbFlagsIn, kDefaultTimeout);
}

int VslKORV::WriteBuffer(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    unsigned char cdb[10];
    tape_controller_cdb(cdb, 0x01, 0x00, length);
    // Turns the READ BUFFER just built into WRITE BUFFER. It must follow the builder, which would
    // otherwise put 0x3C back; the signature and length bytes are kept.
    cdb[0] = 0x3B;
    return ExecuteASPICommand(cdb, 10, sense, true, buffer, length, kSrbFlagsOut, kDownloadTimeout);
}
