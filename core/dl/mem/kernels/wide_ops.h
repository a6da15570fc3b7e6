// The block kernels' cell loops, each built for whole cache lines.
//
// The memory sees cache lines, not 32-bit accesses: a kernel keeps its order
// of cells and phases, but inside one 64-byte line (16 cells) the cells are
// accessed together, step by step, with the widest loads and stores the
// processor has. Each loop exists three times: plain (one volatile 32-bit
// access per cell, in the exact order of the kernel's steps), SSE2 and AVX2;
// the processor's best is chosen once, at first use.
//
// Every range starts on a 64-byte boundary and holds a multiple of 16 cells.
// A pattern of `period` cells (a multiple of 16) repeats from a range's first
// cell. Every access is a real memory access: none is merged across steps,
// dropped or served from a register.
#pragma once
#include <cstddef>
#include <cstdint>

namespace memk {

inline constexpr size_t kLineCells = 16;

// The first compare that failed in a loop: its cell (null when every compare
// held), the value it expected and the value it read.
struct WideMiss {
    uint32_t* cell;
    uint32_t expected;
    uint32_t actual;
};

// One step of a march element, done to every cell: write the value, or read
// the cell and compare it with the value.
struct MarchStep {
    bool write;
    uint32_t value;
};

// The phases that go over lo/hi pairs moving inward from the block's ends
// (round r pairs cell r with cell n - 1 - r).
enum class PairPhase : uint8_t {
    WriteNoise,  // write lo's and hi's pattern (the complement of the cell's address), read both back
    CheckNoise,  // read lo and hi, compare with their patterns
    ClearZero,   // write 0 to hi, then to lo
    CheckZero,   // read lo and hi, compare with 0
};

struct WideOps {
    const char* name;
    // Every cell gets its pattern word.
    void (*fill)(uint32_t* first, size_t cells, const uint32_t* pattern, size_t period);
    // Every cell: write its pattern word, read it back and compare.
    WideMiss (*writeCheck)(uint32_t* first, size_t cells, const uint32_t* pattern, size_t period);
    // Every cell: read, compare with its pattern word.
    WideMiss (*check)(uint32_t* first, size_t cells, const uint32_t* pattern, size_t period);
    // A march element: the steps done to every cell, first to last or last
    // to first (then the failing cell is the highest of its line).
    WideMiss (*march)(uint32_t* first, size_t cells, const MarchStep* steps, size_t count, bool down);
    // The pair rounds of a phase; the first round whose compare failed, or
    // cells / 2 when none did.
    size_t (*pairs)(uint32_t* first, size_t cells, PairPhase phase);
    // Every cell: read, write its complement, read back and compare.
    WideMiss (*complement)(uint32_t* first, size_t cells);
    // The 32-bit sum of every cell, read in address order.
    uint32_t (*sum)(const uint32_t* first, size_t cells);
};

extern const WideOps kPlainOps;
extern const WideOps kSse2Ops;
extern const WideOps kAvx2Ops;

// The loops the kernels use: AVX2 where the processor has it, else SSE2.
const WideOps& ActiveWideOps();
// Replaces that choice (the benchmark and the tests); null goes back to it.
void SetActiveWideOps(const WideOps* ops);
// The builds this processor can run, the plain one first.
size_t AvailableWideOps(const WideOps** out, size_t room);

}  // namespace memk
