// The disk module's block tests: the base every disk test derives from (the
// drive, its range in tracks, heads and sectors, the error reports), the
// read and verify walks, the write walks and the SMART checks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "block_iterators.h"
#include "disk_device.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"

// Second and third error keys of the disk tests.
enum : uint16_t {
    kDiskKeyMedia = 0,       // (type, 0, 2) geometry, (type, 0, 3) no medium, (type, 0, 10) compare
    kDiskKeyTransfer = 2,    // (type, 2, 0) read, (type, 2, 12) write, (type, 2, 13) verify
    kDiskKeyThreshold = 36,  // (17, 36, 99) attribute past its threshold
    kDiskKeyAttributes = 38, // (17, 38, 99) raw counts over their limits
    kDiskKeyDestructive = 60,
};

struct DiskWalk;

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
    // The 75-byte record with the storage category and the given fields.
    bool Register(const ZVXTestParametersRecord* block, uint32_t userLevels, uint8_t quick, uint8_t longTest,
                  uint8_t interactive, uint8_t remote, uint32_t multitask, uint8_t needsMedia = 0);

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

// --- read and verify ----------------------------------------------------------

class ReadTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    DiskWalk walk_;
};

class VerifyTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    bool VerifyTracks();
    bool ReadSectorsTolerant();
    DiskWalk walk_;
};

class SeqDiskReadTest : public RangedTest<ReadTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class RandomDiskReadTest : public RangedTest<ReadTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class SeqDiskVerifyTest : public VerifyTest {
public:
    using VerifyTest::VerifyTest;
    ~SeqDiskVerifyTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const DiskRange& Range() const { return range_; }
    const ZVXCheckBox* SelectiveControl() const { return selective_; }
    const ZVXSpinButton* TestSizeControl() const { return testSize_; }
    // The first track of the last sizeMb megabytes of a drive of that many
    // tracks and heads (63 sectors a track); -1 the whole drive.
    static int32_t SelectiveStartTrack(int32_t endTrack, int32_t endHead, uint32_t sizeMb);

private:
    ZVXTestParametersRecord* block_ = nullptr;
    DiskRange range_;
    ZVXCheckBox* selective_ = nullptr;
    ZVXSpinButton* testSize_ = nullptr;
};

// --- write ---------------------------------------------------------------------

class RWRCTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    DiskWalk walk_;
};

class WRCTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~WRCTest() override;
    // The base's record creation and WritePattn, RandData into the open block.
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* PatternControl() const { return pattern_; }
    const ZVXCheckBox* RandomDataControl() const { return randomData_; }

protected:
    ZVXSpinButton* pattern_ = nullptr;
    ZVXCheckBox* randomData_ = nullptr;
    uint16_t currentPattern_ = 0x55AA;
    DiskWalk walk_;
};

class SequentialDiskRWRCTest : public RangedTest<RWRCTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class RandomDiskRWRCTest : public RangedTest<RWRCTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class RandomDiskWRCTest : public RangedTest<WRCTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

// --- SMART ---------------------------------------------------------------------

class DFPTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class DiskDFPTest : public DFPTest {
public:
    using DFPTest::DFPTest;
    ~DiskDFPTest() override { delete block_; }
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* block_ = nullptr;
};

class SACTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    static uint32_t GetRawValue(const uint8_t* entry);
    // The drive's capacity in whole GB, rounded up, from its sector count.
    static uint32_t CapacityGb(uint64_t sectors);
    // (rate x GB + r) / 10, r = 1 when rate x GB is not a multiple of 10.
    static uint32_t ScaledLimit(uint32_t rate, uint32_t gb);

protected:
    int32_t eventRate_ = 5, sectorRate_ = 10, crcErrors_ = 0;
};

class DiskSACTest : public SACTest {
public:
    using SACTest::SACTest;
    ~DiskSACTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[3] = {};
};

// --- drive self-test -------------------------------------------------------------

class DPSTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The self-test kind: 1 quick, 2 comprehensive, 3 selective, 5 timer.
    void SetTestType(uint8_t t) { type_ = t; }
    // Minutes allowed for a drive's polling minutes (0: 1, and the page is
    // unusable; 1-4: 5; more: half as many again).
    static uint32_t PollLimit(uint8_t minutes, bool* unusable);

protected:
    ZVXSpinButton* testSize_ = nullptr;
    ZVXCheckBox* tenG_ = nullptr;
    ZVXCheckBox* twentyG_ = nullptr;
    ZVXCheckBox* enable_ = nullptr;
    ZVXEditText* span_ = nullptr;
    uint8_t type_ = 1;

private:
    // Waits n seconds in 2-second sleeps; true when termination was asked.
    bool Wait(uint32_t seconds);
};

class DiskDPSTest : public DPSTest {
public:
    using DPSTest::DPSTest;
    ~DiskDPSTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // 0 Comprehensive, 1 Quick, 2 Selective, 3 Timer Test.
    const ZVXItemText* Item(int i) const { return items_[i]; }
    const ZVXSpinButton* TestSizeControl() const { return testSize_; }
    const ZVXCheckBox* TenGControl() const { return tenG_; }
    const ZVXCheckBox* EnableControl() const { return enable_; }

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXComboBox* combo_ = nullptr;
    ZVXItemText* items_[4] = {};
};
