/*
 * Gives the disk tests their common frame. StartTest runs the base test, reads the geometry and
 * resets the range, and its non-zero result lets a walk begin. DiskRange turns the operator's
 * controls into limits, and DiskWalk turns those limits into iterators that it owns until Clear.
 * During a walk the helpers record refusal, termination or failure in a WalkOutcome, from which
 * ReportWalkEnd picks the closing message. The Report methods build an error event, add the place
 * or registers to it and post it.
 */
#include "disk_test_base.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disk_text.h"
#include "dl_error_list.h"
#include "dl_library.h"
#include "dl_records.h"
#include "platform/devices.h"
#include "platform/errors.h"
#include "zvx_eng.h"

namespace {

bool needs_medium(const DiskDevice* d) {
    return d->GetDeviceType() == kDeviceTypeDiskette || d->GetDeviceType() == kDeviceTypeUsbCdDvd;
}

}  // namespace

// --- DiskBaseTest ----------------------------------------------------------------

DiskBaseTest::DiskBaseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiskDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device),
      endSector_(device->GetDeviceType() == kDeviceTypeDiskette ? 18 : 63),
      disk_(device) {}

// Heads and tracks count from 0 and sectors from 1, so the highest head and cylinder and the
// sectors per track serve directly as inclusive ends.
void DiskBaseTest::SetRangeFromGeometry() {
    endSector_ = sectorsPerTrack_;
    startSector_ = 1;
    endHead_ = highestHead_;
    startHead_ = 0;
    endTrack_ = highestCylinder_;
    startTrack_ = 0;
}

bool DiskBaseTest::CreateTestRecord() {
    const bool base = DiagnosticTest::CreateTestRecord();
    const bool ok = disk_->DoGetDriveParameters(disk_->GetDriveNumber(), &highestCylinder_, &highestHead_,
                                                &sectorsPerTrack_);
    // Extended values overwrite the plain ones, but the plain call alone decides whether the range
    // is taken over. If it fails, the range keeps the values it had from construction.
    if (disk_->CheckExtensionsPresent())
        disk_->DoExtendedGetDriveParameters(&highestCylinder_, &highestHead_, &sectorsPerTrack_);
    if (ok) SetRangeFromGeometry();
    return base;
}

bool DiskBaseTest::ReadGeometry() {
    // A drive known by its letter is not asked for its geometry; it gets a fixed one.
    if (disk_->GetDriveLetter()) {
        highestCylinder_ = 100;
        highestHead_ = 60;
        sectorsPerTrack_ = 15;
        return true;
    }
    if (disk_->IsMegaIde()) return disk_->XideGeometry(&highestCylinder_, &highestHead_, &sectorsPerTrack_);
    if (disk_->CheckExtensionsPresent())
        return disk_->DoExtendedGetDriveParameters(&highestCylinder_, &highestHead_, &sectorsPerTrack_);
    return disk_->DoGetDriveParameters(disk_->GetDriveNumber(), &highestCylinder_, &highestHead_, &sectorsPerTrack_);
}

// Returns 1 only when the base test ran and a usable geometry was read. The range members are
// refreshed on the way, so a walk built before this call would use old limits.
int32_t DiskBaseTest::StartTest(plat::Window window, int32_t recordNumber) {
    const int32_t base = DiagnosticTest::Execute(window, recordNumber) ? 1 : 0;
    const bool ok = ReadGeometry();
    sectorsPerVerify_ = sectorsPerTrack_;
    char line[64];
    std::snprintf(line, sizeof line, "       Total Tracks: %d", highestCylinder_);
    PostStatusTty(line, kDiskDetail);
    std::snprintf(line, sizeof line, "        Total Heads: %d", highestHead_);
    PostStatusTty(line, kDiskDetail);
    std::snprintf(line, sizeof line, "      Total Sectors: %d", sectorsPerTrack_);
    PostStatusTty(line, kDiskDetail);
    std::snprintf(line, sizeof line, " NumSectorsToVerify: %d", sectorsPerVerify_);
    PostStatusTty(line, kDiskDetail);
    // Zero sectors per track counts as a failure even when the read reported success, as it would
    // leave no valid sector range.
    if (ok && sectorsPerTrack_ != 0) {
        SetRangeFromGeometry();
        PostStatusLineId(kStrStartingTest, kDLAllLevels, false);
        return base;
    }
    PostStatusTtyId(kStrNoGeometry, kDLAllLevels);
    PostStatusLineId(kStrNoGeometry, kDLAllLevels, true);
    if (VErrorClass* e = NewFailure(disk_->GetDeviceType(), 0, 2)) PostError(e);
    return 0;
}

int32_t DiskBaseTest::ReportPassed() {
    PostStatusLineId(kStrCompletedTest, kDLAllLevels, true);
    Sleep(1);
    PostProgress(100, kDLAllLevels);
    PostTestPassed();
    return 1;
}

// Counts in these buffer helpers are 16-bit words, hence the doubling: 256 words are 512 bytes.
void DiskBaseTest::ClearBuffer(uint16_t* words, uint32_t count) { std::memset(words, 0, count * 2); }

void DiskBaseTest::FillBuffer(uint16_t* words, uint16_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) words[i] = value;
}

void DiskBaseTest::FillAlternating(uint16_t* words, uint16_t first, uint16_t second, uint32_t count) {
    // Even positions take the first value: a count of 4 gives first, second, first, second.
    for (uint32_t i = 0; i < count; ++i) words[i] = (i & 1) ? second : first;
}

bool DiskBaseTest::CompareBuffers(const uint16_t* a, const uint16_t* b, uint32_t count) {
    return std::memcmp(a, b, count * 2) == 0;
}

uint8_t DiskBaseTest::GetVerifySectorCount() const {
    // A 720 diskette has 9 sectors on a track, so a count of 18 is halved to keep a verify within
    // one track.
    if (sectorsPerVerify_ == 18 && disk_->GetDisketteCapacity() == 720) return 9;
    return sectorsPerVerify_;
}

VErrorClass* DiskBaseTest::NewFailure(uint16_t k1, uint16_t k2, uint16_t k3) {
    VErrorEventList* list = GetErrorEventList();
    // Null means there is no event list to hold the error; the callers here check for it before
    // adding items.
    return list ? list->NewError(k1, k2, k3) : nullptr;
}

VErrorClass* DiskBaseTest::NewPlaceFailure(uint16_t k1, uint16_t k2, uint16_t k3, int32_t track, int32_t head,
                                           int32_t sector) {
    PostStatusLineId(kStrTestFailed, kDLAllLevels, true);
    VErrorClass* e = NewFailure(k1, k2, k3);
    if (!e) return nullptr;
    e->AddUnsignedItemById(kLabelTrack, kStrTrackText, static_cast<uint32_t>(track), 0);
    e->AddUnsignedItemById(kLabelHead, kStrHeadText, static_cast<uint32_t>(head), 0);
    // Sectors count from 1, so 0 stands for no sector. ReportVerifyError relies on this to report
    // a track and head alone.
    if (sector != 0) e->AddUnsignedItemById(kLabelSector, kStrSectorText, static_cast<uint32_t>(sector), 0);
    return e;
}

int32_t DiskBaseTest::ReportChsBiosTaskError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track,
                                             int32_t head, int32_t sector, uint8_t bios, const uint8_t* regs) {
    // A non-zero result is passed on without any place, so a caller that has a failed place to
    // report must pass 0. The other Report methods with a result parameter follow the same rule.
    if (result != 0) return ReportResult(result, k1, k2, k3);
    VErrorClass* e = NewPlaceFailure(k1, k2, k3, track, head, sector);
    if (!e) return 0;
    e->AddUnsignedItem8ById(kLabelBios, kStrBiosText, bios, 1);
    // The seven registers are attached only if the last one has its top bit clear: 0x50 is kept,
    // 0xD0 is left out. A null pointer means they could not be read.
    if (regs && regs[6] < 0x80) e->AddArrayItem("TaskRegs", kStrTaskRegsText, regs, 7);
    return PostError(e);
}

int32_t DiskBaseTest::ReportChsError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track,
                                     int32_t head, int32_t sector) {
    if (result != 0) return ReportResult(result, k1, k2, k3);
    VErrorClass* e = NewPlaceFailure(k1, k2, k3, track, head, sector);
    return e ? PostError(e) : 0;
}

int32_t DiskBaseTest::ReportChsBiosError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track,
                                         int32_t head, int32_t sector, uint8_t bios) {
    if (result != 0) return ReportResult(result, k1, k2, k3);
    VErrorClass* e = NewPlaceFailure(k1, k2, k3, track, head, sector);
    if (!e) return 0;
    e->AddUnsignedItem8ById(kLabelBios, kStrBiosText, bios, 1);
    return PostError(e);
}

int32_t DiskBaseTest::ReportVerifyError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track,
                                        int32_t head, const uint8_t* regs) {
    if (result != 0) return ReportResult(result, k1, k2, k3);
    VErrorClass* e = NewPlaceFailure(k1, k2, k3, track, head, 0);
    if (!e) return 0;
    if (regs && regs[6] < 0x80) e->AddArrayItem("Task Regs", kStrTaskRegsText, regs, 7);
    return PostError(e);
}

int32_t DiskBaseTest::ReportDpsStatusError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, uint8_t status) {
    if (result != 0) return ReportResult(result, k1, k2, k3);
    PostStatusLineId(kStrTestFailed, kDLAllLevels, true);
    VErrorClass* e = NewFailure(k1, k2, k3);
    if (!e) return 0;
    // Only the upper four bits are reported, so a status of 0x72 is shown as 7.
    e->AddUnsignedItem8ById(kLabelDps, kStrDpsText, static_cast<uint8_t>(status >> 4), 1);
    return PostError(e);
}

int32_t DiskBaseTest::ReportPlainError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, uint16_t textId) {
    if (result != 0) return ReportResult(result, k1, k2, k3);
    PostStatusLineId(kStrTestFailed, kDLAllLevels, true);
    VErrorClass* e = NewFailure(k1, k2, k3);
    if (!e) return 0;
    if (textId) e->AddTextItemById(textId);
    return PostError(e);
}

// True means the walk goes on. The abort is not posted here but left to ReportWalkEnd, which
// learns of it through the flag.
bool DiskBaseTest::SectorDone(const std::string& where, uint32_t t, uint32_t h, uint32_t s, bool& terminated) {
    PostStatusLine(disktext::FormatText(where.c_str(), t, h, s).c_str(), kDLAllLevels, false);
    terminated = CheckTerminate();
    return !terminated;
}

// Returns true only when the data came back equal. Otherwise the outcome says whether the write
// was refused or something failed, and k2 and k3 carry the failure's keys for the caller's report.
bool DiskBaseTest::WriteReadCompare(uint32_t count, int32_t c, uint32_t h, uint32_t s, const uint16_t* out,
                                    uint16_t* in, uint32_t words, WalkOutcome& o, uint16_t& k2, uint16_t& k3) {
    if (!disk_->DoWrite(count, c, h, s, reinterpret_cast<const uint8_t*>(out))) {
        // This must directly follow the failed write, because it reads the platform's last error,
        // which another call could replace.
        if (GateRefused()) {
            o.refused = true;
            return false;
        }
        k2 = kDiskKeyTransfer, k3 = 12;
    } else {
        // Clearing first keeps data left from an earlier sector from passing the compare if the
        // read delivers nothing.
        ClearBuffer(in, words);
        if (!disk_->DoRead(count, c, h, s, reinterpret_cast<uint8_t*>(in))) {
            // k3 is left as the caller set it, so the caller must give it the key for a read
            // failure beforehand.
            k2 = kDiskKeyTransfer;
        } else if (!CompareBuffers(out, in, words)) {
            k2 = 0, k3 = 10;
        } else {
            return true;
        }
    }
    o.failed = true;
    return false;
}

// Unlike SectorDone, this posts the abort itself, so a caller that gets false should not post it
// again.
bool DiskBaseTest::TrackDone(const blockiter::Iterator& tracks) {
    if (CheckTerminate()) {
        PostTestAborted();
        return false;
    }
    TrackProgress(tracks);
    return true;
}

void DiskBaseTest::ReportGateRefusal() {
    const char* why = "The write gate refuses writes to this drive: nothing was written";
    PostStatusTty(why, kDLAllLevels);
    PostStatusLine(why, kDLAllLevels, true);
    PostTestAborted();
}

// The order matters: a refusal outranks termination, and both outrank a pass. A plain failure
// posts nothing here and merely withholds the pass.
void DiskBaseTest::ReportWalkEnd(const WalkOutcome& o) {
    if (o.refused) ReportGateRefusal();
    else if (o.terminated) PostTestAborted();
    else if (!o.failed) ReportPassed();
}

bool DiskBaseTest::CheckMedia() {
    const char* title = GetMsgEx(disk_->GetTitleHandle());
    const std::string prompt =
        disktext::Format(GetLibrary(), IsDiskette() ? kStrPutDiskette : kStrPutMedia, title ? title : "");
    // A small verify at the start of the medium serves as the probe for its presence.
    bool ok = disk_->DoVerify(1, 0, 0);
    int prompts = 0;
    while (!ok) {
        if (IsInteractive()) {
            // At most two prompts are shown, which makes three verifies in all: the first probe
            // and one after each prompt. Without an operator there is a single retry and no
            // prompt.
            if (prompts == 2) break;
            ++prompts;
            PromptOk(prompt.c_str());
            ok = disk_->DoVerify(1, 0, 0);
        } else {
            ok = disk_->DoVerify(1, 0, 0);
            break;
        }
    }
    return ok;
}

// The caller's array must hold seven bytes. The null returned on failure can go straight to the
// Report methods, which then leave the registers out.
const uint8_t* DiskBaseTest::TaskRegisters(uint8_t* regs) {
    std::memset(regs, 0, 7);
    return disk_->DoGetTaskRegs(regs, disk_->GetChannel()) ? regs : nullptr;
}

bool DiskBaseTest::Register(const ZVXTestParametersRecord* block, DLTestRecordFields fields) {
    fields.categoryMask = kStorageCategory;
    // An offset of -1 marks a test that has no parameter block.
    fields.parameterOffset = block ? block->GetOffset() : -1;
    return RegisterRecord(fields);
}

bool DiskBaseTest::GateRefused() { return plat::last_error() == plat::kErrAccessDenied; }

void DiskBaseTest::PostStatusBoth(uint32_t id) {
    PostStatusTtyId(id, kDLAllLevels);
    PostStatusLineId(id, kDLAllLevels, true);
}

void DiskBaseTest::PostStatusBoth(const std::string& text) {
    PostStatusTty(text.c_str(), kDLAllLevels);
    PostStatusLine(text.c_str(), kDLAllLevels, true);
}

bool DiskBaseTest::MediaReady(uint16_t key1) {
    // Drives without a removable medium pass here unprobed, since the short-circuit skips
    // CheckMedia for them.
    if (!needs_medium(disk_) || CheckMedia()) return true;
    const std::string s = disktext::Text(GetLibrary(), IsDiskette() ? kStrDisketteMissing : kStrMediaMissing);
    PostStatusTty(s.c_str(), kDLAllLevels);
    PostStatusLine(s.c_str(), kDLAllLevels, true);
    ReportPlainError(0, key1, 0, 3);
    return false;
}

uint32_t DiskBaseTest::SavedDriveSize() const {
    // Hard drives are numbered from 128, while the saved sections count from 1: drive 128 is
    // looked up as 1 and drive 129 as 2.
    const int n = disk_->GetDriveNumber() - 127;
    char section[64], value[32] = "";
    std::snprintf(section, sizeof section, "IDE Hard Drive %d", n);
    GetSavedCfgVerificationItemEx(section, "Size", value, sizeof value);
    uint32_t size = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    // Zero covers both a missing entry and text that is no number, and sends the search to the
    // second section name. If that gives nothing either, 0 is returned, so callers must expect it.
    if (size == 0) {
        std::snprintf(section, sizeof section, "Hard Drive %d", n);
        // Emptied so that text from the first lookup is not parsed again should the second one
        // write nothing.
        value[0] = 0;
        GetSavedCfgVerificationItemEx(section, "Size", value, sizeof value);
        size = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    }
    return size;
}

bool DiskBaseTest::MegaIdeRead(uint32_t track, uint32_t head, uint32_t sector, uint8_t index) {
    auto* nt = dynamic_cast<DiskDeviceNT*>(disk_);
    uint8_t sink[kDiskSectorBytes];
    // A device that is not a DiskDeviceNT yields false before any read. The index keeps its low
    // three bits, so 129 selects 1, and track 1, head 0, sector 1 becomes block 15 * 255 = 3825.
    return nt && XideReadSectors(nt->GetDriveHandle(), index & 7, 1, (track * 15 + head) * 255 + sector - 1, sink) == 0;
}

int32_t DiskBaseTest::MegaIdeReadBlocks(uint32_t lba, uint8_t* buffer) {
    auto* nt = dynamic_cast<DiskDeviceNT*>(disk_);
    // The block number is the caller's to compute. A device of another class still reaches the
    // read, with an invalid handle, and 0 is the result that means success.
    return XideReadSectors(nt ? nt->GetDriveHandle() : plat::kInvalidHandle, disk_->GetDriveNumber() & 7,
                           kDiskMegaIdeSectors, lba, buffer);
}

// --- ranges and walks -------------------------------------------------------------

DiskRange::~DiskRange() {
    for (ZVXSpinButton*& c : control) {
        delete c;
        c = nullptr;
    }
}

bool DiskRange::Create(DiagnosticLibrary* library, unsigned set) {
    bool ok = true;
    for (unsigned i = 0; i < 10; ++i) {
        // Bit i of the set stands for control i and for the key kKeyRange + i. Controls not asked
        // for stay null, which Write and Value allow for.
        if (!(set & (1u << i))) continue;
        control[i] = new ZVXSpinButton(library, kKeyRange + i);
        ok = ok && control[i];
    }
    return ok;
}

bool DiskRange::Write(const DiskBaseTest& t) const {
    struct Limits {
        int32_t minimum, maximum, quick, longTest;
    };
    // The rows follow the bit order of the set, so a new control needs the same position in both.
    // With an end sector of 63, the sector step runs from 1 to 63, at 10 for the quick test and 20
    // for the long one.
    const Limits limits[10] = {
        {t.GetStartSector(), t.GetEndSector(), t.GetStartSector(), t.GetStartSector()},
        {t.GetStartSector(), t.GetEndSector(), t.GetEndSector(), t.GetEndSector()},
        {1, t.GetEndSector(), 10, 20},
        {t.GetStartHead(), t.GetEndHead(), t.GetStartHead(), t.GetStartHead()},
        {t.GetStartHead(), t.GetEndHead(), t.GetEndHead(), t.GetEndHead()},
        {1, t.GetEndHead(), 10, 1},
        {t.GetStartTrack(), t.GetEndTrack(), t.GetStartTrack(), t.GetStartTrack()},
        {t.GetStartTrack(), t.GetEndTrack(), t.GetEndTrack(), t.GetEndTrack()},
        {1, t.GetEndTrack(), 10, 5},
        {1, 100, 5, 20},
    };
    bool ok = true;
    for (unsigned i = 0; i < 10; ++i) {
        if (!control[i]) continue;
        const Limits& l = limits[i];
        // Add stands before ok, so the remaining controls are still added after one has failed.
        ok = control[i]->Add(static_cast<int32_t>(kStrRangeTitle + i), 0, l.minimum, l.maximum, l.quick, l.longTest,
                             10, kDLAllLevels) &&
             ok;
    }
    return ok;
}

// Looks up the control of the lowest set bit. A missing control gives the fallback, and a control
// at -1 means the end: with an end of 1023, -1 gives 1023 and 500 gives 500.
int32_t DiskRange::Value(unsigned which, int32_t end, int32_t fallback) const {
    unsigned i = 0;
    while (i < 10 && !(which & (1u << i))) ++i;
    if (i == 10 || !control[i]) return fallback;
    const int32_t v = control[i]->GetValue();
    return v == -1 ? end : v;
}

// Frees the iterators and nulls the pointers, so it can be repeated, and a later walk cannot pick
// up a stale one.
void DiskWalk::Clear() {
    delete track;
    delete head;
    delete sector;
    track = head = sector = nullptr;
}

blockiter::Iterator* DiskWalk::Seq(int32_t start, int32_t end, int32_t increment) {
    // The iterators take the number of units to pass over rather than the step: an increment of 10
    // becomes a skip of 9, and 1 or less becomes 0.
    const uint32_t skip = increment > 1 ? static_cast<uint32_t>(increment - 1) : 0;
    // An end below the start is a valid range that is walked downwards.
    if (end < start)
        return new blockiter::SeqDecreasingIterator(static_cast<uint32_t>(start), static_cast<uint32_t>(end), 1,
                                                    skip);
    return new blockiter::SeqIncreasingIterator(static_cast<uint32_t>(start), static_cast<uint32_t>(end), 1, skip);
}

void DiskWalk::Sequential(const DiskRange& r, const DiskBaseTest& t, std::optional<int32_t> lastSector) {
    // This has to come before the sector iterator is made, because it clears the whole walk first.
    // A given lastSector replaces the end sector control, whatever that is set to.
    HeadsTracks(r, t);
    const int32_t es = t.GetEndSector();
    sector = Seq(r.Value(DiskRange::kStartSect, es, t.GetStartSector()),
                 lastSector ? *lastSector : r.Value(DiskRange::kEndSector, es, es),
                 r.Value(DiskRange::kSectorInc, es, 1));
}

void DiskWalk::HeadsTracks(const DiskRange& r, const DiskBaseTest& t) {
    Clear();
    const int32_t eh = t.GetEndHead(), et = t.GetEndTrack();
    head = Seq(r.Value(DiskRange::kStartHead, eh, t.GetStartHead()), r.Value(DiskRange::kEndHead, eh, eh),
               r.Value(DiskRange::kHeadInc, eh, 1));
    track = Seq(r.Value(DiskRange::kStartTrack, et, t.GetStartTrack()), r.Value(DiskRange::kEndTrack, et, et),
                r.Value(DiskRange::kTrackInc, et, 1));
}

void DiskWalk::Random(const DiskRange& r, const DiskBaseTest& t) {
    Clear();
    const int32_t es = t.GetEndSector(), eh = t.GetEndHead(), et = t.GetEndTrack();
    // One coverage figure is applied to sectors, heads and tracks alike. Without the control, or
    // with it at -1, it is 100.
    const float coverage = static_cast<float>(r.Value(DiskRange::kPercentCov, 100, 100));
    sector = new blockiter::RandomIterator(r.Value(DiskRange::kEndSector, es, es), static_cast<uint32_t>(es),
                                           coverage, r.Value(DiskRange::kStartSect, es, t.GetStartSector()));
    head = new blockiter::RandomIterator(r.Value(DiskRange::kEndHead, eh, eh), static_cast<uint32_t>(eh), coverage,
                                         r.Value(DiskRange::kStartHead, eh, t.GetStartHead()));
    track = new blockiter::RandomIterator(r.Value(DiskRange::kEndTrack, et, et), static_cast<uint32_t>(et), coverage,
                                          r.Value(DiskRange::kStartTrack, et, t.GetStartTrack()));
}

