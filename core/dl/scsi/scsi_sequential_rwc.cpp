#include "scsi_sequential_rwc.h"

#include <algorithm>

#include "zvx_util.h"

using namespace scsimod;
using namespace blockiter;

namespace {

constexpr int32_t kEndUserLevels = 3;
constexpr uint32_t kAdvancedAndFactory = 14;
constexpr uint32_t kMediaRefreshMs = 6000;

enum : uint32_t {
    kIncrementTitle = 2201,
    kStartBlockTitle = 2202,
    kEndBlockTitle = 2203,
    kPatternTitle = 2223,
    kRandomPatternTitle = 2226,
    kTestBlocksTitle = 2227,
    kMaxAccessTimeTitle = 2228,
    kStartBlockKey = 7590,
    kEndBlockKey = 7591,
    kIncrementKey = 7592,
    kPatternKey = 7598,
    kRandomPatternKey = 7600,
    kTestBlocksKey = 7601,
    kMaxAccessTimeKey = 7611,
};

int32_t first_block(const StorageDevice* d) {
    return static_cast<int32_t>(std::min<uint32_t>(d->GetFirstDataBlock(), INT32_MAX));
}

// The medium before a run: refreshed, then the media type check when it is
// asked for (code 15), else the insert prompt (code 57).
int medium_gate(MediaBaseTest& t, uint16_t* code, uint32_t verify_ms = 5000) {
    t.RefreshMedia(kMediaRefreshMs);
    return t.PrepareMedia(verify_ms, code);
}

// The range's iterator, upwards or downwards, every Increment-th block
// unless the factory line asks for every one.
void set_directed_walk(MediaBaseTest& t, const ZVXSpinButton* start, const ZVXSpinButton* end,
                       const ZVXSpinButton* increment) {
    uint32_t s, e;
    bool up;
    t.ClampDirectedRange(start->GetValue(), end->GetValue(), &s, &e, &up);
    const uint32_t skip = GetTestingInterface() ? 0 : static_cast<uint32_t>(std::max(increment->GetValue(), 1) - 1);
    if (up) t.SetIterator(new SeqIncreasingIterator(s, e, 1, skip));
    else t.SetIterator(new SeqDecreasingIterator(s, e, 1, skip));
}

void finish(MediaBaseTest& t, int result, uint16_t number, uint16_t code, const SENSE_AREA& sense, int64_t block) {
    t.ReleaseIterator();
    t.RemoveMediaIfAsked();
    t.ReportBlockResult(result, t.GetStorageDevice()->GetErrorFamily(), number, code, sense, block, 0, 0);
    t.FreeMessageArea();
}

}  // namespace

// --- Sequential RWRC Test -----------------------------------------------------

SequentialRWCTest::~SequentialRWCTest() {
    delete parameters_;
    delete start_;
    delete end_;
    delete pattern_;
    delete increment_;
}

bool SequentialRWCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    StorageDevice* d = GetStorageDevice();
    parameters_ = new ZVXTestParametersRecord(lib);
    start_ = new ZVXSpinButton(lib, kStartBlockKey);
    end_ = new ZVXSpinButton(lib, kEndBlockKey);
    pattern_ = new ZVXSpinButton(lib, kPatternKey);
    increment_ = new ZVXSpinButton(lib, kIncrementKey);
    const int32_t m = RangeEnd(d), first = first_block(d);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(start_, kStartBlockTitle, 0, m, first, first, 10, kEveryLevel),
        Param::Spin(end_, kEndBlockTitle, 0, m, m, m, 10, kEveryLevel),
        Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16, kNotEndUserOnly),
        Param::Spin(increment_, kIncrementTitle, 1, 10000, 1000, 1000, 10, kNotFactory),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = kAdvancedAndFactory}) && ok;
}

bool SequentialRWCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kSeqRwcTestNumber);
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    SetPattern(static_cast<uint8_t>(pattern_->GetValue()));
    int result = medium_gate(*this, &code);
    set_directed_walk(*this, start_, end_, increment_);
    if (result == 1) result = ReadWriteCompare(&sense, &code, &block);
    finish(*this, result, kSeqRwcTestNumber, code, sense, block);
    return base;
}

// --- Sequential WRC Test ------------------------------------------------------

SequentialWRCTest::~SequentialWRCTest() {
    delete parameters_;
    delete start_;
    delete end_;
    delete pattern_;
    delete random_pattern_;
    delete increment_;
}

bool SequentialWRCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    StorageDevice* d = GetStorageDevice();
    MakeMediaStamp();
    parameters_ = new ZVXTestParametersRecord(lib);
    start_ = new ZVXSpinButton(lib, kStartBlockKey);
    end_ = new ZVXSpinButton(lib, kEndBlockKey);
    pattern_ = new ZVXSpinButton(lib, kPatternKey);
    random_pattern_ = new ZVXCheckBox(lib, kRandomPatternKey);
    increment_ = new ZVXSpinButton(lib, kIncrementKey);
    const int32_t m = RangeEnd(d), first = first_block(d);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(start_, kStartBlockTitle, 0, m, first, first, 10, kEveryLevel),
        Param::Spin(end_, kEndBlockTitle, 0, m, m, m, 10, kEveryLevel),
        Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16, kNotEndUsers),
        Param::Check(random_pattern_, kRandomPatternTitle, 0, 0, kNotEndUsers),
        Param::Spin(increment_, kIncrementTitle, 1, 10000, 1000, 1000, 10, kEndUserLevels),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers)}) && ok;
}

bool SequentialWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kSeqWrcTestNumber);
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    SetPattern(static_cast<uint8_t>(pattern_->GetValue()));
    SetRandomPattern(random_pattern_->IsChecked() != 0);
    int result = medium_gate(*this, &code);
    set_directed_walk(*this, start_, end_, increment_);
    if (result == 1) result = WriteReadCompare(&sense, &code, &block);
    finish(*this, result, kSeqWrcTestNumber, code, sense, block);
    return base;
}

// --- Region Test --------------------------------------------------------------

RegionTest::~RegionTest() {
    delete parameters_;
    delete blocks_;
    delete pattern_;
}

bool RegionTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    StorageDevice* d = GetStorageDevice();
    parameters_ = new ZVXTestParametersRecord(lib);
    blocks_ = new ZVXSpinButton(lib, kTestBlocksKey);
    pattern_ = new ZVXSpinButton(lib, kPatternKey);
    const int32_t m = RangeEnd(d);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(blocks_, kTestBlocksTitle, 1, m, 200, 200, 10, kEveryLevel),
        Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers)}) && ok;
}

bool RegionTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kRegionTestNumber);
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    SetPattern(static_cast<uint8_t>(pattern_->GetValue()));
    int result = medium_gate(*this, &code, 15000);
    const uint32_t n = static_cast<uint32_t>(std::max(blocks_->GetValue(), 1));
    const uint32_t last = GetStorageDevice()->GetLastDataBlock();
    // More test blocks than the medium now has (it shrank after
    // identification): every block.
    const uint32_t spacing = last / n;
    SetIterator(new SeqIncreasingIterator(0, last, 1, spacing ? spacing - 1 : 0));
    if (result == 1) result = ReadWriteCompare(&sense, &code, &block);
    finish(*this, result, kRegionTestNumber, code, sense, block);
    return base;
}

// --- 1/3 Access Time Test -----------------------------------------------------

OneThirdAccessTest::~OneThirdAccessTest() {
    delete parameters_;
    delete max_access_time_;
}

bool OneThirdAccessTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    max_access_time_ = new ZVXSpinButton(lib, kMaxAccessTimeKey);
    const std::vector<Param> entries = Param::Framed(0, kNotEndUsers, {
        Param::Spin(max_access_time_, kMaxAccessTimeTitle, 20, 300000, 1000, 1000, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers)}) && ok;
}

bool OneThirdAccessTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    SetTestNumber(kOneThirdAccessTestNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    RefreshMedia(kMediaRefreshMs);
    // Only the media type check gates this test; there is no insert prompt.
    int result = 1;
    if (IsVerifyMediaChecked() && !VerifyMediaType(5000)) {
        result = 0;
        code = kCodeWrongMedia;
    }
    // No access time is measured, so a run whose medium passed ends
    // aborted rather than passed.
    RemoveMediaIfAsked();
    ReportBlockResult(result == 1 ? -1 : result, GetStorageDevice()->GetErrorFamily(), kOneThirdAccessTestNumber, code,
                      sense, -1, actual_, expected_);
    FreeMessageArea();
    return true;
}
