// Test memory acquisition: the region walk, locking and unlocking blocks,
// the survey of lockable memory, the driver's page counts, the walks with
// the helper program and the working-set limits.
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mem_driver.h"
#include "mem_guard.h"
#include "mem_ids.h"
#include "mem_library.h"
#include "mem_test.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace {

constexpr const char* kDebugSection = "Memory";
constexpr const char* kCfgFile = "ACT_CFG.INI";
constexpr uint16_t kHelperSystems[] = {820, 824, 920, 964, 1088, 1184, 1356, 1360, 1364, 1368, 1372, 1376};

enum class BlockVerdict { Taken, Refused, Stop };

plat::MemoryStatus library_status() {
    plat::MemoryStatus status;
    if (auto* library = MemoryDiagnosticLibrary::Get()) library->GetMemoryStatus(&status);
    else plat::memory_status(&status);
    return status;
}

bool nt() { return MemoryState().IsNt(); }

// The address the range checks and bitmaps use: the physical one, or for a
// virtual run the linear one.
uint64_t key_of(const TestBlock& b) { return b.physicalKnown ? b.physical : b.linear; }

}  // namespace

void MemoryDiagnosticTest::SaveDebugItem(const char* key, const char* value) const {
    SaveCfgVerificationItemEx(kDebugSection, key, value);
}

bool MemoryDiagnosticTest::RegionRefused(plat::Handle driver, const MemoryRegion& region,
                                         const plat::MemoryStatus& start, bool survey) {
    const uint64_t size = region.size;
    if (!nt()) {
        if (region.state != kRegionFree && (region.protect & kPageNoAccess)) return true;
        uint32_t lockable = 0, linear = 0, physical = 0, pool = 0, committed = 0;
        const bool counted = GetDriverMemoryStats(driver, &lockable, &linear, &physical, &pool, &committed);
        if (counted) {
            FreeLockablePages = lockable;
            FreePoolPages = pool;
            pageCountsKnown_ = true;
        }
        if (pageCountsKnown_) {
            if (size >= uint64_t{FreeLockablePages} * kPageSize) return true;
            if (FreePoolPages != 0 && size >= uint64_t{FreePoolPages} * kPageSize &&
                size >= (start.total_physical >> 3) + (start.total_physical >> 2))
                return true;
        }
        if (!(survey && FirstAvailScan)) {
            const plat::MemoryStatus fresh = library_status();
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

template <class OnBlock>
void MemoryDiagnosticTest::Walk(plat::Handle driver, uint64_t* query, uint64_t* next, TestBlock* block,
                                uint64_t ceiling, bool survey, const char* stopText1, const char* stopText2,
                                OnBlock onBlock) {
    const uint64_t t0 = plat::tick_count64();
    const plat::MemoryStatus s0 = library_status();
    MemorySpace& space = ActiveMemorySpace();
    block->size = 0;
    for (;;) {
        MemoryRegion region;
        if (!space.Query(*query, &region)) return;
        *next = region.base + region.size;
        bool stop = *next >= kAddressSpaceTop;
        if (plat::tick_count64() - t0 > kWalkLimitMs) {
            stop = true;
            if (MemLockDebug) {
                char text[64];
                std::snprintf(text, sizeof text, "%s = %d", stopText1, static_cast<int>(plat::tick_count64() - t0));
                PostStatusTty(text, kMaskAll);
            }
        }
        if (CheckTerminate()) stop = true;

        TestBlock candidate;
        candidate.linear = region.base;
        candidate.size = region.size;
        if (RegionRefused(driver, region, s0, survey)) {
            Sleep(1);
        } else {
            if (!nt() && MemLockDebug) {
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
                const uint64_t p = key_of(candidate);
                const uint64_t n = candidate.size;
                if ((candidate.physicalKnown && p + n > ceiling) || candidate.linear >= kLinearLimit ||
                    p <= kBitmapBase) {
                    UnlockBlock(driver, candidate);
                } else {
                    const BlockVerdict verdict = onBlock(candidate);
                    if (verdict == BlockVerdict::Taken) {
                        *block = candidate;
                        return;
                    }
                    if (verdict == BlockVerdict::Stop) {
                        block->size = 0;
                        return;
                    }
                }
            }
        }
        block->size = 0;
        if (stop) return;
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

void MemoryDiagnosticTest::GetTestAddress(plat::Handle driver, uint64_t* query, uint64_t* next, TestBlock* block,
                                          uint64_t ceiling, const PageBitmap& passCoverage, const PageBitmap& claims,
                                          plat::CriticalSection* claimLock) {
    Walk(driver, query, next, block, ceiling, false, "GetTestAddress1 ElapsedTime", "GetTestAddress2 ElapsedTime",
         [&](TestBlock& b) {
             const uint64_t p = key_of(b);
             if (nt()) {
                 if (IsRangeClaimed(p, b.size, claims)) {
                     UnlockBlock(driver, b);
                     return BlockVerdict::Refused;
                 }
                 bool claimed = false;
                 if (claimLock) claimLock->enter();
                 claimed = IsRangeClaimed(p, b.size, claims);
                 if (!claimed) ClaimRange(p, b.size, claims);
                 if (claimLock) claimLock->leave();
                 if (claimed) {
                     UnlockBlock(driver, b);
                     return BlockVerdict::Refused;
                 }
             }
             if (passCoverage && !MarkCoverage(p, b.size, passCoverage)) {
                 UnlockBlock(driver, b);
                 if (nt()) UnclaimRange(p, b.size, claims, claimLock);
                 return BlockVerdict::Refused;
             }
             return BlockVerdict::Taken;
         });
}

void MemoryDiagnosticTest::GetAvailPhysMem(plat::Handle driver, uint64_t ceiling, uint64_t* lockable,
                                           const PageBitmap& passCoverage) {
    RegionCount = 0;
    SurveyedBytes = 0;
    *lockable = 0;
    ClearBitmap(passCoverage);
    PostStatusTtyId(IDS_DETERMINING_MEMORY, kMaskAll);
    SurveyWalk(driver, ceiling, lockable, passCoverage);
    if (passCoverage) {
        CountMarkedBytes(passCoverage, passCoverage.length, lockable);
        ClearBitmap(passCoverage);
    } else {
        RegionCount = 0;
    }
    FirstAvailScan = 0;
}

void MemoryDiagnosticTest::SurveyWalk(plat::Handle driver, uint64_t ceiling, uint64_t* lockable,
                                      const PageBitmap& passCoverage) {
    uint64_t query = 0, next = 0;
    TestBlock block;
    Walk(driver, &query, &next, &block, ceiling, true, "GetAvailPhysMem1 ElapsedTime", "GetAvailPhysMem2 ElapsedTime",
         [&](TestBlock& b) {
             const uint64_t p = key_of(b);
             const uint64_t n = b.size;
             bool repeat = false;
             SurveyedBytes += n;
             if (passCoverage) {
                 if (MarkCoverage(p, n, passCoverage)) *lockable += n;
             } else {
                 uint32_t grown = kMaxRegions;
                 for (uint32_t i = 0; i < RegionCount && RegionCount < kMaxRegions; ++i) {
                     if (RegionStart[i] <= p && p <= RegionStart[i] + RegionSize[i] && n <= RegionSize[i]) {
                         repeat = true;
                         break;
                     }
                     if (RegionStart[i] == p && RegionSize[i] < n && grown == kMaxRegions) grown = i;
                 }
                 if (!repeat) {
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
                 }
             }
             const bool unlocked = UnlockBlock(driver, b);
             if (!unlocked && !repeat) return BlockVerdict::Stop;
             return BlockVerdict::Refused;
         });
}

void MemoryDiagnosticTest::GuardedRequest(plat::Handle driver, uint32_t code, MemDrvBuffer& request,
                                          MemDrvBuffer& reply) {
    const uint32_t exception = RunGuarded([&] { MemDriverRequest(driver, code, request, reply, false); });
    if (exception != 0) {
        char text[48];
        std::snprintf(text, sizeof text, "Exception Code = %d", static_cast<int32_t>(exception));
        PostStatusTty(text, kMaskAll);
    }
}

bool MemoryDiagnosticTest::LockBlock(plat::Handle driver, TestBlock* block) {
    if (block->size >= kMaxBlockSize) return false;
    block->physicalKnown = false;
    if (nt()) {
        MemorySpace& space = ActiveMemorySpace();
        uint64_t address = space.Allocate(block->linear, block->size);
        if (!address) address = space.Allocate(0, block->size);
        if (!address) return false;
        block->linear = address;
        *reinterpret_cast<volatile uint32_t*>(address) = 0;
        if (!space.LockPages(address, block->size)) {
            if (space.Decommit(address, block->size)) space.Release(address);
            return false;
        }
        MemDrvBuffer request, reply;
        request.set_word(0, static_cast<uint32_t>(address));
        request.set_word(4, static_cast<uint32_t>(block->size));
        MemDriverRequest(driver, MEMDRV_TRANSLATE, request, reply, true);
        if (driver == plat::kInvalidHandle || reply.word(0) != kMemDrvTranslateTag) {
            space.UnlockPages(address, block->size);
            if (space.Decommit(address, block->size)) space.Release(address);
            return false;
        }
        const uint64_t physical = reply.qword(4);
        if (physical != kPhysicalUnknown) {
            block->physical = physical;
            block->physicalKnown = true;
            // The run loop is handed the part that is physically contiguous.
            const uint64_t contiguous = reply.qword(12) & ~uint64_t{kPageSize - 1};
            if (contiguous >= kPageSize && contiguous < block->size) block->size = contiguous;
        }
        return true;
    }
    if (driver == plat::kInvalidHandle) return false;
    char text[64];
    if (MemLockDebug) {
        MemoryState().memoryState = 0;
        SaveDebugItem("MemoryState", "0");
        std::snprintf(text, sizeof text, "%" PRIX64 ", %" PRIu64 "KB", block->linear, block->size >> 10);
        SaveDebugItem("Locking", text);
    }
    MemDrvBuffer request, reply;
    request.set_word(0, static_cast<uint32_t>(block->linear));
    request.set_word(4, static_cast<uint32_t>(block->size));
    GuardedRequest(driver, MEMDRV_LOCK, request, reply);
    if (reply.word(0) != kMemDrvLockTag) return false;
    block->linear = reply.word(20);
    const uint64_t physical = reply.qword(28);
    if (physical != kPhysicalUnknown) {
        block->physical = physical;
        block->physicalKnown = true;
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

bool MemoryDiagnosticTest::UnlockBlock(plat::Handle driver, const TestBlock& block) {
    if (nt()) {
        MemorySpace& space = ActiveMemorySpace();
        space.UnlockPages(block.linear, block.size);
        if (!space.Decommit(block.linear, block.size)) return false;
        return space.Release(block.linear);
    }
    if (driver == plat::kInvalidHandle) return false;
    char text[64];
    if (MemLockDebug) {
        MemoryState().memoryState = 1;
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

bool MemoryDiagnosticTest::ReleaseBlockAndMarks(plat::Handle driver, const TestBlock& block, const PageBitmap& claims,
                                                plat::CriticalSection* claimLock) {
    UnclaimRange(key_of(block), block.size, claims, claimLock);
    return UnlockBlock(driver, block);
}

bool MemoryDiagnosticTest::GetDriverMemoryStats(plat::Handle driver, uint32_t* freeLockable, uint32_t* linearPages,
                                                uint32_t* physicalPages, uint32_t* freePoolPages,
                                                uint32_t* committedPages) {
    if (nt()) return true;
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
            if (!c.key) continue;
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

int MemoryDiagnosticTest::HelperAttemptLimit() const {
    if (BiosSignatureKind != 0) return 5;
    for (uint16_t id : kHelperSystems)
        if (id == RawSystemId) return 5;
    return 2;
}

void MemoryDiagnosticTest::AcquireMemoryWithHelper(plat::Handle driver, uint64_t* query, uint64_t* next,
                                                   TestBlock* block, uint64_t ceiling,
                                                   const PageBitmap& passCoverage, plat::CriticalSection* memoryLock,
                                                   const PageBitmap& claims, plat::CriticalSection* claimLock) {
    const int limit = HelperAttemptLimit();
    const uint64_t t0 = plat::tick_count64();
    HelperLauncher& launcher = ActiveHelperLauncher();
    for (int attempt = 1;; ++attempt) {
        const uint64_t elapsed = plat::tick_count64() - t0;
        const int starts = attempt <= 2 ? 0 : attempt <= 4 ? 1 : 3;
        std::vector<int64_t> started;
        for (int i = 0; i < starts; ++i) {
            if (const int64_t id = launcher.Start()) started.push_back(id);
            Sleep(15);
        }
        if (!started.empty()) launcher.WaitAny(started);
        *query = *next = 0;
        DisableHeartbeat();
        if (memoryLock) memoryLock->enter();
        GetTestAddress(driver, query, next, block, ceiling, passCoverage, nt() ? claims : PageBitmap{},
                       nt() ? claimLock : nullptr);
        if (memoryLock) memoryLock->leave();
        EnableHeartbeat();
        if (block->size != 0 || elapsed >= kHelperLimitMs || attempt >= limit) return;
    }
}

bool MemoryDiagnosticTest::RaiseWorkingSet(uint64_t* savedMinimum, uint64_t* savedMaximum) {
    MemorySpace& space = ActiveMemorySpace();
    if (!space.GetWorkingSet(savedMinimum, savedMaximum)) return false;
    const uint64_t total = library_status().total_physical;
    if (space.SetWorkingSet(total / 2, total / 2 + total / 4)) return true;
    return space.SetWorkingSet(*savedMinimum + *savedMinimum / 2, *savedMaximum + *savedMaximum / 2);
}

bool MemoryDiagnosticTest::SetWorkingSet(uint64_t minimum, uint64_t maximum) {
    return ActiveMemorySpace().SetWorkingSet(minimum, maximum);
}
