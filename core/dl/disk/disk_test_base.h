// The disk module's test base: a test of one DiskDevice with its range in
// tracks, heads and sectors, its record, the error reports every disk test
// makes, and the walks of the block tests (DiskRange's controls, DiskWalk's
// iterators).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "block_iterators.h"
#include "disk_device.h"
#include "disk_ids.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "zvx_util.h"

inline constexpr uint32_t kDiskFactoryLevels = ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG;
inline constexpr uint32_t kDiskTechnicianLevels = ZVX_UL_ALL & ~(ZVX_UL_END_USER | ZVX_UL_ADVANCED_USER);
inline constexpr uint32_t kDiskSectorBytes = 512;
inline constexpr uint32_t kDiskLargestSector = 2048;  // a USB CD/DVD drive's
inline constexpr uint32_t kDiskMegaIdeSectors = 16;  // a burst through the MegaIDE port driver

struct DiskWalk;
struct DiskRange;

class DiskBaseTest : public DiagnosticTest {
public:
    DiskBaseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiskDevice* device);

    bool CreateTestRecord() override;
    // First step of a body: the framework's part, then the geometry. The
    // framework's result, or 0 when the geometry cannot be read.
    int32_t StartTest(plat::Window window, int32_t recordNumber);
    int32_t ReportPassed();

    static void ClearBuffer(uint16_t* words, uint32_t count);
    static void FillBuffer(uint16_t* words, uint16_t value, uint32_t count);
    static void FillAlternating(uint16_t* words, uint16_t first, uint16_t second, uint32_t count);
    static bool CompareBuffers(const uint16_t* a, const uint16_t* b, uint32_t count);

    int32_t GetEndSector() const { return endSector_; }
    int32_t GetStartSector() const { return startSector_; }
    int32_t GetEndTrack() const { return endTrack_; }
    int32_t GetStartTrack() const { return startTrack_; }
    int32_t GetEndHead() const { return endHead_; }
    int32_t GetStartHead() const { return startHead_; }
    uint8_t GetReadSectorCount() const { return sectorIncrement_; }
    uint8_t GetVerifySectorCount() const;
    void SetErrorGroup(uint16_t g) { errorGroup_ = g; }
    uint16_t GetErrorGroup() const { return errorGroup_; }
    void SetAllowedErrors(int32_t n) { allowedErrors_ = n; }
    int32_t GetAllowedErrors() const { return allowedErrors_; }
    DiskDevice* GetDiskDevice() const { return disk_; }

    // With a result other than 0 these only report passed or aborted; with 0
    // they post "Test Failed" and the error with its values.
    int32_t ReportChsError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track, int32_t head,
                           int32_t sector);
    int32_t ReportChsBiosError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track, int32_t head,
                               int32_t sector, uint8_t bios);
    // regs: the seven task registers, or null when they could not be read.
    int32_t ReportChsBiosTaskError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track, int32_t head,
                                   int32_t sector, uint8_t bios, const uint8_t* regs);
    int32_t ReportVerifyError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, int32_t track, int32_t head,
                              const uint8_t* regs);
    int32_t ReportDpsStatusError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, uint8_t status);
    // textId: a line added to the error, 0 none.
    int32_t ReportPlainError(int32_t result, uint16_t k1, uint16_t k2, uint16_t k3, uint16_t textId = 0);
    bool CheckMedia();
    // The write gate's refusal, said, and the test aborted.
    void ReportGateRefusal();
    // The text as status text and as a forced status line.
    void PostStatusBoth(uint32_t id);
    void PostStatusBoth(const std::string& text);
    // A walk's outcome: refused, stopped (aborted, never passed), failed
    // (reported where it failed) or passed.
    struct WalkOutcome {
        bool failed = false, terminated = false, refused = false;
    };
    void ReportWalkEnd(const WalkOutcome& outcome);
    // The walk of the write and format tests: visit(t, h, s) each sector (or
    // head), ending the walk with false once it set the outcome; progress by
    // tracks; then the outcome reported.
    template <class Visit>
    void WalkWrites(DiskWalk& walk, bool bySector, WalkOutcome& outcome, Visit visit);
    // The record with the storage category, the fields given and the
    // block's controls (none without a block).
    bool Register(const ZVXTestParametersRecord* block, DLTestRecordFields fields);
    // A block holding the range controls of the set (and what extra()
    // adds after them), registered with the fields; base when the block
    // or its controls cannot be made.
    template <class Extra>
    bool RegisterRange(ZVXTestParametersRecord*& block, DiskRange& range, unsigned set, DLTestRecordFields fields,
                       bool base, Extra extra);
    bool RegisterRange(ZVXTestParametersRecord*& block, DiskRange& range, unsigned set, DLTestRecordFields fields,
                       bool base) {
        return RegisterRange(block, range, set, fields, base, [] { return true; });
    }

    // A write the write gate refused: the test ends aborted, saying why.
    static bool GateRefused();

protected:
    // Steps of a walk's hooks. A sector's line posted; false (terminated set)
    // when the test is asked to stop.
    bool SectorDone(const std::string& where, uint32_t t, uint32_t h, uint32_t s, bool& terminated);
    // Progress by tracks.
    void TrackProgress(const blockiter::Iterator& tracks) {
        ReportProgress(tracks.GetVisited(), 0, tracks.GetCount());
    }
    // out written to the sectors, read back into in and compared: false with
    // the outcome refused, or failed with the error keys in k2 and k3.
    bool WriteReadCompare(uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector, const uint16_t* out,
                          uint16_t* in, uint32_t words, WalkOutcome& outcome, uint16_t& k2, uint16_t& k3);
    // A stop asked for ends the walk aborted; otherwise the progress.
    bool TrackDone(const blockiter::Iterator& tracks);
    // A diskette or USB CD/DVD drive's missing medium reported (key1 the
    // drive's type); false when the walk may not start.
    bool MediaReady(uint16_t key1);
    // The drive's task registers into regs (7 bytes); regs or null.
    const uint8_t* TaskRegisters(uint8_t* regs);
    void SetRangeFromGeometry();
    bool ReadGeometry();
    bool IsDiskette() const { return disk_->GetDeviceType() == kDeviceTypeDiskette; }
    // The drive's size in MB from the configuration items discovery wrote.
    uint32_t SavedDriveSize() const;
    // Through the MegaIDE port driver, by the port's block address: one
    // sector at the port's index (its low three bits), true when read; and
    // 16 sectors of the drive, 0 when read.
    bool MegaIdeRead(uint32_t track, uint32_t head, uint32_t sector, uint8_t index);
    int32_t MegaIdeReadBlocks(uint32_t lba, uint8_t* buffer);

    int32_t endSector_;
    int32_t startSector_ = 1;
    uint8_t sectorIncrement_ = 1;
    uint8_t sectorsPerVerify_ = 18;
    int32_t endHead_ = 1;
    int32_t startHead_ = 0;
    int32_t endTrack_ = 79;
    int32_t startTrack_ = 0;
    uint16_t errorGroup_ = 0;
    int32_t allowedErrors_ = 0;
    DiskDevice* disk_;
    int32_t highestCylinder_ = 0;
    uint8_t highestHead_ = 0;
    uint8_t sectorsPerTrack_ = 0;

private:
    VErrorClass* NewFailure(uint16_t k1, uint16_t k2, uint16_t k3);
    // "Test Failed" posted and the error made with the track, head and (when
    // not 0) sector; null without an error list.
    VErrorClass* NewPlaceFailure(uint16_t k1, uint16_t k2, uint16_t k3, int32_t track, int32_t head, int32_t sector);
};

// The range controls of the block tests, written in this order.
struct DiskRange {
    enum : unsigned {
        kStartSect = 1, kEndSector = 2, kSectorInc = 4, kStartHead = 8, kEndHead = 16, kHeadInc = 32,
        kStartTrack = 64, kEndTrack = 128, kTrackInc = 256, kPercentCov = 512,
        kSequential = 0x1FF, kRandom = kStartSect | kEndSector | kStartHead | kEndHead | kStartTrack | kEndTrack |
                                       kPercentCov,
        kHeadsTracks = kStartHead | kEndHead | kHeadInc | kStartTrack | kEndTrack | kTrackInc,
    };
    ZVXSpinButton* control[10] = {};
    ~DiskRange();
    // Creates the controls of the set; false when one cannot be made.
    bool Create(DiagnosticLibrary* library, unsigned set);
    bool Write(const DiskBaseTest& test) const;
    // The control's value, -1 standing for the given end; the fallback when
    // the control does not exist.
    int32_t Value(unsigned which, int32_t end, int32_t fallback) const;
};

// The three iterators of a walk, outer to inner; built from the range and
// deleted with the object.
struct DiskWalk {
    blockiter::Iterator* track = nullptr;
    blockiter::Iterator* head = nullptr;
    blockiter::Iterator* sector = nullptr;
    ~DiskWalk() { Clear(); }
    void Clear();
    // lastSector: the end sector in place of the range's (a diskette's medium).
    void Sequential(const DiskRange& range, const DiskBaseTest& test, std::optional<int32_t> lastSector = {});
    void Random(const DiskRange& range, const DiskBaseTest& test);
    // The sequential heads and tracks alone, for a walk by tracks.
    void HeadsTracks(const DiskRange& range, const DiskBaseTest& test);
    static blockiter::Iterator* Seq(int32_t start, int32_t end, int32_t increment);

    // The one walk of the block tests: from track t (the track iterator's
    // First(), or a later start) over each track's heads and, with sectors,
    // each head's sectors, in the iterators' order and each level at least
    // once. visit(t, h, s) for each sector (each head, s 0, without sectors);
    // ended(t) after a track's heads; moved(done, t) once the track iterator
    // moved on, t its Next() (which the hook may move further). A hook's false
    // ends the walk at once; true when it ran to its end.
    template <class Visit, class Ended, class Moved>
    static bool Walk(blockiter::Iterator& tracks, blockiter::Iterator& heads, blockiter::Iterator* sectors, uint32_t t,
                     Visit visit, Ended ended, Moved moved) {
        do {
            uint32_t h = heads.First();
            do {
                if (sectors) {
                    uint32_t s = sectors->First();
                    do {
                        if (!visit(t, h, s)) return false;
                        s = sectors->Next();
                    } while (sectors->HasMore());
                } else if (!visit(t, h, 0u)) {
                    return false;
                }
                h = heads.Next();
            } while (heads.HasMore());
            if (!ended(t)) return false;
            const uint32_t done = t;
            t = tracks.Next();
            if (!moved(done, t)) return false;
        } while (tracks.HasMore());
        return true;
    }
    // The same over this walk's iterators, by sector or by head.
    template <class Visit, class Moved>
    bool Walk(uint32_t t, bool bySector, Visit visit, Moved moved) {
        return Walk(*track, *head, bySector ? sector : nullptr, t, visit, [](uint32_t) { return true; }, moved);
    }
};

template <class Visit>
void DiskBaseTest::WalkWrites(DiskWalk& walk, bool bySector, WalkOutcome& outcome, Visit visit) {
    walk.Walk(walk.track->First(), bySector, visit, [&](uint32_t, uint32_t&) {
        TrackProgress(*walk.track);
        return true;
    });
    ReportWalkEnd(outcome);
}

template <class Extra>
bool DiskBaseTest::RegisterRange(ZVXTestParametersRecord*& block, DiskRange& range, unsigned set,
                                 DLTestRecordFields fields, bool base, Extra extra) {
    block = new ZVXTestParametersRecord(GetLibrary());
    if (!block || !range.Create(GetLibrary(), set)) return base;
    bool ok = block->Begin(GetTestId());
    ok = range.Write(*this) && ok;
    ok = extra() && ok;
    ok = block->End() && ok;
    return Register(block, fields) && ok;
}

// A block test whose block holds its range controls (and what the test
// adds); block and range go with the test.
template <class Walk>
class RangedTest : public Walk {
public:
    using Walk::Walk;
    ~RangedTest() override { delete block_; }
    const DiskRange& Range() const { return range_; }

protected:
    ZVXTestParametersRecord* block_ = nullptr;
    DiskRange range_;
};
