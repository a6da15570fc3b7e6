/*
 * Times five read patterns over the medium and posts the seconds and KB per second of each, then
 * the total time. Execute prepares the medium, and for each row of kPhases it makes the matching
 * iterator, lets WalkPhase read one block per position and works out the rate from the reads
 * counted. A phase that fails or is terminated ends the loop without figures of its own, but the
 * total and the result are still reported.
 */
#include "scsi_drive_benchmark.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "dl_text.h"
#include "platform/clock.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kRefreshMs = 6000;
constexpr uint32_t kVerifyMediaMs = 5000;
constexpr size_t kBenchmarkBuffer = 2500;

enum : uint32_t { kTotalText = 8026 };

// The first three fields are text ids, and progress is posted once the phase is done. The row's
// index also picks the iterator in make_iterator, so rows and cases must keep the same order.
struct PhaseRow {
    uint32_t status, seconds, rate;
    int32_t progress;
};
constexpr PhaseRow kPhases[] = {
    {8011, 8016, 8017, 20}, {8012, 8018, 8019, 40}, {8013, 8020, 8021, 60}, {8014, 8022, 8023, 80}, {8015, 8024, 8025, 90},
};
constexpr uint32_t kDefaultBlockBytes = 2048;

// The phase's iterator over a medium of `total` blocks; null without memory.
blockiter::Iterator* make_iterator(int phase, uint32_t total) {
    // Blocks count from 0, so a medium of 10,000 blocks ends at 9999; the last phase is then given
    // 9999 and 8998.
    const int32_t last = static_cast<int32_t>(total) - 1;
    switch (phase) {
    case 0: return new (std::nothrow) blockiter::SeqIncreasingIterator(1, 4000, 1, 0);
    case 1: return new (std::nothrow) blockiter::DivergingIterator(last, 12.0f, 2, 1);
    case 2: return new (std::nothrow) blockiter::RandomIterator(last, 150, 100.0f, 1);
    case 3: return new (std::nothrow) blockiter::ConvergingIterator(last, 2.0f, 2, 1);
    default:
        return new (std::nothrow) blockiter::SeqDecreasingIterator(static_cast<uint32_t>(last),
                                                                   static_cast<uint32_t>(last) - 1001, 1, 0);
    }
}

// The number is made into text first, so the format must take a string and not a floating-point
// value.
std::string formatted(const std::string& format, double value) {
    char number[32] = {}, line[160] = {};
    FloatToString(value, 2, number, sizeof number);
    dlfw::format_text(line, sizeof line, format.c_str(), {number});
    return line;
}

}  // namespace

DriveBenchmark::~DriveBenchmark() { delete parameters_; }

bool DriveBenchmark::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kHidden, kHidden, {}));
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels, .multiThread = false}) && ok;
}

// The data read is thrown away; only the number of good reads matters to the caller. Code is set
// for a failed read alone, and a terminate request returns -1 with it unchanged.
int DriveBenchmark::WalkPhase(blockiter::Iterator& it, SENSE_AREA* sense, uint16_t* code, uint32_t* reads) {
    StorageDevice* d = GetStorageDevice();
    unsigned char buffer[kBenchmarkBuffer];
    uint32_t position = it.First();
    const uint32_t span = it.GetCount();
    do {
        // A new record for each block, so retries spent on one do not count against the next.
        RetryRecord retry{};
        if (d->ReadBlocksRetry(buffer, position, 1, span, sense, &retry) != ZVX_SCSI_DONE) {
            *code = kCodeBenchmarkReadError;
            return 0;
        }
        ++*reads;
        position = it.Next();
        if (CheckTerminate()) return -1;
    } while (it.HasMore());
    return 1;
}

bool DriveBenchmark::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    SetTestNumber(kBenchmarkTestNumber);
    uint16_t code = 0;
    SENSE_AREA sense{};
    RefreshMedia(kRefreshMs);
    int result = PrepareMedia(kVerifyMediaMs, &code);
    const uint32_t block_bytes = d->GetMediaBlockSize() ? d->GetMediaBlockSize() : kDefaultBlockBytes;
    const uint64_t total_start = plat::tick_count64();
    uint64_t phase_start = total_start;
    PostProgress(10, kEveryLevel);
    // If the medium could not be prepared, result is not 1 and no phase runs.
    for (int p = 0; result == 1 && p < static_cast<int>(std::size(kPhases)); ++p) {
        const PhaseRow& row = kPhases[p];
        PostStatusLineId(row.status, kEveryLevel, true);
        std::unique_ptr<blockiter::Iterator> it(make_iterator(p, d->GetTotalBlocks()));
        if (!it) {
            code = kCodeNoMemory;
            result = 0;
            break;
        }
        uint32_t reads = 0;
        result = WalkPhase(*it, &sense, &code, &reads);
        it.reset();
        if (result != 1) break;
        const uint64_t now = plat::tick_count64();
        const uint64_t ms = now - phase_start;
        // The KB the phase read, so that the rate is the unit's on any
        // medium; a phase faster than the tick counts as one tick.
        const uint32_t kb = static_cast<uint32_t>(uint64_t(reads) * block_bytes / 1024);
        // For example, 4000 reads of 2,048 bytes are 8000 KB, and in 4000 ms that makes 2000 KB
        // per second. The floor of 1 ms keeps the division below from being by zero; the seconds
        // posted use the unfloored time.
        const double seconds = static_cast<double>(std::max<uint64_t>(ms, 1)) * 0.001;
        PostStatusTty(formatted(ModuleString(row.seconds), static_cast<double>(ms) * 0.001).c_str(), kEveryLevel);
        PostStatusTty(formatted(ModuleString(row.rate), kb / seconds).c_str(), kEveryLevel);
        if (observer_) observer_(p, Phase{ms, kb, reads});
        // The next phase is timed from the end of this one's reads, so posting these figures and
        // making the next iterator count towards it.
        phase_start = now;
        PostProgress(row.progress, kEveryLevel);
    }
    const double total = static_cast<double>(plat::tick_count64() - total_start) * 0.001;
    PostStatusTty(formatted(ModuleString(kTotalText), total).c_str(), kEveryLevel);
    ReportBlockResult(result, d->GetErrorFamily(), kBenchmarkTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
