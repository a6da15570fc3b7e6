/*
 * Runs read, verify, write and SMART tests on one drive and posts their results. A concrete test
 * registers a record whose range controls are limited by the drive's geometry. When it runs,
 * StartTest reads the geometry again, the controls' values become track, head and sector
 * iterators, and a walk calls a hook for each sector or head. A hook reports the failure that ends
 * the test where it happens and stops the walk with false. The SMART tests build no iterators and
 * judge the drive's attribute page. StartTest has to come before the iterators are built, because
 * it sets the range they are made from.
 */
#include "disk_tests.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "block_random.h"
#include "disk_ids.h"
#include "disk_selftest_tests.h"
#include "disk_text.h"
#include "dl_error_list.h"
#include "dl_library.h"
#include "dl_records.h"
#include "platform/devices.h"
#include "platform/system.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// Ids of message texts (kStr), of parameter controls (kKey) and of error item labels (kLabel). The
// range titles and range keys are reached as base plus control number, 0 to 9, so the ten ids from
// each base have to stay together and in the order of DiskRange's bits.
enum : uint32_t {
    kStrStartingTest = 2008,
    kStrTrackHeadSector = 2010,
    kStrCompletedTest = 2011,
    kStrTrack = 2024,
    kStrPutDiskette = 2044,
    kStrPutMedia = 2045,
    kStrLba = 2064,
    kStrRangeTitle = 2200,  // to 2209, in DiskRange order
    kStrWritePatternTitle = 2219,
    kStrRandomDataTitle = 2220,
    kStrSelectiveTitle = 2225,
    kStrEventRateTitle = 2226,
    kStrSectorRateTitle = 2227,
    kStrCrcErrorsTitle = 2228,
    kStrRwrcError = 2400,
    kStrVerifyError = 2401,
    kStrReadError = 2403,
    kStrSectorText = 2404,
    kStrHeadText = 2406,
    kStrTrackText = 2407,
    kStrBiosText = 2408,
    kStrTaskRegsText = 2410,
    kStrDpsText = 2416,
    kStrTestFailed = 2417,
    kStrNoGeometry = 2501,
    kStrDisketteMissing = 2526,
    kStrMediaMissing = 2527,
    kStrWrcError = 2530,
    kStrSmartUnreadable = 2531,
    kStrTestSizeTitle = 2706,
    kKeyRange = 7200,  // to 7209
    kKeySelective = 7210,
    kKeyTestSize = 7211,
    kKeyWritePattern = 7212,
    kKeyRandomData = 7213,
    kKeyEventRate = 7214,
    kKeySectorRate = 7215,
    kKeyCrcErrors = 7216,
    kLabelSector = 7317,
    kLabelHead = 7318,
    kLabelTrack = 7319,
    kLabelBios = 7320,
    kLabelDps = 7324,
};

constexpr int32_t kDetail = 64;  // the developer level's detail lines
constexpr uint32_t kFactoryLevels = ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kMultitask = 16;
constexpr uint32_t kLargestSector = 2048;  // a USB CD/DVD drive's

// One sector of a drive behind the MegaIDE port driver, by the port's LBA
// of track, head and sector; addressed by the low three bits of the index.
bool mega_ide_read(DiskDevice* d, uint32_t track, uint32_t head, uint32_t sector, uint8_t index) {
    // The block address counts 15 heads per track and 255 sectors per head, with sectors numbered
    // from 1: track 1, head 2, sector 3 gives (1 * 15 + 2) * 255 + 3 - 1 = 4337. The data goes
    // into a local buffer and is dropped, since the caller wants only to know whether the sector
    // could be read. A device that is not a DiskDeviceNT counts as a failed read.
    auto* nt = dynamic_cast<DiskDeviceNT*>(d);
    uint8_t sink[kSectorBytes];
    return nt && XideReadSectors(nt->GetDriveHandle(), index & 7, 1, (track * 15 + head) * 255 + sector - 1, sink) == 0;
}

// A write the write gate refused: the test ends aborted, saying why.
bool gate_refused() { return plat::last_error() == plat::kErrAccessDenied; }

bool is_diskette(const DiskDevice* d) { return d->GetDeviceType() == kDeviceTypeDiskette; }
// Types that may have no medium inserted; MediaReady checks these before a walk and lets other
// types start at once.
bool needs_medium(const DiskDevice* d) {
    return d->GetDeviceType() == kDeviceTypeDiskette || d->GetDeviceType() == kDeviceTypeUsbCdDvd;
}

}  // namespace

// --- DiskBaseTest ----------------------------------------------------------------

DiskBaseTest::DiskBaseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiskDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device),
      endSector_(device->GetDeviceType() == kDeviceTypeDiskette ? 18 : 63),
      disk_(device) {}

// The geometry holds the highest cylinder and head, both counted from 0, but the number of sectors
// per track, counted from 1. That is why each can serve as an inclusive end: 63 sectors give 1 to
// 63, and a highest head of 254 gives 0 to 254.
void DiskBaseTest::SetRangeFromGeometry() {
    endSector_ = sectorsPerTrack_;
    startSector_ = 1;
    endHead_ = highestHead_;
    startHead_ = 0;
    endTrack_ = highestCylinder_;
    startTrack_ = 0;
}

// Reads the geometry at registration because the range controls take their limits from it. The
// extended call runs second so that its figures replace the basic ones where the extensions exist.
// If the basic call fails the constructor's defaults remain the range: tracks 0 to 79, heads 0 to
// 1, and 18 or 63 sectors. The result is the framework's, so an unreadable drive can still be
// registered.
bool DiskBaseTest::CreateTestRecord() {
    const bool base = DiagnosticTest::CreateTestRecord();
    const bool ok = disk_->DoGetDriveParameters(disk_->GetDriveNumber(), &highestCylinder_, &highestHead_,
                                                &sectorsPerTrack_);
    if (disk_->CheckExtensionsPresent())
        disk_->DoExtendedGetDriveParameters(&highestCylinder_, &highestHead_, &sectorsPerTrack_);
    if (ok) SetRangeFromGeometry();
    return base;
}

// Picks one source in a fixed order: a drive addressed by letter gets set figures and is not
// asked, a MegaIDE drive answers through its port driver, then come the extended and the basic
// calls. The set figures match the ends that SeqDiskReadTest gives its controls, so a walk of a
// lettered drive covers tracks 0 to 100, heads 0 to 60 and sectors 1 to 15.
bool DiskBaseTest::ReadGeometry() {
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

// The geometry lines are posted before the geometry is judged, so a failure shows what was read.
// Zero sectors per track counts as unreadable even if the call succeeded, since a walk from sector
// 1 would have no valid end. On success the range is reset to the whole drive, replacing any ends
// set at registration. On failure the error is already posted when 0 comes back, so the caller
// just skips its walk.
int32_t DiskBaseTest::StartTest(plat::Window window, int32_t recordNumber) {
    const int32_t base = DiagnosticTest::Execute(window, recordNumber) ? 1 : 0;
    const bool ok = ReadGeometry();
    sectorsPerVerify_ = sectorsPerTrack_;
    char line[64];
    std::snprintf(line, sizeof line, "       Total Tracks: %d", highestCylinder_);
    PostStatusTty(line, kDetail);
    std::snprintf(line, sizeof line, "        Total Heads: %d", highestHead_);
    PostStatusTty(line, kDetail);
    std::snprintf(line, sizeof line, "      Total Sectors: %d", sectorsPerTrack_);
    PostStatusTty(line, kDetail);
    std::snprintf(line, sizeof line, " NumSectorsToVerify: %d", sectorsPerVerify_);
    PostStatusTty(line, kDetail);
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

// Progress is set to 100 before the pass is posted, so a walk whose last step was rounded down
// still ends full. The 1 returned matches a successful StartTest.
int32_t DiskBaseTest::ReportPassed() {
    PostStatusLineId(kStrCompletedTest, kDLAllLevels, true);
    Sleep(1);
    PostProgress(100, kDLAllLevels);
    PostTestPassed();
    return 1;
}

// The count is in 16-bit words, as in the other buffer helpers, hence the doubling for memset: 256
// words clear one 512-byte sector.
void DiskBaseTest::ClearBuffer(uint16_t* words, uint32_t count) { std::memset(words, 0, count * 2); }

void DiskBaseTest::FillBuffer(uint16_t* words, uint16_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) words[i] = value;
}

// Even indexes get the first value and odd ones the second, so a count of 3 gives first, second,
// first.
void DiskBaseTest::FillAlternating(uint16_t* words, uint16_t first, uint16_t second, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) words[i] = (i & 1) ? second : first;
}

// Compares count words, that is twice as many bytes; a count of 0 compares equal.
bool DiskBaseTest::CompareBuffers(const uint16_t* a, const uint16_t* b, uint32_t count) {
    return std::memcmp(a, b, count * 2) == 0;
}

// A 720 KB diskette has 9 sectors per track, so a track verify that still assumes 18 is cut to 9,
// or it would run past the end of the track.
uint8_t DiskBaseTest::GetVerifySectorCount() const {
    if (sectorsPerVerify_ == 18 && disk_->GetDisketteCapacity() == 720) return 9;
    return sectorsPerVerify_;
}

// Gives null when there is no error list. The report methods then return 0 after posting "Test
// Failed", without error details.
VErrorClass* DiskBaseTest::NewFailure(uint16_t k1, uint16_t k2, uint16_t k3) {
    VErrorEventList* list = GetErrorEventList();
    return list ? list->NewError(k1, k2, k3) : nullptr;
}

// The fullest of the place reports. A sector of 0 leaves the sector item out: sectors count from
// 1, so 0 means the failure belongs to a whole head. The registers are added only when they were
// read and the seventh is below 0x80; 0x50 there keeps the array, 0xD0 drops it.
int32_t DiskBaseTest::ReportChsBiosTaskError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track,
                                             int32_t head, int32_t sector, uint8_t bios, const uint8_t* regs) {
    if (result != 0) return ReportResult(result, k1, k2, k3);
    PostStatusLineId(kStrTestFailed, kDLAllLevels, true);
    VErrorClass* e = NewFailure(k1, k2, k3);
    if (!e) return 0;
    e->AddUnsignedItemById(kLabelTrack, kStrTrackText, static_cast<uint32_t>(track), 0);
    e->AddUnsignedItemById(kLabelHead, kStrHeadText, static_cast<uint32_t>(head), 0);
    if (sector != 0) e->AddUnsignedItemById(kLabelSector, kStrSectorText, static_cast<uint32_t>(sector), 0);
    e->AddUnsignedItem8ById(kLabelBios, kStrBiosText, bios, 1);
    if (regs && regs[6] < 0x80) e->AddArrayItem("TaskRegs", kStrTaskRegsText, regs, 7);
    return PostError(e);
}

int32_t DiskBaseTest::ReportChsError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track,
                                     int32_t head, int32_t sector) {
    if (result != 0) return ReportResult(result, k1, k2, k3);
    PostStatusLineId(kStrTestFailed, kDLAllLevels, true);
    VErrorClass* e = NewFailure(k1, k2, k3);
    if (!e) return 0;
    e->AddUnsignedItemById(kLabelTrack, kStrTrackText, static_cast<uint32_t>(track), 0);
    e->AddUnsignedItemById(kLabelHead, kStrHeadText, static_cast<uint32_t>(head), 0);
    if (sector != 0) e->AddUnsignedItemById(kLabelSector, kStrSectorText, static_cast<uint32_t>(sector), 0);
    return PostError(e);
}

// The place report with the drive's last status byte but no task registers. The read walk uses it
// for diskettes, and the track verify and the pattern write use it for whatever drive they run on.
int32_t DiskBaseTest::ReportChsBiosError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track,
                                         int32_t head, int32_t sector, uint8_t bios) {
    if (result != 0) return ReportResult(result, k1, k2, k3);
    PostStatusLineId(kStrTestFailed, kDLAllLevels, true);
    VErrorClass* e = NewFailure(k1, k2, k3);
    if (!e) return 0;
    e->AddUnsignedItemById(kLabelTrack, kStrTrackText, static_cast<uint32_t>(track), 0);
    e->AddUnsignedItemById(kLabelHead, kStrHeadText, static_cast<uint32_t>(head), 0);
    if (sector != 0) e->AddUnsignedItemById(kLabelSector, kStrSectorText, static_cast<uint32_t>(sector), 0);
    e->AddUnsignedItem8ById(kLabelBios, kStrBiosText, bios, 1);
    return PostError(e);
}

// Used by the tolerant verify once it runs out of allowed errors. It takes no sector, so the error
// names track and head; null registers are accepted and left out.
int32_t DiskBaseTest::ReportVerifyError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track,
                                        int32_t head, const uint8_t* regs) {
    if (result != 0) return ReportResult(result, k1, k2, k3);
    PostStatusLineId(kStrTestFailed, kDLAllLevels, true);
    VErrorClass* e = NewFailure(k1, k2, k3);
    if (!e) return 0;
    e->AddUnsignedItemById(kLabelTrack, kStrTrackText, static_cast<uint32_t>(track), 0);
    e->AddUnsignedItemById(kLabelHead, kStrHeadText, static_cast<uint32_t>(head), 0);
    if (regs && regs[6] < 0x80) e->AddArrayItem("Task Regs", kStrTaskRegsText, regs, 7);
    return PostError(e);
}

// Takes the whole status byte of a self-test and shows its high four bits, the result code: 0x73
// is shown as 7. Pass the byte unshifted, or the code is lost.
int32_t DiskBaseTest::ReportDpsStatusError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, uint8_t status) {
    if (result != 0) return ReportResult(result, k1, k2, k3);
    PostStatusLineId(kStrTestFailed, kDLAllLevels, true);
    VErrorClass* e = NewFailure(k1, k2, k3);
    if (!e) return 0;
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

// Unlike TrackDone this posts no abort. It sets the flag in the walk's outcome, and ReportWalkEnd
// turns that into the aborted result once the walk has ended, so the abort is posted once.
bool DiskBaseTest::SectorDone(const std::string& where, uint32_t t, uint32_t h, uint32_t s, bool& terminated) {
    PostStatusLine(disktext::FormatText(where.c_str(), t, h, s).c_str(), kDLAllLevels, false);
    terminated = CheckTerminate();
    return !terminated;
}

// Leaves one of three results. True means the sectors read back equal. False with refused set
// means the gate stopped the write, which is no fault of the drive. False with failed set leaves
// the cause in the keys: transfer and 12 for a failed write, transfer and the caller's k3 for a
// failed read, 0 and 10 for data that differs. Both callers start with both keys at 0.
bool DiskBaseTest::WriteReadCompare(uint32_t count, int32_t c, uint32_t h, uint32_t s, const uint16_t* out,
                                    uint16_t* in, uint32_t words, WalkOutcome& o, uint16_t& k2, uint16_t& k3) {
    if (!disk_->DoWrite(count, c, h, s, reinterpret_cast<const uint8_t*>(out))) {
        // The refusal is known only from the platform's last error, so it has to be tested
        // directly after the failed write, before another call can replace that value.
        if (gate_refused()) {
            o.refused = true;
            return false;
        }
        k2 = kDiskKeyTransfer, k3 = 12;
    } else {
        // Cleared so that a read that reports success but delivers nothing cannot match data left
        // from the sector before.
        ClearBuffer(in, words);
        if (!disk_->DoRead(count, c, h, s, reinterpret_cast<uint8_t*>(in))) {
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

// Posts the abort itself, so a hook can return this result directly and the code after the walk
// needs to act only on true. The progress counts tracks the iterator has already moved past.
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

// A failed outcome posts nothing here because the hook already reported it with its place and
// keys. Refused is tested before terminated, so a gate refusal keeps its explanation.
void DiskBaseTest::ReportWalkEnd(const WalkOutcome& o) {
    if (o.refused) ReportGateRefusal();
    else if (o.terminated) PostTestAborted();
    else if (!o.failed) ReportPassed();
}

// Tries to verify one sector at track 0, head 0. An interactive run prompts at most twice and
// tries again after each prompt, three tries in all; an unattended run tries just once more, so it
// cannot hang waiting for someone to insert a medium.
bool DiskBaseTest::CheckMedia() {
    const char* title = GetMsgEx(disk_->GetTitleHandle());
    const std::string prompt =
        disktext::Format(GetLibrary(), is_diskette(disk_) ? kStrPutDiskette : kStrPutMedia, title ? title : "");
    bool ok = disk_->DoVerify(1, 0, 0);
    int prompts = 0;
    while (!ok) {
        if (IsInteractive()) {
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

// Fills a record with the framework's defaults and then sets the fields in which the disk tests
// differ. The parameter offset is taken over only when the block has one, so a block must have
// been begun, filled and ended before this call. A negative record index means the framework did
// not accept the test.
bool DiskBaseTest::Register(const ZVXTestParametersRecord* block, uint32_t userLevels, uint8_t quick,
                            uint8_t longTest, uint8_t interactive, uint8_t remote, uint32_t multitask,
                            uint8_t needsMedia) {
    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kStorageCategory;
    record.UserLevelMask = userLevels;
    record.QuickTest = quick;
    record.LongTest = longTest;
    record.InteractiveTest = interactive;
    record.RunRemotely = remote;
    record.MultiTaskMask = multitask;
    record.NeedsMedia = needsMedia;
    if (block && block->GetOffset() >= 0) record.TestParameterOffset = static_cast<uint32_t>(block->GetOffset());
    SetRecordIndex(AddTestItemEx(sizeof record, record));
    return GetRecordIndex() >= 0;
}

// Returns its own argument or null, so the result can go straight into a report, which leaves null
// registers out. The buffer must hold 7 bytes and must outlive that report call.
const uint8_t* DiskBaseTest::TaskRegisters(uint8_t* regs) {
    std::memset(regs, 0, 7);
    return disk_->DoGetTaskRegs(regs, disk_->GetChannel()) ? regs : nullptr;
}

// --- ranges and walks -------------------------------------------------------------

DiskRange::~DiskRange() {
    for (ZVXSpinButton*& c : control) {
        delete c;
        c = nullptr;
    }
}

// Bit i of the set creates control i, with key kKeyRange + i: a set of 9 makes the start sector
// (bit 0) and the start head (bit 3). Controls outside the set stay null, and Write and Value both
// depend on that.
bool DiskRange::Create(DiagnosticLibrary* library, unsigned set) {
    bool ok = true;
    for (unsigned i = 0; i < 10; ++i) {
        if (!(set & (1u << i))) continue;
        control[i] = new ZVXSpinButton(library, kKeyRange + i);
        ok = ok && control[i];
    }
    return ok;
}

// Writes the existing controls into the open block in index order, with the test's present range
// as limits. The rows must keep the order of the DiskRange bits, since row, title id and control
// share one index. The caller needs the geometry in the test first, or the limits are the
// constructor's defaults.
bool DiskRange::Write(const DiskBaseTest& t) const {
    struct Limits {
        int32_t minimum, maximum, quick, longTest;
    };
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
        // The Add call stands left of the && so that it runs even after an earlier failure; one
        // control that cannot be added does not keep the later ones out of the block.
        ok = control[i]->Add(static_cast<int32_t>(kStrRangeTitle + i), 0, l.minimum, l.maximum, l.quick, l.longTest,
                             10, kDLAllLevels) &&
             ok;
    }
    return ok;
}

// Finds the lowest bit set in which, so pass a single flag: kStartHead is 8 and leads to control
// 3. A stored -1 lets a setting follow the drive: as the end track it means 9728 on a drive whose
// last track is 9728.
int32_t DiskRange::Value(unsigned which, int32_t end, int32_t fallback) const {
    unsigned i = 0;
    while (i < 10 && !(which & (1u << i))) ++i;
    if (i == 10 || !control[i]) return fallback;
    const int32_t v = control[i]->GetValue();
    return v == -1 ? end : v;
}

void DiskWalk::Clear() {
    delete track;
    delete head;
    delete sector;
    track = head = sector = nullptr;
}

// The step counts from one position to the next while the iterator takes the number of positions
// to leave out, so an increment of 10 becomes a skip of 9, and 1 or less becomes 0. An end below
// the start gives a walk downwards. The caller owns the iterator.
blockiter::Iterator* DiskWalk::Seq(int32_t start, int32_t end, int32_t increment) {
    const uint32_t skip = increment > 1 ? static_cast<uint32_t>(increment - 1) : 0;
    if (end < start)
        return new blockiter::SeqDecreasingIterator(static_cast<uint32_t>(start), static_cast<uint32_t>(end), 1,
                                                    skip);
    return new blockiter::SeqIncreasingIterator(static_cast<uint32_t>(start), static_cast<uint32_t>(end), 1, skip);
}

// HeadsTracks has to run first because it clears the walk; a sector iterator made before it would
// be deleted again. A given last sector takes precedence over the end sector control.
void DiskWalk::Sequential(const DiskRange& r, const DiskBaseTest& t, std::optional<int32_t> lastSector) {
    HeadsTracks(r, t);
    const int32_t es = t.GetEndSector();
    sector = Seq(r.Value(DiskRange::kStartSect, es, t.GetStartSector()),
                 lastSector ? *lastSector : r.Value(DiskRange::kEndSector, es, es),
                 r.Value(DiskRange::kSectorInc, es, 1));
}

// Leaves the sector iterator null. VerifyTest::Execute depends on that: without sectors it
// verifies by track and head, whatever number of errors is allowed.
void DiskWalk::HeadsTracks(const DiskRange& r, const DiskBaseTest& t) {
    Clear();
    const int32_t eh = t.GetEndHead(), et = t.GetEndTrack();
    head = Seq(r.Value(DiskRange::kStartHead, eh, t.GetStartHead()), r.Value(DiskRange::kEndHead, eh, eh),
               r.Value(DiskRange::kHeadInc, eh, 1));
    track = Seq(r.Value(DiskRange::kStartTrack, et, t.GetStartTrack()), r.Value(DiskRange::kEndTrack, et, et),
                r.Value(DiskRange::kTrackInc, et, 1));
}

// The one coverage figure goes to each of the three levels, not to the walk as a whole. The
// iterator's arguments are end, drive maximum, coverage and start, so the end comes before the
// start here, the other way round from Seq.
void DiskWalk::Random(const DiskRange& r, const DiskBaseTest& t) {
    Clear();
    const int32_t es = t.GetEndSector(), eh = t.GetEndHead(), et = t.GetEndTrack();
    const float coverage = static_cast<float>(r.Value(DiskRange::kPercentCov, 100, 100));
    sector = new blockiter::RandomIterator(r.Value(DiskRange::kEndSector, es, es), static_cast<uint32_t>(es),
                                           coverage, r.Value(DiskRange::kStartSect, es, t.GetStartSector()));
    head = new blockiter::RandomIterator(r.Value(DiskRange::kEndHead, eh, eh), static_cast<uint32_t>(eh), coverage,
                                         r.Value(DiskRange::kStartHead, eh, t.GetStartHead()));
    track = new blockiter::RandomIterator(r.Value(DiskRange::kEndTrack, et, et), static_cast<uint32_t>(et), coverage,
                                          r.Value(DiskRange::kStartTrack, et, t.GetStartTrack()));
}

namespace {

// Registration of a block test whose block holds only range controls.
template <class Test>
bool register_range_test(Test& test, ZVXTestParametersRecord*& block, DiskRange& range, unsigned set,
                         uint32_t userLevels, uint8_t quick, uint8_t longTest, uint8_t remote, bool base) {
    // Begin, the controls, End and Register have to come in this order, because the record takes
    // its parameter offset from the finished block. Each step runs even if one before it failed,
    // so a begun block is still ended. Block and controls stay with the test, which reads their
    // values when it runs.
    block = new ZVXTestParametersRecord(test.GetLibrary());
    if (!block || !range.Create(test.GetLibrary(), set)) return base;
    bool ok = block->Begin(test.GetTestId());
    ok = range.Write(test) && ok;
    ok = block->End() && ok;
    return test.Register(block, userLevels, quick, longTest, 0, remote, kMultitask) && ok;
}

}  // namespace

// --- read walk --------------------------------------------------------------------

bool ReadTest::Execute(plat::Window, int32_t) {
    DiskDevice* d = disk_;
    const uint8_t type = d->GetDeviceType();
    if (!walk_.track || !walk_.head || !walk_.sector) return true;
    uint32_t t = walk_.track->First();
    if (!MediaReady(type)) return true;
    const uint32_t count = GetReadSectorCount();
    // Sized for the largest sector a drive here can deliver, 2048 bytes from a CD/DVD drive,
    // because the count given to DoRead is in sectors and not in bytes.
    std::vector<uint8_t> buffer(count * kLargestSector);
    const std::string where = disktext::Text(GetLibrary(), kStrTrackHeadSector);
    const bool mega = d->IsMegaIde();
    const std::string lbaLine = disktext::Text(GetLibrary(), kStrLba);
    int32_t lastPercent = 99;
    const bool ended = walk_.Walk(
        t, true,
        [&](uint32_t t, uint32_t h, uint32_t s) {
            bool ok;
            if (mega) {
                PostStatusLine(
                    disktext::FormatText(lbaLine.c_str(), static_cast<unsigned long>((t * 15 + h) * 255 + s - 1)).c_str(),
                    kDLAllLevels, false);
                ok = mega_ide_read(d, t, h, s, d->GetPhysicalIndex());
            } else {
                PostStatusLine(disktext::FormatText(where.c_str(), t, h, s).c_str(), kDLAllLevels, false);
                ok = d->DoRead(count, static_cast<int32_t>(t), h, s, buffer.data());
            }
            if (ok) return true;
            const std::string f = disktext::Format(GetLibrary(), kStrReadError, t, h, s);
            PostStatusTty(f.c_str(), kDLAllLevels);
            PostStatusLine(f.c_str(), kDLAllLevels, true);
            // A diskette's error carries the last status alone; for other drives the task
            // registers are read as well, straight after the failure.
            if (is_diskette(d)) {
                ReportChsBiosError(0, kDeviceTypeDiskette, kDiskKeyTransfer, 0, static_cast<int32_t>(t),
                                   static_cast<int32_t>(h), static_cast<int32_t>(s), d->GetLastStatus());
            } else {
                uint8_t regs[7];
                ReportChsBiosTaskError(0, type, kDiskKeyTransfer, 0, static_cast<int32_t>(t), static_cast<int32_t>(h),
                                       static_cast<int32_t>(s), d->GetLastStatus(), TaskRegisters(regs));
            }
            return false;
        },
        [&](uint32_t, uint32_t&) {
            if (CheckTerminate()) {
                PostTestAborted();
                return false;
            }
            if (mega) {
                // Whole percents, each posted once.
                const uint32_t n = walk_.track->GetCount();
                const int32_t percent = n ? static_cast<int32_t>(uint64_t(walk_.track->GetVisited()) * 100 / n) : 0;
                if (percent != lastPercent) PostProgress(percent, kDLAllLevels);
                lastPercent = percent;
            } else {
                ReportProgress(walk_.track->GetVisited(), 0, walk_.track->GetCount());
            }
            return true;
        });
    // A stopped walk is aborted, never passed.
    if (ended) ReportPassed();
    return true;
}

// --- verify walks -----------------------------------------------------------------

bool DiskBaseTest::MediaReady(uint16_t key1) {
    if (!needs_medium(disk_) || CheckMedia()) return true;
    const std::string s = disktext::Text(GetLibrary(), is_diskette(disk_) ? kStrDisketteMissing : kStrMediaMissing);
    PostStatusTty(s.c_str(), kDLAllLevels);
    PostStatusLine(s.c_str(), kDLAllLevels, true);
    ReportPlainError(0, key1, 0, 3);
    return false;
}

// The tolerant form needs both an allowance and a sector iterator, since it counts failed sectors.
// Without either, whole tracks are verified and the first failure ends the test.
bool VerifyTest::Execute(plat::Window, int32_t) {
    if (!walk_.track || !walk_.head) return true;
    return GetAllowedErrors() != 0 && walk_.sector ? ReadSectorsTolerant() : VerifyTracks();
}

// Verifies a head's whole track in one call and stops at the first failure. A selective start set
// on the device replaces the iterator's first track, with 0 meaning there is none, so the disk's
// setting must be in place before this runs and be reset after it.
bool VerifyTest::VerifyTracks() {
    DiskDevice* d = disk_;
    const uint8_t type = d->GetDeviceType();
    if (!MediaReady(type)) return true;
    const int32_t selective = d->GetSelectiveStartTrack();
    const std::string trackLine = disktext::Text(GetLibrary(), kStrTrack);
    // First is called even when a selective start replaces its value, because it puts the iterator
    // at its beginning, where the later Next calls go on from.
    uint32_t t = walk_.track->First();
    if (selective) t = static_cast<uint32_t>(selective);
    const bool ended = walk_.Walk(
        t, false,
        [&](uint32_t t, uint32_t h, uint32_t) {
            const bool ok = d->DoVerify(GetVerifySectorCount(), static_cast<int32_t>(t), h);
            if (GetLibrary()->GetUserLevel() & ZVX_UL_AUDITOR) {
                char line[96];
                std::snprintf(line, sizeof line, "DoVerify track %u head %u count %u: %s", t, h,
                              GetVerifySectorCount(), ok ? "done" : "failed");
                PostStatusTty(line, kDLAllLevels);
            }
            if (ok) return true;
            const std::string f = disktext::Format(GetLibrary(), kStrVerifyError, t, h);
            PostStatusTty(f.c_str(), kDLAllLevels);
            PostStatusLine(f.c_str(), kDLAllLevels, true);
            ReportChsBiosError(0, type, kDiskKeyTransfer, 13, static_cast<int32_t>(t), static_cast<int32_t>(h), 0,
                               d->GetLastStatus());
            return false;
        },
        [&](uint32_t done, uint32_t& t) {
            PostStatusLine(disktext::FormatText(trackLine.c_str(), done).c_str(), kDLAllLevels, false);
            if (selective)
                while (t <= done && walk_.track->HasMore()) t = walk_.track->Next();
            return TrackDone(*walk_.track);
        });
    if (ended) ReportPassed();
    return true;
}

// Reads sector by sector and goes on after a failure until the allowance is used up. With 3
// allowed errors the first three are only posted as status lines, and the fourth is reported as
// the test's failure. A walk that ends within its allowance passes.
bool VerifyTest::ReadSectorsTolerant() {
    DiskDevice* d = disk_;
    const uint8_t type = d->GetDeviceType();
    if (!MediaReady(type)) return true;
    const int32_t allowed = GetAllowedErrors();
    std::vector<uint8_t> buffer(kLargestSector);
    const std::string trackLine = disktext::Text(GetLibrary(), kStrTrack);
    int32_t errors = 0;
    const bool ended = walk_.Walk(
        walk_.track->First(), true,
        [&](uint32_t t, uint32_t h, uint32_t s) {
            const bool ok = d->IsMegaIde() ? mega_ide_read(d, t, h, s, d->GetDriveNumber())
                                           : d->DoRead(1, static_cast<int32_t>(t), h, s, buffer.data());
            if (ok) return true;
            ++errors;
            const std::string f = disktext::Format(GetLibrary(), kStrVerifyError, t, h);
            PostStatusTty(f.c_str(), kDLAllLevels);
            PostStatusLine(f.c_str(), kDLAllLevels, true);
            if (errors <= allowed) return true;
            uint8_t regs[7];
            ReportVerifyError(0, type, kDiskKeyTransfer, 13, static_cast<int32_t>(t), static_cast<int32_t>(h),
                              is_diskette(d) ? nullptr : TaskRegisters(regs));
            return false;
        },
        [&](uint32_t done, uint32_t&) {
            PostStatusLine(disktext::FormatText(trackLine.c_str(), done).c_str(), kDLAllLevels, false);
            return TrackDone(*walk_.track);
        });
    if (ended) ReportPassed();
    return true;
}

// --- hard-drive read and verify tests -----------------------------------------------

bool SeqDiskReadTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    if (disk_->GetDriveLetter()) {
        endSector_ = 15;
        endHead_ = 60;
        endTrack_ = 100;
    }
    return register_range_test(*this, block_, range_, DiskRange::kSequential, ZVX_UL_ALL, 1, 1, 1, base);
}

// The pattern of the ranged tests: StartTest sets the range, the walk is built from it, the shared
// body runs, and the iterators are dropped so that the next run builds new ones from the controls'
// values at that time. The message area is freed on failure too. The value returned tells whether
// the test could start; the verdict is posted by the body.
bool SeqDiskReadTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.Sequential(range_, *this);
        ReadTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}

bool RandomDiskReadTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    if (disk_->GetDriveLetter()) {
        endSector_ = 10;
        endHead_ = 15;
        endTrack_ = 100;
    }
    return register_range_test(*this, block_, range_, DiskRange::kRandom, ZVX_UL_ALL, 0, 1, 1, base);
}

bool RandomDiskReadTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.Random(range_, *this);
        ReadTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}

SeqDiskVerifyTest::~SeqDiskVerifyTest() {
    delete block_;
    delete selective_;
    delete testSize_;
}

namespace {

// The drive's size in MB from the configuration items discovery wrote.
uint32_t saved_drive_size(const DiskDevice* d) {
    const int n = d->GetDriveNumber() - 127;
    char section[64], value[32] = "";
    std::snprintf(section, sizeof section, "IDE Hard Drive %d", n);
    GetSavedCfgVerificationItemEx(section, "Size", value, sizeof value);
    uint32_t size = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    if (size == 0) {
        std::snprintf(section, sizeof section, "Hard Drive %d", n);
        // Cleared so that text from the first lookup is not parsed a second time if this one
        // writes nothing.
        value[0] = 0;
        GetSavedCfgVerificationItemEx(section, "Size", value, sizeof value);
        size = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    }
    return size;
}

}  // namespace

// The range and size controls all belong to one block, opened after the base call has set the
// geometry. The largest test size offered is the saved drive size in whole GB, so 80023 MB gives
// an upper limit of 80. Nothing is registered when one of the controls cannot be made.
bool SeqDiskVerifyTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    if (disk_->GetDriveLetter()) {
        endHead_ = 60;
        endTrack_ = 100;
    }
    const int32_t gb = static_cast<int32_t>(saved_drive_size(disk_) / 1000);
    block_ = new ZVXTestParametersRecord(GetLibrary());
    selective_ = new ZVXCheckBox(GetLibrary(), kKeySelective);
    testSize_ = new ZVXSpinButton(GetLibrary(), kKeyTestSize);
    if (!block_ || !selective_ || !testSize_ || !range_.Create(GetLibrary(), DiskRange::kHeadsTracks)) return base;
    bool ok = block_->Begin(GetTestId());
    ok = range_.Write(*this) && ok;
    ok = selective_->Add(kStrSelectiveTitle, 0, 0, ZVX_UL_FACTORY_LINE) && ok;
    ok = testSize_->Add(kStrTestSizeTitle, 0, 0, gb, 10, 10, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_, ZVX_UL_ALL, 1, 1, 0, 1, kMultitask) && ok;
}

// Finds the track from which the last sizeMb of the drive begin. Capacity in MB is tracks * heads
// * 63 sectors * 512 / 1000000, shortened to 504 / 15625. End track 9728 and end head 254 give
// 80023 MB; for 10000 MB the start is 70023 * 15625 / 8 / 63 / 255 = track 8513. Size 0 leaves the
// last track alone, the same whole GB means the entire drive, and -1 says the size exceeds the
// drive.
int32_t SeqDiskVerifyTest::SelectiveStartTrack(int32_t endTrack, int32_t endHead, uint32_t sizeMb) {
    const uint64_t heads = static_cast<uint64_t>(endHead) + 1;
    const uint64_t capacity = (static_cast<uint64_t>(endTrack) + 1) * heads * 504 / 15625;
    if (sizeMb == 0) return endTrack;
    if (capacity / 1000 == sizeMb / 1000) return 0;
    if (capacity / 1000 > sizeMb / 1000) return static_cast<int32_t>((capacity - sizeMb) * 15625 / 8 / 63 / heads);
    return -1;
}

bool SeqDiskVerifyTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const bool selective = selective_ && selective_->IsChecked();
        // A selective run takes the raw control value, without reading -1 as the end. The flag is
        // a single bit, so its trailing zeros are the control's index: kStartTrack is 64, index 6.
        auto value = [&](unsigned which, int32_t end, int32_t fallback) {
            if (!selective) return range_.Value(which, end, fallback);
            const int i = __builtin_ctz(which);
            return range_.control[i] ? range_.control[i]->GetValue() : fallback;
        };
        int32_t et = value(DiskRange::kEndTrack, endTrack_, endTrack_);
        const int32_t st = value(DiskRange::kStartTrack, endTrack_, startTrack_);
        int32_t eh = value(DiskRange::kEndHead, endHead_, endHead_);
        const int32_t sh = value(DiskRange::kStartHead, endHead_, startHead_);
        if (selective) {
            // The control is in GB and SelectiveStartTrack expects MB. The ends are reset to the
            // whole drive because the start is counted back from the drive's last track.
            const uint32_t size = static_cast<uint32_t>(testSize_ ? testSize_->GetValue() : 0) * 1000;
            et = endTrack_;
            eh = endHead_;
            const int32_t first = SelectiveStartTrack(et, eh, size);
            // Both 0 (the whole drive) and -1 (more than the drive holds) become 0, which
            // VerifyTracks takes as no selective start, so the walk begins at the iterator's first
            // track.
            disk_->SetSelectiveStartTrack(first > 0 ? first : 0);
        }
        walk_.Clear();
        walk_.head = DiskWalk::Seq(sh, eh, range_.Value(DiskRange::kHeadInc, endHead_, 1));
        walk_.track = DiskWalk::Seq(st, et, range_.Value(DiskRange::kTrackInc, endTrack_, 1));
        VerifyTest::Execute(window, recordNumber);
        walk_.Clear();
        // The start track lives on the device, which other tests share; left set, it would make a
        // later verify of this drive begin there too.
        disk_->SetSelectiveStartTrack(0);
    }
    FreeMessageArea();
    return base != 0;
}

// --- write walks --------------------------------------------------------------------

bool RWRCTest::Execute(plat::Window, int32_t) {
    DiskDevice* d = disk_;
    if (d->IsMegaIde()) return ReportPassed(), true;
    if (!walk_.track || !walk_.head || !walk_.sector) return true;
    const uint8_t type = d->GetDeviceType();
    const uint32_t count = GetReadSectorCount();
    // The buffers have room for 2048-byte sectors, while clearing and comparing cover 512 bytes
    // per sector: for a count of 1 that is 1024 words allocated and 256 compared.
    std::vector<uint16_t> first(count * kLargestSector / 2), second(count * kLargestSector / 2);
    const uint32_t words = count * kSectorBytes / 2;
    const std::string where = disktext::Text(GetLibrary(), kStrTrackHeadSector);
    WalkOutcome o;
    WalkWrites(walk_, true, o, [&](uint32_t t, uint32_t h, uint32_t s) {
        const int32_t c = static_cast<int32_t>(t);
        uint16_t k2 = 0, k3 = 0;
        ClearBuffer(first.data(), words);
        if (!d->DoRead(count, c, h, s, reinterpret_cast<uint8_t*>(first.data()))) {
            k2 = kDiskKeyTransfer;
            o.failed = true;
        } else if (!WriteReadCompare(count, c, h, s, first.data(), second.data(), words, o, k2, k3) && o.refused) {
            return false;
        }
        if (o.failed) {
            const std::string f = disktext::Format(GetLibrary(), kStrRwrcError, t, h, s);
            PostStatusTty(f.c_str(), kDLAllLevels);
            PostStatusLine(f.c_str(), kDLAllLevels, true);
            // The status is saved before TaskRegisters talks to the drive again, so the error
            // carries the status of the failed transfer.
            const uint8_t bios = d->GetLastStatus();
            uint8_t regs[7];
            ReportChsBiosTaskError(0, type, k2, k3, c, static_cast<int32_t>(h), static_cast<int32_t>(s), bios,
                                   TaskRegisters(regs));
            return false;
        }
        return SectorDone(where, t, h, s, o.terminated);
    });
    return true;
}

WRCTest::~WRCTest() {
    delete pattern_;
    delete randomData_;
}

// Adds the pattern and random-data controls but neither opens a block nor registers the test. A
// derived class must have begun its block before this call, and it ends the block and registers
// afterwards.
bool WRCTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    pattern_ = new ZVXSpinButton(GetLibrary(), kKeyWritePattern);
    randomData_ = new ZVXCheckBox(GetLibrary(), kKeyRandomData);
    if (!pattern_ || !randomData_) return false;
    bool ok = pattern_->Add(kStrWritePatternTitle, 0, 0, 0xFFFF, 0x55AA, 0x55AA, 16, kDLAllLevels);
    ok = randomData_->Add(kStrRandomDataTitle, 0, 0, kDLAllLevels) && ok;
    return base && ok;
}

// Overwrites the sectors with a 16-bit pattern and checks it by reading back; the old contents are
// not kept. The pattern is fixed for the whole run, or drawn anew for each position when random
// data is chosen.
bool WRCTest::Execute(plat::Window, int32_t) {
    DiskDevice* d = disk_;
    if (!walk_.track || !walk_.head || !walk_.sector) return true;
    const uint8_t type = d->GetDeviceType();
    const bool random = randomData_ && randomData_->IsChecked();
    currentPattern_ = static_cast<uint16_t>(pattern_ ? pattern_->GetValue() : 0x55AA);
    const uint32_t count = GetReadSectorCount();
    const uint32_t words = count * kSectorBytes / 2;
    std::vector<uint16_t> out(count * kLargestSector / 2), in(count * kLargestSector / 2);
    FillBuffer(out.data(), currentPattern_, words);
    const std::string where = disktext::Text(GetLibrary(), kStrTrackHeadSector);
    WalkOutcome o;
    WalkWrites(walk_, true, o, [&](uint32_t t, uint32_t h, uint32_t s) {
        const int32_t c = static_cast<int32_t>(t);
        if (random) {
            currentPattern_ = static_cast<uint16_t>(blockiter::Random15());
            FillBuffer(out.data(), currentPattern_, words);
        }
        uint16_t k2 = 0, k3 = 0;
        if (!WriteReadCompare(count, c, h, s, out.data(), in.data(), words, o, k2, k3)) {
            if (o.refused) return false;
            const std::string f = disktext::Format(GetLibrary(), kStrWrcError, t, h, s);
            PostStatusTty(f.c_str(), kDLAllLevels);
            PostStatusLine(f.c_str(), kDLAllLevels, true);
            ReportChsBiosError(0, type, k2, k3, c, static_cast<int32_t>(h), static_cast<int32_t>(s),
                               d->GetLastStatus());
            return false;
        }
        return SectorDone(where, t, h, s, o.terminated);
    });
    return true;
}

bool SequentialDiskRWRCTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return register_range_test(*this, block_, range_, DiskRange::kSequential, kFactoryLevels, 0, 1, 0, base);
}

bool SequentialDiskRWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.Sequential(range_, *this);
        RWRCTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}

bool RandomDiskRWRCTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    return register_range_test(*this, block_, range_, DiskRange::kRandom, kFactoryLevels, 0, 1, 0, base);
}

bool RandomDiskRWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        walk_.Random(range_, *this);
        RWRCTest::Execute(window, recordNumber);
        walk_.Clear();
    }
    FreeMessageArea();
    return base != 0;
}

// The block is begun before the base class adds its two controls, so the block holds those first
// and the range controls after them. The range is written only after the base call, because that
// call reads the geometry the limits come from.
bool RandomDiskWRCTest::CreateTestRecord() {
    block_ = new ZVXTestParametersRecord(GetLibrary());
    if (!block_ || !range_.Create(GetLibrary(), DiskRange::kRandom)) return false;
    bool ok = block_->Begin(GetTestId());
    ok = WRCTest::CreateTestRecord() && ok;
    ok = range_.Write(*this) && ok;
    ok = block_->End() && ok;
    return Register(block_, kFactoryLevels, 0, 1, 0, 0, kMultitask) && ok;
}

bool RandomDiskWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        char value[32] = "";
        GetSavedZVXItemEx("Drive Reverification", "DestructiveTesting", value, sizeof value);
        // The walk destroys data, so the saved setting has to hold a number other than 0. Text
        // that is not a number also reads as 0, and the test then reports an error without
        // building a walk.
        if (std::strtol(value, nullptr, 10) == 0) {
            ReportPlainError(0, disk_->GetDeviceType(), kDiskKeyDestructive, 1);
        } else {
            walk_.Random(range_, *this);
            WRCTest::Execute(window, recordNumber);
            walk_.Clear();
        }
    }
    FreeMessageArea();
    return base != 0;
}

// --- SMART checks -------------------------------------------------------------------

namespace {
constexpr int kEntries = 30;
constexpr int kEntryBytes = 12;
// The entries begin after a two-byte header: entry 1 is at byte 14, and entry 29, the last, covers
// bytes 350 to 361. Both the attribute and the threshold page use this layout.
const uint8_t* entry(const uint8_t* page, int i) { return page + 2 + i * kEntryBytes; }
}  // namespace

// Pairs the drive's attributes with their thresholds by id and fails at the first one that has
// reached its limit. Attributes without the flag bit, or without a threshold entry, are passed
// over.
bool DFPTest::Execute(plat::Window, int32_t) {
    uint8_t attributes[kSectorBytes] = {}, thresholds[kSectorBytes] = {};
    const bool r1 = disk_->DoReadAttributeBuffer(attributes);
    const bool r2 = disk_->DoReadThresholdBuffer(thresholds);
    char line[64];
    std::snprintf(line, sizeof line, "retcode1: %d", r1 ? 1 : 0);
    PostStatusTty(line, kDetail);
    std::snprintf(line, sizeof line, "retcode2: %d", r2 ? 1 : 0);
    PostStatusTty(line, kDetail);
    // A page that cannot be read or fails its checksum judges nothing: the
    // check fails rather than passing a drive it never saw.
    if (!r1 || !r2) {
        PostStatusLineId(kStrSmartUnreadable, kDLAllLevels, true);
        ReportPlainError(0, kDeviceTypeHardDrive, kDiskKeyThreshold, 3, kStrSmartUnreadable);
        return true;
    }
    for (int j = 0; j < kEntries; ++j) {
        const uint8_t* a = entry(attributes, j);
        // Bit 0 of the flags marks an attribute that warns of coming failure; the others describe
        // age or use and do not decide this test.
        if (!(a[1] & 1)) continue;
        const uint8_t* th = nullptr;
        for (int k = 0; k < kEntries && !th; ++k)
            if (entry(thresholds, k)[0] == a[0]) th = entry(thresholds, k);
        if (!th) continue;
        // SMART values fall towards their threshold, so reaching it counts as failure. Byte 3 is
        // the present value and byte 4 the lowest ever seen: with threshold 51, present 100 and
        // worst 51 the drive still fails, because it was at its limit once.
        const bool worst = th[1] >= a[4];
        const bool past = th[1] >= a[3] || worst;
        std::snprintf(line, sizeof line, "j - past_failure: %d - %d", j, worst ? 1 : 0);
        PostStatusTty(line, kDetail);
        std::snprintf(line, sizeof line, "Error: %d", past ? 1 : 0);
        PostStatusTty(line, kDetail);
        if (past) {
            PostStatusTtyId(kStrVigilmarkExceeded, kDLAllLevels);
            PostStatusLineId(kStrVigilmarkExceeded, kDLAllLevels, true);
            ReportPlainError(0, kDeviceTypeHardDrive, kDiskKeyThreshold, 99);
            return true;
        }
    }
    ReportPassed();
    return true;
}

bool DiskDFPTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    return Register(nullptr, ZVX_UL_ALL, 1, 1, 0, 1, kMultitask) && base;
}

bool DiskDFPTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) DFPTest::Execute(window, recordNumber);
    FreeMessageArea();
    return base != 0;
}

// Joins raw bytes 5 to 8, lowest first, into 32 bits: 05 01 00 00 is 5 + 256 = 261. The cast comes
// before the shift so that a high top byte stays unsigned.
uint32_t SACTest::GetRawValue(const uint8_t* e) {
    return uint32_t(e[5]) | uint32_t(e[6]) << 8 | uint32_t(e[7]) << 16 | uint32_t(e[8]) << 24;
}

// Sectors of 512 bytes to decimal GB, with one added when whole MB are left over. 1953525168
// sectors hold 1000204 MB, that is 1000 GB and 204 MB, so the result is 1001.
uint32_t SACTest::CapacityGb(uint64_t sectors) {
    // 64-bit: sectors x 8 leaves 32 bits from 2^29 sectors (256 GiB) on.
    const uint64_t s8 = sectors * 8u;
    return static_cast<uint32_t>(s8 / 15625000u + ((s8 / 15625u) % 1000u ? 1u : 0u));
}

uint32_t SACTest::ScaledLimit(uint32_t rate, uint32_t gb) {
    const uint32_t n = rate * gb;
    return (n + (n % 10 ? 1 : 0)) / 10;
}

bool SACTest::Execute(plat::Window, int32_t) {
    // Three sources of the size, the most direct first. The highest address and the highest
    // cylinder and head count from 0, so each needs one added; a highest address of 0 is taken as
    // unknown.
    uint64_t sectors = disk_->GetTotalSectors();
    if (sectors == 0) sectors = disk_->GetHighestLba() ? uint64_t(disk_->GetHighestLba()) + 1 : 0;
    if (sectors == 0)
        sectors = (uint64_t(highestCylinder_) + 1) * (uint64_t(highestHead_) + 1) * sectorsPerTrack_;
    const uint32_t gb = CapacityGb(sectors);
    uint8_t page[kSectorBytes] = {};
    const bool read = disk_->DoReadAttributeBuffer(page);
    char line[96];
    std::snprintf(line, sizeof line, "retcode: %d", read ? 1 : 0);
    PostStatusTty(line, kDetail);
    if (!read) {
        PostStatusLineId(kStrSmartUnreadable, kDLAllLevels, true);
        ReportPlainError(0, kDeviceTypeHardDrive, kDiskKeyAttributes, 3, kStrSmartUnreadable);
        return true;
    }
    // An attribute id, the highest raw value accepted and a bit for the failure set. The first two
    // limits grow with the drive, since their rates are per 10 GB: a rate of 5 on 1000 GB allows
    // 500. The CRC limit is a plain count.
    struct Rule {
        uint8_t id;
        uint32_t limit;
        unsigned bit;
    } const rules[] = {
        {196, ScaledLimit(static_cast<uint32_t>(eventRate_), gb), 1},
        {5, ScaledLimit(static_cast<uint32_t>(sectorRate_), gb), 2},
        {199, static_cast<uint32_t>(crcErrors_), 4},
    };
    unsigned failures = 0;
    for (const Rule& r : rules) {
        for (int i = 0; i < kEntries; ++i) {
            const uint8_t* e = entry(page, i);
            if (e[0] != r.id) continue;
            const uint32_t raw = GetRawValue(e);
            std::snprintf(line, sizeof line, "raw %u is %08x, limit is %lu", r.id, raw, (unsigned long)r.limit);
            disk_->LogMessage(line, kDLAllLevels);
            // A raw value equal to the limit still passes. The loop goes on after a failure so
            // that the values of the remaining rules reach the log before the single verdict. An
            // attribute the drive does not list adds no failure.
            if (r.limit < raw) failures |= r.bit;
            break;
        }
    }
    if (failures) ReportPlainError(0, kDeviceTypeHardDrive, kDiskKeyAttributes, 99);
    else ReportPassed();
    return true;
}

DiskSACTest::~DiskSACTest() {
    delete block_;
    for (ZVXSpinButton* s : spins_) delete s;
}

bool DiskSACTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    const uint32_t keys[3] = {kKeyEventRate, kKeySectorRate, kKeyCrcErrors};
    for (int i = 0; i < 3; ++i) spins_[i] = new ZVXSpinButton(GetLibrary(), keys[i]);
    if (!block_ || !spins_[0] || !spins_[1] || !spins_[2]) return base;
    bool ok = block_->Begin(GetTestId());
    ok = spins_[0]->Add(kStrEventRateTitle, 0, 0, 30, 5, 5, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrSectorRateTitle, 0, 0, 60, 10, 10, 10, kDLAllLevels) && ok;
    ok = spins_[2]->Add(kStrCrcErrorsTitle, 0, 0, 10, 0, 0, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_, kFactoryLevels, 1, 1, 0, 0, kMultitask) && ok;
}

bool DiskSACTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        // The fallbacks are the defaults given to the controls at registration, so a test without
        // its controls judges by the same limits.
        eventRate_ = spins_[0] ? spins_[0]->GetValue() : 5;
        sectorRate_ = spins_[1] ? spins_[1]->GetValue() : 10;
        crcErrors_ = spins_[2] ? spins_[2]->GetValue() : 0;
        SACTest::Execute(window, recordNumber);
    }
    FreeMessageArea();
    return base != 0;
}

// --- drive self-test ----------------------------------------------------------------

namespace {

enum : uint32_t {
    kStrTimeout = 2063,
    kStrTestTypeTitle = 2229,
    kStrComprehensiveTitle = 2230,
    kStrQuickTitle = 2231,
    kStrTimerTitle = 2232,
    kStr10GTitle = 2233,
    kStr20GTitle = 2234,
    kStrEnableTitle = 2235,
    kStrTestSpanTitle = 2236,
    kKeyTestType = 7221,
    kKeyLong = 7222,
    kKeyQuickTest = 7223,
    kKeyTimerTest = 7225,
    kKey10G = 7226,
    kKey20G = 7227,
    kKeyEnable = 7228,
    kKeyTestSpan = 7229,
};

constexpr uint16_t kDpsGroup = 37;
constexpr uint8_t kAbortSelfTest = 127;

// Failure codes of the self-test, first match wins.
enum : uint16_t {
    kDpsTimeout = 4, kDpsReadFailure = 3, kDpsTooEarly = 5, kDpsStartFailed = 5, kDpsPreviouslyFailed = 2,
    kDpsLibraryMissing = 11, kDpsStatus = 18,
};

}  // namespace

// Turns the drive's own estimate in minutes into the time allowed: 2 becomes 5, and 90 becomes
// 135, half as much again. An estimate of 0 sets unusable, and the caller then reports a read
// failure instead of starting.
uint32_t DPSTest::PollLimit(uint8_t m, bool* unusable) {
    *unusable = m == 0;
    if (m == 0) return 1;
    if (m <= 4) return 5;
    return m + m / 2u;
}

// Sleeps in steps of two seconds so that a stop request is noticed soon; 15 seconds make seven
// steps of two and one of one. True means stop, either because a sleep returned early or because
// termination was asked for.
bool DPSTest::Wait(uint32_t seconds) {
    for (uint32_t waited = 0; waited < seconds; waited += 2) {
        if (Sleep(std::min<uint32_t>(2, seconds - waited) * 1000) || CheckTerminate()) return true;
    }
    return CheckTerminate() != 0;
}

// Starts the drive's built-in self-test and polls the SMART page until it ends, is stopped or
// exceeds its time. The drive runs the test on its own, so leaving the loop early on a stop, a
// reached target or a timeout first sends the abort command.
bool DPSTest::Execute(plat::Window, int32_t) {
    DiskDevice* d = disk_;
    auto* nt = dynamic_cast<DiskDeviceNT*>(d);
    const uint8_t dev = d->GetDeviceType();
    const bool testing = GetTestingInterface();
    const uint32_t size = saved_drive_size(d);
    char line[96];

    // A failure recorded in the log sectors by an earlier run.
    if (nt && !d->IsPromise() && testing) {
        uint8_t status = 0, sector = 0;
        if (nt->CheckLogHistory(&status, &sector) != 0) {
            if (nt->CheckLogHistory(&status, &sector) == 20) {
                PostProgress(1, kDLAllLevels);
                ReportPlainError(0, dev, kDpsGroup, kDpsLibraryMissing);
                return true;
            }
        } else {
            PostProgress(1, kDLAllLevels);
            // The place report is reused here: the logged status appears as the track and the
            // logged sector as the head.
            ReportChsError(0, dev, kDpsGroup, kDpsPreviouslyFailed, status, sector, 0);
            return true;
        }
    }

    // Without the testing interface the chosen type is ignored and the long test runs. From here
    // on type holds the drive's own code: 1 short, 2 extended, 4 selective.
    uint8_t type = testing ? type_ : 2;
    bool byPercent = false;
    uint32_t target = 0;
    const char* typeText = "TestType is QUICKTEST";
    if (type == 2) {
        typeText = "TestType is COMPREHENSIVE";
    } else if (type == 3) {
        typeText = "TestType is SELECTIVE";
        type = 2;
        byPercent = true;
        // The wanted size as a percentage of the drive: GB times 1000 is MB and times 100 is
        // percent, so 50 GB of 500000 MB gives 50 * 100000 / 500000 = 10. An unknown drive size
        // leaves the target at 0.
        if (size) target = static_cast<uint32_t>(testSize_ ? testSize_->GetValue() : 0) * 100000u / size;
    } else if (type == 5) {
        typeText = "TestType is TIMERTEST";
        type = 2;
    } else {
        type = 1;
    }
    PostStatusTty(typeText, kDetail);
    PostStatusTty("TestStatus: 1", kDetail);
    PostProgress(1, kDLAllLevels);
    if (Wait(16)) {
        PostTestAborted();
        return true;
    }
    PostProgress(2, kDLAllLevels);

    uint8_t page[kSectorBytes] = {};
    bool readFailure = !d->DoReadAttributeBuffer(page);
    bool unusable = false;
    // The selective self-test over the spans the self-test library logs.
    uint16_t libraryFailure = 0;
    uint32_t libraryMinutes = 0;
    // Bit 6 of byte 367 is the drive's statement that it supports selective self-tests. Without
    // it, or without the enabling box, a selective run stays an extended test that is ended at its
    // target percentage.
    if (!readFailure && !d->IsPromise() && testing && enable_ && enable_->IsChecked() && (page[367] & 0x40) &&
        type == 2 && byPercent) {
        type = 4;
        byPercent = false;
        const bool ten = tenG_ && tenG_->IsChecked(), twenty = twentyG_ && twentyG_->IsChecked();
        const uint32_t span = span_ ? static_cast<uint32_t>(std::strtoul(span_->GetText(), nullptr, 10)) : 0;
        libraryFailure = LogSelectiveSpans(d->GetDriveNumber() - 0x80, ten, twenty, span);
        libraryMinutes = ten ? 25 : twenty ? 45 : span * 2 + 5;
    }
    // Seconds between polls, from which the poll limit follows. A short test with an estimate of 2
    // minutes is allowed 5, so 5 * 60 / 15 = 20 polls; an extended one of 90 is allowed 135 polls
    // of a minute; a logged span of 30 gives 30 * 2 + 5 = 65 minutes, or 32 polls of 120 seconds.
    uint32_t wait = type == 4 ? 120 : type == 2 ? 60 : 15, polls = 0;
    // The allowance is in minutes; polls of the short test come every 15 s,
    // so four of them make a minute.
    const uint32_t limit =
        (type == 4 ? libraryMinutes : PollLimit(page[type == 2 ? 373 : 372], &unusable)) * 60 / wait;
    readFailure = readFailure || unusable;
    // A page that cannot be read, or gives no polling time, cannot judge a
    // self-test: none is started.
    if (readFailure) {
        ReportPlainError(0, dev, kDpsGroup, kDpsReadFailure);
        return true;
    }
    // Without its spans a selective self-test has nothing to test.
    if (libraryFailure) {
        ReportPlainError(0, dev, kDpsGroup, libraryFailure);
        return true;
    }
    if (!d->ExecuteSelfTest(type)) {
        ReportPlainError(0, dev, kDpsGroup, kDpsStartFailed);
        return true;
    }

    enum class Outcome { kRunning, kPassed, kAborted, kFailed } outcome = Outcome::kRunning;
    bool timedOut = false, tooEarly = false;
    uint32_t left = limit;
    const std::string timeout = disktext::Text(GetLibrary(), kStrTimeout);
    uint8_t status = 15;
    do {
        PostStatusLine(disktext::FormatText(timeout.c_str(), static_cast<int>(left * wait / 60)).c_str(), kDLAllLevels, true);
        const bool stop = Wait(wait);
        if (!d->DoReadAttributeBuffer(page)) {
            readFailure = true;
            outcome = Outcome::kFailed;
            break;
        }
        // Byte 363 carries two values: the low four bits are the tenths still to do, the high four
        // the status, where 15 means running. 0xF8 is a running test with 80 percent left, and
        // progress is posted as 20.
        const uint8_t remaining = page[363] & 0x0F;
        status = page[363] >> 4;
        PostProgress(100 - remaining * 10, kDLAllLevels);
        // A test just started shows 9 tenths left, so 90 is the base that makes it 0 percent done.
        // With a target of 10 the test goes on at 9 and is ended at 8, where 90 - 80 reaches it.
        if (byPercent && uint32_t(std::max(0, 90 - remaining * 10)) >= target && outcome == Outcome::kRunning) {
            d->ExecuteSelfTest(kAbortSelfTest);
            outcome = Outcome::kAborted;
            wait = 1;
        }
        ++polls;
        left = left ? left - 1 : 0;
        // The limit itself is still allowed: with 20 polls the timeout comes at the 21st. This is
        // decided before the status is looked at, so a result that arrives at that poll is too
        // late.
        if (polls > limit && outcome == Outcome::kRunning) {
            d->ExecuteSelfTest(kAbortSelfTest);
            timedOut = true;
            outcome = Outcome::kFailed;
            wait = 1;
        }
        // Wait only tells that a stop was asked for; the drive goes on testing until the abort
        // command is sent. A stop also replaces a timeout found in the same round, so the test
        // ends as aborted and not as failed.
        if ((stop || CheckTerminate()) && outcome != Outcome::kAborted) {
            d->ExecuteSelfTest(kAbortSelfTest);
            outcome = Outcome::kAborted;
            wait = 1;
        }
        if (outcome != Outcome::kRunning) break;
        // Status 0 means finished without error, but at the first poll that is too soon for a real
        // run and may be the result of an older one. It is therefore a failure with its own code,
        // not a pass.
        if (polls == 1 && status == 0) {
            tooEarly = true;
            outcome = Outcome::kFailed;
        } else if (status == 1 || status == 2) {
            // Codes 1 and 2 say the host aborted the self-test or a reset interrupted it, so they
            // tell nothing about the drive's health.
            outcome = Outcome::kAborted;
        } else if (status >= 3 && status <= 7) {
            outcome = Outcome::kFailed;
        } else if (status == 0) {
            outcome = Outcome::kPassed;
        } else if (status != 15) {
            outcome = Outcome::kFailed;  // a status the drive does not define is no pass
        }
    } while (outcome == Outcome::kRunning);
    std::snprintf(line, sizeof line, "TestStatus: %d", status);
    PostStatusTty(line, kDetail);

    // Written to the log for passes and failures, but not for an aborted run, which gives no
    // result to keep. CheckLogHistory looks at this log when a later run begins.
    if (outcome != Outcome::kAborted && nt && !d->IsPromise()) nt->LogTestResult(page, type);
    if (outcome == Outcome::kPassed) {
        ReportPassed();
    } else if (outcome == Outcome::kAborted) {
        PostTestAborted();
    } else if (timedOut) {
        ReportPlainError(0, dev, kDpsGroup, kDpsTimeout);
    } else if (readFailure) {
        ReportPlainError(0, dev, kDpsGroup, kDpsReadFailure);
    } else if (tooEarly) {
        ReportPlainError(0, dev, kDpsGroup, kDpsTooEarly);
    } else {
        ReportDpsStatusError(0, dev, kDpsGroup, kDpsStatus, page[363]);
    }
    return true;
}

DiskDPSTest::~DiskDPSTest() {
    delete block_;
    delete combo_;
    for (ZVXItemText* i : items_) delete i;
    delete testSize_;
    delete tenG_;
    delete twentyG_;
    delete enable_;
    delete span_;
}

// The four choices have to be added between the combo box's Begin and End, and the combo box
// between the block's, so this order is fixed. As in the verify test, the largest test size is the
// saved drive size in whole GB. If one of the objects cannot be made the test is not registered.
bool DiskDPSTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    const int32_t gb = static_cast<int32_t>(saved_drive_size(disk_) / 1000);
    block_ = new ZVXTestParametersRecord(lib);
    combo_ = new ZVXComboBox(lib, kKeyTestType);
    const uint32_t itemKeys[4] = {kKeyLong, kKeyQuickTest, kKeySelective, kKeyTimerTest};
    for (int i = 0; i < 4; ++i) items_[i] = new ZVXItemText(lib, itemKeys[i]);
    testSize_ = new ZVXSpinButton(lib, kKeyTestSize);
    tenG_ = new ZVXCheckBox(lib, kKey10G);
    twentyG_ = new ZVXCheckBox(lib, kKey20G);
    enable_ = new ZVXCheckBox(lib, kKeyEnable);
    span_ = new ZVXEditText(lib, kKeyTestSpan);
    if (!block_ || !combo_ || !items_[0] || !items_[1] || !items_[2] || !items_[3] || !testSize_ || !tenG_ ||
        !twentyG_ || !enable_ || !span_)
        return base;
    const int32_t mask = static_cast<int32_t>(kFactoryLevels);
    bool ok = block_->Begin(GetTestId());
    ok = combo_->Begin(kStrTestTypeTitle, mask) && ok;
    ok = items_[0]->Add(kStrComprehensiveTitle, 0, 1, mask) && ok;
    ok = items_[1]->Add(kStrQuickTitle, 1, 0, mask) && ok;
    ok = items_[2]->Add(kStrSelectiveTitle, 0, 1, mask) && ok;
    ok = items_[3]->Add(kStrTimerTitle, 0, 1, mask) && ok;
    ok = combo_->End() && ok;
    ok = testSize_->Add(kStrTestSizeTitle, 0, 0, gb, 10, 10, 10, mask) && ok;
    ok = tenG_->Add(kStr10GTitle, 0, 0, mask) && ok;
    ok = twentyG_->Add(kStr20GTitle, 0, 0, mask) && ok;
    ok = enable_->Add(kStrEnableTitle, 0, 0, mask) && ok;
    ok = span_->Add(kStrTestSpanTitle, "0", mask, 256) && ok;
    ok = block_->End() && ok;
    return Register(block_, ZVX_UL_ALL, 0, 1, 0, 0, 0) && ok;
}

bool DiskDPSTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        // The quick test is the default, so its own item is not asked: it also runs when none of
        // the other three is selected. The codes 1, 2, 3 and 5 are the ones DPSTest::Execute tells
        // apart, and the type must be set before that call.
        uint8_t type = 1;
        const char* text = "Setting Test Type to QUICKTEST";
        if (items_[0] && items_[0]->IsSelected() > 0) {
            type = 2;
            text = "Setting Test Type to COMPREHENSIVE";
        } else if (items_[2] && items_[2]->IsSelected() > 0) {
            type = 3;
            text = "Setting Test Type to SELECTIVE";
        } else if (items_[3] && items_[3]->IsSelected() > 0) {
            type = 5;
            text = "Setting Test Type to TIMERTEST";
        }
        PostStatusTty(text, kDetail);
        SetTestType(type);
        DPSTest::Execute(window, recordNumber);
    }
    FreeMessageArea();
    return base != 0;
}
