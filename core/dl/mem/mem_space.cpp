#include "mem_space.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/memstatus.h"
#include "platform/modules.h"
#include "zvx_util.h"

extern char** environ;

namespace {

constexpr uint64_t kWalkBase = 0x10000000;     // where the offered regions begin
constexpr uint64_t kChunk = 0x4000000;         // 64 MB regions
constexpr uint64_t kHugePage = 0x200000;
constexpr uint64_t kPiecesPerProcessor = 4;   // keeps the workers' last blocks short
constexpr uint64_t kLowSpace = 0x80000000;     // blocks live below 2 GB (the records' 32-bit fields)
constexpr uint64_t kSimWalkBase = 0x401000;    // the lowest physical start a block may have
constexpr const char* kHelperProgram = "vsl_hmem";

uint64_t locked_bytes() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmLck: %llu", &kb) == 1) break;
    std::fclose(f);
    return kb * 1024;
}

// Regions of one chunk size laid from `base` over `bytes`, the last one
// shorter; below and above them the space is one reserved region each.
struct RegionPlan {
    uint64_t base = 0, chunk = 0x1000, bytes = 0;

    void Describe(uint64_t address, MemoryRegion* region) const {
        const uint64_t end = base + bytes;
        if (address < base) {
            *region = MemoryRegion{0, base, kRegionReserve, 0, 0, 0};
        } else if (address < end) {
            const uint64_t at = base + (address - base) / chunk * chunk;
            const uint64_t size = end - at < chunk ? end - at : chunk;
            *region = MemoryRegion{at, size, kRegionFree, kPageNoAccess, 0, 0};
        } else {
            *region = MemoryRegion{end, kAddressSpaceTop - end, kRegionReserve, 0, 0, 0};
        }
    }
    // Chunks of up to 64 MB (whole large pages where the budget allows) that
    // add up to the budget in whole pages; at least `pieces` of them where
    // the budget is small, so that the workers of a run on several
    // processors each get blocks of their own.
    void Lay(uint64_t at, uint64_t budget, uint64_t pieces = 1) {
        base = at;
        bytes = budget & ~uint64_t{0xFFF};
        chunk = bytes < kChunk ? bytes : kChunk;
        if (pieces > 1 && bytes / pieces < chunk) chunk = std::max<uint64_t>(bytes / pieces, kHugePage);
        if (chunk > bytes) chunk = bytes;
        chunk = chunk >= kHugePage ? chunk & ~(kHugePage - 1) : chunk;
        if (chunk == 0) chunk = 0x1000, bytes = 0;
    }
};

// The host's address space as the walk sees it: below the offered regions
// one large reserved region, then regions of up to 64 MB whose total is the
// walk budget, then the rest of the space as one reserved region. Regions
// of 80 MB or more are refused by the lock at once, so only the offered
// ones are ever taken. Blocks are mapped below 2 GB, so they fit the
// addresses the records carry.
//
// The system hands freed pages out again at once, so a block released
// during a walk keeps its pages (unlocked, moved out of the low 2 GB, whose
// room is small) until a walk begins again from address 0 or the run ends:
// the blocks of one walk are then distinct memory, up to the budget, and
// none is tested twice.
class HostMemorySpace : public MemorySpace {
public:
    ~HostMemorySpace() override { FreeRetired(); }

    // The regions are laid out once a run, at its first walk (the survey):
    // the passes then walk what the survey counted, whatever the other
    // programs of the machine hold meanwhile.
    bool Query(uint64_t address, MemoryRegion* region) override {
        if (address >= kAddressSpaceTop) return false;
        if (address == 0) {
            FreeRetired();
            std::lock_guard<std::mutex> hold(mutex_);
            if (!planned_) Plan();
            planned_ = true;
        }
        std::lock_guard<std::mutex> hold(mutex_);
        plan_.Describe(address, region);
        return true;
    }

    uint64_t Allocate(uint64_t address, uint64_t size) override {
        void* p = MAP_FAILED;
        const int prot = PROT_READ | PROT_WRITE;
        if (address != 0 && address + size <= kLowSpace)
            p = ::mmap(reinterpret_cast<void*>(address), size, prot,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED) p = ::mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        // The system's 32-bit window is only a part of the low 2 GB, which
        // the blocks that the workers of every processor hold at once can
        // fill: then any room below 2 GB serves.
        for (uint64_t at = kWalkBase; p == MAP_FAILED && at + size <= kLowSpace; at += kHugePage)
            p = ::mmap(reinterpret_cast<void*>(at), size, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED) return 0;
        // Large pages keep the blocks physically contiguous in 2 MB runs.
        ::madvise(p, size, MADV_HUGEPAGE);
        std::lock_guard<std::mutex> hold(mutex_);
        sizes_[reinterpret_cast<uint64_t>(p)] = size;
        return reinterpret_cast<uint64_t>(p);
    }
    bool LockPages(uint64_t address, uint64_t size) override {
        return ::mlock(reinterpret_cast<void*>(address), size) == 0;
    }
    bool UnlockPages(uint64_t address, uint64_t size) override {
        return ::munlock(reinterpret_cast<void*>(address), size) == 0;
    }
    // The pages go when the block is freed (see above).
    bool Decommit(uint64_t address, uint64_t) override {
        std::lock_guard<std::mutex> hold(mutex_);
        return sizes_.count(address) != 0;
    }
    bool Release(uint64_t address) override {
        uint64_t size = 0;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            auto it = sizes_.find(address);
            if (it == sizes_.end()) return false;
            size = it->second;
            sizes_.erase(it);
        }
        // The pages move to a place the system chooses (high up); where they
        // cannot, they go at once.
        void* block = reinterpret_cast<void*>(address);
        void* room = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        void* moved = room == MAP_FAILED ? MAP_FAILED : ::mremap(block, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, room);
        if (moved == MAP_FAILED) {
            if (room != MAP_FAILED) ::munmap(room, size);
            return ::munmap(block, size) == 0;
        }
        std::lock_guard<std::mutex> hold(mutex_);
        retired_.emplace_back(reinterpret_cast<uint64_t>(moved), size);
        return true;
    }
    bool Split(uint64_t address, uint64_t offset) override {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = sizes_.find(address);
        if (it == sizes_.end() || offset == 0 || offset >= it->second || (offset & 0xFFF)) return false;
        sizes_[address + offset] = it->second - offset;
        it->second = offset;
        return true;
    }
    void RunEnded() override {
        FreeRetired();
        std::lock_guard<std::mutex> hold(mutex_);
        planned_ = false;
    }
    // Linux keeps no working-set limits: locked pages stay resident as they
    // are. The limits are kept so that a run restores what it raised.
    bool GetWorkingSet(uint64_t* minimum, uint64_t* maximum) override {
        std::lock_guard<std::mutex> hold(mutex_);
        *minimum = wsMin_;
        *maximum = wsMax_;
        return true;
    }
    bool SetWorkingSet(uint64_t minimum, uint64_t maximum) override {
        std::lock_guard<std::mutex> hold(mutex_);
        wsMin_ = minimum;
        wsMax_ = maximum;
        return true;
    }

private:
    // Under the mutex.
    void Plan() { plan_.Lay(kWalkBase, HostWalkBudget(), kPiecesPerProcessor * plat::machine().processor_count()); }
    void FreeRetired() {
        std::vector<std::pair<uint64_t, uint64_t>> blocks;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            blocks.swap(retired_);
        }
        for (const auto& [address, size] : blocks) ::munmap(reinterpret_cast<void*>(address), size);
    }

    std::mutex mutex_;
    RegionPlan plan_;
    bool planned_ = false;
    std::map<uint64_t, uint64_t> sizes_;
    std::vector<std::pair<uint64_t, uint64_t>> retired_;
    uint64_t wsMin_ = 200 * 4096;
    uint64_t wsMax_ = 345 * 4096;
};

// A simulated machine's memory as the walk sees it: the regions are the
// machine's physical memory itself, from just above 4 MB up to what its
// firmware and ROM services hold (no more than TestMemoryLimitMB), and a
// block allocated at a region's address is a view of that memory. Nothing
// else is handed out: a region in use cannot be had elsewhere.
class SimMemorySpace : public MemorySpace {
public:
    // Views still held when the space is dropped die with their machine.
    explicit SimMemorySpace(plat::Machine& machine) : machine_(machine) {}
    plat::Machine& machine() const { return machine_; }

    bool Query(uint64_t address, MemoryRegion* region) override {
        if (address >= kAddressSpaceTop) return false;
        if (address == 0) Plan();
        std::lock_guard<std::mutex> hold(mutex_);
        plan_.Describe(address, region);
        return true;
    }
    uint64_t Allocate(uint64_t address, uint64_t size) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (address < plan_.base || size == 0 || address + size > plan_.base + plan_.bytes) return 0;
        for (const auto& [view, block] : views_)
            if (block.first < address + size && address < block.first + block.second) return 0;
        void* p = machine_.mem_map(static_cast<uint32_t>(address), size);
        if (!p) return 0;
        views_[reinterpret_cast<uint64_t>(p)] = {address, size};
        return reinterpret_cast<uint64_t>(p);
    }
    // A simulated machine's memory never leaves it: nothing to lock.
    bool LockPages(uint64_t, uint64_t) override { return true; }
    bool UnlockPages(uint64_t, uint64_t) override { return true; }
    bool Decommit(uint64_t address, uint64_t) override {
        std::lock_guard<std::mutex> hold(mutex_);
        return views_.count(address) != 0;
    }
    bool Release(uint64_t address) override {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = views_.find(address);
        if (it == views_.end()) return false;
        machine_.mem_unmap(reinterpret_cast<void*>(it->first), it->second.second);
        views_.erase(it);
        return true;
    }
    bool GetWorkingSet(uint64_t* minimum, uint64_t* maximum) override {
        std::lock_guard<std::mutex> hold(mutex_);
        *minimum = wsMin_;
        *maximum = wsMax_;
        return true;
    }
    bool SetWorkingSet(uint64_t minimum, uint64_t maximum) override {
        std::lock_guard<std::mutex> hold(mutex_);
        wsMin_ = minimum;
        wsMax_ = maximum;
        return true;
    }

private:
    void Plan() {
        uint32_t start = 0, end = 0;
        uint64_t bytes = 0;
        if (machine_.ram_for_tests(&start, &end) && end > kSimWalkBase)
            bytes = end - std::max<uint64_t>(start, kSimWalkBase);
        const uint64_t limit = TestMemoryLimitMB() << 20;
        if (limit && limit < bytes) bytes = limit;
        std::lock_guard<std::mutex> hold(mutex_);
        plan_.Lay(kSimWalkBase, bytes);
    }

    plat::Machine& machine_;
    std::mutex mutex_;
    RegionPlan plan_;
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> views_;  // view -> physical address, size
    uint64_t wsMin_ = 200 * 4096;
    uint64_t wsMax_ = 345 * 4096;
};

std::string helper_path() {
    // The folder of the module (the image that holds this code).
    std::string folder;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&helper_path), &info) && info.dli_fname) folder = info.dli_fname;
    // The program itself may be named as it was started, relative to a
    // directory it has left since.
    if (folder.empty() || folder[0] != '/') {
        folder.clear();
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) folder.assign(self, static_cast<size_t>(n));
    }
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    return folder + "/" + kHelperProgram;
}

// Starts the helper by absolute path from the module's folder, with no
// arguments and no descriptors of ours.
class HostHelperLauncher : public HelperLauncher {
public:
    int64_t Start() override {
        Reap();
        const std::string path = helper_path();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        // The helper touches no more than this module may lock.
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VSL_HMEM_LIMIT=", 15) != 0) variables.emplace_back(*e);
        variables.push_back("VSL_HMEM_LIMIT=" + std::to_string(HostWalkBudget()));
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return 0;
        std::lock_guard<std::mutex> hold(mutex_);
        running_.push_back(pid);
        return pid;
    }
    void WaitAny(const std::vector<int64_t>& started) override {
        for (;;) {
            for (int64_t id : started) {
                int status = 0;
                const pid_t r = ::waitpid(static_cast<pid_t>(id), &status, WNOHANG);
                if (r == static_cast<pid_t>(id) || r < 0) {
                    Forget(static_cast<pid_t>(id));
                    return;
                }
            }
            ::usleep(20000);
        }
    }

private:
    // Helpers that ended after the wait was over are collected later.
    void Reap() {
        std::lock_guard<std::mutex> hold(mutex_);
        for (auto it = running_.begin(); it != running_.end();) {
            int status = 0;
            const pid_t r = ::waitpid(*it, &status, WNOHANG);
            it = (r == *it || r < 0) ? running_.erase(it) : it + 1;
        }
    }
    void Forget(pid_t pid) {
        std::lock_guard<std::mutex> hold(mutex_);
        for (auto it = running_.begin(); it != running_.end(); ++it)
            if (*it == pid) {
                running_.erase(it);
                break;
            }
    }
    std::mutex mutex_;
    std::vector<pid_t> running_;
};

// A simulated machine has no helper: its memory holds nothing to push out.
class NoHelperLauncher : public HelperLauncher {
public:
    int64_t Start() override { return 0; }
    void WaitAny(const std::vector<int64_t>&) override {}
};

std::mutex g_mutex;
std::shared_ptr<MemorySpace> g_space;
std::shared_ptr<HelperLauncher> g_launcher;

}  // namespace

uint64_t WalkBudget(uint64_t available, bool unlimitedLocking, uint64_t lockLimit, uint64_t locked,
                    uint64_t settingMB) {
    uint64_t budget = available / 2;
    if (!unlimitedLocking && lockLimit != ~0ull) {
        const uint64_t room = lockLimit > locked ? lockLimit - locked : 0;
        if (room < budget) budget = room;
    }
    if (settingMB > 0 && (settingMB << 20) < budget) budget = settingMB << 20;
    return budget;
}

uint64_t TestMemoryLimitMB() {
    char text[32] = {};
    if (!GetSavedZVXItemEx("Memory", "TestMemoryLimitMB", text, sizeof text)) return 0;
    text[sizeof text - 1] = '\0';
    return std::strtoull(text, nullptr, 10);
}

uint64_t HostWalkBudget() {
    plat::MemoryStatus status;
    if (!plat::memory_status(&status)) return 0;
    uint64_t limit = ~0ull;
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_MEMLOCK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = rl.rlim_cur;
    // The administrator locks without the limit.
    return WalkBudget(status.available_physical, ::geteuid() == 0, limit, locked_bytes(), TestMemoryLimitMB());
}

MemorySpace& ActiveMemorySpace() {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (g_space) return *g_space;
    // The machine's own space, made again when the machine changes.
    static std::shared_ptr<MemorySpace> host, simulated;
    plat::Machine& machine = plat::machine();
    if (machine.ram_size()) {
        auto* sim = dynamic_cast<SimMemorySpace*>(simulated.get());
        if (!sim || &sim->machine() != &machine) simulated = std::make_shared<SimMemorySpace>(machine);
        return *simulated;
    }
    if (!host) host = std::make_shared<HostMemorySpace>();
    return *host;
}
void InstallMemorySpace(std::shared_ptr<MemorySpace> space) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_space = std::move(space);
}
HelperLauncher& ActiveHelperLauncher() {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (g_launcher) return *g_launcher;
    static std::shared_ptr<HelperLauncher> host = std::make_shared<HostHelperLauncher>();
    static std::shared_ptr<HelperLauncher> none = std::make_shared<NoHelperLauncher>();
    return plat::machine().ram_size() ? *none : *host;
}
void InstallHelperLauncher(std::shared_ptr<HelperLauncher> launcher) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_launcher = std::move(launcher);
}
