/*
 * Builds the four spin buttons that random tests share, checks their order, and wraps a test's
 * kernel in one fixed sequence of medium, range, iterator, run and report. WriteRandomBlock has to
 * come first, because ValidRange and RunRandom read the controls it creates. RunRandom carries one
 * result through its steps, so a medium that fails the gate skips the kernel but still gets
 * reported.
 */
#include "scsi_random_range.h"

#include <algorithm>

#include "block_random.h"
#include "zvx_util.h"

using namespace scsimod;
using namespace blockiter;

namespace {

constexpr uint32_t kMediaRefreshMs = 6000;
constexpr uint32_t kVerifyMediaMs = 5000;
constexpr uint32_t kMaxBlocksCap = 400;

enum : uint32_t {
    kMaxBlocksTitle = 2219,
    kCoverageTitle = 2220,
    kMaxBlocksKey = 7596,
    kCoverageKey = 7597,
};

}  // namespace

bool scsimod::WriteRandomBlock(MediaBaseTest& t, ZVXTestParametersRecord*& parameters, RandomRange& r,
                               int32_t quickCount, std::initializer_list<MediaBaseTest::Param> own) {
    using Param = MediaBaseTest::Param;
    DiagnosticLibrary* lib = t.GetLibrary();
    const StorageDevice* d = t.GetStorageDevice();
    parameters = new ZVXTestParametersRecord(lib);
    r.start = new ZVXSpinButton(lib, kStartBlockKey);
    r.end = new ZVXSpinButton(lib, kEndBlockKey);
    r.maximum = new ZVXSpinButton(lib, kMaxBlocksKey);
    r.coverage = new ZVXSpinButton(lib, kCoverageKey);
    const int32_t m = RangeEnd(d);
    const int32_t first = RangeStart(d);
    // An unsigned tenth, capped at 400.
    const auto tenth = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(m) / 10, kMaxBlocksCap));
    // Blocks count from 0, so the highest count is m + 1: with m = 999 it is 1000 and the tenth is
    // 99. INT32_MAX stays as it is, since adding one would overflow.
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

bool scsimod::ValidRange(const RandomRange& r) { return r.end->GetValue() >= r.start->GetValue(); }

void scsimod::RunRandom(MediaBaseTest& t, const RandomRange& r, uint16_t number, bool gate, const RandomKernel& kernel) {
    StorageDevice* d = t.GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    t.SetTestNumber(static_cast<int16_t>(number));
    int64_t block = -1;
    SENSE_AREA sense{};
    uint16_t code = 0;
    t.RefreshMedia(kMediaRefreshMs);
    // A result of 1 means go on, so without the gate the kernel runs unconditionally.
    int result = 1;
    if (gate) result = t.PrepareMedia(kVerifyMediaMs, &code);
    uint32_t s, e, m;
    t.ClampRange(r.start->GetValue(), r.end->GetValue(), r.maximum->GetValue(), &s, &e, &m);
    const float coverage = GetTestingInterface() ? static_cast<float>(std::clamp(r.coverage->GetValue(), 1, 100)) : 100.0f;
    // Bounds above INT32_MAX are cut before the signed cast, which would otherwise make them
    // negative.
    t.SetIterator(new RandomIterator(static_cast<int32_t>(std::min<uint32_t>(e, INT32_MAX)), m, coverage,
                                     static_cast<int32_t>(std::min<uint32_t>(s, INT32_MAX))));
    if (result == 1) result = kernel(&sense, &code, &block);
    // The kernel works through the iterator set above, so it may be released only after the run.
    t.ReleaseIterator();
    t.RemoveMediaIfAsked();
    t.ReportBlockResult(result, family, number, code, sense, block, 0, 0);
    t.FreeMessageArea();
}

void RandomRange::Delete() {
    delete start;
    delete end;
    delete maximum;
    delete coverage;
    *this = RandomRange{};
}
