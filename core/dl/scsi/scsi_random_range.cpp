#include "scsi_random_range.h"

#include <algorithm>

#include "zvx_util.h"

using namespace scsimod;
using namespace blockiter;

namespace {

constexpr uint32_t kAdvancedAndFactory = 14;
constexpr uint32_t kMediaRefreshMs = 6000;
constexpr uint32_t kVerifyMediaMs = 5000;
constexpr uint32_t kMaxBlocksCap = 400;

enum : uint32_t {
    kStartBlockTitle = 2202,
    kEndBlockTitle = 2203,
    kMaxBlocksTitle = 2219,
    kCoverageTitle = 2220,
    kPatternTitle = 2223,
    kVerifyDataTitle = 2224,
    kRandomPatternTitle = 2226,
    kStartBlockKey = 7590,
    kEndBlockKey = 7591,
    kMaxBlocksKey = 7596,
    kCoverageKey = 7597,
    kPatternKey = 7598,
    kVerifyDataKey = 7599,
    kRandomPatternKey = 7600,
};

// The block of a random test: the range controls (created here) after the
// medium's, then the test's own; `quickCount` is the quick value of
// "MaxBlocks" (-1: the long one).
bool WriteRandomBlock(MediaBaseTest& t, ZVXTestParametersRecord*& parameters, RandomRange& r, int32_t quickCount,
                      std::initializer_list<MediaBaseTest::Param> own) {
    using Param = MediaBaseTest::Param;
    DiagnosticLibrary* lib = t.GetLibrary();
    const StorageDevice* d = t.GetStorageDevice();
    parameters = new ZVXTestParametersRecord(lib);
    r.start = new ZVXSpinButton(lib, kStartBlockKey);
    r.end = new ZVXSpinButton(lib, kEndBlockKey);
    r.maximum = new ZVXSpinButton(lib, kMaxBlocksKey);
    r.coverage = new ZVXSpinButton(lib, kCoverageKey);
    const int32_t m = RangeEnd(d);
    const int32_t first = static_cast<int32_t>(std::min<uint32_t>(d->GetFirstDataBlock(), INT32_MAX));
    // An unsigned tenth, capped at 400.
    const auto tenth = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(m) / 10, kMaxBlocksCap));
    const int32_t maximum = m == INT32_MAX ? m : m + 1;
    std::vector<Param> entries = {
        Param::Spin(r.start, kStartBlockTitle, 0, m, first, first, 10, kEveryLevel),
        Param::Spin(r.end, kEndBlockTitle, 0, m, m, m, 10, kEveryLevel),
        Param::Spin(r.maximum, kMaxBlocksTitle, 1, maximum, quickCount < 0 ? tenth : quickCount, tenth, 10, kEveryLevel),
        Param::Spin(r.coverage, kCoverageTitle, 1, 100, 2, 2, 10, kNotEndUsers),
    };
    entries.insert(entries.end(), own);
    return t.WriteParameterBlock(*parameters, Param::Framed(kNotEndUsers, kNotEndUsers, entries));
}

// The end is not below the start.
bool ValidRange(const RandomRange& r) { return r.end->GetValue() >= r.start->GetValue(); }

// The steps around every random kernel: the medium, the range and its
// iterator, the run, the report.
template <class Kernel>
void RunRandom(MediaBaseTest& t, const RandomRange& r, uint16_t number, bool gate, Kernel kernel) {
    StorageDevice* d = t.GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    t.SetTestNumber(static_cast<int16_t>(number));
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    t.RefreshMedia(kMediaRefreshMs);
    int result = 1;
    if (gate) result = t.PrepareMedia(kVerifyMediaMs, &code);
    uint32_t s, e, m;
    t.ClampRange(r.start->GetValue(), r.end->GetValue(), r.maximum->GetValue(), &s, &e, &m);
    const float coverage = GetTestingInterface() ? static_cast<float>(std::clamp(r.coverage->GetValue(), 1, 100)) : 100.0f;
    t.SetIterator(new RandomIterator(static_cast<int32_t>(std::min<uint32_t>(e, INT32_MAX)), m, coverage,
                                     static_cast<int32_t>(std::min<uint32_t>(s, INT32_MAX))));
    if (result == 1) result = kernel(&sense, &code, &block);
    t.ReleaseIterator();
    t.RemoveMediaIfAsked();
    t.ReportBlockResult(result, family, number, code, sense, block, 0, 0);
    t.FreeMessageArea();
}

bool keyword_has(const DiagnosticDevice* d, const char* what) { return std::strstr(d->GetKeyword(), what) != nullptr; }

}  // namespace

void RandomRange::Delete() {
    delete start;
    delete end;
    delete maximum;
    delete coverage;
    *this = RandomRange{};
}

// --- Random Read Test ---------------------------------------------------------

RandReadTest::~RandReadTest() {
    delete parameters_;
    range_.Delete();
    delete verify_data_;
}

bool RandReadTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    StorageDevice* d = GetStorageDevice();
    verify_data_ = new ZVXCheckBox(GetLibrary(), kVerifyDataKey);
    const bool ok = WriteRandomBlock(*this, parameters_, range_, 10,
                                     {Param::Check(verify_data_, kVerifyDataTitle, 0, 0, kNotEndUsers)});
    return RegisterStorageRecord(parameters_, {.interactive = keyword_has(d, "LS120"), .remote = true}) && ok;
}

bool RandReadTest::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    DiagnosticTest::ValidateTestParameters(request, reply);
    return ValidRange(range_);
}

bool RandReadTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    SetMfgCheck(verify_data_->IsChecked() != 0);
    RunRandom(*this, range_, kRandReadTestNumber, true,
              [this](SENSE_AREA* s, uint16_t* c, int64_t* b) { return ReadBlocks(s, c, b); });
    return base;
}

// --- Random Verify Test -------------------------------------------------------

RandVerifyTest::~RandVerifyTest() {
    delete parameters_;
    range_.Delete();
}

bool RandVerifyTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool ok = WriteRandomBlock(*this, parameters_, range_, 10, {});
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers)}) && ok;
}

bool RandVerifyTest::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    DiagnosticTest::ValidateTestParameters(request, reply);
    return ValidRange(range_);
}

bool RandVerifyTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    // A fixed disk needs no medium gate.
    RunRandom(*this, range_, kRandVerifyTestNumber, GetStorageDevice()->NeedsMedia(),
              [this](SENSE_AREA* s, uint16_t* c, int64_t* b) { return VerifyBlocks(s, c, b); });
    return base;
}

// --- Random RWRC Test ---------------------------------------------------------

RandomRWCTest::~RandomRWCTest() {
    delete parameters_;
    range_.Delete();
    delete pattern_;
}

bool RandomRWCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    pattern_ = new ZVXSpinButton(GetLibrary(), kPatternKey);
    const bool ok = WriteRandomBlock(
        *this, parameters_, range_, -1,
        {Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16, kNotEndUserOnly)});
    return RegisterStorageRecord(parameters_, {.userLevels = kAdvancedAndFactory}) && ok;
}

bool RandomRWCTest::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    DiagnosticTest::ValidateTestParameters(request, reply);
    return ValidRange(range_);
}

bool RandomRWCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    SetPattern(static_cast<uint8_t>(pattern_->GetValue()));
    RunRandom(*this, range_, kRandomRwcTestNumber, true,
              [this](SENSE_AREA* s, uint16_t* c, int64_t* b) { return ReadWriteCompare(s, c, b); });
    return base;
}

// --- Random WRC Test ----------------------------------------------------------

RandomWRCTest::~RandomWRCTest() {
    delete parameters_;
    range_.Delete();
    delete pattern_;
    delete random_pattern_;
}

bool RandomWRCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    MakeMediaStamp();
    pattern_ = new ZVXSpinButton(GetLibrary(), kPatternKey);
    random_pattern_ = new ZVXCheckBox(GetLibrary(), kRandomPatternKey);
    const bool ok = WriteRandomBlock(*this, parameters_, range_, 10,
                                     {Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16,
                                                  kNotEndUsers),
                                      Param::Check(random_pattern_, kRandomPatternTitle, 0, 0, kNotEndUsers)});
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers)}) && ok;
}

bool RandomWRCTest::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    DiagnosticTest::ValidateTestParameters(request, reply);
    return ValidRange(range_);
}

bool RandomWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    SetPattern(static_cast<uint8_t>(pattern_->GetValue()));
    SetRandomPattern(random_pattern_->IsChecked() != 0);
    RunRandom(*this, range_, kRandomWrcTestNumber, true,
              [this](SENSE_AREA* s, uint16_t* c, int64_t* b) { return WriteReadCompare(s, c, b); });
    return base;
}
