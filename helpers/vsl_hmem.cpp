// Vsl_hmem: claims, touches and frees large blocks for a few seconds so that
// other processes' pages leave physical memory. No window, no arguments, no
// output; the memory module only waits for its end.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hmem_pressure.h"
#include "platform/clock.h"
#include "platform/memstatus.h"

namespace {

class HostPressure : public PressureSystem {
public:
    void* commit(size_t size) override {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    void release(void* block, size_t size) override { ::munmap(block, size); }
    void touch(void* block, size_t size) override { std::memset(block, 0, size); }
    uint64_t ticks() override { return plat::tick_count64(); }
    void sleep(uint32_t ms) override { plat::sleep_ms(ms); }
};

}  // namespace

int main() {
    plat::MemoryStatus status;
    if (!plat::memory_status(&status)) return 0;
    uint64_t limit = HmemSizeLimit(status.total_physical, status.available_physical);
    // The caller may bound the run further (the memory module passes what
    // it is allowed to lock).
    if (const char* bound = std::getenv(kHmemLimitVariable)) {
        const unsigned long long bytes = std::strtoull(bound, nullptr, 10);
        if (bytes < limit) limit = bytes & ~0xFFFull;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const unsigned r1 = static_cast<unsigned>(std::rand()) & 0x7FFF;
    const unsigned r2 = static_cast<unsigned>(std::rand()) & 0x7FFF;
    const bool growing = (((r1 << 16) + r2) & 1) != 0;
    HostPressure system;
    RunMemoryPressure(system, limit, growing);
    return 0;
}
