/*
 * Reads, verifies or rewrites a medium block by block and turns what went wrong into a failure
 * code. Walk holds the loop: it takes addresses from the test's iterator, hands each to the
 * kernel's lambda and stops at the first false or at a terminate request. On a failure it leaves
 * in code only a 0 or 1 taken from retry.passed, which the kernel must replace with its real code.
 * The writing kernels do that through finish, which also deals with a write the gate refused. The
 * manufacturing block's read bypasses Walk and sets its codes itself.
 */
#include "scsi_block_kernels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "block_random.h"
#include "platform/clock.h"
#include "zvx_util.h"

using namespace scsimod;
using namespace blockiter;

namespace {

constexpr uint32_t kBlockBytes = 512;
constexpr uint32_t kMfgTestBlock = 6187;

enum : uint32_t {
    kVerifyingText = 2022,
    kReadingText = 2023,
    kRestoreFailedText = 3051,
};

// Which transfer of a round failed, for its failure code.
enum class Step { kRead, kWrite, kCompare, kRestore };

// A compare has no retry variant, so its code ignores the flag. A failed restore shares the write
// codes through the default case: 39 with the flag set, 2 without it.
uint16_t step_code(Step step, bool retry_passed) {
    switch (step) {
    case Step::kRead: return retry_passed ? kCodeReadRetryPassed : kCodeReadFailed;
    case Step::kCompare: return kCodeCompareFailed;
    default: return retry_passed ? kCodeWriteRetryPassed : kCodeWriteFailed;
    }
}

// A kernel's result after its walk: a refused write aborts with the reason
// shown, anything else keeps the walk's result and gets its step's code.
int finish(StorageTest& t, int result, bool refused, Step step, uint16_t* code) {
    // Tested before the result, because Walk sees a refusal as an ordinary failed round and would
    // otherwise have it coded as a failed write.
    if (refused) return t.PostWriteRefused();
    if (result == 0) *code = step_code(step, *code != 0);
    return result;
}

}  // namespace

// The address moves on only after a good round, so block names the one that failed. Without an
// iterator the result is 0 and block stays as the caller had it. As a template defined in this
// source file, it can be instantiated only by the kernels below.
template <class Transfer>
int MediaBaseTest::Walk(uint32_t status_id, SENSE_AREA* sense, uint16_t* code, int64_t* block, Transfer transfer) {
    if (!iterator_) return 0;
    PostStatusLineId(status_id, kEveryLevel, true);
    // One record serves the whole walk, so whatever a round leaves in it is still there for the
    // next round.
    RetryRecord retry = NewRetryRecord();
    uint32_t position = iterator_->First();
    const uint32_t count = iterator_->GetCount();
    int result = 1;
    do {
        ReportProgress(iterator_->GetVisited(), 0, count);
        if (!transfer(position, count, &retry)) {
            *block = position;
            *code = 0;
            result = 0;
        } else {
            position = iterator_->Next();
        }
        // Asked after a failed round too, so a terminate request turns a 0 into -1, and the
        // kernels then set no failure code.
        if (CheckTerminate()) result = -1;
    } while (result == 1 && iterator_->HasMore());
    if (result == 0) *code = retry.passed ? 1 : 0;  // which code is the kernel's to say
    (void)sense;
    return result;
}

int ReadTest::ReadBlocks(SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    if (mfg_check_) return ReadMfgBlock(sense, code, block);
    StorageDevice* d = GetStorageDevice();
    // One block of the largest size a device reads (optical drives: 2,048 bytes).
    unsigned char buffer[2048];
    const int r = Walk(kReadingText, sense, code, block, [&](uint32_t lba, uint32_t span, RetryRecord* retry) {
        return d->ReadBlocksRetry(buffer, lba, 1, span, sense, retry) == ZVX_SCSI_DONE;
    });
    if (r == 0) *code = *code ? kCodeReadRetryPassed : kCodeReadFailed;
    return r;
}

int VerifyTest::VerifyBlocks(SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    StorageDevice* d = GetStorageDevice();
    const int r = Walk(kVerifyingText, sense, code, block, [&](uint32_t lba, uint32_t, RetryRecord* retry) {
        // With a limit of 999 and 64 blocks a verify, address 990 leaves 10 blocks, so count is
        // 10. The sum needs 64 bits: address 0 with the default limit gives 4294967296, which
        // would wrap to 0 in 32. An address past the limit is given one block, since the
        // subtraction would wrap there.
        const uint64_t left = lba <= verify_limit_ ? uint64_t(verify_limit_) - lba + 1 : 1;
        const auto count = static_cast<unsigned short>(std::min<uint64_t>(blocks_per_verify_, left));
        return d->VerifyBlocksRetry(lba, count, sense, retry) == ZVX_SCSI_DONE;
    });
    if (r == 0) *code = *code ? kCodeVerifyRetryPassed : kCodeVerifyFailed;
    return r;
}

int RWCTest::ReadWriteCompare(SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    StorageDevice* d = GetStorageDevice();
    // The read-back has its own buffer, because saved must stay untouched until the restore.
    unsigned char saved[kBlockBytes], pattern[kBlockBytes], back[kBlockBytes];
    bool refused = false;
    // Set ahead of each transfer, so that after the walk it names the one that failed.
    Step step = Step::kRead;
    const int r = Walk(kVerifyingText, sense, code, block, [&](uint32_t lba, uint32_t span, RetryRecord* retry) {
        step = Step::kRead;
        if (d->ReadBlocksRetry(saved, lba, 1, span, sense, retry) != ZVX_SCSI_DONE) return false;
        std::memset(pattern, pattern_, sizeof pattern);
        bool ok = false;
        step = Step::kWrite;
        if (d->WriteBlocksRetry(pattern, kBlockBytes, lba, 1, sense, retry) != ZVX_SCSI_DONE) {
            // Nothing reached the unit: there is nothing to put back.
            if (RefusedByWriteGate(*sense)) {
                refused = true;
                return false;
            }
        } else {
            step = Step::kRead;
            if (d->ReadBlocksRetry(back, lba, 1, span, sense, retry) == ZVX_SCSI_DONE) {
                step = Step::kCompare;
                ok = ByteCompareBuffers(pattern, back, kBlockBytes);
            }
        }
        // The saved data goes back whatever the round found; a restore that
        // fails is the round's failure, with its own sense.
        SENSE_AREA restore{};
        // Worked on as a copy, with a separate sense: if the round had already failed, its own
        // sense and record must reach the report. They are replaced only when the restore is the
        // first thing to go wrong.
        RetryRecord again = *retry;
        // Also reached after a write that failed without being refused, since the block may have
        // been changed by then.
        if (d->WriteBlocksRetry(saved, kBlockBytes, lba, 1, &restore, &again) != ZVX_SCSI_DONE) {
            char line[128];
            std::snprintf(line, sizeof line, ModuleString(kRestoreFailedText).c_str(), lba);
            PostReason(line);
            if (ok) {
                step = Step::kRestore;
                *sense = restore;
                *retry = again;
            }
            return false;
        }
        return ok;
    });
    return finish(*this, r, refused, step, code);
}

std::string scsimod::FormMediaStamp() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const plat::LocalTime t = plat::local_time();
    char text[64];
    // With a four-digit year this makes 7 + 25 = 32 characters, the newline included. The clamps
    // keep an out-of-range weekday or month from indexing past the name tables.
    std::snprintf(text, sizeof text, "QX ZVX %s %s %2d %02d:%02d:%02d %d\n", kDays[std::clamp(t.weekday, 0, 6)],
                  kMonths[std::clamp(t.month, 1, 12) - 1], t.day, t.hour, t.minute, t.second, t.year);
    return text;
}

void WRCTest::MakeMediaStamp() { stamp_ = FormMediaStamp(); }

int WRCTest::WriteReadCompare(SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    StorageDevice* d = GetStorageDevice();
    unsigned char pattern[kBlockBytes], back[kBlockBytes];
    bool refused = false;
    Step step = Step::kWrite;
    SeedRandomFromClock();
    const int r = Walk(kVerifyingText, sense, code, block, [&](uint32_t lba, uint32_t span, RetryRecord* retry) {
        const uint8_t byte = random_pattern_ ? static_cast<uint8_t>(Random15() % 255) : pattern_;
        std::memset(pattern, byte, sizeof pattern);
        // The stamp overlays the start of the fill: 32 bytes of stamp, then 480 of the pattern
        // byte. Before MakeMediaStamp has run, stamp_ is empty and the whole block is fill.
        std::memcpy(pattern, stamp_.data(), std::min<size_t>(stamp_.size(), sizeof pattern));
        step = Step::kWrite;
        if (d->WriteBlocksRetry(pattern, kBlockBytes, lba, 1, sense, retry) != ZVX_SCSI_DONE) {
            // Settled here, while sense still belongs to this write; finish needs the answer after
            // the walk.
            refused = RefusedByWriteGate(*sense);
            return false;
        }
        step = Step::kRead;
        if (d->ReadBlocksRetry(back, lba, 1, span, sense, retry) != ZVX_SCSI_DONE) return false;
        step = Step::kCompare;
        return ByteCompareBuffers(pattern, back, kBlockBytes);
    });
    return finish(*this, r, refused, step, code);
}

// Three runs of 21 blocks have a pattern byte, and any other address gives 0. ReadMfgBlock asks
// for block 6187, so it expects 0x55.
uint8_t ReadTest::GetMfgPatternByte(uint32_t b) {
    if (b >= 6187 && b <= 6207) return 0x55;
    if (b >= 12331 && b <= 12351) return 0x5A;
    if (b >= 24619 && b <= 24639) return 0xAA;
    return 0;
}

int ReadTest::ReadMfgBlock(SENSE_AREA* sense, uint16_t* code, int64_t* block) {
    StorageDevice* d = GetStorageDevice();
    PostStatusLineId(kReadingText, kEveryLevel, true);
    RetryRecord retry = NewRetryRecord();
    // Optical drives read 2,048-byte blocks: the buffer holds the largest.
    unsigned char buffer[2048] = {};
    // The same read twice; the second one counts.
    d->ReadBlocksRetry(buffer, kMfgTestBlock, 1, 1, sense, &retry);
    if (d->ReadBlocksRetry(buffer, kMfgTestBlock, 1, 1, sense, &retry) != ZVX_SCSI_DONE) {
        *block = kMfgTestBlock;
        *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
        return 0;
    }
    // When the test block lies outside the medium's data blocks its content is not compared, and a
    // good read is enough to pass.
    const bool inside = kMfgTestBlock >= d->GetFirstDataBlock() && kMfgTestBlock <= d->GetLastDataBlock();
    const uint8_t want = GetMfgPatternByte(kMfgTestBlock);
    // A 2,048-byte medium has its whole block compared; a reported size of 0 is raised to 512, so
    // that the compare is never empty.
    const uint32_t bytes = std::clamp<uint32_t>(d->GetMediaBlockSize(), kBlockBytes, sizeof buffer);
    if (inside && std::any_of(buffer, buffer + bytes, [want](uint8_t b) { return b != want; })) {
        *block = kMfgTestBlock;
        *code = kCodeMfgMismatch;
        return 0;
    }
    // Unlike in Walk, a failure here wins over a terminate request, as the failing paths have
    // already returned 0.
    return CheckTerminate() ? -1 : 1;
}
