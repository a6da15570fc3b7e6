/*
 * Puts the drive calls of CD and DVD devices behind one object that can be used whether or not a
 * drive was opened. Bind must run first: it gets the drive from the derived class and so decides
 * what Identify and the inspect items offer. Later calls go to drive_, and while that is null they
 * answer with NotSupported or the base class's result. Block reads go through ReadRule, which adds
 * retries and decides which failures still count as success.
 */
#include "scsi_optical_device.h"

#include "platform/clock.h"

using namespace scsimod;

namespace {

constexpr uint32_t kIndent = 2;
constexpr int kOpticalBlock = 2048;

enum : uint32_t {
    kCreationErrorText = 7506,
    kMode2Form1Text = 2950,
    kMode2Form2Text = 2951,
    kMultiSessionText = 2952,
    kUpcText = 2953,
    kIsrcText = 2954,
    kMediaLockingText = 2955,
    kLockStateText = 2956,
    kChannelVolumeText = 2957,
    kChannelMuteText = 2958,
    kSupportedText = 2945,
    kNotSupportedText = 2946,
    kLockedText = 2962,
    kUnlockedText = 2963,
};

}  // namespace

OpticalDevice::~OpticalDevice() = default;

// Gets the drive from the MakeDrive of the derived class, so it needs a fully constructed object.
// Geometry is asked for only when the unit was bound; otherwise warning nodes are added.
void OpticalDevice::Bind(uint8_t adapter, uint8_t target, uint8_t lun) {
    SetAddress(adapter, target, lun, 0);
    drive_ = MakeDrive(adapter, target, lun, &bound_);
    if (IsBound()) SetMediaGeometry(drive_->GetTotalBlocks(nullptr), drive_->GetBlockSize(nullptr));
    else AddAccessWarningNodes();
}

// Asks for both the object and bound_, whereas the forwarding calls below test the pointer alone.
bool OpticalDevice::IsBound() const { return drive_ && bound_; }

bool OpticalDevice::Identify() {
    DiagnosticDevice::Identify();
    // An unbound device still returns true, but gets a logged message and no tests.
    if (!IsBound()) {
        LogStringResource(kCreationErrorText, -1);
        return true;
    }
    audio_ = State().MixerPresent();
    return AddTests(TestTable());
}

int OpticalDevice::ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadCapacity(media, sense) : StorageDevice::ReadCapacity(media, sense);
}

int OpticalDevice::ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span,
                                   SENSE_AREA* sense, RetryRecord* retry) {
    if (!drive_) return NotSupported(sense);
    VslCDROM* drive = drive_.get();
    // The lambda borrows the raw pointer, while drive_ keeps ownership. Retries follow without a
    // pause and may move the block address.
    return ReadRule([drive](unsigned char* b, int n, uint32_t l, unsigned short c,
                            SENSE_AREA* s) { return drive->ReadBlocks(b, n, l, c, s); },
                    buffer, kOpticalBlock, lba, count, span, sense, retry, 0, true);
}

// Makes one read and up to r.allowed more, stopping at the first success. The verdict can differ
// from the last status: without prompting and without pass_on_retry, a late success does not count
// and the first status is returned. With prompting, an accepted sense code on the first attempt
// turns even a failed series into success.
int OpticalDevice::ReadRule(const BlockRead& read, unsigned char* buffer, int length, uint32_t lba,
                            unsigned short count, uint32_t span, SENSE_AREA* sense, RetryRecord* retry,
                            uint32_t pause_ms, bool move) {
    RetryRecord none{};
    RetryRecord& r = retry ? *retry : none;
    // The first attempt's sense decides the accepted codes, also when the
    // caller keeps none.
    SENSE_AREA own{};
    SENSE_AREA* first_sense = sense ? sense : &own;
    const int first = read(buffer, length, lba, count, first_sense);
    int last = first;
    r.made = 0;
    for (uint8_t left = r.allowed; last != ZVX_SCSI_DONE && left > 0; --left) {
        if (pause_ms) plat::sleep_ms(pause_ms);
        // Retries get no sense area, so the first failure's sense is kept for the caller and for
        // the verdict.
        last = read(buffer, length, lba, count, nullptr);
        ++r.made;
        r.passed = last == ZVX_SCSI_DONE ? 1 : 0;
        // The moves grow: with span 300 and three retries allowed, the first retry rereads the
        // original address, the second reads 100 further on and the third 300 further on. The
        // division rounds down first, so a span below r.allowed does not move at all.
        if (move && last != ZVX_SCSI_DONE && r.advance && r.pass_on_retry && r.allowed)
            lba += span / r.allowed * r.made;
    }
    int verdict = !IsPromptingAllowed() && !r.pass_on_retry ? first : last;
    if (IsPromptingAllowed() && first != ZVX_SCSI_DONE && AcceptedReadSense(first_sense->asc)) verdict = ZVX_SCSI_DONE;
    return verdict;
}

int OpticalDevice::WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) {
    if (!drive_) return NotSupported(sense);
    const uint64_t start = plat::tick_count64();
    int status;
    // Tests at least once, even with a timeout of 0. The pause also follows a successful test, and
    // the call can end later than the timeout.
    do {
        status = drive_->TestUnitReady(sense);
        if (interval_ms) plat::sleep_ms(interval_ms);
    } while (status != ZVX_SCSI_DONE && plat::tick_count64() < start + timeout_ms);
    return status;
}

int OpticalDevice::EjectMedia(SENSE_AREA* sense) { return drive_ ? drive_->EjectMedia(sense) : NotSupported(sense); }
int OpticalDevice::LoadMedia(SENSE_AREA* sense) { return drive_ ? drive_->LoadMedia(sense) : NotSupported(sense); }
// This call and ReadCapacity fall back to the base class without a drive; the other forwarding
// calls return NotSupported.
uint32_t OpticalDevice::GetBlockSize(SENSE_AREA* sense) {
    return drive_ ? drive_->GetBlockSize(sense) : StorageDevice::GetBlockSize(sense);
}
int OpticalDevice::GetSenseValues(SENSE_AREA* sense) {
    return drive_ ? drive_->GetSenseValues(sense) : NotSupported(sense);
}
int OpticalDevice::GetAudioTrackLBA(unsigned char track, uint32_t* lba, SENSE_AREA* sense) {
    return drive_ ? drive_->GetAudioTrackLBA(track, lba, sense) : NotSupported(sense);
}
int OpticalDevice::PlayAudio(uint32_t lba, uint32_t length, SENSE_AREA* sense) {
    return drive_ ? drive_->PlayAudio(lba, static_cast<unsigned short>(length), sense) : NotSupported(sense);
}
int OpticalDevice::StopPlay(SENSE_AREA* sense) { return drive_ ? drive_->StopPlay(sense) : NotSupported(sense); }
int OpticalDevice::PausePlay(SENSE_AREA* sense) { return drive_ ? drive_->PausePlay(sense) : NotSupported(sense); }
int OpticalDevice::ResumePlay(SENSE_AREA* sense) { return drive_ ? drive_->ResumePlay(sense) : NotSupported(sense); }

void OpticalDevice::AddDriveInspectItems(uint32_t mask, bool detail) {
    if (!IsBound()) return;
    AddAddressInspectItems(mask, detail);
    unsigned char version = 0;
    // Each queried item appears only if its query succeeds, so a drive that rejects one can still
    // show the others. A block size of 0 adds no item.
    if (drive_->GetANSIVersion(&version) == ZVX_SCSI_DONE) AddAnsiVersionItem(mask, detail, version);
    unsigned char removable = 0;
    if (drive_->GetRemovableMediaBit(&removable) == ZVX_SCSI_DONE) AddRemovableItem(mask, detail, removable);
    if (const uint32_t size = drive_->GetBlockSize(nullptr)) AddBlockSizeItem(mask, detail, size);
    AddWriteInspectItems(mask, detail);
    unsigned char page[255] = {};
    if (drive_->GetCapabilitiesPage(page, sizeof page, nullptr) == ZVX_SCSI_DONE) AddCDCapabilityItems(mask, detail, page);
}

// The page must hold at least 16 bytes, since the table reaches byte 15. If byte 12 is 0x50, bits
// 4 and 6 are set, so the Mode 2 Form 1 and multi-session lines say supported and the Form 2 line
// says not supported.
void OpticalDevice::AddCDCapabilityItems(uint32_t mask, bool detail, const unsigned char* page) {
    DiagnosticLibrary* lib = GetLibrary();
    const struct {
        uint32_t label;
        int byte, bit;
    } lines[] = {
        {kMode2Form1Text, 12, 4}, {kMode2Form2Text, 12, 5}, {kMultiSessionText, 12, 6},
        {kUpcText, 13, 6},        {kIsrcText, 13, 5},       {kMediaLockingText, 14, 0},
        {kLockStateText, 14, 1},  {kChannelVolumeText, 15, 0}, {kChannelMuteText, 15, 1},
    };
    for (const auto& l : lines) {
        const bool set = page[l.byte] >> l.bit & 1;
        const uint32_t value = l.label == kLockStateText ? (set ? kLockedText : kUnlockedText)
                                                         : (set ? kSupportedText : kNotSupportedText);
        lib->AddInspectItemIds(mask, detail, l.label, value, kIndent);
    }
}

// --- CD-ROM -----------------------------------------------------------------

CDROMDevice::~CDROMDevice() = default;

std::unique_ptr<VslCDROM> CDROMDevice::MakeDrive(uint8_t adapter, uint8_t target, uint8_t lun, bool* bound) const {
    return MakeBoundUnit<VslCDROM>(adapter, target, lun, 5, bound);
}

int CDROMDevice::GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request,
                                  unsigned short feature, SENSE_AREA* sense) {
    return drive_ ? drive_->GetConfiguration(buffer, length, request, feature, sense) : NotSupported(sense);
}
int CDROMDevice::ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd,
                           unsigned char pc, SENSE_AREA* sense) {
    return drive_ ? drive_->ModeSense(buffer, length, page, dbd, pc, sense) : NotSupported(sense);
}
int CDROMDevice::ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadDiscInformation(buffer, length, sense) : NotSupported(sense);
}
int CDROMDevice::GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                            SENSE_AREA* sense) {
    return drive_ ? drive_->GetEventStatusNotification(buffer, length, type, sense) : NotSupported(sense);
}

// --- DVD-ROM ----------------------------------------------------------------

DVDDevice::~DVDDevice() = default;

// Hands the DVD class back as a VslCDROM pointer, so the inherited calls work unchanged;
// IsDVDMediaPresent has to cast back.
std::unique_ptr<VslCDROM> DVDDevice::MakeDrive(uint8_t adapter, uint8_t target, uint8_t lun, bool* bound) const {
    return MakeBoundUnit<VslDVDROM>(adapter, target, lun, 5, bound);
}

int DVDDevice::GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request,
                                unsigned short feature, SENSE_AREA* sense) {
    return drive_ ? drive_->GetConfiguration(buffer, length, request, feature, sense) : NotSupported(sense);
}

// False also covers a missing drive, since a dynamic_cast of null yields null, and a read that
// fails for another reason. Only the status is used, not the data.
bool DVDDevice::IsDVDMediaPresent() {
    auto* dvd = dynamic_cast<VslDVDROM*>(drive_.get());
    unsigned char buffer[256] = {};
    return dvd && dvd->ReadDVDStructure(buffer, sizeof buffer, 0, 0, nullptr) == ZVX_SCSI_DONE;
}
