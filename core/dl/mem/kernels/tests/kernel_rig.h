// Test memory with injected faults, and doubles of everything a block kernel
// calls, for the kernel tests.
#pragma once
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_kernels.h"

namespace memk::test {

// A block of test memory: a memfd mapped into one reserved region, aligned
// to 64 KB so that the low 16 bits of a cell's address are its offset. One
// page can be mapped a second time in place of another (the two then share
// their cells) and one page can be made inaccessible.
class TestBlock {
public:
    static constexpr size_t kAlign = 0x10000;

    // Reserves address space without access first, then lays the memfd over the aligned part of
    // it. The spare 64 KB makes room for the rounding: a region at 0x7F0000001000 gives a block at
    // 0x7F0000010000, and the shift stays below kAlign, so the block ends inside the reservation.
    explicit TestBlock(uint32_t size) : size_(size) {
        fd_ = memfd_create("memk-test", 0);
        if (fd_ < 0 || ftruncate(fd_, size) != 0) throw std::runtime_error("memfd");
        reserved_ = size + kAlign;
        region_ = mmap(nullptr, reserved_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region_ == MAP_FAILED) throw std::runtime_error("reserve");
        uintptr_t aligned = (reinterpret_cast<uintptr_t>(region_) + kAlign - 1) & ~(kAlign - 1);
        // MAP_SHARED matters here: AliasPage maps the same file page at a second address, and with
        // private mappings the two would part at the first write.
        if (mmap(reinterpret_cast<void*>(aligned), size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_, 0) ==
            MAP_FAILED)
            throw std::runtime_error("map");
        words_ = reinterpret_cast<uint32_t*>(aligned);
    }
    ~TestBlock() {
        // One munmap of the reservation also removes the block, an aliased page and an
        // inaccessible one, as they all replace parts of this range.
        munmap(region_, reserved_);
        close(fd_);
    }
    // The object owns the descriptor and the mapping, so a copy would unmap and close them twice.
    TestBlock(const TestBlock&) = delete;
    TestBlock& operator=(const TestBlock&) = delete;

    // Page `alias` shows the memory of page `original` from now on.
    void AliasPage(uint32_t alias, uint32_t original) {
        void* at = reinterpret_cast<char*>(words_) + size_t(alias) * kPageBytes;
        // MAP_FIXED replaces the mapping in place. With alias 9 and original 2, block offset
        // 0x9000 shows file offset 0x2000; the file's own page 9 can then no longer be reached
        // through the block.
        if (mmap(at, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_,
                 off_t(original) * kPageBytes) == MAP_FAILED)
            throw std::runtime_error("alias");
    }
    // Reads and writes of the page fault from now on. Its contents stay in the memfd, so a later
    // mprotect with read and write access brings them back.
    void MakeInaccessible(uint32_t page) {
        mprotect(reinterpret_cast<char*>(words_) + size_t(page) * kPageBytes, kPageBytes, PROT_NONE);
    }

    uint32_t* words() const { return words_; }
    uint32_t size() const { return size_; }
    uint32_t cells() const { return size_ / 4; }

private:
    uint32_t size_;
    int fd_ = -1;
    void* region_ = nullptr;
    size_t reserved_ = 0;
    uint32_t* words_ = nullptr;
};

// Faults put between a kernel and its block.
struct FaultPlan {
    // Bits in mask take their state from value, whose other bits are ignored; mask 0x2 with value
    // ~0 holds bit 1 at 1.
    struct Stuck { uint32_t cell; uint32_t mask; uint32_t value; };
    // A write that changes the aggressor inverts the victim's bits in mask.
    struct Coupling { uint32_t aggressor; uint32_t victim; uint32_t mask; };
    // The cell's bits in mask flip during the given wait (1 = the first).
    struct Transient { uint32_t cell; uint32_t mask; uint32_t wait; };

    uint32_t* base = nullptr;
    uint32_t cells = 0;
    std::vector<Stuck> stuck;
    std::vector<Coupling> couplings;
    std::vector<Transient> transients;
    uint32_t waits = 0;
    bool recordWrites = false;
    std::vector<std::pair<uint32_t, uint32_t>> writes;  // cell, value
    uint64_t reads = 0;
    uint32_t outOfBlock = 0;  // accesses outside the block (never carried out)

    // Entries for the same cell add up, and the later one wins where masks overlap. With {mask
    // 0x100, value 0x100} and {mask 0x200, value 0}, a value of 0x200 becomes 0x300 and then
    // 0x100.
    uint32_t Apply(uint32_t cell, uint32_t value) const {
        for (const Stuck& s : stuck)
            if (s.cell == cell) value = (value & ~s.mask) | (s.value & s.mask);
        return value;
    }
    // The counter goes up before the comparison, which is why waits are numbered from 1. The flip
    // goes straight to memory, so it appears in neither writes nor reads and triggers no coupling.
    void OnWait() {
        ++waits;
        for (const Transient& t : transients)
            if (t.wait == waits) Raw(t.cell) = Raw(t.cell) ^ t.mask;
    }
    // Volatile makes every access reach memory, which the aliased pages need: a store through one
    // address must be seen by a load through the other.
    volatile uint32_t& Raw(uint32_t cell) { return reinterpret_cast<volatile uint32_t*>(base)[cell]; }
};

// The cell policy over a fault plan.
struct FaultyCells {
    // A pointer, since the policy is passed by value: all copies must share one set of counters
    // and one write record.
    FaultPlan* plan;

    bool Index(const uint32_t* p, uint32_t& cell) const {
        if (p < plan->base || p >= plan->base + plan->cells) {
            ++plan->outOfBlock;
            return false;
        }
        cell = static_cast<uint32_t>(p - plan->base);
        return true;
    }
    // A read outside the block yields 0 and counts in outOfBlock but not in reads.
    uint32_t Read(const uint32_t* p) const {
        uint32_t cell;
        if (!Index(p, cell)) return 0;
        ++plan->reads;
        return plan->Apply(cell, plan->Raw(cell));
    }
    void Write(uint32_t* p, uint32_t value) const {
        uint32_t cell;
        if (!Index(p, cell)) return;
        // Recorded before the stuck bits act, so writes holds what the kernel asked for and not
        // what the cell kept.
        if (plan->recordWrites) plan->writes.emplace_back(cell, value);
        // The old content must be taken before the store, because the coupling below depends on
        // whether the write asks for a change. Rewriting the value a cell already holds disturbs
        // nothing. The victim is flipped directly, so one coupling does not set off another.
        uint32_t old = plan->Raw(cell);
        plan->Raw(cell) = plan->Apply(cell, value);
        if (old != value)
            for (const FaultPlan::Coupling& c : plan->couplings)
                if (c.aggressor == cell) plan->Raw(c.victim) = plan->Raw(c.victim) ^ c.mask;
    }
    void CopyPage(uint32_t* page, const uint32_t* buffer) const {
        // Going through Write word by word, in ascending order, gives buffered copies the same
        // faults and the same record as direct writes.
        for (uint32_t i = 0; i < kPageWords; ++i) Write(page + i, buffer[i]);
    }
};

// One log of everything the doubles see, in order.
using EventLog = std::vector<std::string>;

struct FakeCapture : TrapCapture {
    EventLog* log;
    std::vector<uint32_t> answers;  // by read, 0 past the end
    uint32_t arms = 0, readCount = 0;
    explicit FakeCapture(EventLog* l) : log(l) {}
    void Arm() override {
        ++arms;
        log->push_back("arm");
    }
    uint32_t ReadCaptured() override {
        uint32_t flags = readCount < answers.size() ? answers[readCount] : 0;
        // Counts on past the end of answers, so with an empty list a test can still learn how many
        // check points a kernel has.
        ++readCount;
        log->push_back("check");
        return flags;
    }
};

struct FakePorts : PortIo {
    EventLog* log;
    uint8_t gateValue = 0x5A;  // what port 0x461 answers
    explicit FakePorts(EventLog* l) : log(l) {}
    uint8_t InByte(uint16_t port) override {
        log->push_back(Hex("in ", port));
        return port == kNmiGatePort ? gateValue : 0;
    }
    void OutByte(uint16_t port, uint8_t value) override { log->push_back(Hex("out ", port) + Hex(" ", value)); }
    // Upper-case hex without prefix or padding: OutByte(0x70, 0x80) is logged as "out 70 80".
    static std::string Hex(const char* prefix, unsigned v) {
        char text[32];
        snprintf(text, sizeof text, "%s%X", prefix, v);
        return text;
    }
};

struct FakeServices : KernelServices {
    EventLog* log;
    FaultPlan* plan = nullptr;  // told about every wait
    uint32_t repeatCount = 0;
    uint32_t clockRandom = 0x1234;
    uint32_t repeatCalls = 0;
    bool bufferFails = false;
    // buffersOut is a balance, 0 again once the buffer taken has been freed; the heartbeat
    // counters only go up.
    int buffersOut = 0, heartbeatOff = 0, heartbeatOn = 0;
    uint32_t delays = 0;
    alignas(64) uint32_t buffer[kPageWords];
    explicit FakeServices(EventLog* l) : log(l) {}

    void Delay(uint32_t ms) override {
        ++delays;
        // Logged before the plan hears of it, and the flips are done before Delay returns, so the
        // kernel's next read already sees them.
        log->push_back("wait " + std::to_string(ms));
        if (plan) plan->OnWait();
    }
    void DisableHeartbeat() override {
        ++heartbeatOff;
        log->push_back("heartbeat off");
    }
    void EnableHeartbeat() override {
        ++heartbeatOn;
        log->push_back("heartbeat on");
    }
    uint32_t RandomRepeatCount() override {
        // Counted but not logged, so the order of events in the log does not depend on the Rambus
        // hooks.
        ++repeatCalls;
        return repeatCount;
    }
    uint32_t ClockSeededRandom() override { return clockRandom; }
    uint32_t* AllocPageBuffer() override {
        if (bufferFails) return nullptr;
        ++buffersOut;
        // Cleared on every call, like the zero-initialised buffer of the standard services, so no
        // words of an earlier run remain.
        std::memset(buffer, 0, sizeof buffer);
        log->push_back("buffer");
        return buffer;
    }
    void FreePageBuffer(uint32_t* b) override {
        EXPECT_EQ(b, buffer);
        --buffersOut;
        log->push_back("buffer freed");
    }
};

// A small deterministic generator (xorshift32 from the seed).
struct TestRng {
    uint32_t state = 1;
    uint32_t seeds = 0;
    void Seed(uint16_t seed) {
        // The seed reaches the low 16 bits alone, so the state is never 0, a value from which
        // xorshift would produce nothing but zeros.
        state = 0x9E3779B9u ^ seed;
        ++seeds;
    }
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// The order must match the names in KernelName, which uses the value as an index.
enum class Kernel { Address, March, Noise, RandAddr, RandDat, Rwc, Walk, Drain, Stress };
inline const char* KernelName(Kernel k) {
    static const char* names[] = {"Address", "March", "Noise", "RandAddr", "RandDat", "Rwc", "Walk", "Drain", "Stress"};
    return names[static_cast<int>(k)];
}
// Stress is left out, so tests that loop over this list must add it themselves.
inline constexpr Kernel kAllKernels[] = {Kernel::Address, Kernel::March, Kernel::Noise, Kernel::RandAddr,
                                         Kernel::RandDat, Kernel::Rwc,   Kernel::Walk,  Kernel::Drain};
inline constexpr uint16_t kTestSeed = 0x2F1D;
inline constexpr uint32_t kTestPattern = 0x55555555;

// The doubles, the test object's fields and the outputs of one kernel call.
struct Rig {
    // The doubles keep the address of this log and ctx points at the fields beside it, so a copied
    // Rig would still work on the original.
    EventLog log;
    FakeCapture capture{&log};
    FakePorts ports{&log};
    FakeServices services{&log};
    TestRng rng;
    // Marker values: a test that finds them unchanged knows that the kernel reported no compare
    // mismatch.
    uint32_t expected = 0xEEEEEEEE, actual = 0xAAAAAAAA;
    KernelContext ctx{KernelFields{&expected, &actual}, capture, ports, services};
    uint32_t failAddress = 0xFFFFFFFF;
    uint16_t errorCode = 0xFFFF;

    KernelFields& fields() { return ctx.fields; }

    // The default policy works on the memory itself; passing FaultyCells puts a plan in between.
    // Results are 1 for a pass and 0 for a failure.
    template <class Cells = VolatileCells>
    int Run(Kernel k, uint32_t start, uint32_t* block, uint32_t size, Cells cells = Cells()) {
        const uint32_t* s = &start;
        switch (k) {
        case Kernel::Address: return DoAddressTest(ctx, s, block, size, &failAddress, &errorCode, cells);
        case Kernel::March: return DoMarchTest(ctx, s, block, size, &failAddress, &errorCode, cells);
        case Kernel::Noise: return DoNoiseTest(ctx, s, block, size, &failAddress, &errorCode, cells);
        case Kernel::RandAddr:
            return DoRandAddrTest(ctx, rng, s, block, size, &failAddress, &errorCode, kTestSeed, cells);
        case Kernel::RandDat:
            return DoRandDatPatTest(ctx, rng, s, block, size, &failAddress, &errorCode, kTestSeed, cells);
        case Kernel::Rwc: return DoRWCTest(ctx, s, block, size, &failAddress, &errorCode, kTestPattern, cells);
        case Kernel::Walk: return DoWalkTest(ctx, s, block, size, &failAddress, &errorCode, cells);
        case Kernel::Drain: return DoDrainTest(ctx, s, block, size, &failAddress, &errorCode, cells);
        case Kernel::Stress:
            return DoStressTest(ctx, rng, s, block, size, &failAddress, &errorCode, kTestSeed, cells);
        }
        // Neither pass nor fail, for a value that is no enumerator.
        return -1;
    }
};

}  // namespace memk::test
