#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/memory.h"

using namespace plat;

namespace {
bool is_low(const void* p) { return reinterpret_cast<uintptr_t>(p) + 1 < (uintptr_t{1} << 31); }
}

TEST(Memory, BlocksLiveBelowTwoGigabytesAndRoundTripThroughA32BitField) {
    std::vector<MemHandle> handles;
    for (size_t size : {size_t{1}, size_t{63488}, size_t{20480}, size_t{20} << 20}) {
        MemHandle h = mem_alloc(kMemMoveable | kMemZeroInit, size);
        ASSERT_NE(h, 0u) << size;
        auto* p = static_cast<unsigned char*>(mem_lock(h));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(is_low(p + size - 1));
        EXPECT_EQ(mem_size(h), size);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[size - 1], 0);
        EXPECT_EQ(from_low_addr<unsigned char>(low_addr(p)), p);
        handles.push_back(h);
    }
    for (MemHandle h : handles) EXPECT_EQ(mem_free(h), 0u);
}

// Sizes the arena cannot hold fail cleanly, including those whose rounding
// would wrap (a negative count passed as a size).
TEST(Memory, OversizedRequestsAreRefused) {
    for (size_t size : {size_t{1} << 31, size_t{1} << 40, SIZE_MAX - 10, SIZE_MAX}) {
        EXPECT_EQ(mem_alloc(kMemMoveable | kMemZeroInit, size), 0u) << size;
        EXPECT_EQ(low_alloc(size), nullptr) << size;
    }
}

TEST(Memory, LockCountsAndStaleHandles) {
    MemHandle h = mem_alloc(kMemMoveable, 100);
    void* a = mem_lock(h);
    void* b = mem_lock(h);
    EXPECT_EQ(a, b);
    EXPECT_EQ(mem_flags(h) & 0xFF, 2u);
    EXPECT_TRUE(mem_unlock(h));
    EXPECT_TRUE(mem_unlock(h));
    EXPECT_FALSE(mem_unlock(h)) << "unlocking below zero must fail";
    EXPECT_EQ(mem_handle_of(a), h);
    EXPECT_EQ(mem_free(h), 0u);

    // A freed handle fails everywhere and is never handed out again.
    EXPECT_EQ(mem_lock(h), nullptr);
    EXPECT_EQ(mem_size(h), 0u);
    EXPECT_EQ(mem_free(h), h);
    std::set<MemHandle> seen{h};
    for (int i = 0; i < 200; ++i) {
        MemHandle n = mem_alloc(kMemMoveable, 100);
        EXPECT_TRUE(seen.insert(n).second) << "handle reused";
        mem_free(n);
    }
    EXPECT_EQ(mem_lock(0), nullptr);
}

TEST(Memory, FreedSpaceIsReusedAndZeroInitClearsIt) {
    // Many rounds of allocation beyond one arena chunk only fit when frees merge.
    for (int round = 0; round < 40; ++round) {
        std::vector<MemHandle> hs;
        for (int i = 0; i < 64; ++i) {
            MemHandle h = mem_alloc(kMemZeroInit, 64 * 1024 + i);
            ASSERT_NE(h, 0u);
            auto* p = static_cast<unsigned char*>(mem_lock(h));
            ASSERT_EQ(p[64 * 1024 - 1], 0) << "zero-init block holds old bytes";
            std::memset(p, 0xAB, 64 * 1024 + i);
            hs.push_back(h);
        }
        for (MemHandle h : hs) ASSERT_EQ(mem_free(h), 0u);
    }
}

TEST(Memory, LowTextsAndConcurrentUse) {
    char* t = low_strdup("Memory test");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(is_low(t));
    EXPECT_STREQ(t, "Memory test");
    low_free(t);

    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([k, &failures] {
            for (int i = 0; i < 2000; ++i) {
                MemHandle h = mem_alloc(kMemMoveable, 32 + i % 200);
                auto* p = static_cast<unsigned char*>(mem_lock(h));
                if (!p) { ++failures[k]; continue; }
                std::memset(p, k, 32);
                if (p[31] != k) ++failures[k];
                mem_unlock(h);
                mem_free(h);
            }
        });
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define VSL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VSL_TEST_ASAN 1
#endif
#endif
#ifdef VSL_TEST_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

// In the sanitizer build every byte of the arena outside a live block is
// poisoned: the slack and red zone behind a block, free space, freed blocks.
TEST(Memory, TheSanitizerSeesOverflowsOfArenaBlocks) {
#ifndef VSL_TEST_ASAN
    GTEST_SKIP() << "only the AddressSanitizer build poisons the arena";
#else
    for (size_t size : {size_t{1}, size_t{13}, size_t{16}, size_t{4096}, size_t{20} << 20}) {
        auto* p = static_cast<uint8_t*>(low_alloc(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(__asan_region_is_poisoned(p, size), nullptr) << size;
        EXPECT_TRUE(__asan_address_is_poisoned(p + size)) << size;
        low_free(p);
        // A block of its own mapping is unmapped when freed: any use faults.
        if (size < (size_t{16} << 20)) EXPECT_TRUE(__asan_address_is_poisoned(p)) << size;
    }
    MemHandle h = mem_alloc(kMemZeroInit, 24);
    auto* block = static_cast<uint8_t*>(mem_lock(h));
    EXPECT_EQ(__asan_region_is_poisoned(block, 24), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(block + 24));
    EXPECT_TRUE(__asan_address_is_poisoned(block + 31));
    mem_unlock(h);
    mem_free(h);
#endif
}

// The leak checker counts what a live arena block points to as reachable,
// and no longer once the block is freed. The pointer is made and stored on
// a thread that has ended, so that no stack or register still holds it.
TEST(Memory, TheLeakCheckerScansLiveArenaBlocksOnly) {
#ifndef VSL_TEST_ASAN
    GTEST_SKIP() << "only the AddressSanitizer build checks for leaks";
#else
    constexpr uintptr_t kMask = 0x5A5A5A5A5A5A5A5Aull;  // hides the pointer from the checker
    auto* block = static_cast<uintptr_t*>(low_alloc(sizeof(uintptr_t)));
    ASSERT_NE(block, nullptr);
    uintptr_t hidden = 0;
    std::thread([&] {
        int* kept = new int(7);
        *block = reinterpret_cast<uintptr_t>(kept);
        hidden = reinterpret_cast<uintptr_t>(kept) ^ kMask;
    }).join();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a pointer held by a live block is reachable";
    low_free(block);
    EXPECT_NE(__lsan_do_recoverable_leak_check(), 0) << "a freed block holds nothing";
    delete reinterpret_cast<int*>(hidden ^ kMask);
#endif
}
