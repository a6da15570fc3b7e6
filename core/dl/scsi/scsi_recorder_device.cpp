/*
 * Puts the commands of several recorder units behind one device interface, so that callers get a
 * status or a plain value whichever drive is bound. RecorderDevice holds the defaults and the
 * retry rules, RecorderOf forwards to a typed unit, and the concrete devices add what their drives
 * do differently. Commands that return a status answer NotSupported when the unit is absent, while
 * the value getters fall back to answers that describe a finished disc with no room left. The
 * shared state is drive_, used directly for general commands and through Recorder() for those of
 * one unit type.
 */
#include "scsi_recorder_device.h"

#include "platform/clock.h"

using namespace scsimod;

namespace {

constexpr uint32_t kIndent = 2;
constexpr int kOpticalBlock = 2048;
// All ones marks a missing address because 0 is a valid block number.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

// The value a getter fills when its command completes, else the fallback.
template <class V, class R, class Fn>
R value_or(R fallback, Fn get) {
    // The value is used only when the command completes, so whatever a failed command left in it
    // is dropped.
    V value{};
    return get(&value) == ZVX_SCSI_DONE ? static_cast<R>(value) : fallback;
}

bool erasable_of(int status, bool value) { return status == ZVX_SCSI_DONE && value; }

// The next writable address of a track from a unit that answers it as a
// value; all ones without the unit or the answer.
template <class Unit>
uint32_t next_writable_of(Unit* r, uint32_t track, SENSE_AREA* sense) {
    if (!r) return kNoAddress;
    return value_or<uint32_t, uint32_t>(kNoAddress,
                                        [&](uint32_t* v) { return r->GetTracksNextWritableAddress(track, v, sense); });
}

}  // namespace

// --- shared ---------------------------------------------------------------

RecorderDevice::~RecorderDevice() = default;

int RecorderDevice::GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request,
                                     unsigned short feature, SENSE_AREA* sense) {
    return drive_ ? drive_->GetConfiguration(buffer, length, request, feature, sense) : NotSupported(sense);
}

int RecorderDevice::ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd,
                              unsigned char pc, SENSE_AREA* sense) {
    return drive_ ? drive_->ModeSense(buffer, length, page, dbd, pc, sense) : NotSupported(sense);
}

// Writes once, then repeats until an attempt succeeds or r.allowed is used up. With allowed at 3,
// a first write that fails and a second repeat that succeeds leave made at 2 and passed at 1.
int RecorderDevice::WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                                     SENSE_AREA* sense, RetryRecord* retry) {
    if (!drive_) return NotSupported(sense);
    // A local record replaces a null one, so the loop below can update r without further checks.
    RetryRecord none{};
    RetryRecord& r = retry ? *retry : none;
    const int first = Write(buffer, length, lba, count, sense);
    int last = first;
    r.made = 0;
    // A write the gate refused reached nothing: it is not tried again.
    const bool refused = first != ZVX_SCSI_DONE && sense && RefusedByWriteGate(*sense);
    for (uint8_t left = refused ? 0 : r.allowed; last != ZVX_SCSI_DONE && left > 0; --left) {
        // Repeats pass no sense area, so the caller keeps the sense data of the first failure,
        // which explains the problem best.
        last = Write(buffer, length, lba, count, nullptr);
        ++r.made;
        r.passed = last == ZVX_SCSI_DONE ? 1 : 0;
    }
    // With prompting off and pass_on_retry clear, the first status is returned: a write that
    // succeeded only on a repeat still counts as failed, and r.passed tells it from a lasting
    // failure. Otherwise the last attempt decides.
    return !IsPromptingAllowed() && !r.pass_on_retry ? first : last;
}

// A status that cannot be read counts as complete, so a caller sees a disc that takes no more
// data.
int32_t RecorderDevice::GetDiscStatus(SENSE_AREA* sense) {
    return value_or<DiscStatus, int32_t>(kDiscComplete, [&](DiscStatus* v) { return ReadDiscStatus(v, sense); });
}
// These defaults hold for a device that does not override them: a closed session, no track, no
// free blocks and no address, so nothing invites a write.
int32_t RecorderDevice::GetLastSessionStatus(SENSE_AREA*) { return kSessionComplete; }
uint32_t RecorderDevice::GetLastTrackInLastSession(SENSE_AREA*) { return 0; }
uint32_t RecorderDevice::GetTracksFreeBlocks(uint32_t, SENSE_AREA*) { return 0; }
uint32_t RecorderDevice::GetTracksNextWritableAddress(uint32_t, SENSE_AREA*) { return kNoAddress; }
uint32_t RecorderDevice::GetTracksStartAddress(uint32_t, SENSE_AREA*) { return kNoAddress; }
int RecorderDevice::SynchronizeCache(uint32_t, unsigned short, SENSE_AREA* sense) { return NotSupported(sense); }

int RecorderDevice::SetCDSpeed(unsigned char* buffer, unsigned short length, unsigned char speed, SENSE_AREA* sense) {
    return drive_ ? drive_->SetCDSpeed(buffer, length, speed, sense) : NotSupported(sense);
}

int RecorderDevice::ReadDVDBlocks(unsigned char*, uint32_t, unsigned short, SENSE_AREA* sense, RetryRecord*) {
    return NotSupported(sense);
}

// Runs the drive's DVD read under the shared ReadRule. The byte length comes from the block count,
// so 16 blocks ask for 32768 bytes, and the buffer must hold that much. Devices differ only in the
// pause they pass in.
int RecorderDevice::ReadDVDRule(unsigned char* buffer, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                                RetryRecord* retry, uint32_t pause_ms) {
    if (!drive_) return NotSupported(sense);
    VslCDROM* drive = drive_.get();
    return ReadRule([drive](unsigned char* b, int n, uint32_t l, unsigned short c,
                            SENSE_AREA* s) { return drive->ReadDVDBlocks(b, n, l, c, s); },
                    buffer, count * kOpticalBlock, lba, count, 0, sense, retry, pause_ms, false);
}

// If the drive refuses the list, it is sent once more two bytes longer, for example 62 bytes after
// 60. The two extra bytes come from the caller's buffer, so they must be initialised and lie
// within capacity.
int RecorderDevice::ModeSelect(unsigned char* buffer, unsigned short length, SENSE_AREA* sense, size_t capacity) {
    if (!drive_) return NotSupported(sense);
    const int first = drive_->ModeSelect(buffer, length, sense);
    // The limit of 0xFFFD keeps length + 2 within 16 bits: 0xFFFD becomes 0xFFFF, while one more
    // would wrap to 0.
    if (first == ZVX_SCSI_DONE || size_t(length) + 2 > capacity || length > 0xFFFD) return first;
    return drive_->ModeSelect(buffer, static_cast<unsigned short>(length + 2), sense);
}

// A failed status command means not writable. Of the statuses that can be read, complete and other
// are refused and the rest accepted.
bool RecorderDevice::DiscWritable() {
    SENSE_AREA sense{};
    DiscStatus status = kDiscOther;
    if (ReadDiscStatus(&status, &sense) != ZVX_SCSI_DONE) return false;
    return status != kDiscComplete && status != kDiscOther;
}

void RecorderDevice::AddWriteInspectItems(uint32_t mask, bool detail) {
    if (!ListsWriteParameters()) return;
    unsigned char page[255] = {};
    // Items are listed only when the page was really read; otherwise the zeroed buffer would be
    // shown as a packet writer's settings.
    if (GetWriteParametersPage(page, sizeof page, nullptr) == ZVX_SCSI_DONE) AddWriteParameterItems(mask, detail, page);
}

void RecorderDevice::AddWriteParameterItems(uint32_t mask, bool detail, const unsigned char* page) {
    DiagnosticLibrary* lib = GetLibrary();
    // The low four bits of b10 give the write type and bit 4 the test write; in b11, bit 5 is the
    // fixed packet flag and the top two bits separate session from disc. So b10 = 0x12 with b11 =
    // 0 lists Disc-at-once, Test Writing Yes and Fixed Packet No.
    const unsigned char b10 = page[10], b11 = page[11];
    const char* type;
    switch (b10 & 0x0F) {
    case 1: type = "Track-at-once"; break;
    case 2: type = (b11 & 0xC0) ? "Session-at-once" : "Disc-at-once"; break;
    default: type = "Packet"; break;
    }
    lib->AddInspectItemTexts(mask, detail, "Write Type", type, kIndent);
    lib->AddInspectItemTexts(mask, detail, "Test Writing", (b10 & 0x10) ? "Yes" : "No", kIndent);
    lib->AddInspectItemTexts(mask, detail, "Fixed Packet", (b11 & 0x20) ? "Yes" : "No", kIndent);
}

// --- the calls every recorder passes on ------------------------------------

template <class Unit, class TrackNumber>
std::unique_ptr<VslCDROM> RecorderOf<Unit, TrackNumber>::MakeDrive(uint8_t a, uint8_t t, uint8_t l,
                                                                   bool* bound) const {
    // The drive is created as Unit, the type that Recorder() returns to the forwarding calls
    // below.
    return MakeBoundUnit<Unit>(a, t, l, 5, bound);
}
// This is the single attempt that WriteBlocksRetry calls and repeats; it does no retrying itself.
template <class Unit, class TrackNumber>
int RecorderOf<Unit, TrackNumber>::Write(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                                         SENSE_AREA* sense) {
    Unit* r = Recorder();
    return r ? r->WriteBlocks(buffer, length, lba, count, sense) : NotSupported(sense);
}
template <class Unit, class TrackNumber>
int RecorderOf<Unit, TrackNumber>::GetWriteParametersPage(unsigned char* buffer, unsigned short length,
                                                          SENSE_AREA* sense) {
    Unit* r = Recorder();
    return r ? r->GetWriteParametersPage(buffer, length, sense) : NotSupported(sense);
}
template <class Unit, class TrackNumber>
int RecorderOf<Unit, TrackNumber>::ReadDiscStatus(DiscStatus* status, SENSE_AREA* sense) {
    Unit* r = Recorder();
    return r ? r->GetDiscStatus(status, sense) : NotSupported(sense);
}
template <class Unit, class TrackNumber>
bool RecorderOf<Unit, TrackNumber>::IsDiscErasable() {
    Unit* r = Recorder();
    bool e = false;
    return r && erasable_of(r->IsDiscErasable(&e, nullptr), e);
}
template <class Unit, class TrackNumber>
int32_t RecorderOf<Unit, TrackNumber>::GetLastSessionStatus(SENSE_AREA* sense) {
    Unit* r = Recorder();
    if (!r) return kSessionComplete;
    return value_or<SessionStatus, int32_t>(kSessionComplete, [&](SessionStatus* v) { return r->GetLastSessionStatus(v, sense); });
}
// Units fill the track number in different widths, so TrackNumber names the type the unit expects
// and the result is widened to 32 bits. A result of 0 means that no track is known.
template <class Unit, class TrackNumber>
uint32_t RecorderOf<Unit, TrackNumber>::GetLastTrackInLastSession(SENSE_AREA* sense) {
    Unit* r = Recorder();
    if (!r) return 0;
    return value_or<TrackNumber, uint32_t>(0, [&](TrackNumber* v) { return r->GetLastTrackInLastSession(v, sense); });
}
template <class Unit, class TrackNumber>
uint32_t RecorderOf<Unit, TrackNumber>::GetTracksFreeBlocks(uint32_t track, SENSE_AREA* sense) {
    Unit* r = Recorder();
    if (!r) return 0;
    return value_or<uint32_t, uint32_t>(0, [&](uint32_t* v) { return r->GetTracksFreeBlocks(track, v, sense); });
}
template <class Unit, class TrackNumber>
uint32_t RecorderOf<Unit, TrackNumber>::GetTracksStartAddress(uint32_t track, SENSE_AREA* sense) {
    Unit* r = Recorder();
    if (!r) return kNoAddress;
    return value_or<uint32_t, uint32_t>(kNoAddress, [&](uint32_t* v) { return r->GetTracksStartAddress(track, v, sense); });
}
template <class Unit, class TrackNumber>
int RecorderOf<Unit, TrackNumber>::SynchronizeCache(uint32_t lba, unsigned short count, SENSE_AREA* sense) {
    Unit* r = Recorder();
    return r ? r->SynchronizeCache(lba, count, sense) : NotSupported(sense);
}

// The member bodies above are templates defined in this source file, so every unit type used
// elsewhere needs its instantiation here, or its device fails to link. VslDVDRW names unsigned
// short because its last-track call fills a 16-bit number.
template class RecorderOf<VslCDRWM>;
template class RecorderOf<VslDVDRW, unsigned short>;
template class RecorderOf<VslDVDRWM>;
template class RecorderOf<VslDVDPLUSR>;

// --- CD-RW ----------------------------------------------------------------

CDRWMDevice::~CDRWMDevice() = default;

int CDRWMDevice::Blank(unsigned char type, uint32_t lba, SENSE_AREA* sense) {
    VslCDRWM* r = Recorder();
    return r ? r->Blank(type, lba, sense) : NotSupported(sense);
}
// This call is not part of RecorderOf because the units disagree on its form: this one fills a
// value, while VslDVDPLUSR fills a raw buffer.
uint32_t CDRWMDevice::GetTracksNextWritableAddress(uint32_t track, SENSE_AREA* sense) {
    return next_writable_of(Recorder(), track, sense);
}

// --- combination drive ----------------------------------------------------

ComboDevice::~ComboDevice() = default;

std::unique_ptr<VslCDROM> ComboDevice::MakeDrive(uint8_t a, uint8_t t, uint8_t l, bool* bound) const {
    return MakeBoundUnit<VslCombo>(a, t, l, 5, bound);
}

bool ComboDevice::IsDVDMediaPresent() {
    // The cast gives null both for an absent drive and for one of another type, so either case
    // answers false.
    auto* combo = dynamic_cast<VslCombo*>(drive_.get());
    unsigned char buffer[256] = {};
    return combo && combo->ReadDVDStructure(buffer, sizeof buffer, 0, 0, nullptr) == ZVX_SCSI_DONE;
}

// --- DVD-R/-RW ------------------------------------------------------------

DVDRWDevice::~DVDRWDevice() = default;

// Uses the same rule as the DVD reads but with the drive's ordinary read command, the caller's
// span, a fixed pause of 500 ms and the rule's last flag set.
int DVDRWDevice::ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span,
                                 SENSE_AREA* sense, RetryRecord* retry) {
    if (!drive_) return NotSupported(sense);
    VslCDROM* drive = drive_.get();
    return ReadRule([drive](unsigned char* b, int n, uint32_t l, unsigned short c,
                            SENSE_AREA* s) { return drive->ReadBlocks(b, n, l, c, s); },
                    buffer, count * kOpticalBlock, lba, count, span, sense, retry, 500, true);
}
int DVDRWDevice::ReadDVDBlocks(unsigned char* buffer, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                               RetryRecord* retry) {
    return ReadDVDRule(buffer, lba, count, sense, retry, 500);
}
// General commands such as this one exist on VslCDROM and go straight through drive_; Blank and
// the track calls below belong to VslDVDRW and need the typed pointer.
int DVDRWDevice::ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadDiscInformation(buffer, length, sense) : NotSupported(sense);
}
int DVDRWDevice::GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                            SENSE_AREA* sense) {
    return drive_ ? drive_->GetEventStatusNotification(buffer, length, type, sense) : NotSupported(sense);
}
int DVDRWDevice::Blank(unsigned char type, uint32_t lba, SENSE_AREA* sense) {
    VslDVDRW* r = Recorder();
    return r ? r->Blank(type, lba, sense) : NotSupported(sense);
}
int DVDRWDevice::GetFirstAndLastTrackInLastSession(unsigned short* first, unsigned short* last, SENSE_AREA* sense) {
    VslDVDRW* r = Recorder();
    return r ? r->GetFirstAndLastTrackInLastSession(first, last, sense) : NotSupported(sense);
}
uint32_t DVDRWDevice::GetTracksNextWritableAddress(uint32_t track, SENSE_AREA* sense) {
    return next_writable_of(Recorder(), track, sense);
}
int DVDRWDevice::CloseTrackSession(unsigned char kind, unsigned short number, SENSE_AREA* sense) {
    VslDVDRW* r = Recorder();
    return r ? r->CloseTrackSession(kind, number, sense) : NotSupported(sense);
}

// --- DVD-RAM and multi-format ---------------------------------------------

DVDWMDevice::~DVDWMDevice() = default;

// Answers NotSupported even with a drive bound, unlike the base class, which would pass the
// command on.
int DVDWMDevice::GetConfiguration(unsigned char*, unsigned short, unsigned char, unsigned short, SENSE_AREA* sense) {
    return NotSupported(sense);
}
// Presence is judged by whether the drive can return a DVD structure; the data itself is not
// looked at.
bool DVDWMDevice::IsDVDMediaPresent() {
    VslDVDRWM* r = Recorder();
    unsigned char buffer[256] = {};
    return r && r->ReadDVDStructure(buffer, sizeof buffer, 0, 0, nullptr) == ZVX_SCSI_DONE;
}
uint32_t DVDWMDevice::GetTracksNextWritableAddress(uint32_t track, SENSE_AREA* sense) {
    return next_writable_of(Recorder(), track, sense);
}

// --- DVD+R/+RW ------------------------------------------------------------

DVDPLUSRDevice::~DVDPLUSRDevice() = default;

bool DVDPLUSRDevice::IsDVDMediaPresent() {
    VslDVDPLUSR* r = Recorder();
    if (!r) return false;
    unsigned char buffer[256] = {};
    SENSE_AREA sense{};
    if (r->ReadDVDStructure(buffer, sizeof buffer, 0, 0, &sense) == ZVX_SCSI_DONE) return true;
    // Sense 5/24/00 is an illegal request with an invalid field in the command. The drive objected
    // to the request, not to the medium, so a DVD is still taken to be present; other failures
    // answer false.
    return sense.sense_key == 5 && sense.asc == 0x24 && sense.ascq == 0;
}
int DVDPLUSRDevice::FormatDVDPlusRW(unsigned char byte1, bool complete_list, bool format_data,
                                    unsigned short interleave, SENSE_AREA* sense) {
    VslDVDPLUSR* r = Recorder();
    return r ? r->FmtUntDVD_PLUS_RW(byte1, complete_list, format_data, interleave, sense) : NotSupported(sense);
}
// Hands back the drive's raw track information; the overload below turns it into an address.
int DVDPLUSRDevice::GetTracksNextWritableAddress(unsigned char* buffer, unsigned short length, uint32_t track,
                                                 SENSE_AREA* sense) {
    VslDVDPLUSR* r = Recorder();
    return r ? r->GetTracksNextWritableAddress(buffer, length, track, sense) : NotSupported(sense);
}
uint32_t DVDPLUSRDevice::GetTracksNextWritableAddress(uint32_t track, SENSE_AREA* sense) {
    unsigned char info[128] = {};
    // The array argument selects the raw overload above. Bit 0 of byte 7 says whether the address
    // field is valid, so a completed command without it still yields no address.
    if (GetTracksNextWritableAddress(info, sizeof info, track, sense) != ZVX_SCSI_DONE || !(info[7] & 1))
        return kNoAddress;
    // The address is big-endian in bytes 12 to 15: 00 02 00 10 gives 0x00020010, or 131088. Each
    // byte is widened before its shift, so a high top byte cannot reach a sign bit.
    return uint32_t(info[12]) << 24 | uint32_t(info[13]) << 16 | uint32_t(info[14]) << 8 | info[15];
}
int DVDPLUSRDevice::RequestSense(unsigned char* buffer, unsigned char length, SENSE_AREA* sense) {
    return drive_ ? drive_->RequestSense(buffer, length, sense) : NotSupported(sense);
}
int DVDPLUSRDevice::Erase10(uint32_t lba, unsigned short count, unsigned char flag, SENSE_AREA* sense) {
    return drive_ ? drive_->Erase10(lba, count, flag, sense) : NotSupported(sense);
}
int DVDPLUSRDevice::GetFirstAndLastTrackInLastSession(unsigned short* first, unsigned short* last,
                                                      SENSE_AREA* sense) {
    VslDVDPLUSR* r = Recorder();
    return r ? r->GetFirstAndLastTrackInLastSession(first, last, sense) : NotSupported(sense);
}
int DVDPLUSRDevice::CloseTrackSession(unsigned char kind, unsigned short number, SENSE_AREA* sense) {
    VslDVDPLUSR* r = Recorder();
    return r ? r->CloseTrackSession(kind, number, sense) : NotSupported(sense);
}
// Pauses 250 ms under the shared DVD read rule, half of what DVDRWDevice uses.
int DVDPLUSRDevice::ReadDVDBlocks(unsigned char* buffer, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                                  RetryRecord* retry) {
    return ReadDVDRule(buffer, lba, count, sense, retry, 250);
}
int DVDPLUSRDevice::GetMediaBGFormat(unsigned char* status, SENSE_AREA* sense) {
    VslDVDPLUSR* r = Recorder();
    return r ? r->GetMediaBGFormat(status, sense) : NotSupported(sense);
}
