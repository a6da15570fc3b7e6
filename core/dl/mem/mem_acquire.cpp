// Test memory acquisition: the region walk, locking and unlocking blocks,
// the survey of lockable memory, the driver's page counts, the walks with
// the helper program and the working-set limits.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dl_text.h"
#include "mem_driver.h"
#include "mem_guard.h"
#include "mem_ids.h"
#include "mem_test_base.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace {

// Finds, locks, translates and releases the memory blocks that a test runs on. Walk steps through
// the address space region by region, drops those that RegionRefused rules out, locks the others
// with LockBlock and offers the parts from AcceptableParts to a callback. GetTestAddress uses it
// to take blocks, SurveyWalk to count what could be locked. On NT the work goes through the active
// MemorySpace, elsewhere through driver requests whose replies are recognised by a tag in word 0.
// A block that was taken stays locked until UnlockBlock or ReleaseBlockAndMarks is called for it.
constexpr const char* kDebugSection = "Memory";
constexpr const char* kCfgFile = "ACT_CFG.INI";
// A RawSystemId in this list raises HelperAttemptLimit from 2 to 5.
constexpr uint16_t kHelperSystems[] = {820, 824, 920, 964, 1088, 1184, 1356, 1360, 1364, 1368, 1372, 1376};

// Taken leaves the block locked and in the walk's hands. For Refused and Stop the callback has
// already made its unlock attempt, so Walk does not unlock that part again; Stop also ends the
// walk.
enum class BlockVerdict { Taken, Refused, Stop };

plat::MemoryStatus status_of(const MemoryModuleState& state) {
    plat::MemoryStatus status;
    state.GetMemoryStatus(&status);
    return status;
}

// One claimed run is enough to make the whole block count as claimed.
bool AnyRunClaimed(const TestBlock& b, const PageBitmap& claims) {
    bool claimed = false;
    ForEachRun(b, [&](uint64_t p, uint64_t n) { claimed = claimed || IsRangeClaimed(p, n, claims); });
    return claimed;
}

void UnclaimRuns(const TestBlock& b, const PageBitmap& claims, plat::CriticalSection* claimLock) {
    ForEachRun(b, [&](uint64_t p, uint64_t n) { UnclaimRange(p, n, claims, claimLock); });
}

}  // namespace

uint64_t BlockPhysicalAt(const TestBlock& b, uint64_t offset) {
    // Without a run list the block is treated as one contiguous stretch, so the offset is simply
    // added to its key.
    if (b.runs.empty() || !b.physicalKnown) return BlockKey(b) + offset;
    // The last run that begins at or before the offset (the runs are in order).
    auto after = std::upper_bound(b.runs.begin(), b.runs.end(), offset,
                                  [](uint64_t at, const PhysicalRun& r) { return at < r.offset; });
    // With runs at offsets 0 and 0x3000, offset 0x4000 falls in the second run, 0x1000 past its
    // physical start.
    const PhysicalRun& r = after == b.runs.begin() ? b.runs.front() : *(after - 1);
    return r.physical + (offset - r.offset);
}

// Writes the block's size and first run with the text first, then appends each further run with
// more while it fits, and closes with rest and the number of runs left out.
void FormatTestedRange(char* line, size_t size, const char* first, const char* more, const char* rest,
                       const TestBlock& b) {
    if (!line || size == 0) return;
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    // Bounds are kept in KB with an exclusive end: a run at 0x100000 of 0x3000 bytes becomes 1024
    // to 1036.
    ForEachRun(b, [&](uint64_t start, uint64_t length) { runs.emplace_back(start >> 10, (start + length) >> 10); });
    const int64_t kb = static_cast<int64_t>(b.size >> 10);
    // This relies on ForEachRun calling back at least once, also for a block without a run list.
    const int64_t from = static_cast<int64_t>(runs.front().first), to = static_cast<int64_t>(runs.front().second);
    size_t used = dlfw::format_text(line, size, first, {kb, from, to});
    // Room kept for the count of the runs left out.
    constexpr size_t kRestRoom = 24;
    size_t shown = 1;
    for (; shown < runs.size(); ++shown) {
        char piece[64];
        const size_t n = dlfw::format_text(piece, sizeof piece, more,
                                           {static_cast<int64_t>(runs[shown].first), static_cast<int64_t>(runs[shown].second)});
        // With a size of 100, 60 characters used and a piece of 16, 60 + 16 + 24 reaches 100, so
        // the piece is left out and counted in the rest.
        if (used + n + kRestRoom >= size) break;
        // The n + 1 bytes include the terminating zero, so the line is a complete string after
        // every piece.
        std::memcpy(line + used, piece, n + 1);
        used += n;
    }
    if (shown < runs.size()) dlfw::format_text(line + used, size - used, rest, {static_cast<int64_t>(runs.size() - shown)});
}

// Describes a stretch of a block as a block of its own, with run offsets counted from the part's
// start. Nothing is locked or cut here.
TestBlock BlockPart(const TestBlock& b, uint64_t offset, uint64_t size) {
    TestBlock part;
    part.linear = b.linear + offset;
    part.size = size;
    part.physicalKnown = b.physicalKnown;
    part.physical = b.physicalKnown ? BlockPhysicalAt(b, offset) : b.physical + offset;
    for (const PhysicalRun& r : b.runs) {
        // The overlap of run and part is kept. A run at offset 0x2000 of 0x4000 bytes, seen from a
        // part at 0x3000 of 0x2000 bytes, gives offset 0, the run's physical address plus 0x1000,
        // and size 0x2000.
        const uint64_t from = std::max(r.offset, offset), to = std::min(r.offset + r.size, offset + size);
        if (from < to) part.runs.push_back({from - offset, r.physical + (from - r.offset), to - from});
    }
    // Fewer than two runs are not listed, because part.physical and part.size already describe a
    // single run.
    if (part.runs.size() < 2) part.runs.clear();
    return part;
}

void MemoryDiagnosticTest::SaveDebugItem(const char* key, const char* value) const {
    SaveCfgVerificationItemEx(kDebugSection, key, value);
}

// Rules a region out before any attempt to lock it, so true means skip. On NT only the comparison
// with the total physical memory at the end applies; elsewhere the driver's page counts and the
// memory available now are compared as well.
bool MemoryDiagnosticTest::RegionRefused(plat::Handle driver, const MemoryRegion& region,
                                         const plat::MemoryStatus& start, bool survey) {
    const uint64_t size = region.size;
    if (!State().IsNt()) {
        if (region.state != kRegionFree && (region.protect & kPageNoAccess)) return true;
        uint32_t lockable = 0, linear = 0, physical = 0, pool = 0, committed = 0;
        const bool counted = GetDriverMemoryStats(driver, &lockable, &linear, &physical, &pool, &committed);
        if (counted) {
            FreeLockablePages = lockable;
            FreePoolPages = pool;
            pageCountsKnown_ = true;
        }
        // Once a request has succeeded, the last counts stay in use even when a later request
        // fails.
        if (pageCountsKnown_) {
            if (size >= uint64_t{FreeLockablePages} * kPageSize) return true;
            // The pool rule needs both conditions: the region is at least as large as the free
            // pool and at least three eighths (1/8 + 1/4) of physical memory. With 512 MB in
            // total, regions below 192 MB pass it.
            if (FreePoolPages != 0 && size >= uint64_t{FreePoolPages} * kPageSize &&
                size >= (start.total_physical >> 3) + (start.total_physical >> 2))
                return true;
        }
        // The first survey skips the comparison with available memory; GetAvailPhysMem clears
        // FirstAvailScan afterwards, so later surveys make it too.
        if (!(survey && FirstAvailScan)) {
            const plat::MemoryStatus fresh = status_of(State());
            if (MemLockDebug) {
                char text[32];
                std::snprintf(text, sizeof text, "%" PRIu64 "KB", fresh.available_physical >> 10);
                SaveDebugItem("FreeMem", text);
            }
            if (size >= fresh.available_physical) return true;
        }
    }
    return size >= start.total_physical;
}

// Returns with block->size 0 when nothing was taken. After a success *query still names the region
// that gave the block and *next the address just past that region, so the caller can tell where to
// go on.
template <class OnBlock>
void MemoryDiagnosticTest::Walk(plat::Handle driver, uint64_t* query, uint64_t* next, TestBlock* block,
                                uint64_t ceiling, bool survey, const char* stopText1, const char* stopText2,
                                OnBlock onBlock) {
    const uint64_t t0 = plat::tick_count64();
    // The total physical memory comes from this one snapshot for the whole walk, while
    // RegionRefused fetches the available amount anew.
    const plat::MemoryStatus s0 = status_of(State());
    MemorySpace& space = ActiveMemorySpace();
    block->size = 0;
    for (;;) {
        MemoryRegion region;
        if (!space.Query(*query, &region)) return;
        *next = region.base + region.size;
        // stop does not skip the current region: it is still tried, and the loop ends after it.
        // The last region below the top is therefore offered like the others.
        bool stop = *next >= kAddressSpaceTop;
        if (plat::tick_count64() - t0 > kWalkLimitMs) {
            stop = true;
            if (MemLockDebug) {
                char text[64];
                std::snprintf(text, sizeof text, "%s = %d", stopText1, static_cast<int>(plat::tick_count64() - t0));
                PostStatusTty(text, kMaskAll);
            }
        }
        if (WalkStopRequested()) stop = true;

        // The attempt works on a copy, so *block receives nothing until a part has been taken.
        TestBlock candidate;
        candidate.linear = region.base;
        candidate.size = region.size;
        if (RegionRefused(driver, region, s0, survey)) {
            Sleep(1);
        } else {
            if (!State().IsNt() && MemLockDebug) {
                char text[32];
                const struct {
                    const char* key;
                    uint32_t value;
                } items[] = {{"AllocationProtect", region.allocationProtect},
                             {"State", region.state},
                             {"Protect", region.protect},
                             {"Type", region.type}};
                for (const auto& item : items) {
                    std::snprintf(text, sizeof text, "%Xh", item.value);
                    SaveDebugItem(item.key, text);
                }
            }
            if (LockBlock(driver, &candidate)) {
                // This test has to follow the lock, because LockBlock may replace the linear
                // address with the one it was given.
                if (candidate.linear >= kLinearLimit) {
                    UnlockBlock(driver, candidate);
                } else {
                    // Every part of the allocation that the range checks allow
                    // is a block; the walk returns the first taken, the others
                    // wait in the pending list.
                    bool taken = false, stopped = false;
                    for (TestBlock& part : AcceptableParts(driver, candidate, ceiling)) {
                        // The parts arrive locked, so those left after a Stop must be released
                        // here; the callback no longer sees them.
                        if (stopped) {
                            UnlockBlock(driver, part);
                            continue;
                        }
                        const BlockVerdict verdict = onBlock(part);
                        if (verdict == BlockVerdict::Taken) {
                            // If three parts are taken, the first goes to the caller, and the
                            // second and third wait in pending_ for the next calls of
                            // GetTestAddress.
                            if (taken) pending_.push_back(std::move(part));
                            else *block = std::move(part);
                            taken = true;
                        }
                        stopped = verdict == BlockVerdict::Stop;
                    }
                    // taken is tested before stopped, so a Stop on a later part does not lose a
                    // block already taken.
                    if (taken) return;
                    if (stopped) {
                        block->size = 0;
                        return;
                    }
                }
            }
        }
        block->size = 0;
        if (stop) return;
        // The time is checked again because locking and the callback may themselves have used up
        // the limit since the check at the top.
        if (plat::tick_count64() - t0 > kWalkLimitMs) {
            if (MemLockDebug) {
                char text[64];
                std::snprintf(text, sizeof text, "%s = %d", stopText2, static_cast<int>(plat::tick_count64() - t0));
                PostStatusTty(text, kMaskAll);
            }
            return;
        }
        *query = *next;
    }
}

// Hands out one locked block, or size 0. On NT its runs are first claimed in the shared bitmap;
// with a coverage bitmap the block must also add something new to the pass.
void MemoryDiagnosticTest::GetTestAddress(plat::Handle driver, uint64_t* query, uint64_t* next, TestBlock* block,
                                          uint64_t ceiling, const PageBitmap& passCoverage, const PageBitmap& claims,
                                          plat::CriticalSection* claimLock) {
    // The rest of an allocation already taken comes first; the cursor stays.
    if (!pending_.empty()) {
        *block = std::move(pending_.front());
        pending_.pop_front();
        return;
    }
    Walk(driver, query, next, block, ceiling, false, "GetTestAddress1 ElapsedTime", "GetTestAddress2 ElapsedTime",
         [&](TestBlock& b) {
             if (State().IsNt()) {
                 // A first look without the lock sorts out blocks that are plainly claimed; the
                 // decision that counts is made under the lock.
                 if (AnyRunClaimed(b, claims)) {
                     UnlockBlock(driver, b);
                     return BlockVerdict::Refused;
                 }
                 bool claimed = false;
                 if (claimLock) claimLock->enter();
                 // Test and claim happen under one hold of the lock. Otherwise two callers could
                 // both find the runs free and both claim them.
                 claimed = AnyRunClaimed(b, claims);
                 if (!claimed) ForEachRun(b, [&](uint64_t p, uint64_t n) { ClaimRange(p, n, claims); });
                 if (claimLock) claimLock->leave();
                 if (claimed) {
                     UnlockBlock(driver, b);
                     return BlockVerdict::Refused;
                 }
             }
             if (passCoverage) {
                 bool added = false;
                 // MarkCoverage stands before the || so that it runs for every run. The other way
                 // round, the first success would leave the later runs unmarked.
                 ForEachRun(b, [&](uint64_t p, uint64_t n) { added = MarkCoverage(p, n, passCoverage) || added; });
                 if (!added) {
                     UnlockBlock(driver, b);
                     // The claim was made above, before coverage was known, so a refusal here has
                     // to withdraw it, or the runs would stay claimed with no owner.
                     if (State().IsNt()) UnclaimRuns(b, claims, claimLock);
                     return BlockVerdict::Refused;
                 }
             }
             return BlockVerdict::Taken;
         });
}

// Takes a locked block and returns the parts inside the allowed range, still locked and now the
// caller's to release. What is outside the range is unlocked here, so the caller must not use the
// original block afterwards.
std::vector<TestBlock> MemoryDiagnosticTest::AcceptableParts(plat::Handle driver, TestBlock& b, uint64_t ceiling) {
    // A run that ends exactly at the ceiling fits, one that starts exactly at kBitmapBase does
    // not. The ceiling is not applied when the physical address is unknown.
    auto fits = [&](uint64_t p, uint64_t n) { return (!b.physicalKnown || p + n <= ceiling) && p > kBitmapBase; };
    // Spans of neighbouring runs that fit, or do not, in linear order.
    struct Span {
        uint64_t offset, size;
        bool fit;
    };
    std::vector<Span> spans;
    uint64_t offset = 0;
    ForEachRun(b, [&](uint64_t p, uint64_t n) {
        const bool fit = fits(p, n);
        // Runs of 4, 8, 4 and 16 KB that fit, fit, do not and fit become three spans: 12 KB that
        // fits, 4 KB that does not, 16 KB that fits.
        if (!spans.empty() && spans.back().fit == fit) spans.back().size += n;
        else spans.push_back({offset, n, fit});
        offset += n;
    });
    if (spans.size() == 1 && spans[0].fit) return {b};
    // Cut the allocation at the spans' borders, so that each part is
    // released on its own. Where it cannot be cut (the 9x driver's blocks,
    // a space without cuts) only a first span that fits is kept, and the
    // rest of the allocation goes with it.
    bool cut = State().IsNt();
    // Each cut separates one span from what follows, so three spans need two cuts and the last is
    // what remains. A single span that does not fit needs no cut and is released whole below.
    for (size_t i = 1; cut && i < spans.size(); ++i)
        cut = ActiveMemorySpace().Split(b.linear + spans[i - 1].offset, spans[i - 1].size);
    std::vector<TestBlock> parts;
    if (!cut) {
        if (spans[0].fit) parts.push_back(BlockPart(b, 0, spans[0].size));
        else UnlockBlock(driver, b);
        return parts;
    }
    for (const Span& span : spans) {
        TestBlock part = BlockPart(b, span.offset, span.size);
        if (span.fit) parts.push_back(std::move(part));
        else UnlockBlock(driver, part);
    }
    return parts;
}

// Measures how much memory can be locked, using the coverage bitmap, if there is one, as scratch
// space. It is cleared before and after, so marks from an earlier pass are lost and the next pass
// starts with none.
void MemoryDiagnosticTest::GetAvailPhysMem(plat::Handle driver, uint64_t ceiling, uint64_t* lockable,
                                           const PageBitmap& passCoverage) {
    RegionCount = 0;
    SurveyedBytes = 0;
    *lockable = 0;
    ClearBitmap(passCoverage);
    PostStatusTtyId(IDS_DETERMINING_MEMORY, kMaskAll);
    SurveyWalk(driver, ceiling, lockable, passCoverage);
    if (passCoverage) {
        // The marks must be counted before they are cleared.
        CountMarkedBytes(passCoverage, passCoverage.length, lockable);
        ClearBitmap(passCoverage);
    } else {
        // Without a bitmap, SurveyWalk has filled the region table instead; resetting the count
        // empties it.
        RegionCount = 0;
    }
    FirstAvailScan = 0;
}

// Locks each acceptable block just long enough to count it. The callback never answers Taken, so
// nothing enters pending_ and the walk goes on to its end unless an unlock fails or a stop
// applies.
void MemoryDiagnosticTest::SurveyWalk(plat::Handle driver, uint64_t ceiling, uint64_t* lockable,
                                      const PageBitmap& passCoverage) {
    uint64_t query = 0, next = 0;
    TestBlock block;
    Walk(driver, &query, &next, &block, ceiling, true, "GetAvailPhysMem1 ElapsedTime", "GetAvailPhysMem2 ElapsedTime",
         [&](TestBlock& b) {
             // Repeats are included here, whereas *lockable leaves out runs recognised as already
             // seen.
             SurveyedBytes += b.size;
             // A block is a repeat when every run of it is.
             bool repeat = !passCoverage;
             ForEachRun(b, [&](uint64_t p, uint64_t n) {
                 if (passCoverage) {
                     if (MarkCoverage(p, n, passCoverage)) *lockable += n;
                     return;
                 }
                 bool seen = false;
                 // kMaxRegions serves as the mark for no entry found, since valid indexes lie
                 // below it.
                 uint32_t grown = kMaxRegions;
                 for (uint32_t i = 0; i < RegionCount && RegionCount < kMaxRegions; ++i) {
                     if (RegionStart[i] <= p && p <= RegionStart[i] + RegionSize[i] && n <= RegionSize[i]) {
                         seen = true;
                         break;
                     }
                     // An entry with the same start but a smaller size is only remembered. The
                     // search goes on, because a later entry may already cover the run.
                     if (RegionStart[i] == p && RegionSize[i] < n && grown == kMaxRegions) grown = i;
                 }
                 repeat = repeat && seen;
                 if (seen) return;
                 // Only the growth is added: an entry of 64 KB met again as 96 KB adds 32 KB and
                 // is then stored as 96 KB.
                 if (grown != kMaxRegions) {
                     *lockable += n - RegionSize[grown];
                     RegionSize[grown] = n;
                 } else {
                     *lockable += n;
                     if (RegionCount < kMaxRegions) {
                         RegionStart[RegionCount] = p;
                         RegionSize[RegionCount] = n;
                         ++RegionCount;
                     }
                 }
             });
             const bool unlocked = UnlockBlock(driver, b);
             // A block that cannot be released ends the survey, since going on could pile up
             // locked memory. Without a bitmap, a block whose runs were all seen before is let
             // pass; with one, repeat is always false and any failed unlock stops.
             if (!unlocked && !repeat) return BlockVerdict::Stop;
             return BlockVerdict::Refused;
         });
}

// An exception in the driver request is posted as text and not passed on. Callers learn of the
// failure only from the tag in the reply, so they must check it before using any other word.
void MemoryDiagnosticTest::GuardedRequest(plat::Handle driver, uint32_t code, MemDrvBuffer& request,
                                          MemDrvBuffer& reply) {
    const uint32_t exception = RunGuarded([&] { MemDriverRequest(driver, code, request, reply, false); });
    if (exception != 0) {
        char text[48];
        std::snprintf(text, sizeof text, "Exception Code = %d", static_cast<int32_t>(exception));
        PostStatusTty(text, kMaskAll);
    }
}

// On success the block is locked, and its address, size and physical data may all differ from what
// was asked. On NT the steps are allocate, touch, lock and translate, and a failure undoes the
// steps already done.
bool MemoryDiagnosticTest::LockBlock(plat::Handle driver, TestBlock* block) {
    if (block->size >= kMaxBlockSize) return false;
    block->physicalKnown = false;
    if (State().IsNt()) {
        MemorySpace& space = ActiveMemorySpace();
        uint64_t address = space.Allocate(block->linear, block->size);
        // If the region's own address is not granted, address 0 is tried and whatever address
        // comes back is taken over.
        if (!address) address = space.Allocate(0, block->size);
        if (!address) return false;
        block->linear = address;
        *reinterpret_cast<volatile uint32_t*>(address) = 0;
        if (!space.LockPages(address, block->size)) {
            // The address is released only after a successful decommit, the same order as in
            // UnlockBlock.
            if (space.Decommit(address, block->size)) space.Release(address);
            return false;
        }
        block->runs.clear();
        // TranslateRuns fails only on its first request, before it can shorten the block, so the
        // cleanup still uses the size that was locked.
        if (!TranslateRuns(driver, block)) {
            space.UnlockPages(address, block->size);
            if (space.Decommit(address, block->size)) space.Release(address);
            return false;
        }
        return true;
    }
    if (driver == plat::kInvalidHandle) return false;
    char text[64];
    if (MemLockDebug) {
        State().memoryState = 0;
        SaveDebugItem("MemoryState", "0");
        std::snprintf(text, sizeof text, "%" PRIX64 ", %" PRIu64 "KB", block->linear, block->size >> 10);
        SaveDebugItem("Locking", text);
    }
    MemDrvBuffer request, reply;
    // Address and size travel as 32-bit words, so only their low 32 bits reach the driver.
    request.set_word(0, static_cast<uint32_t>(block->linear));
    request.set_word(4, static_cast<uint32_t>(block->size));
    GuardedRequest(driver, MEMDRV_LOCK, request, reply);
    if (reply.word(0) != kMemDrvLockTag) return false;
    // The driver names the address at which it locked the block; the later unlock request must
    // carry this one.
    block->linear = reply.word(20);
    block->runs.clear();
    const uint64_t physical = reply.qword(28);
    // An unknown physical address is no failure: the block is returned locked with physicalKnown
    // false.
    if (physical != kPhysicalUnknown) {
        block->physical = physical;
        block->physicalKnown = true;
        // A driver that also translates names the block's runs.
        TranslateRuns(driver, block);
    }
    // Physical addresses go only into a file that only the administrator reads.
    if (MemLockDebug && ::geteuid() == 0) {
        std::snprintf(text, sizeof text, "%" PRIX64 " (%" PRIu64 "KB), %" PRIu64 "KB", block->linear,
                      block->physicalKnown ? block->physical >> 10 : 0, block->size >> 10);
        SaveDebugItem("Locked", text);
        ::chmod(plat::map_profile_path(kCfgFile).c_str(), S_IRUSR | S_IWUSR);
    }
    return true;
}

// One translation request per physically contiguous run: the physical
// address of the first page and the bytes that run contiguous from it (a
// driver that does not say how far takes the rest as one run). A page
// further in whose frame is not known ends the block there. On NT the
// first answer decides whether the block is known at all; false when the
// driver did not answer it.
bool MemoryDiagnosticTest::TranslateRuns(plat::Handle driver, TestBlock* block) {
    const bool first = State().IsNt();
    uint64_t offset = 0;
    while (offset < block->size) {
        MemDrvBuffer request, reply;
        // Each request starts where the last run ended and asks for all the rest, so the runs come
        // out in rising offset without gaps, as BlockPhysicalAt needs for its search.
        request.set_word(0, static_cast<uint32_t>(block->linear + offset));
        request.set_word(4, static_cast<uint32_t>(block->size - offset));
        MemDriverRequest(driver, MEMDRV_TRANSLATE, request, reply, true);
        const bool answered = driver != plat::kInvalidHandle && reply.word(0) == kMemDrvTranslateTag;
        const uint64_t physical = answered ? reply.qword(4) : kPhysicalUnknown;
        if (offset == 0 && first) {
            if (!answered) return false;
            block->physicalKnown = physical != kPhysicalUnknown;
            // The block remains usable without physical addresses, so this counts as success, with
            // an empty run list.
            if (!block->physicalKnown) return true;
            block->physical = physical;
        }
        if (offset == 0 && !answered) return true;  // 9x: the lock's address stands
        if (physical == kPhysicalUnknown) {
            block->size = offset;
            break;
        }
        // The length is rounded down to whole pages, and a length below one page or beyond the end
        // means the whole rest. With 4 KB pages and 0x5000 bytes left, 0x2800 becomes 0x2000,
        // while 0x800 becomes 0 and so 0x5000.
        uint64_t run = reply.qword(12) & ~uint64_t{kPageSize - 1};
        if (run < kPageSize || run > block->size - offset) run = block->size - offset;
        block->runs.push_back({offset, physical, run});
        offset += run;
    }
    // A single run is dropped from the list, as in BlockPart, since the block's own fields stand
    // for it.
    if (block->runs.size() < 2) block->runs.clear();
    return true;
}

// On NT the result depends on decommit and release alone; that of UnlockPages is ignored.
// Elsewhere only the unlock tag in the reply counts as success.
bool MemoryDiagnosticTest::UnlockBlock(plat::Handle driver, const TestBlock& block) {
    if (State().IsNt()) {
        MemorySpace& space = ActiveMemorySpace();
        space.UnlockPages(block.linear, block.size);
        if (!space.Decommit(block.linear, block.size)) return false;
        return space.Release(block.linear);
    }
    if (driver == plat::kInvalidHandle) return false;
    char text[64];
    if (MemLockDebug) {
        State().memoryState = 1;
        SaveDebugItem("MemoryState", "1");
        std::snprintf(text, sizeof text, "%" PRIX64 ", %" PRIu64 "KB", block.linear, block.size >> 10);
        SaveDebugItem("Unlocking", text);
    }
    MemDrvBuffer request, reply;
    request.set_word(0, static_cast<uint32_t>(block.linear));
    request.set_word(4, static_cast<uint32_t>(block.size));
    GuardedRequest(driver, MEMDRV_UNLOCK, request, reply);
    if (reply.word(0) != kMemDrvUnlockTag) return false;
    if (MemLockDebug) SaveDebugItem("Unlocked", text);
    return true;
}

// The claims are withdrawn even if the unlock then fails. Coverage marks stay, so the same pass
// does not count these runs as new again.
bool MemoryDiagnosticTest::ReleaseBlockAndMarks(plat::Handle driver, const TestBlock& block, const PageBitmap& claims,
                                                plat::CriticalSection* claimLock) {
    UnclaimRuns(block, claims, claimLock);
    return UnlockBlock(driver, block);
}

bool MemoryDiagnosticTest::GetDriverMemoryStats(plat::Handle driver, uint32_t* freeLockable, uint32_t* linearPages,
                                                uint32_t* physicalPages, uint32_t* freePoolPages,
                                                uint32_t* committedPages) {
    // On NT this succeeds without touching the outputs, so a caller must not read them there;
    // RegionRefused calls it only on other systems.
    if (State().IsNt()) return true;
    if (driver == plat::kInvalidHandle) return false;
    MemDrvBuffer request, reply;
    MemDriverRequest(driver, MEMDRV_PAGE_COUNTS, request, reply, false);
    if (reply.word(0) != kMemDrvPageCountsTag) return false;
    *freeLockable = reply.word(4);
    *linearPages = reply.word(8);
    *physicalPages = reply.word(12);
    *freePoolPages = reply.word(16);
    *committedPages = reply.word(60);
    const struct {
        const char* key;
        uint32_t labelId;
        uint32_t value;
    } counts[] = {{"FreeLockable", IDS_FREE_LOCKABLE_PAGES, *freeLockable},
                  {"LinearPages", IDS_LINEAR_SPACE_PAGES, *linearPages},
                  {"PhysicalPages", IDS_PHYSICAL_PAGES, *physicalPages},
                  {"FreePoolPages", IDS_FREE_POOL_PAGES, *freePoolPages},
                  {nullptr, IDS_COMMITTED_PAGES, *committedPages}};
    char text[2 * kMemTextSize];
    if (MemLockDebug) {
        for (const auto& c : counts) {
            // The committed count has no key: it is posted to the terminal below but not saved as
            // a debug item.
            if (!c.key) continue;
            // Pages count 4 KB each, so 256 pages print as 256 (1024KB). Widening to 64 bits first
            // keeps the product from wrapping at 2^30 pages and above.
            std::snprintf(text, sizeof text, "%u (%" PRIu64 "KB)", c.value, uint64_t{c.value} * 4);
            SaveDebugItem(c.key, text);
        }
    }
    for (const auto& c : counts) {
        char label[kMemTextSize] = {};
        GetLibrary()->LoadModuleString(c.labelId, label, sizeof label);
        std::snprintf(text, sizeof text, "%s %u", label, c.value);
        PostStatusTty(text, kMaskAuditorDeveloper);
    }
    return true;
}

// The limit also decides whether helpers run at all: they start from the third attempt, which a
// limit of 2 never reaches.
int MemoryDiagnosticTest::HelperAttemptLimit() const {
    if (BiosSignatureKind != 0) return 5;
    for (uint16_t id : kHelperSystems)
        if (id == RawSystemId) return 5;
    return 2;
}

// Repeats the walk from address 0 until a block is found, the attempts are used up or the time
// limit has passed, with more helper starts in later attempts.
void MemoryDiagnosticTest::AcquireMemoryWithHelper(plat::Handle driver, uint64_t* query, uint64_t* next,
                                                   TestBlock* block, uint64_t ceiling,
                                                   const PageBitmap& passCoverage, plat::CriticalSection* memoryLock,
                                                   const PageBitmap& claims, plat::CriticalSection* claimLock) {
    const int limit = HelperAttemptLimit();
    const uint64_t t0 = plat::tick_count64();
    HelperLauncher& launcher = ActiveHelperLauncher();
    for (int attempt = 1;; ++attempt) {
        // The time is taken before the helpers and the walk, so an attempt that begins within the
        // limit does not count its own duration, and one more may follow.
        const uint64_t elapsed = plat::tick_count64() - t0;
        // Attempts 1 and 2 start no helper, 3 and 4 one each, and the fifth three, which makes
        // five starts at most with the limit of 5.
        const int starts = attempt <= 2 ? 0 : attempt <= 4 ? 1 : 3;
        std::vector<int64_t> started;
        for (int i = 0; i < starts; ++i) {
            // An id of 0 means that the start failed; such ids are kept out of the list that
            // WaitAny gets.
            if (const int64_t id = launcher.Start()) started.push_back(id);
            Sleep(15);
        }
        if (!started.empty()) launcher.WaitAny(started);
        *query = *next = 0;
        DisableHeartbeat();
        // memoryLock is the outer lock, and GetTestAddress takes claimLock inside it. Code that
        // needs both must keep this order to avoid a deadlock.
        if (memoryLock) memoryLock->enter();
        GetTestAddress(driver, query, next, block, ceiling, passCoverage, State().IsNt() ? claims : PageBitmap{},
                       State().IsNt() ? claimLock : nullptr);
        if (memoryLock) memoryLock->leave();
        EnableHeartbeat();
        if (block->size != 0 || elapsed >= kHelperLimitMs || attempt >= limit) return;
    }
}

// Stores the present limits for the caller before changing them, so that SetWorkingSet can put
// them back later.
bool MemoryDiagnosticTest::RaiseWorkingSet(uint64_t* savedMinimum, uint64_t* savedMaximum) {
    MemorySpace& space = ActiveMemorySpace();
    if (!space.GetWorkingSet(savedMinimum, savedMaximum)) return false;
    const uint64_t total = status_of(State()).total_physical;
    // With 1024 MB of physical memory this asks for a minimum of 512 MB and a maximum of 768 MB.
    if (space.SetWorkingSet(total / 2, total / 2 + total / 4)) return true;
    // If that is refused, both saved limits are raised by half: 200 and 400 KB become 300 and 600
    // KB.
    return space.SetWorkingSet(*savedMinimum + *savedMinimum / 2, *savedMaximum + *savedMaximum / 2);
}

bool MemoryDiagnosticTest::SetWorkingSet(uint64_t minimum, uint64_t maximum) {
    return ActiveMemorySpace().SetWorkingSet(minimum, maximum);
}
