// The direct-access disk: inquiry and mode pages, capacity, defects,
// diagnostics, start/stop, verify, block reads and writes, buffers and log
// pages, and the array controller's identify of a physical drive.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "scsi_internal.h"

using namespace zvxscsi;

namespace {

constexpr uint32_t kBlockSize = 512;
constexpr uint32_t kCapacityReply = 80;
// The DBD bit of MODE SENSE: the reply then has no block descriptors, so a page always starts
// right after the 4-byte header.
constexpr unsigned char kModeDbd = 0x08;

// Each byte is widened before the shift, since a first byte of 0x80 or more would overflow a
// signed int. The bytes 00 00 02 00 give 512.
uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Cuts one byte out for the big-endian CDB fields: byte(0x12345678, 16) is 0x34.
unsigned char byte(uint32_t v, int shift) { return static_cast<unsigned char>(v >> shift); }

}  // namespace

// The bus comes last here but second in the base class; all of these are plain bytes, so a swapped
// pair would compile unnoticed.
VslHardDrive::VslHardDrive(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type,
                           unsigned char bus)
    : VslSCSI(adapter, bus, target, lun, type) {}

VslHardDrive::~VslHardDrive() = default;

// Returns byte 7 of the standard inquiry data, which holds capability flags. Inquiry255 leaves its
// data in `reply_`, which GetSerialNumber also uses, so each call replaces what the other read.
int VslHardDrive::GetTransferInfo(unsigned char* flags) {
    if (!flags) return bad_argument(nullptr);
    const int status = Inquiry255();
    *flags = status == ZVX_SCSI_DONE ? reply_[7] : 0;
    return status;
}

// `page` is sent even when `evpd` is false; the standard wants it 0 in that case.
int VslHardDrive::Inquiry(unsigned char* buffer, unsigned char length, bool evpd, unsigned char page,
                          SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[6] = {0x12, static_cast<unsigned char>(evpd ? 1 : 0), page, 0, length, 0};
    return Command(cdb, 6, kSrbFlagsIn, buffer, length, sense);
}

int VslHardDrive::GetDisconnectReconnectPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[6] = {0x1A, kModeDbd, 0x02, 0, static_cast<unsigned char>(length), 0};
    return Command(cdb, 6, kSrbFlagsIn, buffer, length, sense);
}

int VslHardDrive::GetErrorRecoveryPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[6] = {0x1A, kModeDbd, 0x01, 0, static_cast<unsigned char>(length), 0};
    return Command(cdb, 6, kSrbFlagsIn, buffer, length, sense);
}

// Support is probed by reading the self-test results page, 4 header bytes plus 20 entries of 20
// bytes = 404. Any failure reads as "not supported", including one of the transport.
bool VslHardDrive::IsExtOffSelfTestSupported() {
    unsigned char page[404] = {};
    return VslHardDrive::LogSense(page, sizeof page, 1, 0x10, 0, nullptr) == ZVX_SCSI_DONE;
}

// Two conditions in order: mode page 0x1C must be readable without its disable bit, and only then
// is log page 0x2F tried.
bool VslHardDrive::IsInformationalLogPageSupported() {
    unsigned char mode[80] = {};
    if (VslHardDrive::ModeSense(mode, sizeof mode, 0x1C, true, nullptr) != ZVX_SCSI_DONE) return false;
    // With the 4-byte header in front, reply byte 6 is byte 2 of the page.
    if (mode[6] & 0x08) return false;  // exceptions disabled
    unsigned char log[80] = {};
    return VslHardDrive::LogSense(log, sizeof log, 1, 0x2F, 0, nullptr) == ZVX_SCSI_DONE;
}

// The geometry page comes without block descriptors after a 4-byte
// header, so page byte n is reply byte n + 4.
unsigned short VslHardDrive::GetRotationalRate() {
    unsigned char reply[255] = {};
    if (VslHardDrive::ModeSense(reply, sizeof reply, 0x04, true, nullptr) != ZVX_SCSI_DONE) return 0;
    // Page bytes 20 and 21, high byte first: 0x1C 0x20 gives 7200. A result of 0 means that the
    // page could not be read or that the drive reports no rate.
    return static_cast<unsigned short>(reply[24] << 8 | reply[25]);
}

unsigned char VslHardDrive::GetNumberOfHeads() {
    unsigned char reply[255] = {};
    // Page byte 5, after the 4-byte header.
    return VslHardDrive::ModeSense(reply, sizeof reply, 0x04, true, nullptr) == ZVX_SCSI_DONE ? reply[9] : 0;
}

uint32_t VslHardDrive::GetNumberOfCylinders() {
    unsigned char reply[255] = {};
    if (VslHardDrive::ModeSense(reply, sizeof reply, 0x04, true, nullptr) != ZVX_SCSI_DONE) return 0;
    // A 24-bit number from page bytes 2 to 4: 00 27 10 gives 10000.
    return uint32_t(reply[6]) << 16 | uint32_t(reply[7]) << 8 | reply[8];
}

// The block length is the second word of the READ CAPACITY reply. It is 0 on failure, so check it
// before dividing by it.
uint32_t VslHardDrive::GetBlockSize(SENSE_AREA* sense) {
    unsigned char reply[kCapacityReply] = {};
    const unsigned char cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return Command(cdb, 10, kSrbFlagsIn, reply, sizeof reply, sense) == ZVX_SCSI_DONE ? be32(reply + 4) : 0;
}

uint32_t VslHardDrive::GetTotalBlocks(SENSE_AREA* sense) {
    unsigned char reply[kCapacityReply] = {};
    const unsigned char cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The first word of the reply is the address of the last block and not a count, so it goes
    // through MediaBlockCount.
    return Command(cdb, 10, kSrbFlagsIn, reply, sizeof reply, sense) == ZVX_SCSI_DONE ? MediaBlockCount(be32(reply))
                                                                                     : 0;
}

// Keeps the last block address as the drive reports it: 00 00 03 E7 and 00 00 02 00 give
// last_block 999 and block_length 512, a disk of 1000 blocks. Both fields are set to 0 on failure,
// so no old values survive.
int VslHardDrive::ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) {
    if (!media) return bad_argument(sense);
    unsigned char reply[kCapacityReply] = {};
    const unsigned char cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int status = Command(cdb, 10, kSrbFlagsIn, reply, sizeof reply, sense);
    media->last_block = status == ZVX_SCSI_DONE ? be32(reply) : 0;
    media->block_length = status == ZVX_SCSI_DONE ? be32(reply + 4) : 0;
    return status;
}

int VslHardDrive::ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist,
                                 bool glist, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // The list bits are added to the format, which must therefore stay below 8: format 5 with both
    // lists gives 0x1D.
    const unsigned char f = static_cast<unsigned char>(format + (plist ? 0x10 : 0) + (glist ? 0x08 : 0));
    const unsigned char cdb[10] = {0x37, 0, f, 0, 0, 0, 0, byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, length, sense);
}

// `byte1` goes out unchanged, so the caller sets the self-test bits, such as 0x04 for the default
// self-test. No data follows: buffer and length are empty here and in the other commands that
// transfer nothing.
int VslHardDrive::SendDiagnostic(unsigned char byte1, SENSE_AREA* sense) {
    const unsigned char cdb[6] = {0x1D, byte1, 0, 0, 0, 0};
    return Command(cdb, 6, kSrbFlagsIn, nullptr, 0, sense);
}

int VslHardDrive::RezeroUnit(SENSE_AREA* sense) {
    const unsigned char cdb[6] = {0x01, 0, 0, 0, 0, 0};
    return Command(cdb, 6, kSrbFlagsIn, nullptr, 0, sense);
}

// Byte 4 carries the start bit. The immediate bit in byte 1 is clear, so the drive answers only
// when it has finished, which can take seconds.
int VslHardDrive::SpinUp(SENSE_AREA* sense) {
    const unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x01, 0};
    return Command(cdb, 6, kSrbFlagsIn, nullptr, 0, sense);
}

int VslHardDrive::SpinDown(SENSE_AREA* sense) {
    const unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x00, 0};
    return Command(cdb, 6, kSrbFlagsIn, nullptr, 0, sense);
}

// A null buffer would take the reply through a null pointer: refused.
int VslHardDrive::RequestSense(unsigned char* buffer, unsigned char length) {
    if (!buffer) return bad_argument(nullptr);
    const unsigned char cdb[6] = {0x03, 0, 0, 0, length, 0};
    // The sense data is the reply itself and lands in `buffer`, so no separate sense area is
    // passed.
    return Command(cdb, 6, kSrbFlagsIn, buffer, length, nullptr);
}

// The CDB has a single length byte, so `length` must not exceed 255: 300 would be sent as 44.
// `page` is not masked; its top two bits choose which values are returned, and 0 there means the
// current ones.
int VslHardDrive::ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd,
                            SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[6] = {0x1A, static_cast<unsigned char>(dbd ? kModeDbd : 0), page, 0,
                                  static_cast<unsigned char>(length), 0};
    return Command(cdb, 6, kSrbFlagsIn, buffer, length, sense);
}

// Transfers no data: the drive checks the blocks on its own medium. `lba` 0x00012345 is sent as 00
// 01 23 45, and a count of 0 verifies nothing.
int VslHardDrive::VerifyBlocks(uint32_t lba, unsigned short count, SENSE_AREA* sense) {
    const unsigned char cdb[10] = {0x2F, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, nullptr, 0, sense);
}

// Returns a pointer into the object, which the next call overwrites and which dies with the
// object. The text is 8 characters from byte 36 of the standard inquiry data, not the serial
// number page that GetDriveSerialNumber reads; on failure it is empty.
char* VslHardDrive::GetSerialNumber() {
    serial_[0] = '\0';
    if (Inquiry255() == ZVX_SCSI_DONE) copy_inquiry_text(serial_, reply_ + 36, 8);
    return serial_;
}

// Offset and length have 24 bits each in the CDB, so both must stay below 0x1000000; higher bits
// would be dropped.
int VslHardDrive::WriteBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                              unsigned char id, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[10] = {0x3B, mode, id, byte(offset, 16), byte(offset, 8), byte(offset, 0),
                                   byte(length, 16), byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsOut, buffer, length, sense);
}

// Counterpart of WriteBuffer with the same CDB layout and the same 24-bit limits.
int VslHardDrive::ReadBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                             unsigned char id, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[10] = {0x3C, mode, id, byte(offset, 16), byte(offset, 8), byte(offset, 0),
                                   byte(length, 16), byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, length, sense);
}

// `length` is in bytes and `count` in blocks, and the two are not compared: the caller must make
// them agree. A negative length is refused because the cast below would turn -1 into 4294967295.
int VslHardDrive::WriteBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                              SENSE_AREA* sense) {
    if (!buffer || length < 0) return bad_argument(sense);
    const unsigned char cdb[10] = {0x2A, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0};
    return Command(cdb, 10, kSrbFlagsOut, buffer, static_cast<uint32_t>(length), sense);
}

int VslHardDrive::ReadBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                             SENSE_AREA* sense) {
    // The buffer must hold all requested blocks: a count of 8 needs 4096 bytes. The sign is tested
    // first, as a negative length would pass the unsigned comparison.
    if (!buffer || length < 0 || static_cast<uint64_t>(length) < uint64_t(count) * kBlockSize)
        return bad_argument(sense);
    const unsigned char cdb[10] = {0x28, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, static_cast<uint32_t>(length), sense);
}

int VslHardDrive::LogSense(unsigned char* buffer, unsigned short length, unsigned char pc, unsigned char page,
                           unsigned short pointer, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // Page control takes the top two bits and the page the low six, so pc 1 with page 0x2F is sent
    // as 0x6F.
    const unsigned char cdb[10] = {0x4D, 0, static_cast<unsigned char>(pc * 64 + page), 0, 0, byte(pointer, 8),
                                   byte(pointer, 0), byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, length, sense);
}

int VslHardDrive::GetIdentifyPhysicalDriveData(unsigned char* buffer) {
    return GetIdentifyPhysicalDriveData(buffer, nullptr);
}

// The caller's buffer must hold 512 bytes. It is written only on success, because the reply is
// first taken into a local array. A null buffer returns at once and leaves `sense` untouched.
int VslHardDrive::GetIdentifyPhysicalDriveData(unsigned char* buffer, SENSE_AREA* sense) {
    if (!buffer) return ZVX_SCSI_ERROR;
    unsigned char data[512] = {};
    // Bytes 7 and 8 hold the reply length, 0x0200 = 512, and must match the size of `data`.
    const unsigned char cdb[16] = {0x26, 0, 0, 0, 0, 0, 0x15, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
    SRB_ExecSCSICmd srb;
    // `srb` has no initial values, so this call has to come before the CDB is copied in.
    InitializeCommandControlBlock(&srb, kSrbFlagsIn, sizeof cdb, data, sizeof data);
    std::memcpy(srb.CDBByte, cdb, sizeof cdb);
    // Tests call this from their threads: the sense goes back to the caller,
    // nothing is shown.
    const int status = SendASPICommand(&srb, sense, kDefaultTimeout);
    if (status == ZVX_SCSI_DONE) std::memcpy(buffer, data, sizeof data);
    return status;
}
