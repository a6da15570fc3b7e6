/*
 * Runs a tape drive, a tape library's changer and a Fibre Channel tape controller, each through a
 * command object that its class owns. Bind stores the address and creates that object; commands
 * issued without one answer NotSupported. Tape block transfers pass through Retried, which applies
 * the retry record and decides whether the first or the last status counts. ReadInventory parses
 * element status replies into slot, port and drive tables, with the helpers at the top keeping
 * reads inside the reply, and FindTapeDriveUnit pairs library drives with units on the adapters.
 * The totals shown for a changer come from ReadInventory, so it has to run before they are
 * displayed.
 */
#include "scsi_tape_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kIndent = 2;
constexpr int kTapeBuffer = 1024;
constexpr uint32_t kElementBuffer = 8192;
constexpr size_t kElementHeaders = 16;  // the element status header and the page header
constexpr size_t kDescriptorFields = 3;  // element address and flags: what every descriptor is read for
constexpr size_t kVolumeTagLength = 6;
constexpr size_t kIdentifierLength = 10;
constexpr size_t kIdentifierOffset = 52;
constexpr size_t kT10SerialOffset = 24;  // after the vendor (8) and product (16) of a T10 vendor id

enum : uint32_t {
    kCreationErrorText = 7506,
    kSupportedText = 2945,
    kNotSupportedText = 2946,
    kCompressionText = 8122,
    kEnabledText = 8123,
    kDisabledText = 8124,
    kDecompressionText = 8125,
    kReadyDrivesText = 8126,
    kTotalSlotsText = 8127,
    kTotalPortsText = 8128,
    kTotalTapesText = 8129,
    kDevicesAttachedText = 8130,
    kWorldWideNameText = 8131,
    kSerialNumberText = 2040,
};

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A text field of a descriptor, within the reply.
void copy_tag(char* out, size_t out_size, const unsigned char* reply, size_t reply_length, size_t at, size_t count) {
    // Clearing the whole field first, and stopping one short of its size, keeps the text
    // terminated. Copying ends at a zero byte, after count characters or at reply_length,
    // whichever comes first: a tag at byte 12 of a 16-byte descriptor yields at most 4 characters,
    // even if 6 are asked for.
    std::memset(out, 0, out_size);
    for (size_t i = 0; i < count && i + 1 < out_size && at + i < reply_length && reply[at + i]; ++i)
        out[i] = static_cast<char>(reply[at + i]);
}

// A drive's identifier: 10 characters from byte 52 of its descriptor, the
// blanks at its end dropped. An identifier of type 1 (a T10 vendor id:
// vendor, product, then the serial number) gives the serial number, which
// is what names the drive's own unit.
void copy_drive_identifier(char* out, size_t out_size, const unsigned char* reply, size_t end, size_t at) {
    size_t from = at + kIdentifierOffset, count = kIdentifierLength;
    // Bytes 49 and 51 are read only when the descriptor reaches byte 52. With type 1 and a length
    // byte of 34, the text starts at byte 52 + 24 = 76 and runs for 34 - 24 = 10 characters. A
    // length of 24 or less has no serial part, so the default 10 characters from byte 52 are
    // taken.
    if (at + kIdentifierOffset <= end && (reply[at + 49] & 0x0F) == 1 && reply[at + 51] > kT10SerialOffset) {
        from += kT10SerialOffset;
        count = std::min<size_t>(reply[at + 51] - kT10SerialOffset, out_size - 1);
    }
    copy_tag(out, out_size, reply, end, from, count);
    // Trailing blanks would have to match too when FindTapeDriveUnit searches serial numbers for
    // this text. An identifier made only of blanks ends up empty, which that search rejects.
    for (size_t n = std::strlen(out); n > 0 && out[n - 1] == ' '; --n) out[n - 1] = '\0';
}

// The descriptors of one element page that lie wholly inside the reply: the
// header's element count, cut to what the returned bytes hold and to the
// table's room. Descriptors too short for an address and flags are none.
size_t usable_descriptors(const unsigned char* reply, size_t length, size_t room) {
    // Example with an 8192-byte buffer, 255 elements of 52 bytes and a byte count of 13268:
    // reported is 13276, end is 8192, and (8192 - 16) / 52 gives 157 whole descriptors. A table
    // with room for 100 then gets 100.
    const size_t elements = be16(reply + 2);
    const size_t descriptor = be16(reply + 10);
    // This also keeps a zero descriptor length, as in a cleared reply, out of the division below.
    if (descriptor < kDescriptorFields) return 0;
    // Bytes the unit says it returned (header byte count after the first 8).
    const size_t reported = 8 + (size_t(reply[5]) << 16 | size_t(reply[6]) << 8 | reply[7]);
    const size_t end = std::min(length, reported);
    // The comparison comes first because the sizes are unsigned: a reply shorter than the two
    // headers would wrap to a huge count.
    const size_t fit = end > kElementHeaders ? (end - kElementHeaders) / descriptor : 0;
    return std::min({elements, fit, room});
}

}  // namespace

// --- tape drive -------------------------------------------------------------------

TapeDevice::TapeDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                       DiagnosticLibrary* library, int32_t parentRecordIndex, ScsiState& state, DLTestTable tests)
    : StorageDevice(title, description, keyword, deviceId, library, parentRecordIndex, state, tests) {
    // A null description is allowed and counts as no match. The search is case-sensitive.
    ecrix_ = description && std::strstr(description, "ECRIX") ? 1 : 0;
    SetCheckMedia(0);
}

TapeDevice::~TapeDevice() = default;

void TapeDevice::Bind(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun) {
    SetAddress(adapter, target, lun, bus);
    // SetAddress takes the bus last while the command object takes it second. All four are
    // uint8_t, so a swapped pair would compile without complaint.
    drive_ = MakeBound<VslTapeDrive>(&bound_, adapter, bus, target, lun, static_cast<unsigned char>(1));
    if (!IsBound()) AddAccessWarningNodes();
}

bool TapeDevice::Identify() {
    DiagnosticDevice::Identify();
    if (!IsBound()) {
        // A unit that cannot be reached still returns true, after logging the error, but gets no
        // tests.
        LogStringResource(kCreationErrorText, -1);
        return true;
    }
    return AddTests(TestTable());
}

// Each query stands alone: one that fails leaves out its own items and the rest are still added.
// An unbound drive adds nothing.
void TapeDevice::AddDriveInspectItems(uint32_t mask, bool detail) {
    if (!IsBound()) return;
    AddAddressInspectItems(mask, detail);
    unsigned char version = 0;
    if (drive_->GetANSIVersion(&version) == ZVX_SCSI_DONE) AddAnsiVersionItem(mask, detail, version);
    unsigned char removable = 0;
    if (drive_->GetRemovableMediaBit(&removable) == ZVX_SCSI_DONE) AddRemovableItem(mask, detail, removable);
    unsigned char flags = 0;
    if (drive_->GetTransferInfo(&flags) == ZVX_SCSI_DONE) AddTransferInfoItems(mask, detail, flags);
    unsigned char page[255] = {};
    if (drive_->GetCompressionPage(page, sizeof page, nullptr) == ZVX_SCSI_DONE) AddCompressionItems(mask, detail, page);
}

void TapeDevice::AddCompressionItems(uint32_t mask, bool detail, const unsigned char* page) {
    DiagnosticLibrary* lib = GetLibrary();
    // The page starts at byte 8, so bytes 10 and 11 are its bytes 2 and 3, and the caller must
    // supply at least 12 bytes. A byte 10 of 0xC0 shows compression supported and enabled, 0x40
    // supported but disabled, and 0x00 only the "not supported" line. The decompression line is
    // added in each case.
    const bool supported = page[10] & 0x40;
    lib->AddInspectItemIds(mask, detail, kCompressionText, supported ? kSupportedText : kNotSupportedText, kIndent);
    if (supported)
        lib->AddInspectItemIds(mask, detail, kCompressionText, page[10] & 0x80 ? kEnabledText : kDisabledText, kIndent);
    lib->AddInspectItemIds(mask, detail, kDecompressionText, page[11] & 0x80 ? kEnabledText : kDisabledText, kIndent);
}

// Runs the transfer once and then, while it fails, up to r.allowed more times, leaving the counts
// in the caller's record. With allowed at 3 and success on the second retry, made is 2 and passed
// is 1. passed is written only when a retry runs.
int TapeDevice::Retried(const Transfer& transfer, SENSE_AREA* sense, RetryRecord* retry, bool write) {
    if (!drive_) return NotSupported(sense);
    RetryRecord none{};
    RetryRecord& r = retry ? *retry : none;
    const int first = transfer(sense);
    int last = first;
    r.made = 0;
    // A write the gate refused reached nothing: it is not tried again.
    const bool refused = write && first != ZVX_SCSI_DONE && sense && RefusedByWriteGate(*sense);
    for (uint8_t left = refused ? 0 : r.allowed; last != ZVX_SCSI_DONE && left > 0; --left) {
        // Retries get no sense area, so the caller keeps the sense data of the first attempt.
        last = transfer(nullptr);
        ++r.made;
        r.passed = last == ZVX_SCSI_DONE ? 1 : 0;
    }
    // A success reached by retrying counts only if prompting is allowed or the record has
    // pass_on_retry set; otherwise the first failure is returned although the data did get
    // through. When the first attempt passes, both values are equal.
    return !IsPromptingAllowed() && !r.pass_on_retry ? first : last;
}

int TapeDevice::ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t, SENSE_AREA* sense,
                                RetryRecord* retry) {
    // The pointer may be null here. Retried checks drive_ before it calls the lambda, so it is not
    // used in that case. The two fixed-block transfers rely on the same check.
    VslTapeDrive* d = drive_.get();
    return Retried([&](SENSE_AREA* s) { return d->ReadBlocks(buffer, kTapeBuffer, lba, count, s); }, sense, retry,
                   false);
}

int TapeDevice::ReadFixedBlocks(unsigned char* buffer, int length, unsigned short count, SENSE_AREA* sense,
                                RetryRecord* retry) {
    VslTapeDrive* d = drive_.get();
    return Retried([&](SENSE_AREA* s) { return d->ReadFixedBlocks(buffer, length, count, s); }, sense, retry, false);
}

int TapeDevice::WriteFixedBlocks(unsigned char* buffer, int length, unsigned short count, SENSE_AREA* sense,
                                 RetryRecord* retry) {
    // Must come before the cast below, which would turn a negative length into a huge unsigned
    // one.
    if (length < 0) return NotSupported(sense);
    VslTapeDrive* d = drive_.get();
    return Retried([&](SENSE_AREA* s) { return d->WriteFixedBlocks(buffer, static_cast<unsigned long>(length), count, s); },
                   sense, retry, true);
}

// Polls at least once, even with a timeout of 0, and returns the last status. The pause follows
// each poll, a successful one included, so a ready drive still costs one interval. With 2000 and
// 100 that makes about 20 polls at most, and the wait can overrun by one interval plus the time of
// the command. An interval of 0 polls without pausing.
int TapeDevice::WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) {
    if (!drive_) return NotSupported(sense);
    const uint64_t start = plat::tick_count64();
    int status;
    do {
        status = drive_->TestUnitReady(sense);
        if (interval_ms) plat::sleep_ms(interval_ms);
    } while (status != ZVX_SCSI_DONE && plat::tick_count64() < start + timeout_ms);
    return status;
}

int TapeDevice::WriteBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                            unsigned char id, SENSE_AREA* sense) {
    // This null check repeats in the plain commands below, so they can be called before Bind and
    // report NotSupported instead of failing on a missing object.
    return drive_ ? drive_->WriteBuffer(buffer, length, mode, offset, id, sense) : NotSupported(sense);
}
int TapeDevice::ReadBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                           unsigned char id, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadBuffer(buffer, length, mode, offset, id, sense) : NotSupported(sense);
}
int TapeDevice::GetSenseValues(SENSE_AREA* sense) { return drive_ ? drive_->GetSenseValues(sense) : NotSupported(sense); }
bool TapeDevice::IsTapeReady() {
    // The sense data is dropped; the caller learns only whether the drive became ready within
    // about five seconds.
    SENSE_AREA own{};
    return WaitUntilReady(5000, 500, &own) == ZVX_SCSI_DONE;
}
int TapeDevice::Rewind(SENSE_AREA* sense) { return drive_ ? drive_->Rewind(sense) : NotSupported(sense); }
int TapeDevice::Load(SENSE_AREA* sense) { return drive_ ? drive_->Load(sense) : NotSupported(sense); }
int TapeDevice::Unload(SENSE_AREA* sense) { return drive_ ? drive_->Unload(sense) : NotSupported(sense); }
// Eject and load go through the virtual Unload and Load, so an override of those changes the
// removable-media tests as well.
int TapeDevice::EjectMedia(SENSE_AREA* sense) { return Unload(sense); }
int TapeDevice::LoadMedia(SENSE_AREA* sense) { return Load(sense); }
int TapeDevice::Locate(uint32_t block, uint8_t change_partition, uint8_t partition, SENSE_AREA* sense) {
    return drive_ ? drive_->Locate(block, change_partition != 0, partition, sense) : NotSupported(sense);
}

// --- medium changer ---------------------------------------------------------------

MediaChangerDevice::MediaChangerDevice(const char* title, const char* description, const char* keyword,
                                       int32_t deviceId, DiagnosticLibrary* library, int32_t parentRecordIndex,
                                       ScsiState& state, DLTestTable tests)
    : StorageDevice(title, description, keyword, deviceId, library, parentRecordIndex, state, tests) {
    SetCheckMedia(0);
}

MediaChangerDevice::~MediaChangerDevice() = default;

void MediaChangerDevice::Bind(uint8_t adapter, uint8_t target, uint8_t lun) {
    // A changer is bound without a bus number, and 0 is stored in its place.
    SetAddress(adapter, target, lun, 0);
    changer_ = MakeBound<VslMediaChanger>(&bound_, adapter, target, lun, static_cast<unsigned char>(8));
    if (!IsBound()) AddAccessWarningNodes();
}

// Hands the raw reply to the caller and leaves the inventory tables as they were; ReadInventory is
// what fills them.
int MediaChangerDevice::ReadElementStatus(unsigned char* buffer, unsigned long length, uint8_t type, uint16_t start,
                                          uint16_t count, uint8_t voltag, SENSE_AREA* sense) {
    return changer_ ? changer_->ReadElementStatus(buffer, length, type, start, count, voltag != 0, sense)
                    : NotSupported(sense);
}

int MediaChangerDevice::WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) {
    if (!changer_) return NotSupported(sense);
    const uint64_t start = plat::tick_count64();
    int status;
    do {
        status = changer_->TestUnitReady(sense);
        if (interval_ms) plat::sleep_ms(interval_ms);
    } while (status != ZVX_SCSI_DONE && plat::tick_count64() < start + timeout_ms);
    return status;
}

int MediaChangerDevice::InitializeElementStatus(SENSE_AREA* sense) {
    if (!changer_) return NotSupported(sense);
    const int status = changer_->InitElementStatus(sense);
    // The wait lasts up to 360000 ms, six minutes, with a poll every 5 seconds. It starts only if
    // the command was accepted; a failure is returned at once. The tables are not refreshed here.
    return status == ZVX_SCSI_DONE ? WaitUntilReady(360000, 5000, sense) : status;
}

int MediaChangerDevice::MoveMedium(uint16_t source, uint16_t destination, SENSE_AREA* sense) {
    if (!changer_) return NotSupported(sense);
    const int status = changer_->MoveMedium(source, destination, sense);
    if (status != ZVX_SCSI_DONE) return status;
    // An accepted move is followed by a wait of up to a minute, and the status of that wait is
    // what the caller gets. The tables still show the tape at its source until ReadInventory runs
    // again.
    const int ready = WaitUntilReady(60000, 1000, sense);
    OutputDebugStringW95("(MoveTape)Status: 0x%02X\n", ready);
    return ready;
}

bool MediaChangerDevice::FindTapeDriveUnit(const char* identifier, uint8_t* adapter, uint8_t* target, uint8_t* lun) {
    *adapter = *target = *lun = 0;
    // strstr finds an empty string in any text, so without this check a drive with no identifier
    // would be paired with the first tape unit found.
    if (!identifier || !*identifier) return false;
    const uint8_t adapters = static_cast<uint8_t>(GetNumberOfAdapters());
    for (uint8_t a = 0; a < adapters; ++a) {
        uint8_t types[16][8];
        GetDriveTypes(a, types);
        for (uint8_t t = 0; t < 16; ++t)
            for (uint8_t l = 0; l < 8; ++l) {
                if (types[t][l] != 1) continue;
                char serial[80] = {};
                if (GetDriveSerialNumber(a, t, l, serial, sizeof serial, 0) != ZVX_SCSI_DONE) continue;
                // Forces an end to the text so that the search below cannot run past the array.
                serial[sizeof serial - 1] = '\0';
                // The identifier may be just part of the serial number: "1234567890" matches a
                // unit that reports "HU1234567890". The search goes by adapter, target, then lun,
                // and the first match wins.
                if (!std::strstr(serial, identifier)) continue;
                *adapter = a;
                *target = t;
                *lun = l;
                // Callers must check this result, because 0, 0, 0 is both a possible address and
                // what a failed search leaves behind.
                return true;
            }
    }
    return false;
}

// Reads one element type after another into the same reply buffer, so each reply has to be parsed
// before the next read. Slots and ports are optional: if their read fails, the inventory goes on.
// Failing to read the transport or drive elements ends it with false, and in the latter case slots
// and ports may already have been updated.
bool MediaChangerDevice::ReadInventory() {
    if (!changer_) return false;
    std::vector<unsigned char> reply(kElementBuffer);
    auto read = [&](uint8_t type, uint16_t count, bool voltag, bool dvcid = false) {
        // Clearing the buffer keeps the previous element type's descriptors from being taken for
        // part of a short reply.
        std::memset(reply.data(), 0, reply.size());
        return changer_->ReadElementStatus(reply.data(), kElementBuffer, type, 0, count, voltag, nullptr, dvcid) ==
               ZVX_SCSI_DONE;
    };
    const size_t n = reply.size();
    if (!read(1, 48, false)) return false;
    // Two headers of 8 bytes come first, so byte 16 is the address of the first descriptor. No
    // usable descriptor gives -1.
    transport_ = usable_descriptors(reply.data(), n, 1) ? static_cast<int16_t>(be16(reply.data() + 16)) : -1;
    // Has to be reset before the three loops below, which each add the tapes they find.
    total_tapes_ = 0;

    if (read(2, 255, true)) {
        // This is the count from the reply header and can exceed the table: with 120 slots
        // reported, at most 100 entries are filled. Code that walks Slots() must also stop at
        // kChangerSlots.
        total_slots_ = be16(reply.data() + 2);
        OutputDebugStringW95("\n(Dev)TotalSlots: %d\n", total_slots_);
        const size_t length = be16(reply.data() + 10);
        const size_t count = usable_descriptors(reply.data(), n, kChangerSlots);
        for (size_t i = 0; i < count; ++i) {
            // With 52-byte descriptors, entry 2 starts at 16 + 2 * 52 = 120. The step is the
            // length the unit reports, so longer descriptors are walked correctly too.
            const size_t at = kElementHeaders + i * length;
            SlotEntry& e = slots_[i];
            e.address = static_cast<int16_t>(be16(reply.data() + at));
            e.full = reply[at + 2] & 0x01;
            // The limit is the end of this descriptor, not of the reply; otherwise a short
            // descriptor would take its tag from the next one.
            copy_tag(e.tag, sizeof e.tag, reply.data(), std::min(n, at + length), at + 12, kVolumeTagLength);
            if (e.full) ++total_tapes_;
            OutputDebugStringW95("(Dev)SlotArray[%d]: 0x%04X, %d, %s\n", static_cast<int>(i), static_cast<uint16_t>(e.address),
                                 e.full, e.tag);
        }
    }
    if (read(3, 255, true)) {
        total_ports_ = be16(reply.data() + 2);
        OutputDebugStringW95("\n(Dev)TotalLoadPorts: %d\n", total_ports_);
        const size_t length = be16(reply.data() + 10);
        const size_t count = usable_descriptors(reply.data(), n, kChangerPorts);
        for (size_t i = 0; i < count; ++i) {
            const size_t at = kElementHeaders + i * length;
            PortEntry& e = ports_[i];
            e.address = static_cast<int16_t>(be16(reply.data() + at));
            e.full = reply[at + 2] & 0x01;
            e.access = reply[at + 2] >> 3 & 0x01;
            copy_tag(e.tag, sizeof e.tag, reply.data(), std::min(n, at + length), at + 12, kVolumeTagLength);
            // A port's tape counts only if the access bit is set as well. Flags of 0x09 give full
            // 1 and access 1 and are counted; 0x01 is full but is not.
            if (e.full && e.access) ++total_tapes_;
            OutputDebugStringW95("(Dev)LoadPortArray[%d]: 0x%04X, %d, %d, %s\n", static_cast<int>(i),
                                 static_cast<uint16_t>(e.address), e.access, e.full, e.tag);
        }
    }
    // A library names its drives only when asked to (DVCID); one that takes
    // no such request is asked as before.
    if (!read(4, 255, true, true) && !read(4, 255, true)) return false;
    total_drives_ = be16(reply.data() + 2);
    OutputDebugStringW95("\n(Dev)TotalTapeDrives: %d\n", total_drives_);
    const size_t length = be16(reply.data() + 10);
    const size_t count = usable_descriptors(reply.data(), n, kChangerDrives);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kElementHeaders + i * length;
        // Both text fields below are held to this descriptor's end, so a reply without identifiers
        // leaves the field empty instead of picking up the next drive's bytes.
        const size_t end = std::min(n, at + length);
        DriveEntry& e = drives_[i];
        e.address = static_cast<int16_t>(be16(reply.data() + at));
        e.full = reply[at + 2] & 0x01;
        copy_tag(e.tag, sizeof e.tag, reply.data(), end, at + 12, kVolumeTagLength);
        copy_drive_identifier(e.identifier, sizeof e.identifier, reply.data(), end, at);
        // Needs the identifier copied just above. If no unit matches, the address is 0, 0, 0 and
        // only unit_found tells that apart from a real one.
        e.unit_found = FindTapeDriveUnit(e.identifier, &e.adapter, &e.target, &e.lun);
        // Completes the total: 20 full slots, 1 full accessible port and 2 loaded drives make 23.
        // A tape held by the transport is not counted.
        if (e.full) ++total_tapes_;
        OutputDebugStringW95("(Dev)DriveArray[%d]: 0x%04X, %d, (%d,%d,%d), %s, %s\n", static_cast<int>(i),
                             static_cast<uint16_t>(e.address), e.full, e.adapter, e.target, e.lun, e.identifier, e.tag);
    }
    return true;
}

bool MediaChangerDevice::Identify() {
    DiagnosticDevice::Identify();
    if (!IsBound()) {
        LogStringResource(kCreationErrorText, -1);
        return true;
    }
    return AddTests(TestTable());
}

void MediaChangerDevice::AddDriveInspectItems(uint32_t mask, bool detail) {
    if (!IsBound()) return;
    AddAddressInspectItems(mask, detail);
    unsigned char version = 0;
    if (changer_->GetANSIVersion(&version) == ZVX_SCSI_DONE) AddAnsiVersionItem(mask, detail, version);
    DiagnosticLibrary* lib = GetLibrary();
    // These totals are stored values, not fresh queries: they are 0 until ReadInventory has filled
    // them, and as old as its last run.
    const std::pair<uint32_t, int> lines[] = {{kReadyDrivesText, total_drives_},
                                              {kTotalSlotsText, total_slots_},
                                              {kTotalPortsText, total_ports_},
                                              {kTotalTapesText, total_tapes_}};
    for (const auto& [label, value] : lines)
        lib->AddInspectItemIdText(mask, detail, label, std::to_string(value).c_str(), kIndent);
}

void MediaChangerDevice::AddInventoryNodes() {
    const std::pair<uint32_t, int> lines[] = {{kReadyDrivesText, total_drives_},
                                              {kTotalSlotsText, total_slots_},
                                              {kTotalPortsText, total_ports_},
                                              {kTotalTapesText, total_tapes_}};
    // Shows the same four stored totals as AddDriveInspectItems, here as nodes; keep the two lists
    // in step.
    for (const auto& [label, value] : lines) AddNode(label, std::to_string(value).c_str());
}

// --- Fibre Channel tape controller ------------------------------------------------------

KORVDevice::~KORVDevice() = default;

void KORVDevice::Bind(uint8_t adapter, uint8_t target, uint8_t lun) {
    SetAddress(adapter, target, lun, 0);
    korv_ = MakeBound<VslKORV>(&bound_, adapter, target, lun, static_cast<unsigned char>(11));
    if (!IsBound()) AddAccessWarningNodes();
}

bool KORVDevice::Identify() {
    DiagnosticDevice::Identify();
    if (!IsBound()) {
        LogStringResource(kCreationErrorText, -1);
        return true;
    }
    return AddTests(TestTable());
}

// Overloads the generic buffer commands and is told apart by its argument list, which has no
// offset.
int KORVDevice::ReadBuffer(unsigned char* buffer, unsigned short length, uint8_t mode, uint8_t id, SENSE_AREA* sense) {
    return korv_ ? korv_->ReadBuffer(buffer, length, mode, id, sense) : NotSupported(sense);
}

int KORVDevice::WriteBuffer(unsigned char* image, unsigned short length, SENSE_AREA* sense) {
    return korv_ ? korv_->WriteBuffer(image, length, sense) : NotSupported(sense);
}

void KORVDevice::AddControllerFirmwareItem() {
    // Tests the object and not IsBound, so a controller whose binding failed but whose object
    // exists is still asked for its firmware string.
    if (korv_) AddFirmwareInspectItem(kStorageCategory, korv_->GetFirmwareString());
}

void KORVDevice::AddControllerFirmwareNode() {
    if (korv_) AddFirmwareNode(korv_->GetFirmwareString());
}

void KORVDevice::AddAttachedDevicesItem() {
    unsigned char reply[84] = {};
    // If the read fails, the item is left out; no count of 0 is shown.
    if (ReadBuffer(reply, sizeof reply, 1, 0x11, nullptr) != ZVX_SCSI_DONE) return;
    GetLibrary()->AddInspectItemIdText(kStorageCategory, false, kDevicesAttachedText, std::to_string(reply[0]).c_str(),
                                       kIndent);
}

void KORVDevice::AddAttachedDevicesNodes() {
    unsigned char reply[84] = {};
    if (ReadBuffer(reply, sizeof reply, 1, 0x11, nullptr) != ZVX_SCSI_DONE) return;
    // Shows the count as the controller reports it, even when fewer device nodes follow because of
    // the limit of 20 or a missing description.
    const int32_t parent = AddNode(kDevicesAttachedText, std::to_string(reply[0]).c_str());
    DiagnosticLibrary* lib = GetLibrary();
    // Four bytes an entry after the count: 20 fit in the reply.
    const int count = std::min<int>(reply[0], 20);
    for (int i = 0; i < count; ++i) {
        // The lun is the last byte of each four: byte 3 for the first entry, 7 for the second and
        // 79 for the twentieth, which is inside the 84-byte reply.
        const uint8_t lun = reply[3 + 4 * i];
        char description[80] = {}, serial[80] = {};
        // Attached devices are reached at the controller's own adapter and target, so the lun is
        // what tells them apart.
        GetDriveDescription(adapter_, target_, lun, description, sizeof description);
        GetDriveSerialNumber(adapter_, target_, lun, serial, sizeof serial, 0);
        description[sizeof description - 1] = serial[sizeof serial - 1] = '\0';
        // A skipped entry still uses up its number: if the second has no description, the nodes
        // read Device1, Device3.
        if (!description[0]) continue;
        char name[16];
        std::snprintf(name, sizeof name, "Device%d", i + 1);
        const MessageHandle title = AddMsgEx(name);
        const int32_t node = lib->AddGroupNode(kStorageCategory, title, parent, AddMsgEx(description));
        // The serial number hangs below the device's own node and is left out when none was
        // returned.
        if (serial[0]) {
            const MessageHandle label = lib->AddModuleMessage(kSerialNumberText, nullptr);
            lib->AddGroupNode(kStorageCategory, label, node, AddMsgEx(serial));
        }
    }
}

void KORVDevice::AddWorldWideNameNode() {
    unsigned char reply[64] = {};
    if (ReadBuffer(reply, sizeof reply, 1, 0x0A, nullptr) != ZVX_SCSI_DONE) return;
    char text[17] = {};
    // Bytes 19 to 26 become 16 hex digits. Each call writes two digits and a terminator that the
    // next call overwrites, so 0x50, 0x06 begins "5006"; the last terminator lands at index 16,
    // which is why text has 17 characters.
    for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02X", reply[19 + i]);
    AddNode(kWorldWideNameText, text);
}
