// The MMC recorders: CD-RW, CD-RW/DVD combination, DVD-RAM and
// multi-format, DVD+R/+RW and DVD-R/-RW drives. The commands they share are
// built once below; each class keeps its own slot order in the header.
#include <cstring>

#include "scsi_internal.h"

using namespace zvxscsi;

namespace {

// Used by blank in place of kDefaultTimeout, since erasing a whole disc takes far longer than an
// ordinary command.
constexpr uint32_t kBlankTimeout = 3600;
// Passed by VslDVDRWM::WriteBlocks; the other recorder classes write with kDefaultTimeout.
constexpr uint32_t kDvdRamWriteTimeout = 1800;
// Marks an unknown block address, where 0 would not do because it is a real address.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
// The largest length that fits the single byte 0xFF in the CDBs below. rdi and rti clear this many
// bytes, so each reply buffer given to them must be at least this long.
constexpr unsigned short kInfoLength = 255;

// Big-endian decode: 00 01 00 00 gives 65536. Four bytes must be readable at p.
uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
unsigned char byte(uint32_t v, int shift) { return static_cast<unsigned char>(v >> shift); }

// The single path from the helpers below to the drive. It puts the arguments in the order
// ExecuteASPICommand takes and supplies the usual direct and timeout values. The const_cast is
// needed because that method takes a non-const CDB pointer.
int send(VslSCSI& d, const unsigned char* cdb, unsigned char length, SENSE_AREA* sense, unsigned char* buffer,
         uint32_t data_length, unsigned char flags, bool direct = false, uint32_t timeout = kDefaultTimeout) {
    return d.ExecuteASPICommand(const_cast<unsigned char*>(cdb), length, sense, direct, buffer, data_length, flags,
                                timeout);
}

// READ DISC INFORMATION of 255 bytes, the CDB 12 bytes long unless told.
int rdi(VslSCSI& d, unsigned char* reply, SENSE_AREA* sense, unsigned char cdb_length = 12) {
    // The meaningful fields end at byte 9, so a cdb_length of 10 drops nothing but zero padding.
    const unsigned char cdb[12] = {0x51, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0};
    // A drive may return fewer than 255 bytes; clearing first makes the fields it leaves out read
    // as 0 and not as stack contents.
    std::memset(reply, 0, kInfoLength);
    return send(d, cdb, cdb_length, sense, reply, kInfoLength, kSrbFlagsIn);
}

// READ TRACK INFORMATION of 255 bytes of a track by number.
int rti(VslSCSI& d, uint32_t track, unsigned char* reply, SENSE_AREA* sense) {
    // The 0x01 in byte 1 says that bytes 2 to 5 are a track number; 0 there would make them a
    // block address.
    const unsigned char cdb[12] = {0x52, 0x01, byte(track, 24), byte(track, 16), byte(track, 8), byte(track, 0),
                                   0,    0,    0xFF, 0, 0, 0};
    std::memset(reply, 0, kInfoLength);
    return send(d, cdb, 12, sense, reply, kInfoLength, kSrbFlagsIn);
}

// Shared WRITE(10) for the recorder classes, which differ in CDB length, byte 1 and timeout. It
// asks for a direct transfer, unlike the reads. length sets the bytes sent and count the blocks
// named in the CDB, so callers must keep the two in step.
int write10(VslSCSI& d, unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense,
            unsigned char cdb_length, unsigned char byte1, uint32_t timeout) {
    if (!buffer || length < 0) return bad_argument(sense);
    // Room for 12 bytes: cdb_length picks between the bare ten-byte command and the zero-padded
    // form.
    const unsigned char cdb[12] = {0x2A, byte1, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0, 0, 0};
    return send(d, cdb, cdb_length, sense, buffer, static_cast<uint32_t>(length), kSrbFlagsOut, true, timeout);
}

// byte1 carries the blanking type and, in bit 4, the immediate flag. Without that flag the drive
// answers only when the erase is over, hence the long timeout. The address matters for types that
// work on one track or on part of a disc.
int blank(VslSCSI& d, unsigned char byte1, uint32_t address, SENSE_AREA* sense) {
    const unsigned char cdb[12] = {0xA1, byte1, byte(address, 24), byte(address, 16), byte(address, 8),
                                   byte(address, 0), 0, 0, 0, 0, 0, 0};
    return send(d, cdb, 12, sense, nullptr, 0, kSrbFlagsIn, false, kBlankTimeout);
}

int erasable(VslSCSI& d, bool* out, SENSE_AREA* sense) {
    if (!out) return bad_argument(sense);
    *out = false;
    unsigned char r[kInfoLength];
    const int status = rdi(d, r, sense);
    // Byte 2 of the disc information packs three answers: bit 4 erasable, bits 2 and 3 the last
    // session's state, bits 0 and 1 the disc status. A value of 0x1E means erasable, session 3 and
    // disc 2.
    if (status == ZVX_SCSI_DONE) *out = r[2] & 0x10;
    return status;
}

int session_status(VslSCSI& d, SessionStatus* out, SENSE_AREA* sense) {
    if (!out) return bad_argument(sense);
    *out = kSessionComplete;
    unsigned char r[kInfoLength];
    const int status = rdi(d, r, sense);
    // Shifts the session bits down before masking: 0x1E >> 2 is 7, and 7 & 3 is 3. The cast relies
    // on the SessionStatus values matching the drive's codes 0 to 3.
    if (status == ZVX_SCSI_DONE) *out = static_cast<SessionStatus>((r[2] >> 2) & 3);
    return status;
}

int disc_status(VslSCSI& d, DiscStatus* out, SENSE_AREA* sense) {
    // On failure the output is left at complete, so a caller that overlooks the status does not
    // take the disc for one open to writing. session_status uses the same kind of default.
    if (!out) return bad_argument(sense);
    *out = kDiscComplete;
    unsigned char r[kInfoLength];
    const int status = rdi(d, r, sense);
    if (status == ZVX_SCSI_DONE) *out = static_cast<DiscStatus>(r[2] & 3);
    return status;
}

int last_track_byte(VslSCSI& d, unsigned char* out, SENSE_AREA* sense) {
    if (!out) return bad_argument(sense);
    *out = 0;
    unsigned char r[kInfoLength];
    const int status = rdi(d, r, sense);
    // Takes just the low byte of the track number. first_and_last joins it with the high byte in
    // r[11] for discs with more than 255 tracks.
    if (status == ZVX_SCSI_DONE) *out = r[6];
    return status;
}

// Reads both numbers from one reply, so they describe the same state of the disc. Both pointers
// are required; if either is null, nothing is sent and neither output is written.
int first_and_last(VslSCSI& d, unsigned short* first, unsigned short* last, SENSE_AREA* sense) {
    if (!first || !last) return bad_argument(sense);
    *first = *last = 0;
    unsigned char r[kInfoLength];
    const int status = rdi(d, r, sense, 10);
    // The reply keeps the high bytes apart from the low ones: r[10] = 1 with r[5] = 4 gives track
    // 260. Where a drive's reply stops before byte 10, the cleared buffer makes the high bytes 0.
    if (status == ZVX_SCSI_DONE) {
        *first = static_cast<unsigned short>(r[10] << 8 | r[5]);
        *last = static_cast<unsigned short>(r[11] << 8 | r[6]);
    }
    return status;
}

// A 32-bit field of the track information, `failure` unless it completes.
int track_field(VslSCSI& d, uint32_t track, uint32_t* out, size_t at, uint32_t failure, SENSE_AREA* sense) {
    // The output gets the failure value before the command is sent, so it is defined whenever the
    // pointer is valid. Callers pass offset 8 for the start address, 12 for the next writable
    // address and 16 for the free blocks.
    if (!out) return bad_argument(sense);
    *out = failure;
    unsigned char r[kInfoLength];
    const int status = rti(d, track, r, sense);
    if (status == ZVX_SCSI_DONE) *out = be32(r + at);
    return status;
}

// Hands the raw reply to the caller, with a length of the caller's choosing, where track_field
// extracts one number. The track is a single byte here, so bytes 2 to 4 of the CDB stay 0.
int read_track_information(VslSCSI& d, unsigned char track, unsigned char* buffer, unsigned short length,
                           SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[12] = {0x52, 0x01, 0, 0, 0, track, 0, byte(length, 8), byte(length, 0), 0, 0, 0};
    return send(d, cdb, 12, sense, buffer, length, kSrbFlagsIn);
}

int write_parameters(VslSCSI& d, unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // MODE SENSE(10) for page 0x05, current values. DBD is clear, so the caller must step over the
    // mode header and any block descriptors to find the page.
    const unsigned char cdb[10] = {0x5A, 0, 0x05, 0, 0, 0, 0, byte(length, 8), byte(length, 0), 0};
    return send(d, cdb, 10, sense, buffer, length, kSrbFlagsIn);
}

// Makes the drive write its cached data to the disc. The immediate bit is clear, so completion
// means the flush has ended, and by the command's definition a count of 0 covers everything from
// lba to the end.
int synchronize(VslSCSI& d, uint32_t lba, unsigned short count, SENSE_AREA* sense) {
    const unsigned char cdb[12] = {0x35, 0, byte(lba, 24), byte(lba, 16), byte(lba, 8), byte(lba, 0),
                                   0,    byte(count, 8), byte(count, 0), 0, 0, 0};
    return send(d, cdb, 12, sense, nullptr, 0, kSrbFlagsIn);
}

int close_track(VslSCSI& d, unsigned char function, unsigned short number, SENSE_AREA* sense) {
    // Byte 2 selects what is closed, 1 for a track and 2 for a session, and number goes into bytes
    // 4 and 5, high byte first. Byte 1 stays 0, so the drive finishes the close before it answers.
    const unsigned char cdb[10] = {0x5B, 0, function, 0, byte(number, 8), byte(number, 0), 0, 0, 0, 0};
    return send(d, cdb, 10, sense, nullptr, 0, kSrbFlagsIn, true);
}

// The caller-sized counterpart of rdi: it does not clear the buffer, so bytes past the end of a
// short reply keep their old contents.
int read_disc_information(VslSCSI& d, unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    const unsigned char cdb[12] = {0x51, 0, 0, 0, 0, 0, 0, byte(length, 8), byte(length, 0), 0, 0, 0};
    return send(d, cdb, 12, sense, buffer, length, kSrbFlagsIn);
}

int event_status(VslSCSI& d, unsigned char* buffer, unsigned short length, unsigned char type, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense);
    // type is a mask of event classes, one bit for each, so a caller can ask about several at
    // once.
    const unsigned char cdb[12] = {0x4A, 0, 0, 0, type, 0, 0, byte(length, 8), byte(length, 0), 0, 0, 0};
    return send(d, cdb, 12, sense, buffer, length, kSrbFlagsIn);
}

// Serves the recorder classes that are not derived from VslDVDROM; VslDVDRWM inherits an
// equivalent method from there.
int dvd_structure(VslSCSI& d, unsigned char* buffer, unsigned short length, unsigned char format, unsigned char layer,
                  SENSE_AREA* sense) {
    const unsigned char cdb[12] = {0xAD, 0, 0, 0, 0, 0, layer, format, byte(length, 8), byte(length, 0), 0, 0};
    return send(d, cdb, 12, sense, buffer, length, kSrbFlagsIn);
}

}  // namespace

// --- CD-RW ------------------------------------------------------------------

VslCDRWM::VslCDRWM(unsigned char a, unsigned char t, unsigned char l, unsigned char type) : VslCDROM(a, t, l, type) {}
VslCDRWM::~VslCDRWM() = default;
// The methods below bind this drive to the shared helpers, and the same pattern repeats in the
// later classes. What matters when changing one is the constants it passes.
int VslCDRWM::ReadDiscInformation(unsigned char* b, unsigned short n, SENSE_AREA* s) { return read_disc_information(*this, b, n, s); }
int VslCDRWM::GetEventStatusNotification(unsigned char* b, unsigned short n, unsigned char c, SENSE_AREA* s) { return event_status(*this, b, n, c, s); }
// Sends the bare ten-byte CDB with no option bits, so the drive may report completion while data
// is still in its cache. SynchronizeCache forces that data out.
int VslCDRWM::WriteBlocks(unsigned char* b, int n, uint32_t lba, unsigned short c, SENSE_AREA* s) { return write10(*this, b, n, lba, c, s, 10, 0, kDefaultTimeout); }
int VslCDRWM::Blank(unsigned char b1, uint32_t a, SENSE_AREA* s) { return blank(*this, b1, a, s); }
int VslCDRWM::IsDiscErasable(bool* e, SENSE_AREA* s) { return erasable(*this, e, s); }
int VslCDRWM::GetLastSessionStatus(SessionStatus* st, SENSE_AREA* s) { return session_status(*this, st, s); }
int VslCDRWM::GetDiscStatus(DiscStatus* st, SENSE_AREA* s) { return disc_status(*this, st, s); }
int VslCDRWM::GetLastTrackInLastSession(unsigned char* t, SENSE_AREA* s) { return last_track_byte(*this, t, s); }
// All ones on failure, since 0 could be mistaken for a writable address at the start of the disc.
int VslCDRWM::GetTracksNextWritableAddress(uint32_t t, uint32_t* a, SENSE_AREA* s) { return track_field(*this, t, a, 12, kAllOnes, s); }
// Here 0 is the failure value: a caller that misses the status finds no room and does not overrun.
int VslCDRWM::GetTracksFreeBlocks(uint32_t t, uint32_t* b, SENSE_AREA* s) { return track_field(*this, t, b, 16, 0, s); }
int VslCDRWM::GetTracksStartAddress(uint32_t t, uint32_t* a, SENSE_AREA* s) { return track_field(*this, t, a, 8, kAllOnes, s); }
int VslCDRWM::ReadTrackInformation(unsigned char t, unsigned char* b, unsigned short n, SENSE_AREA* s) { return read_track_information(*this, t, b, n, s); }
int VslCDRWM::GetWriteParametersPage(unsigned char* b, unsigned short n, SENSE_AREA* s) { return write_parameters(*this, b, n, s); }
int VslCDRWM::SynchronizeCache(uint32_t lba, unsigned short c, SENSE_AREA* s) { return synchronize(*this, lba, c, s); }

VslCombo::VslCombo(unsigned char a, unsigned char t, unsigned char l, unsigned char type) : VslCDRWM(a, t, l, type) {}
VslCombo::~VslCombo() = default;
// Adds nothing to the base version; a change to VslCDROM::SetCDSpeed reaches this class too.
int VslCombo::SetCDSpeed(unsigned char* b, unsigned short n, unsigned char speed, SENSE_AREA* s) { return VslCDROM::SetCDSpeed(b, n, speed, s); }
int VslCombo::ReadDVDStructure(unsigned char* b, unsigned short n, unsigned char f, unsigned char l, SENSE_AREA* s) { return dvd_structure(*this, b, n, f, l, s); }

// --- DVD-RAM and multi-format -------------------------------------------------

VslDVDRWM::VslDVDRWM(unsigned char a, unsigned char t, unsigned char l, unsigned char type) : VslDVDROM(a, t, l, type) {}
VslDVDRWM::~VslDVDRWM() = default;
// Same request as the base class, ten-byte CDB included; VslDVDRW builds its own 12-byte one.
int VslDVDRWM::ModeSense(unsigned char* b, unsigned short n, unsigned char page, bool dbd, unsigned char pc, SENSE_AREA* s) { return VslCDROM::ModeSense(b, n, page, dbd, pc, s); }
int VslDVDRWM::ReadDiscInformation(unsigned char* b, unsigned short n, SENSE_AREA* s) { return read_disc_information(*this, b, n, s); }
int VslDVDRWM::GetEventStatusNotification(unsigned char* b, unsigned short n, unsigned char c, SENSE_AREA* s) { return event_status(*this, b, n, c, s); }
// Differs from the CD-RW write in the timeout alone, which is kDvdRamWriteTimeout here.
int VslDVDRWM::WriteBlocks(unsigned char* b, int n, uint32_t lba, unsigned short c, SENSE_AREA* s) { return write10(*this, b, n, lba, c, s, 10, 0, kDvdRamWriteTimeout); }
int VslDVDRWM::Blank(unsigned char b1, uint32_t a, SENSE_AREA* s) { return blank(*this, b1, a, s); }
int VslDVDRWM::IsDiscErasable(bool* e, SENSE_AREA* s) { return erasable(*this, e, s); }
int VslDVDRWM::GetLastSessionStatus(SessionStatus* st, SENSE_AREA* s) { return session_status(*this, st, s); }
int VslDVDRWM::GetDiscStatus(DiscStatus* st, SENSE_AREA* s) { return disc_status(*this, st, s); }
int VslDVDRWM::GetLastTrackInLastSession(unsigned char* t, SENSE_AREA* s) { return last_track_byte(*this, t, s); }
int VslDVDRWM::GetTracksNextWritableAddress(uint32_t t, uint32_t* a, SENSE_AREA* s) { return track_field(*this, t, a, 12, kAllOnes, s); }
int VslDVDRWM::GetTracksFreeBlocks(uint32_t t, uint32_t* b, SENSE_AREA* s) { return track_field(*this, t, b, 16, 0, s); }
int VslDVDRWM::GetTracksStartAddress(uint32_t t, uint32_t* a, SENSE_AREA* s) { return track_field(*this, t, a, 8, kAllOnes, s); }
int VslDVDRWM::ReadTrackInformation(unsigned char t, unsigned char* b, unsigned short n, SENSE_AREA* s) { return read_track_information(*this, t, b, n, s); }
int VslDVDRWM::GetWriteParametersPage(unsigned char* b, unsigned short n, SENSE_AREA* s) { return write_parameters(*this, b, n, s); }
int VslDVDRWM::SynchronizeCache(uint32_t lba, unsigned short c, SENSE_AREA* s) { return synchronize(*this, lba, c, s); }

// --- DVD+R/+RW ----------------------------------------------------------------

VslDVDPLUSR::VslDVDPLUSR(unsigned char a, unsigned char t, unsigned char l, unsigned char type) : VslCDROM(a, t, l, type) {}
VslDVDPLUSR::~VslDVDPLUSR() = default;
// This and ReadCapacity below pass straight through to VslCDROM, with its argument checks and its
// results on failure.
int VslDVDPLUSR::GetConfiguration(unsigned char* b, unsigned short n, unsigned char rt, unsigned short f, SENSE_AREA* s) { return VslCDROM::GetConfiguration(b, n, rt, f, s); }
int VslDVDPLUSR::ReadCapacity(MEDIA_PARAMETERS* m, SENSE_AREA* s) { return VslCDROM::ReadCapacity(m, s); }
int VslDVDPLUSR::ReadDiscInformation(unsigned char* b, unsigned short n, SENSE_AREA* s) { return read_disc_information(*this, b, n, s); }
int VslDVDPLUSR::GetEventStatusNotification(unsigned char* b, unsigned short n, unsigned char c, SENSE_AREA* s) { return event_status(*this, b, n, c, s); }
// The 0x08 in byte 1 is the force unit access bit: the drive must put the blocks on the medium
// before it reports success, and not just cache them.
int VslDVDPLUSR::WriteBlocks(unsigned char* b, int n, uint32_t lba, unsigned short c, SENSE_AREA* s) { return write10(*this, b, n, lba, c, s, 10, 0x08, kDefaultTimeout); }
int VslDVDPLUSR::Blank(unsigned char b1, uint32_t a, SENSE_AREA* s) { return blank(*this, b1, a, s); }
int VslDVDPLUSR::IsDiscErasable(bool* e, SENSE_AREA* s) { return erasable(*this, e, s); }
int VslDVDPLUSR::GetLastSessionStatus(SessionStatus* st, SENSE_AREA* s) { return session_status(*this, st, s); }
int VslDVDPLUSR::GetDiscStatus(DiscStatus* st, SENSE_AREA* s) { return disc_status(*this, st, s); }
int VslDVDPLUSR::GetLastTrackInLastSession(unsigned char* t, SENSE_AREA* s) { return last_track_byte(*this, t, s); }
// Unlike the method of this name in the other recorder classes, this one returns the raw track
// information. The caller decodes the address from bytes 12 to 15, high byte first, and needs n to
// be at least 16 for that.
int VslDVDPLUSR::GetTracksNextWritableAddress(unsigned char* b, unsigned short n, uint32_t t, SENSE_AREA* s) {
    if (!b) return bad_argument(s);
    const unsigned char cdb[12] = {0x52, 0x01, byte(t, 24), byte(t, 16), byte(t, 8), byte(t, 0), 0, byte(n, 8), byte(n, 0), 0, 0, 0};
    return send(*this, cdb, 12, s, b, n, kSrbFlagsIn);
}
int VslDVDPLUSR::GetTracksFreeBlocks(uint32_t t, uint32_t* b, SENSE_AREA* s) { return track_field(*this, t, b, 16, 0, s); }
int VslDVDPLUSR::GetTracksStartAddress(uint32_t t, uint32_t* a, SENSE_AREA* s) { return track_field(*this, t, a, 8, kAllOnes, s); }
int VslDVDPLUSR::ReadTrackInformation(unsigned char t, unsigned char* b, unsigned short n, SENSE_AREA* s) { return read_track_information(*this, t, b, n, s); }
int VslDVDPLUSR::GetWriteParametersPage(unsigned char* b, unsigned short n, SENSE_AREA* s) { return write_parameters(*this, b, n, s); }
int VslDVDPLUSR::SynchronizeCache(uint32_t lba, unsigned short c, SENSE_AREA* s) { return synchronize(*this, lba, c, s); }
// Needed for track numbers above 255, as GetLastTrackInLastSession above returns one byte.
int VslDVDPLUSR::GetFirstAndLastTrackInLastSession(unsigned short* f, unsigned short* l, SENSE_AREA* s) { return first_and_last(*this, f, l, s); }
int VslDVDPLUSR::CloseTrackSession(unsigned char f, unsigned short n, SENSE_AREA* s) { return close_track(*this, f, n, s); }
int VslDVDPLUSR::ReadDVDStructure(unsigned char* b, unsigned short n, unsigned char f, unsigned char l, SENSE_AREA* s) { return dvd_structure(*this, b, n, f, l, s); }

int VslDVDPLUSR::FmtUntDVD_PLUS_RW(unsigned char byte1, bool cmplist, bool fmtdata, unsigned short interleave,
                                   SENSE_AREA* sense) {
    // A four-byte header whose last byte gives the length of the descriptor after it, 8. The
    // descriptor starts with the block count, all ones to ask for the full capacity, then the
    // format type 0x26 in the upper six bits of its byte: 0x26 << 2 is 0x98.
    unsigned char list[12] = {0x00, 0x00, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x26 << 2, 0x00, 0x00, 0x01};
    // The flags are added and not ORed, so byte1 must arrive with bits 3 and 4 clear. With 0x01
    // and both flags the sum is 0x01 + 0x08 + 0x10 = 0x19; with 0x10 and fmtdata it would carry
    // over to 0x20.
    const unsigned char b1 = static_cast<unsigned char>(byte1 + (cmplist ? 0x08 : 0) + (fmtdata ? 0x10 : 0));
    const unsigned char cdb[6] = {0x04, b1, 0, byte(interleave, 8), byte(interleave, 0), 0};
    return send(*this, cdb, 6, sense, list, sizeof list, kSrbFlagsOut, true);
}

int VslDVDPLUSR::GetMediaBGFormat(unsigned char* status, SENSE_AREA* sense) {
    if (!status) return bad_argument(sense);
    // 34 bytes cover the fixed part of the disc information and match the allocation length in CDB
    // byte 8.
    unsigned char r[34] = {};
    const unsigned char cdb[10] = {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0};
    const int result = send(*this, cdb, 10, sense, r, sizeof r, kSrbFlagsIn);
    // The low two bits of byte 7 give the background format state: 0 none, 1 started but not
    // running, 2 running, 3 complete. On failure *status is left untouched, unlike in the getters
    // that preset a value.
    if (result == ZVX_SCSI_DONE) *status = r[7] & 3;
    return result;
}

// --- DVD-R/-RW ----------------------------------------------------------------

VslDVDRW::VslDVDRW(unsigned char a, unsigned char t, unsigned char l, unsigned char type) : VslCDROM(a, t, l, type) {}
VslDVDRW::~VslDVDRW() = default;
int VslDVDRW::GetConfiguration(unsigned char* b, unsigned short n, unsigned char rt, unsigned short f, SENSE_AREA* s) { return VslCDROM::GetConfiguration(b, n, rt, f, s); }
int VslDVDRW::ModeSelect(unsigned char* b, unsigned short n, SENSE_AREA* s) {
    if (!b) return bad_argument(s);
    // Same fields as VslCDROM::ModeSelect, padded to 12 bytes. Byte 1 again marks the data as page
    // format without asking the drive to save it.
    const unsigned char cdb[12] = {0x55, 0x10, 0, 0, 0, 0, 0, byte(n, 8), byte(n, 0), 0, 0, 0};
    return send(*this, cdb, 12, s, b, n, kSrbFlagsOut);
}
int VslDVDRW::ModeSense(unsigned char* b, unsigned short n, unsigned char page, bool dbd, unsigned char pc, SENSE_AREA* s) {
    if (!b) return bad_argument(s);
    // The page control fills the top two bits of byte 2: pc 1 with page 5 gives 64 + 5 = 0x45.
    // Values of pc above 3 are lost in the cast.
    const unsigned char cdb[12] = {0x5A, static_cast<unsigned char>(dbd ? 0x08 : 0), static_cast<unsigned char>(pc * 64 + page),
                                   0, 0, 0, 0, byte(n, 8), byte(n, 0), 0, 0, 0};
    return send(*this, cdb, 12, s, b, n, kSrbFlagsIn);
}
int VslDVDRW::ReadDiscInformation(unsigned char* b, unsigned short n, SENSE_AREA* s) { return read_disc_information(*this, b, n, s); }
int VslDVDRW::GetEventStatusNotification(unsigned char* b, unsigned short n, unsigned char c, SENSE_AREA* s) { return event_status(*this, b, n, c, s); }
// The one class that passes 12 as the CDB length for writes; the two extra bytes are zero.
int VslDVDRW::WriteBlocks(unsigned char* b, int n, uint32_t lba, unsigned short c, SENSE_AREA* s) { return write10(*this, b, n, lba, c, s, 12, 0, kDefaultTimeout); }
int VslDVDRW::Blank(unsigned char b1, uint32_t a, SENSE_AREA* s) { return blank(*this, b1, a, s); }
int VslDVDRW::IsDiscErasable(bool* e, SENSE_AREA* s) { return erasable(*this, e, s); }
int VslDVDRW::GetLastSessionStatus(SessionStatus* st, SENSE_AREA* s) { return session_status(*this, st, s); }
int VslDVDRW::GetDiscStatus(DiscStatus* st, SENSE_AREA* s) { return disc_status(*this, st, s); }
// The track argument is unnamed and has no effect: the CDB asks about track 1 whatever the caller
// passes.
int VslDVDRW::GetTracksNextWritableAddress(uint32_t, uint32_t* a, SENSE_AREA* s) {
    if (!a) return bad_argument(s);
    *a = kAllOnes;
    unsigned char r[kInfoLength] = {};
    // The allocation length of 0x20 limits the reply to 32 bytes, enough for the address in bytes
    // 12 to 15. The buffer beyond that stays zero.
    const unsigned char cdb[12] = {0x52, 0x01, 0, 0, 0, 0x01, 0, 0, 0x20, 0, 0, 0};
    const int status = send(*this, cdb, 12, s, r, kInfoLength, kSrbFlagsIn);
    if (status == ZVX_SCSI_DONE) *a = be32(r + 12);
    return status;
}
int VslDVDRW::GetTracksFreeBlocks(uint32_t t, uint32_t* b, SENSE_AREA* s) { return track_field(*this, t, b, 16, 0, s); }
int VslDVDRW::GetTracksStartAddress(uint32_t t, uint32_t* a, SENSE_AREA* s) { return track_field(*this, t, a, 8, kAllOnes, s); }
int VslDVDRW::ReadTrackInformation(unsigned char t, unsigned char* b, unsigned short n, SENSE_AREA* s) { return read_track_information(*this, t, b, n, s); }
int VslDVDRW::GetWriteParametersPage(unsigned char* b, unsigned short n, SENSE_AREA* s) { return write_parameters(*this, b, n, s); }
int VslDVDRW::SynchronizeCache(uint32_t lba, unsigned short c, SENSE_AREA* s) { return synchronize(*this, lba, c, s); }
int VslDVDRW::ReserveTrackRZone(uint32_t v, uint32_t* result, SENSE_AREA* s) {
    if (!result) return bad_argument(s);
    *result = kAllOnes;
    unsigned char r[kInfoLength] = {};
    const unsigned char cdb[12] = {0x53, 0x01, byte(v, 24), byte(v, 16), byte(v, 8), byte(v, 0), 0, 0, 0xFF, 0, 0, 0};
    const int status = send(*this, cdb, 12, s, r, kInfoLength, kSrbFlagsIn);
    if (status == ZVX_SCSI_DONE) *result = be32(r + 12);
    return status;
}
int VslDVDRW::CloseTrackSession(unsigned char f, unsigned short n, SENSE_AREA* s) { return close_track(*this, f, n, s); }
// Joins the same two bytes as first_and_last, r[10] above r[5], and sends the same ten-byte
// request. A result of 0 means failure, as tracks are numbered from 1.
int VslDVDRW::GetFirstTrackInLastSession(unsigned short* t, SENSE_AREA* s) {
    if (!t) return bad_argument(s);
    *t = 0;
    unsigned char r[kInfoLength];
    const int status = rdi(*this, r, s, 10);
    if (status == ZVX_SCSI_DONE) *t = static_cast<unsigned short>(r[10] << 8 | r[5]);
    return status;
}
// Returns the full 16-bit number, where the other recorder classes have a one-byte version under
// this name: r[11] = 1 with r[6] = 2 gives 258.
int VslDVDRW::GetLastTrackInLastSession(unsigned short* t, SENSE_AREA* s) {
    if (!t) return bad_argument(s);
    *t = 0;
    unsigned char r[kInfoLength];
    const int status = rdi(*this, r, s, 10);
    if (status == ZVX_SCSI_DONE) *t = static_cast<unsigned short>(r[11] << 8 | r[6]);
    return status;
}
// Prefer this when both numbers are needed: it costs one command where the two methods above cost
// two.
int VslDVDRW::GetFirstAndLastTrackInLastSession(unsigned short* f, unsigned short* l, SENSE_AREA* s) { return first_and_last(*this, f, l, s); }
