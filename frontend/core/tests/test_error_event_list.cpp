// The error event list: growth, the read cursor, notices, the handle a
// request carries, and concurrent adds and reads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "error_event_list.h"
#include "platform/memory.h"
#include "platform/windows.h"

namespace {

// The pointer stays usable after the add because the list stores the record itself, so a test can
// compare it with what At and Next return.
VErrorClass* add_new(ZVXErrorEventList& list, uint16_t key3 = 0) {
    VErrorClass* e = list.NewError(1, 2, key3);
    list.Add(e);
    return e;
}

// The list does not destroy its records; its owner does.
void destroy_records(ZVXErrorEventList& list) {
    // At still yields the deleted pointers after this loop, so it must be the last use of the list
    // in a test.
    for (uint32_t i = 0; i < list.Count(); ++i) delete list.At(i);
}

}  // namespace

TEST(ErrorEventList, GrowsByAQuarter) {
    ZVXErrorEventList list;
    EXPECT_EQ(list.Capacity(), 64u);
    // Filling the list exactly to 64 must not grow it; growth waits for the add that finds no free
    // slot.
    for (int i = 0; i < 64; ++i) add_new(list);
    EXPECT_EQ(list.Capacity(), 64u);
    VErrorClass* e = list.NewError(1, 2, 3);
    EXPECT_EQ(list.Add(e), 64);
    // The step is a quarter of the current capacity: 64 + 16 = 80, and below 80 + 20 = 100.
    EXPECT_EQ(list.Capacity(), 80u);
    // Index 64 is taken, so 15 more records fill slots 65 to 79 and the next add has to grow the
    // list again.
    for (int i = 0; i < 15; ++i) add_new(list);
    EXPECT_EQ(list.Add(list.NewError(1, 2, 3)), 80);
    EXPECT_EQ(list.Capacity(), 100u);
    EXPECT_EQ(list.Count(), 81u);
    // The record added at the first growth must keep its index through the second.
    EXPECT_EQ(list.At(64), e);
    EXPECT_EQ(list.Add(nullptr), -1);
    destroy_records(list);
}

TEST(ErrorEventList, AtNextAndTheirEnds) {
    ZVXErrorEventList list;
    EXPECT_EQ(list.Next(0), nullptr);
    VErrorClass* first = add_new(list);
    VErrorClass* second = add_new(list);
    EXPECT_EQ(list.Next(0), first);
    // Next(0) returns the record at the cursor and moves on; past the last one it gives null.
    EXPECT_EQ(list.Next(0), second);
    EXPECT_EQ(list.Next(0), nullptr);
    // A nonzero argument puts the cursor back to the start before reading.
    EXPECT_EQ(list.Next(1), first);
    EXPECT_EQ(list.At(1), second);
    try {
        // Index 2 equals the count, the first index that is out of range.
        list.At(2);
        FAIL() << "no exception";
    } catch (const ZVXListError& e) {
        EXPECT_STREQ(e.what(), "Error: Index out of bounds.");
    }
    destroy_records(list);
}

TEST(ErrorEventList, NewErrorFromDataRefusesBadBytes) {
    ZVXErrorEventList list;
    ZVXErrorClass source(7, 8, 9);
    source.AddTextItem("x");
    std::vector<uint8_t> bytes(ErrorContent::kMaxSerialSize);
    // The buffer starts at the largest serial size and is then cut to the length that Serialize
    // returned.
    bytes.resize(source.Serialize(bytes.data(), static_cast<uint32_t>(bytes.size())));
    VErrorClass* copy = list.NewErrorFromData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCodePart3(), 9);
    EXPECT_EQ(copy->GetItemCount(), 1);
    // The copy was never added to the list, so the test deletes it itself.
    delete copy;
    // Data cut short by 10 bytes must give null, not a partly filled record.
    EXPECT_EQ(list.NewErrorFromData(bytes.data(), static_cast<uint32_t>(bytes.size() - 10)), nullptr);
    EXPECT_EQ(list.NewErrorFromData(nullptr, 0), nullptr);
}

TEST(ErrorEventList, NotifyNeedsAWindow) {
    ZVXErrorEventList list;
    int sent = 0;
    const plat::Window window = plat::create_window([&](const plat::WindowMessage& m) {
        ++sent;
        EXPECT_EQ(m.message, WM_DL_ERROR_ADDED);
        // The window's answer becomes the result of Notify: 1 for the value 3, 0 for others.
        return static_cast<int32_t>(m.wparam == 3);
    });
    EXPECT_FALSE(list.Notify(3));
    EXPECT_EQ(sent, 0);
    list.SetWindow(window);
    EXPECT_TRUE(list.Notify(3));
    EXPECT_FALSE(list.Notify(4));  // answered 0
    EXPECT_EQ(sent, 2);
    plat::destroy_window(window);
}

TEST(ErrorEventList, RequestHandleResolvesOnlyWhileTheListLives) {
    uint32_t handle = 0;
    {
        ZVXErrorEventList list;
        handle = list.RequestHandle();
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(ResolveErrorEventList(handle), &list);
    }
    EXPECT_EQ(ResolveErrorEventList(handle), nullptr);
    EXPECT_EQ(ResolveErrorEventList(0), nullptr);
    EXPECT_EQ(ResolveErrorEventList(0x4321), nullptr);
    // A block of the right size that is no ticket.
    const plat::MemHandle other = plat::mem_alloc(plat::kMemZeroInit, sizeof(ErrorListTicket));
    // The block is zero-filled and has a ticket's size, so a matching size must not be enough to
    // resolve it.
    EXPECT_EQ(ResolveErrorEventList(other), nullptr);
    plat::mem_free(other);
}

TEST(ErrorEventList, ConcurrentAddsAndReads) {
    ZVXErrorEventList list;
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    // The outer vector has its full size before the threads start, and a writer appends just to
    // its own inner vector, so the indices need no lock.
    std::vector<std::vector<int32_t>> indices(kThreads);
    std::atomic<bool> done{false};
    // A reader walks the list while it grows past several capacities.
    std::thread reader([&] {
        while (!done.load()) {
            const uint32_t n = list.Count();
            if (n) {
                // Records are not removed during the run, so n - 1 stays a valid index however
                // many adds follow the Count call.
                EXPECT_NE(list.At(n - 1), nullptr);
            }
            list.Next(0);
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                indices[t].push_back(list.Add(list.NewError(1, static_cast<uint16_t>(t), static_cast<uint16_t>(i))));
        });
    }
    // The writers are joined before the flag is set, so the reader keeps running through all 800
    // adds.
    for (auto& w : writers) w.join();
    done = true;
    reader.join();

    std::set<int32_t> seen;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const int32_t at = indices[t][i];
            // An index handed out twice fails the insert, which would mean that two writers shared
            // a slot.
            EXPECT_TRUE(seen.insert(at).second) << at;
            // Code part 2 holds the writer's number and part 3 its loop count, so a record stored
            // under another one's index shows up here.
            EXPECT_EQ(list.At(static_cast<uint32_t>(at))->GetCodePart2(), t);
            EXPECT_EQ(list.At(static_cast<uint32_t>(at))->GetCodePart3(), i);
        }
    }
    EXPECT_EQ(list.Count(), static_cast<uint32_t>(kThreads * kEach));
    destroy_records(list);
}
