// The MMC optical drives that read: CD-ROM, DVD-ROM and the CD half of a
// PD/CD drive.
#include "scsi_internal.h"

using namespace zvxscsi;

namespace {

// Bytes in one block for VslCDROM::ReadBlocks, which uses it to check that the caller's buffer can
// hold the whole request.
constexpr uint32_t kOpticalBlock = 2048;
// Roomier than the eight bytes READ CAPACITY(10) defines; the code below decodes bytes 0 to 7 and
// ignores the rest.
constexpr uint32_t kCapacityReply = 80;
// Bit 3 of MODE SENSE byte 1, which asks the drive to leave block descriptors out of its reply.
constexpr unsigned char kModeDbd = 0x08;

// Decodes a big-endian field: 00 00 08 00 gives 2048. Widening p[0] before the shift keeps a byte
// of 0x80 or more from being shifted into the sign bit of an int.
uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Picks one byte of v for a big-endian CDB field: from 0x1234, a shift of 8 gives 0x12 and a shift
// of 0 gives 0x34.
unsigned char byte(uint32_t v, int shift) { return static_cast<unsigned char>(v >> shift); }

}  // namespace

// The second base argument, the bus, is fixed at 0, so callers choose just adapter, target and
// lun.
VslCDROM::VslCDROM(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type)
    : VslSCSI(adapter, 0, target, lun, type) {}
VslCDROM::~VslCDROM() = default;

// The requested type goes into byte 1 and the starting feature into bytes 2 and 3, high byte
// first, so feature 0x0123 is sent as 01 23.
int VslCDROM::GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request,
                               unsigned short feature, SENSE_AREA* sense) {
    const unsigned char cdb[10] = {0x46, request, byte(feature, 8), byte(feature, 0), 0, 0, 0,
                                   byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, length, sense);
}

int VslCDROM::Inquiry(unsigned char* buffer, unsigned char length, bool evpd, unsigned char page, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // The page byte has a meaning for the drive only while the EVPD bit in byte 1 is set. The
    // allocation length is a single byte, which caps the reply at 255.
    const unsigned char cdb[6] = {0x12, static_cast<unsigned char>(evpd ? 1 : 0), page, 0, length, 0};
    return Command(cdb, 6, kSrbFlagsIn, buffer, length, sense);
}

int VslCDROM::GetCapabilitiesPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // MODE SENSE(10) for the current values of page 0x2A. The reply starts with the mode parameter
    // header, and block descriptors may follow because DBD is clear, so callers must step over
    // both to reach the page.
    const unsigned char cdb[10] = {0x5A, 0, 0x2A, 0, 0, 0, 0, byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, length, sense);
}

int VslCDROM::ModeSelect(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // The 0x10 in byte 1 is the PF bit, saying the data is in page format. The save bit beside it
    // is clear, so the drive is not asked to keep the values permanently.
    const unsigned char cdb[10] = {0x55, 0x10, 0, 0, 0, 0, 0, byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsOut, buffer, length, sense);
}

uint32_t VslCDROM::GetBlockSize(SENSE_AREA* sense) {
    unsigned char reply[kCapacityReply] = {};
    const unsigned char cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Bytes 4 to 7 of the reply hold the block length. A failed command is reported as 0, so the
    // reason has to come from the sense area.
    return Command(cdb, 10, kSrbFlagsIn, reply, sizeof reply, sense) == ZVX_SCSI_DONE ? be32(reply + 4) : 0;
}

uint32_t VslCDROM::GetTotalBlocks(SENSE_AREA* sense) {
    unsigned char reply[kCapacityReply] = {};
    const unsigned char cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // READ CAPACITY gives the address of the last block and not a count, hence the pass through
    // MediaBlockCount. As in GetBlockSize, 0 stands for failure.
    return Command(cdb, 10, kSrbFlagsIn, reply, sizeof reply, sense) == ZVX_SCSI_DONE ? MediaBlockCount(be32(reply))
                                                                                     : 0;
}

int VslCDROM::ReadTableOfContents(unsigned char* buffer, unsigned short length, unsigned char format,
                                  unsigned char number, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // Byte 1 leaves the MSF bit clear, so addresses come back as block numbers. Byte 6 is a track
    // or a session number, depending on the format.
    const unsigned char cdb[10] = {0x43, 0, format, 0, 0, 0, number, byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, length, sense);
}

// The drive's pending sense data lands in buffer, while sense is handed on for the outcome of this
// command itself.
int VslCDROM::RequestSense(unsigned char* buffer, unsigned char length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[6] = {0x03, 0, 0, 0, length, 0};
    return Command(cdb, 6, kSrbFlagsIn, buffer, length, sense);
}

int VslCDROM::Erase10(uint32_t lba, unsigned short count, unsigned char byte1, SENSE_AREA* sense) {
    // byte1 is sent as given, so the caller sets the option bits. The command moves no data, hence
    // the null buffer and zero length.
    const unsigned char cdb[10] = {0x2C, byte1, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, nullptr, 0, sense);
}

int VslCDROM::ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd, unsigned char pc,
                        SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // Byte 2 carries the page control in its top two bits and the page code below: pc 2 with page
    // 0x2A gives 128 + 42 = 0xAA. Keep pc under 4 and page under 64, or the fields run into each
    // other.
    const unsigned char cdb[10] = {0x5A, static_cast<unsigned char>(dbd ? kModeDbd : 0),
                                   static_cast<unsigned char>(pc * 64 + page), 0, 0, 0, 0,
                                   byte(length, 8), byte(length, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, length, sense);
}

int VslCDROM::ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) {
    if (!media) return bad_argument(sense);
    unsigned char reply[kCapacityReply] = {};
    const unsigned char cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int status = Command(cdb, 10, kSrbFlagsIn, reply, sizeof reply, sense);
    // Both fields are written on failure too, as 0, so the caller never sees stale values.
    // last_block stays the raw last address, unlike the result of GetTotalBlocks.
    media->last_block = status == ZVX_SCSI_DONE ? be32(reply) : 0;
    media->block_length = status == ZVX_SCSI_DONE ? be32(reply + 4) : 0;
    return status;
}

// The next four methods send START STOP UNIT and differ in byte 4, where bit 1 works the tray and
// bit 0 starts the disc. Here 0x02 stops the disc and ejects it. The immediate bit in byte 1 is
// clear, so the drive answers after the motion ends.
int VslCDROM::EjectMedia(SENSE_AREA* sense) {
    const unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x02, 0};
    return Command(cdb, 6, kSrbFlagsIn, nullptr, 0, sense);
}
int VslCDROM::LoadMedia(SENSE_AREA* sense) {
    // 0x03 combines both bits: pull the tray in and start the disc.
    const unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x03, 0};
    return Command(cdb, 6, kSrbFlagsIn, nullptr, 0, sense);
}
int VslCDROM::SpinUp(SENSE_AREA* sense) {
    const unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x01, 0};
    return Command(cdb, 6, kSrbFlagsIn, nullptr, 0, sense);
}
int VslCDROM::SpinDown(SENSE_AREA* sense) {
    const unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x00, 0};
    return Command(cdb, 6, kSrbFlagsIn, nullptr, 0, sense);
}

int VslCDROM::StopPlay(SENSE_AREA* sense) {
    const unsigned char cdb[10] = {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return Command(cdb, 10, kSrbFlagsIn, nullptr, 0, sense);
}

int VslCDROM::PausePlay(SENSE_AREA* sense) {
    const unsigned char cdb[10] = {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return Command(cdb, 10, kSrbFlagsIn, nullptr, 0, sense);
}

// Shares opcode 0x4B with PausePlay; bit 0 of byte 8 tells them apart, 1 for resume and 0 for
// pause.
int VslCDROM::ResumePlay(SENSE_AREA* sense) {
    const unsigned char cdb[10] = {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x01, 0};
    return Command(cdb, 10, kSrbFlagsIn, nullptr, 0, sense);
}

int VslCDROM::PlayAudio(uint32_t lba, unsigned short count, SENSE_AREA* sense) {
    const unsigned char cdb[10] = {0x45, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, nullptr, 0, sense);
}

int VslCDROM::GetAudioTrackLBA(unsigned char track, uint32_t* lba, SENSE_AREA* sense) {
    // The output is zeroed before the command, so a failure leaves 0. Since 0 is also a valid
    // address, callers must check the status.
    if (!lba) return bad_argument(sense);
    *lba = 0;
    unsigned char reply[255] = {};
    const unsigned char cdb[10] = {0x43, 0, 0, 0, 0, 0, track, 0, 0xFF, 0};
    const int status = Command(cdb, 10, kSrbFlagsIn, reply, sizeof reply, sense);
    // The TOC reply has a four-byte header followed by track descriptors, and the address sits
    // four bytes into a descriptor, so the first one's address is at 4 + 4 = 8.
    if (status == ZVX_SCSI_DONE) *lba = be32(reply + 8);
    return status;
}

int VslCDROM::ReadBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense) {
    // The negative test must come before the cast, which would turn -1 into a huge size and pass.
    // Sixteen blocks need 16 * 2048 = 32768 bytes; a longer buffer is accepted, and its full
    // length is passed on as the transfer size.
    if (!buffer || length < 0 || static_cast<uint64_t>(length) < uint64_t(count) * kOpticalBlock)
        return bad_argument(sense);
    const unsigned char cdb[10] = {0x28, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, static_cast<uint32_t>(length), sense);
}

int VslCDROM::ReadDVDBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                            SENSE_AREA* sense) {
    // The qualified call stays with the 2048-byte check even on an object whose class has its own
    // ReadBlocks, as VslPDCDROM does.
    return VslCDROM::ReadBlocks(buffer, length, lba, count, sense);
}

int VslCDROM::SetCDSpeed(unsigned char* buffer, unsigned short length, unsigned char speed, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[10] = {0xBB, 0, 0, speed, 0, speed, 0, 0, 0, 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, length, sense);
}

int VslCDROM::ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // The command uses the first ten bytes; the last two are zero padding up to the 12 that are
    // sent.
    const unsigned char cdb[12] = {0x51, 0, 0, 0, 0, 0, 0, byte(length, 8), byte(length, 0), 0, 0, 0};
    return Command(cdb, 12, kSrbFlagsIn, buffer, length, sense);
}

int VslCDROM::GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                         SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // Byte 4 is a mask with one bit for each event class, so classes can be combined; 0x10, for
    // example, selects media events.
    const unsigned char cdb[12] = {0x4A, 0, 0, 0, type, 0, 0, byte(length, 8), byte(length, 0), 0, 0, 0};
    return Command(cdb, 12, kSrbFlagsIn, buffer, length, sense);
}

VslDVDROM::VslDVDROM(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type)
    : VslCDROM(adapter, target, lun, type) {}
VslDVDROM::~VslDVDROM() = default;

int VslDVDROM::ReadDVDStructure(unsigned char* buffer, unsigned short length, unsigned char format,
                                unsigned char layer, SENSE_AREA* sense) {
    // The address in bytes 2 to 5 stays 0; layer and format alone select the structure.
    const unsigned char cdb[12] = {0xAD, 0, 0, 0, 0, 0, layer, format, byte(length, 8), byte(length, 0), 0, 0};
    return Command(cdb, 12, kSrbFlagsIn, buffer, length, sense);
}

VslPDCDROM::VslPDCDROM(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type)
    : VslCDROM(adapter, target, lun, type) {}
VslPDCDROM::~VslPDCDROM() = default;

int VslPDCDROM::ReadBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense) {
    // Sets the smallest buffer accepted for a PD block: 16 blocks need 8192 bytes here against
    // 32768 in the base class. The CDB is the same as there, since it counts blocks and not bytes.
    constexpr uint32_t kPdBlock = 512;
    if (!buffer || length < 0 || static_cast<uint64_t>(length) < uint64_t(count) * kPdBlock) return bad_argument(sense);
    const unsigned char cdb[10] = {0x28, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, buffer, static_cast<uint32_t>(length), sense);
}

int VslPDCDROM::VerifyBlocks(uint32_t lba, unsigned short count, SENSE_AREA* sense) {
    // With byte 1 at 0 the drive checks the medium by itself and compares no host data, so nothing
    // is transferred.
    const unsigned char cdb[10] = {0x2F, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0};
    return Command(cdb, 10, kSrbFlagsIn, nullptr, 0, sense);
}

// The caller must supply count whole blocks in buffer, because length alone becomes the transfer
// size and count alone goes into the CDB.
int VslPDCDROM::WriteBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                            SENSE_AREA* sense) {
    if (!buffer || length < 0) return bad_argument(sense);
    const unsigned char cdb[10] = {0x2A, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0};
    return Command(cdb, 10, kSrbFlagsOut, buffer, static_cast<uint32_t>(length), sense);
}

int VslPDCDROM::IsWriteProtected(bool* protect, SENSE_AREA* sense) {
    if (!protect) return bad_argument(sense);
    *protect = false;
    unsigned char reply[255] = {};
    const unsigned char cdb[6] = {0x1A, 0x08, 0, 0, 0xFF, 0};
    const int status = Command(cdb, 6, kSrbFlagsIn, reply, sizeof reply, sense);
    // Byte 2 of the MODE SENSE(6) header is the device-specific parameter, whose top bit means
    // write protected. A failed command leaves false, so check the status before trusting the
    // answer.
    if (status == ZVX_SCSI_DONE) *protect = reply[2] & 0x80;
    return status;
}
