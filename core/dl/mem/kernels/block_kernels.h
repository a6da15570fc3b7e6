// The block kernels of the memory pattern tests.
//
// Every kernel takes one locked block: a pointer to its physical start S, its
// first word as the process sees it, its size N in bytes, and the outputs for
// the failing address and the error code. It answers 1 for pass and 0 for
// fail. The failing address is set to 0 on entry; the error code is written
// only on failure. The block counts as physically contiguous: the word at
// byte offset x is physical address S + x.
//
// Around the cell loops a kernel arms the driver's capture, switches NMI
// reporting on and off and asks for captured events at fixed points. The
// cell loops keep each pattern's order of cells and phases. With the
// production policy (WideCells) a phase runs through the line loops of
// wide_ops.h: the cells of one 64-byte line are accessed together, step by
// step, with the widest accesses the processor has; with any other policy
// every access is one 32-bit read or write through it, in the order written
// here. The address and random address kernels go cell by cell with every
// policy (see there).
//
// A processor exception inside a kernel (an access violation on a page that
// went away, a division by zero) is caught: the epilogue still runs, the
// kernel answers 0 with its error code untouched, and the context's
// ExceptionCode tells the run loop what happened.
#pragma once
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "cell_access.h"
#include "fault_guard.h"
#include "kernel_context.h"

namespace memk {

// The pattern generator a random kernel draws from: Seed restarts the
// sequence of a 16-bit seed, Next gives its next 32-bit value.
template <class Rng>
concept PatternGenerator = requires(Rng& rng, uint16_t seed) {
    rng.Seed(seed);
    { rng.Next() } -> std::convertible_to<uint32_t>;
};

// Reads every word of the block in address order and adds the low byte of
// their 32-bit sum to *byte (the sum only keeps the reads from being dropped).
template <class Cells = WideCells>
void ReadThroughBlock(const uint32_t* block, uint32_t size, uint8_t* byte, Cells cells = Cells()) {
    uint32_t sum = 0;
    if constexpr (WidePolicy<Cells>) {
        if (reinterpret_cast<uintptr_t>(block) % 64 || size % 64) cells.ops = &kPlainOps;
        sum = cells.ops->sum(block, size / 4);
    } else {
        for (const uint32_t *cell = block, *end = block + size / 4; cell < end; ++cell) sum += cells.Read(cell);
    }
    *byte = static_cast<uint8_t>(*byte + (sum & 0xFF));
}

// The Rambus cell hooks: extra writes or reads of one cell, as many as the
// clock-seeded repeat count says; nothing is reported.
template <class Cells = WideCells>
void RewriteCell(KernelServices& services, uint32_t* cell, uint32_t value, Cells cells = Cells()) {
    uint32_t n = services.RandomRepeatCount();
    if (n & 1)
        for (uint32_t i = 0; i < n; ++i) cells.Write(cell, value);
}

template <class Cells = WideCells>
void RereadCell(KernelServices& services, const uint32_t* cell, Cells cells = Cells()) {
    uint32_t n = services.RandomRepeatCount();
    if (n == 0 || (n & 1)) return;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t first = cells.Read(cell);
        uint32_t second = cells.Read(cell);
        if (first != second) break;
    }
}

// How a kernel's prologue and epilogue differ from the common ones.
struct KernelTraits {
    bool masksNmiOnSizeError = false;  // the address kernel
    bool switchesHeartbeat = true;     // not the stress kernel
    bool rambusHooks = true;           // not the stress kernel
};

namespace detail {

// The low 32 bits of a cell's linear address: the noise pattern and the
// random address kernel's fill value are built from it.
inline uint32_t LinearAddress(const uint32_t* cell) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell));
}

// The address kernel's exclusions (see DoAddressTest).
inline bool ExcludedByTestA(uint64_t a) {
    if (a < 4) return true;
    int high = 63 - __builtin_clzll(a);
    uint64_t below = high >= 63 ? ~0ull : (2ull << high) - 1;
    if (high & 1) return (a & ~1ull) == (0xAAAAAAAAAAAAAAAAull & below);
    return a == (0x5555555555555555ull & below);
}

inline bool ExcludedByTestB(uint64_t a) { return (a & (a >> 1)) == 0 && (a & 3) != 0; }

inline uint32_t RotateBytesLeft(uint32_t word) { return ((word << 1) & 0xFEFEFEFEu) | ((word >> 7) & 0x01010101u); }

// The state of one kernel call. What the epilogue needs is volatile: a fault
// leaves the guarded part by siglongjmp.
template <class Cells>
struct KernelFrame {
    KernelContext& ctx;
    Cells& cells;
    uint32_t start;
    uint32_t* block;
    uint32_t size;
    uint32_t* failAddress;
    uint16_t* errorCode;
    bool rambusHooks = true;
    volatile bool heartbeatOff = false;
    uint32_t* volatile pageBuffer = nullptr;

    uint32_t* First() const { return block; }
    uint32_t* Last() const { return block + size / 4 - 1; }
    uint32_t* End() const { return block + size / 4; }
    bool Rambus() const { return rambusHooks && ctx.fields.RambusMemory; }

    void NmiOn() { EnableNmiReporting(ctx.ports, ctx.fields.RawSystemId); }
    void NmiOff() { DisableNmiReporting(ctx.ports, ctx.fields.RawSystemId); }
    void Wait() { ctx.services.Delay(kPhaseWaitMs); }
    void Rewrite(uint32_t* cell, uint32_t value) { RewriteCell(ctx.services, cell, value, cells); }
    void Reread(const uint32_t* cell) { RereadCell(ctx.services, cell, cells); }

    uint32_t Physical(const uint32_t* cell) const {
        return start + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell) - reinterpret_cast<uintptr_t>(block));
    }

    // Check for events: true (and the trap failure set) when any were captured.
    bool TrapCaptured() {
        uint32_t flags = ctx.capture.ReadCaptured();
        if (flags == 0) return false;
        *failAddress = start;
        *errorCode = TrapEventToErrorCode(flags);
        return true;
    }

    void Fail(const uint32_t* cell, uint32_t expected, uint32_t actual) {
        *ctx.fields.ExpectedValue = expected;
        *ctx.fields.ActualValue = actual;
        *failAddress = Physical(cell);
        *errorCode = kErrorCompare;
    }

    // Reads the cell and compares; on a mismatch the cell is read once more
    // for the actual value.
    bool Expect(const uint32_t* cell, uint32_t expected) {
        if (cells.Read(cell) == expected) return true;
        Fail(cell, expected, cells.Read(cell));
        return false;
    }

    // A failed compare of a line loop: the cell read once more is the actual value.
    bool Missed(const WideMiss& miss) {
        if (!miss.cell) return false;
        Fail(miss.cell, miss.expected, cells.Read(miss.cell));
        return true;
    }

    // A mismatch in a lo/hi pair: lo fails when a further read still differs.
    void FailPair(const uint32_t* lo, uint32_t expectLo, const uint32_t* hi, uint32_t expectHi) {
        uint32_t again = cells.Read(lo);
        if (again != expectLo) Fail(lo, expectLo, again);
        else Fail(hi, expectHi, cells.Read(hi));
    }

    // A page buffer for a buffered kernel, when the test asks for one and
    // one can be had; freed by the epilogue.
    uint32_t* TakePageBuffer() {
        if (!ctx.fields.BufferedWrites) return nullptr;
        pageBuffer = ctx.services.AllocPageBuffer();
        return pageBuffer;
    }
};

// Size check, prologue, the kernel's body under the fault guard, epilogue.
template <class Cells, class Body>
int RunKernel(KernelContext& ctx, Cells& cells, const uint32_t* start, uint32_t* block, uint32_t size,
              uint32_t* failAddress, uint16_t* errorCode, KernelTraits traits, Body body) {
    *failAddress = 0;
    ctx.ExceptionCode = 0;
    if (size & (kPageBytes - 1)) {
        *errorCode = kErrorBlockSize;
        if (traits.masksNmiOnSizeError) DisableNmiReporting(ctx.ports, ctx.fields.RawSystemId);
        return 0;
    }
    // The line loops take whole lines: a block not on a line's boundary goes cell by cell.
    if constexpr (WidePolicy<Cells>) {
        if (reinterpret_cast<uintptr_t>(block) % 64) cells.ops = &kPlainOps;
    }
    KernelFrame<Cells> frame{ctx, cells, *start, block, size, failAddress, errorCode, traits.rambusHooks};
    volatile int result = 0;
    auto guarded = [&] {
        ctx.capture.Arm();
        frame.NmiOn();
        if (traits.switchesHeartbeat && size / 1024 >= kHeartbeatOffKB) {
            ctx.services.DisableHeartbeat();
            frame.heartbeatOff = true;
        }
        if (ctx.fields.TrapCheck) {
            uint8_t sink = 0;
            ReadThroughBlock(block, size, &sink, cells);
            if (frame.TrapCaptured()) return;
        }
        if (frame.start <= kUntestedBelow) {
            result = 1;
            return;
        }
        result = body(frame);
    };
    uint32_t exception = RunFaultGuarded(guarded);
    if (exception) {
        ctx.ExceptionCode = exception;
        result = 0;
    }
    frame.NmiOff();
    if (frame.pageBuffer) ctx.services.FreePageBuffer(frame.pageBuffer);
    if (frame.heartbeatOff) ctx.services.EnableHeartbeat();
    return result;
}

// One pass of the W/R/C, random data and walk kernels. The source gives the
// pass's first word (Begin, which restarts the sequence) and each next one.
// The line loops' form of a pass: every cell gets its word of the source's
// sequence, page by page (a fixed or walking word repeats within a page, so
// its page of pattern is made once).
template <class Cells, class Source>
int WideWritePass(KernelFrame<Cells>& f, Source& source) {
    const WideOps& ops = *f.cells.ops;
    alignas(64) uint32_t pattern[kPageWords];
    const size_t cells = f.size / 4;
    // One page of words from v on; v becomes the next page's first word.
    auto make = [&](uint32_t& v) {
        for (uint32_t i = 0; i < kPageWords; ++i) {
            pattern[i] = v;
            v = source.Next(v);
        }
    };
    auto pass = [&](bool write) {
        uint32_t v = source.Begin();
        if constexpr (Source::kPeriodic) {
            make(v);
            const WideMiss miss = write ? ops.writeCheck(f.First(), cells, pattern, kPageWords)
                                        : ops.check(f.First(), cells, pattern, kPageWords);
            return !f.Missed(miss);
        }
        for (uint32_t* page = f.First(); page < f.End(); page += kPageWords) {
            make(v);
            const WideMiss miss = write ? ops.writeCheck(page, kPageWords, pattern, kPageWords)
                                        : ops.check(page, kPageWords, pattern, kPageWords);
            if (f.Missed(miss)) return false;
        }
        return true;
    };
    if (f.Rambus()) f.Rewrite(f.First(), source.Begin());
    if (!pass(true)) return 0;
    if (f.TrapCaptured()) return 0;
    f.Wait();
    f.NmiOff();
    if (f.Rambus()) f.Reread(f.First());
    return pass(false) ? 1 : 0;
}

template <class Cells, class Source>
int WritePass(KernelFrame<Cells>& f, Source& source, uint32_t* buffer) {
    Cells& cells = f.cells;
    if (buffer) {
        uint32_t v = source.Begin();
        for (uint32_t i = 0; i < kPageWords; ++i) {
            buffer[i] = v;
            v = source.Next(v);
        }
        for (uint32_t* page = f.First(); page < f.End(); page += kPageWords) {
            cells.CopyPage(page, buffer);
            if (f.TrapCaptured()) return 0;
        }
        f.Wait();
        f.NmiOff();
        for (uint32_t* page = f.First(); page < f.End(); page += kPageWords) {
            if constexpr (WidePolicy<Cells>) {
                if (f.Missed(cells.ops->check(page, kPageWords, buffer, kPageWords))) return 0;
            } else {
                for (uint32_t i = 0; i < kPageWords; ++i)
                    if (!f.Expect(page + i, buffer[i])) return 0;
            }
        }
        return 1;
    }
    if constexpr (WidePolicy<Cells>) return WideWritePass(f, source);
    uint32_t v = source.Begin();
    if (f.Rambus()) f.Rewrite(f.First(), v);
    for (uint32_t* cell = f.First(); cell < f.End(); ++cell) {
        cells.Write(cell, v);
        if (!f.Expect(cell, v)) return 0;
        v = source.Next(v);
    }
    if (f.TrapCaptured()) return 0;
    f.Wait();
    v = source.Begin();
    f.NmiOff();
    if (f.Rambus()) f.Reread(f.First());
    for (uint32_t* cell = f.First(); cell < f.End(); ++cell) {
        if (!f.Expect(cell, v)) return 0;
        v = source.Next(v);
    }
    return 1;
}

// The sources of a pass's words. A periodic one repeats within a page, so
// every page gets the same 1,024 words.
struct FixedWord {
    static constexpr bool kPeriodic = true;
    uint32_t word;
    uint32_t Begin() const { return word; }
    uint32_t Next(uint32_t v) const { return v; }
};

struct WalkingWord {
    static constexpr bool kPeriodic = true;  // every 8 cells
    uint32_t start;
    uint32_t Begin() const { return start; }
    uint32_t Next(uint32_t v) const { return RotateBytesLeft(v); }
};

template <class Rng>
struct RandomWords {
    static constexpr bool kPeriodic = false;
    Rng& rng;
    uint16_t seed;
    uint32_t complement;
    uint32_t Begin() {
        rng.Seed(seed);
        return static_cast<uint32_t>(rng.Next()) ^ complement;
    }
    uint32_t Next(uint32_t) { return static_cast<uint32_t>(rng.Next()) ^ complement; }
};

template <class Frame, class Rng>
int RandomDataPasses(Frame& f, Rng& rng, uint16_t seed) {
    uint32_t* buffer = f.TakePageBuffer();
    for (uint32_t complement : {0u, 0xFFFFFFFFu}) {
        RandomWords<Rng> source{rng, seed, complement};
        if (!WritePass(f, source, buffer)) return 0;
    }
    return 1;
}

}  // namespace detail

// Address Test. With E = S + N / 4, a counter is written, one cell at a time
// with a 4 ms wait before it is read back, to addresses in [S, E): the single
// address bits above an aligned base, runs of ones below E, and alternating
// and all-ones values. A passing probe puts the cell's content back; a
// failing one reports the probed address itself (not rounded to its cell).
template <class Cells = WideCells>
int DoAddressTest(KernelContext& ctx, const uint32_t* start, uint32_t* block, uint32_t size, uint32_t* failAddress,
                  uint16_t* errorCode, Cells cells = Cells()) {
    return detail::RunKernel(ctx, cells, start, block, size, failAddress, errorCode,
                             KernelTraits{.masksNmiOnSizeError = true}, [](auto& f) -> int {
        const uint64_t S = f.start;
        const uint64_t E = S + f.size / 4;
        uint32_t counter = 1;
        auto probe = [&](uint64_t a, bool singleBits) -> bool {
            uint32_t* cell = f.block + ((a - S) >> 2);
            uint32_t saved = f.cells.Read(cell);
            f.cells.Write(cell, counter);
            if (singleBits && f.Rambus()) f.Rewrite(cell, counter);
            f.Wait();
            if (singleBits && f.Rambus()) f.Reread(cell);
            if (f.cells.Read(cell) != counter) {
                *f.ctx.fields.ExpectedValue = counter;
                *f.ctx.fields.ActualValue = f.cells.Read(cell);
                *f.failAddress = static_cast<uint32_t>(a);
                *f.errorCode = kErrorCompare;
                return false;
            }
            f.cells.Write(cell, saved);
            ++counter;
            return true;
        };

        // A: the base, S rounded up to the largest power-of-two boundary not past E.
        uint64_t base = S;
        uint64_t startBit = 1ull << 31;
        for (uint64_t v = 1; v <= (1ull << 31); v <<= 1) {
            if (!(base & v)) continue;
            if (base + v > E) {
                startBit = v;
                break;
            }
            base += v;
        }
        // B: single address bits.
        for (uint64_t v = startBit; v >= 1; v >>= 1) {
            uint64_t a = v >= S ? v : base + v;
            if (a < E && !detail::ExcludedByTestA(a) && !probe(a, true)) return 0;
        }
        // C: runs of ones below the highest usable bit of E.
        for (int k = 63; k >= 0; --k) {
            if (!((E >> k) & 1)) continue;
            uint64_t high = E & ~(k >= 63 ? ~0ull : (2ull << k) - 1);
            if (high + (1ull << k) - 1 < S) continue;
            for (int j = k - 1; j >= 0; --j) {
                uint64_t a = high + (1ull << j) - 1;
                if (a < S) break;
                if (!detail::ExcludedByTestB(a) && !probe(a, false)) return 0;
            }
            break;
        }
        // D: alternating and all-ones addresses.
        for (uint64_t a : {0x55555555ull, 0xAAAAAAAAull, 0xFFFFFFFFull}) {
            while (a >= E) a >>= 1;
            if (a > S && !probe(a, false)) return 0;
        }
        return 1;
    });
}

// March Test: M0 up w0; M1 up r0 w1 r1 w0 r0 w1; M2 up r1 w1; M3 down
// r1 w0 r0 w1 w0; M4 down r0; 4 ms between the elements.
template <class Cells = WideCells>
int DoMarchTest(KernelContext& ctx, const uint32_t* start, uint32_t* block, uint32_t size, uint32_t* failAddress,
                uint16_t* errorCode, Cells cells = Cells()) {
    return detail::RunKernel(ctx, cells, start, block, size, failAddress, errorCode,
                             KernelTraits{}, [](auto& f) -> int {
        constexpr uint32_t zero = 0, one = 0xFFFFFFFFu;
        auto& c = f.cells;
        uint32_t* const first = f.First();
        uint32_t* const end = f.End();
        if constexpr (WidePolicy<std::remove_reference_t<decltype(c)>>) {
            const WideOps& ops = *c.ops;
            const size_t cells = f.size / 4;
            alignas(64) static constexpr uint32_t zeros[kLineCells] = {};
            static constexpr MarchStep m1[] = {{false, zero}, {true, one}, {false, one},
                                               {true, zero},  {false, zero}, {true, one}};
            static constexpr MarchStep m2[] = {{false, one}, {true, one}};
            static constexpr MarchStep m3[] = {{false, one}, {true, zero}, {false, zero}, {true, one}, {true, zero}};
            static constexpr MarchStep m4[] = {{false, zero}};
            ops.fill(first, cells, zeros, kLineCells);
            f.Wait();
            if (f.TrapCaptured()) return 0;
            f.NmiOff();
            if (f.Rambus()) f.Reread(first);
            if (f.Missed(ops.march(first, cells, m1, 6, false))) return 0;
            f.Wait();
            if (f.Rambus()) f.Rewrite(first, one);
            if (f.Missed(ops.march(first, cells, m2, 2, false))) return 0;
            f.Wait();
            if (f.Missed(ops.march(first, cells, m3, 5, true))) return 0;
            f.Wait();
            return f.Missed(ops.march(first, cells, m4, 1, true)) ? 0 : 1;
        }
        for (uint32_t* p = first; p < end; ++p) c.Write(p, zero);
        f.Wait();
        if (f.TrapCaptured()) return 0;
        f.NmiOff();
        if (f.Rambus()) f.Reread(first);
        for (uint32_t* p = first; p < end; ++p) {
            if (!f.Expect(p, zero)) return 0;
            c.Write(p, one);
            if (!f.Expect(p, one)) return 0;
            c.Write(p, zero);
            if (!f.Expect(p, zero)) return 0;
            c.Write(p, one);
        }
        f.Wait();
        if (f.Rambus()) f.Rewrite(first, one);
        for (uint32_t* p = first; p < end; ++p) {
            if (!f.Expect(p, one)) return 0;
            c.Write(p, one);
        }
        f.Wait();
        for (uint32_t* p = end; p-- > first;) {
            if (!f.Expect(p, one)) return 0;
            c.Write(p, zero);
            if (!f.Expect(p, zero)) return 0;
            c.Write(p, one);
            c.Write(p, zero);
        }
        f.Wait();
        for (uint32_t* p = end; p-- > first;)
            if (!f.Expect(p, zero)) return 0;
        return 1;
    });
}

// Noise Test: every cell gets the complement of its own linear address,
// written pair by pair at the two ends of the block moving inward.
template <class Cells = WideCells>
int DoNoiseTest(KernelContext& ctx, const uint32_t* start, uint32_t* block, uint32_t size, uint32_t* failAddress,
                uint16_t* errorCode, Cells cells = Cells()) {
    return detail::RunKernel(ctx, cells, start, block, size, failAddress, errorCode,
                             KernelTraits{}, [](auto& f) -> int {
        auto& c = f.cells;
        auto pattern = [](const uint32_t* cell) { return ~detail::LinearAddress(cell); };
        if (f.Rambus()) f.Rewrite(f.First(), f.ctx.services.ClockSeededRandom());
        if constexpr (WidePolicy<std::remove_reference_t<decltype(c)>>) {
            const size_t cells = f.size / 4;
            auto failed = [&](size_t round) {
                if (round == cells / 2) return false;
                uint32_t *lo = f.First() + round, *hi = f.Last() - round;
                f.FailPair(lo, pattern(lo), hi, pattern(hi));
                return true;
            };
            if (failed(c.ops->pairs(f.First(), cells, PairPhase::WriteNoise))) return 0;
            if (f.TrapCaptured()) return 0;
            f.Wait();
            if (f.Rambus()) f.Reread(f.Last());
            f.NmiOff();
            return failed(c.ops->pairs(f.First(), cells, PairPhase::CheckNoise)) ? 0 : 1;
        }
        for (uint32_t *lo = f.First(), *hi = f.Last(); hi > lo; ++lo, --hi) {
            c.Write(lo, pattern(lo));
            c.Write(hi, pattern(hi));
            uint32_t readLo = c.Read(lo);
            uint32_t readHi = c.Read(hi);
            if (readLo != pattern(lo) || readHi != pattern(hi)) {
                f.FailPair(lo, pattern(lo), hi, pattern(hi));
                return 0;
            }
        }
        if (f.TrapCaptured()) return 0;
        f.Wait();
        if (f.Rambus()) f.Reread(f.Last());
        f.NmiOff();
        for (uint32_t *lo = f.First(), *hi = f.Last(); hi > lo; ++lo, --hi) {
            uint32_t readLo = c.Read(lo);
            uint32_t readHi = c.Read(hi);
            if (readLo != pattern(lo) || readHi != pattern(hi)) {
                f.FailPair(lo, pattern(lo), hi, pattern(hi));
                return 0;
            }
        }
        return 1;
    });
}

// Random Address Test: random values at random cells (drawn among the first
// 2^t cells, t the trailing zero bits of the cell count); a cell drawn again
// fills the next free cell with its own linear address instead. The replay
// clears every cell that holds its value or its own address.
template <PatternGenerator Rng, class Cells = WideCells>
int DoRandAddrTest(KernelContext& ctx, Rng& rng, const uint32_t* start, uint32_t* block, uint32_t size,
                   uint32_t* failAddress, uint16_t* errorCode, uint16_t seed, Cells cells = Cells()) {
    return detail::RunKernel(ctx, cells, start, block, size, failAddress, errorCode,
                             KernelTraits{}, [&rng, seed](auto& f) -> int {
        auto& c = f.cells;
        const uint32_t count = f.size / 4;
        const uint32_t mask = (1u << __builtin_ctz(count)) - 1;
        uint32_t* const first = f.First();
        uint32_t* const last = f.Last();
        auto draw = [&](uint32_t*& cell, uint32_t& value) {
            cell = first + (static_cast<uint32_t>(rng.Next()) & mask);
            value = static_cast<uint32_t>(rng.Next());
            for (int retry = 0; retry < 10 && value == 0; ++retry) value = static_cast<uint32_t>(rng.Next());
        };

        if (f.Rambus()) f.Reread(last);
        if constexpr (WidePolicy<std::remove_reference_t<decltype(c)>>) {
            c.ops->pairs(first, count, PairPhase::ClearZero);
            if (f.TrapCaptured()) return 0;
            f.NmiOff();
            const size_t round = c.ops->pairs(first, count, PairPhase::CheckZero);
            if (round < count / 2) {
                f.FailPair(first + round, 0, last - round, 0);
                return 0;
            }
        } else {
            for (uint32_t *lo = first, *hi = last; hi > lo; ++lo, --hi) {
                c.Write(hi, 0);
                c.Write(lo, 0);
            }
            if (f.TrapCaptured()) return 0;
            f.NmiOff();
            for (uint32_t *lo = first, *hi = last; hi > lo; ++lo, --hi) {
                uint32_t readLo = c.Read(lo);
                uint32_t readHi = c.Read(hi);
                if (readLo != 0 || readHi != 0) {
                    f.FailPair(lo, 0, hi, 0);
                    return 0;
                }
            }
        }
        // The random writes and their replay stay cell by cell with every
        // policy: each draw reads its cell to decide what to write, a cell
        // drawn twice must see the first write, and the fill pointer moves
        // by what it reads.
        f.NmiOn();
        rng.Seed(seed);
        if (f.Rambus()) f.Rewrite(first, 0);
        uint32_t* fill = first;
        for (uint32_t i = 1; i < count; ++i) {
            uint32_t* cell;
            uint32_t value;
            draw(cell, value);
            if (c.Read(cell) == 0) {
                c.Write(cell, value);
            } else if (cell != last) {
                while (fill < last) {
                    uint32_t* free = fill++;
                    if (c.Read(free) == 0) {
                        c.Write(free, detail::LinearAddress(free));
                        break;
                    }
                }
            }
        }
        if (f.TrapCaptured()) return 0;
        f.Wait();
        rng.Seed(seed);
        f.NmiOff();
        for (uint32_t i = 1; i < count; ++i) {
            uint32_t* cell;
            uint32_t value;
            draw(cell, value);
            uint32_t read = c.Read(cell);
            if (read == 0) continue;
            if (read == value || read == detail::LinearAddress(cell)) {
                c.Write(cell, 0);
                continue;
            }
            f.Fail(cell, value, c.Read(cell));
            return 0;
        }
        return 1;
    });
}

// Random Data Test: the generator's sequence, then its complement, written
// and read back in address order and verified after a wait. Buffered, every
// page gets the sequence's first 1,024 values.
template <PatternGenerator Rng, class Cells = WideCells>
int DoRandDatPatTest(KernelContext& ctx, Rng& rng, const uint32_t* start, uint32_t* block, uint32_t size,
                     uint32_t* failAddress, uint16_t* errorCode, uint16_t seed, Cells cells = Cells()) {
    return detail::RunKernel(ctx, cells, start, block, size, failAddress, errorCode, KernelTraits{},
                             [&rng, seed](auto& f) { return detail::RandomDataPasses(f, rng, seed); });
}

// The stress test's kernel: the random data kernel without the heartbeat
// switch (the stress test has it off throughout) and without the Rambus hooks.
template <PatternGenerator Rng, class Cells = WideCells>
int DoStressTest(KernelContext& ctx, Rng& rng, const uint32_t* start, uint32_t* block, uint32_t size,
                 uint32_t* failAddress, uint16_t* errorCode, uint16_t seed, Cells cells = Cells()) {
    return detail::RunKernel(ctx, cells, start, block, size, failAddress, errorCode,
                             KernelTraits{.switchesHeartbeat = false, .rambusHooks = false},
                             [&rng, seed](auto& f) { return detail::RandomDataPasses(f, rng, seed); });
}

// W/R/C Test: the pattern, then its complement, written and read back in
// address order and verified after a wait.
template <class Cells = WideCells>
int DoRWCTest(KernelContext& ctx, const uint32_t* start, uint32_t* block, uint32_t size, uint32_t* failAddress,
              uint16_t* errorCode, uint32_t pattern, Cells cells = Cells()) {
    return detail::RunKernel(ctx, cells, start, block, size, failAddress, errorCode,
                             KernelTraits{}, [pattern](auto& f) -> int {
        uint32_t* buffer = f.TakePageBuffer();
        for (uint32_t word : {pattern, ~pattern}) {
            detail::FixedWord source{word};
            if (!detail::WritePass(f, source, buffer)) return 0;
        }
        return 1;
    });
}

// Walk Test: a walking zero, then a walking one, in every byte of the word;
// the pattern repeats every 8 cells.
template <class Cells = WideCells>
int DoWalkTest(KernelContext& ctx, const uint32_t* start, uint32_t* block, uint32_t size, uint32_t* failAddress,
               uint16_t* errorCode, Cells cells = Cells()) {
    return detail::RunKernel(ctx, cells, start, block, size, failAddress, errorCode,
                             KernelTraits{}, [](auto& f) -> int {
        uint32_t* buffer = f.TakePageBuffer();
        for (uint32_t word : {0xFEFEFEFEu, 0x01010101u}) {
            detail::WalkingWord source{word};
            if (!detail::WritePass(f, source, buffer)) return 0;
        }
        return 1;
    });
}

// Drain Test: every cell of the block, first to last, complemented in place
// and read back.
template <class Cells = WideCells>
int DoDrainTest(KernelContext& ctx, const uint32_t* start, uint32_t* block, uint32_t size, uint32_t* failAddress,
                uint16_t* errorCode, Cells cells = Cells()) {
    return detail::RunKernel(ctx, cells, start, block, size, failAddress, errorCode,
                             KernelTraits{}, [](auto& f) -> int {
        auto& c = f.cells;
        // The Rambus hooks act between one cell's steps: then cell by cell.
        if constexpr (WidePolicy<std::remove_reference_t<decltype(c)>>) {
            if (!f.Rambus()) {
                const WideMiss miss = c.ops->complement(f.First(), f.size / 4);
                if (miss.cell) {
                    f.Fail(miss.cell, miss.expected, miss.actual);
                    return 0;
                }
                return f.TrapCaptured() ? 0 : 1;
            }
        }
        for (uint32_t* cell = f.First(); cell < f.End(); ++cell) {
            uint32_t value = ~c.Read(cell);
            c.Write(cell, value);
            if (f.Rambus()) f.Rewrite(cell, value);
            uint32_t read = c.Read(cell);
            if (f.Rambus()) f.Reread(cell);
            if (read != value) {
                f.Fail(cell, value, read);
                return 0;
            }
        }
        if (f.TrapCaptured()) return 0;
        return 1;
    });
}

}  // namespace memk
