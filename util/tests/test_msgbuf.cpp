/*
 * Checks the process-wide store that keeps message texts and hands out numeric handles for them.
 * AddMsgEx copies a text in and returns its handle, GetMsgEx turns a handle back into text, and
 * FreeGetMsgResourcesEx empties the store so that numbering starts over. The tests push on its
 * limits: text against block size, the number of handles, the number of blocks, and several
 * threads appending while another reads. Since the store outlives a single test, the fixture frees
 * it on both sides of each one, and the exact handle numbers expected below depend on that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "zvx_util.h"

namespace {

// Capacity counts the terminator, so the longest text that can be stored is 63487 characters.
constexpr size_t kBlockBytes = 63488;
constexpr char kTooLarge[] = "Message not added, too large to fit into message buffer";
constexpr char kFull[] = "Message not added, message buffer full";

class MessageBufferTest : public ::testing::Test {
protected:
    void SetUp() override { FreeGetMsgResourcesEx(); }
    void TearDown() override { FreeGetMsgResourcesEx(); }
};

// A text that starts a block is the start of a global memory block.
bool starts_block(MessageHandle h) { return plat::mem_handle_of(GetMsgEx(h)) != 0; }

TEST_F(MessageBufferTest, HandlesRunFrom10000AndOnlyIssuedOnesHaveText) {
    EXPECT_STREQ(GetMsgEx(10000), "");  // nothing stored yet

    EXPECT_EQ(AddMsgEx("first"), 10000);
    EXPECT_EQ(AddMsgEx(""), 10001);
    EXPECT_EQ(AddMsgEx("third"), 10002);
    EXPECT_EQ(AddMsgEx(nullptr), 10003);

    EXPECT_STREQ(GetMsgEx(10000), "first");
    EXPECT_STREQ(GetMsgEx(10001), "");
    EXPECT_STREQ(GetMsgEx(10002), "third");
    EXPECT_STREQ(GetMsgEx(10003), "");
    // 9999 lies just below the first handle and 10004 just above the last one issued here; both
    // must read as empty text, not as null.
    for (MessageHandle bad : {9999, 0, -1, 10004, 15119, 0x7FFFFFFF}) EXPECT_STREQ(GetMsgEx(bad), "") << bad;

    // Freed and built again, the buffer starts over and old handles read empty.
    FreeGetMsgResourcesEx();
    EXPECT_STREQ(GetMsgEx(10000), "");
    EXPECT_EQ(AddMsgEx("again"), 10000);
    EXPECT_STREQ(GetMsgEx(10000), "again");
}

TEST_F(MessageBufferTest, TextThatExactlyFillsABlockStaysAndOneMoreMoves) {
    struct Case {
        size_t second_len;
        bool moves;
    };
    // The first text takes 63478 characters plus its NUL, 63479 bytes. Eight more characters with
    // their NUL fill the remaining 9 exactly; nine need 10 and must go to a new block.
    const std::string first(kBlockBytes - 10, 'a');  // leaves 9 bytes free
    for (const Case c : {Case{8, false}, Case{9, true}}) {
        FreeGetMsgResourcesEx();
        MessageHandle h1 = AddMsgEx(first.c_str());
        std::string second(c.second_len, 'b');
        MessageHandle h2 = AddMsgEx(second.c_str());
        ASSERT_EQ(h2, h1 + 1);
        EXPECT_EQ(GetMsgEx(h1), first);
        EXPECT_EQ(GetMsgEx(h2), second);
        EXPECT_EQ(starts_block(h2), c.moves) << c.second_len;
        if (!c.moves) {
            // This compares addresses, not contents: texts in one block lie back to back, one
            // terminator apart.
            EXPECT_EQ(GetMsgEx(h2), GetMsgEx(h1) + first.size() + 1);
        }
        // The text after the move lands behind it in the new block.
        MessageHandle h3 = AddMsgEx("next");
        EXPECT_STREQ(GetMsgEx(h3), "next");
        // After the 8-character case the block is full, so this text opens a new one; after the
        // 9-character case the new block has plenty of room.
        EXPECT_EQ(starts_block(h3), !c.moves);
    }
}

TEST_F(MessageBufferTest, TooLargeTextIsReplacedByItsNoticeEachTime) {
    const std::string largest(kBlockBytes - 1, 'x');  // with its terminator, one whole block
    MessageHandle fits = AddMsgEx(largest.c_str());
    EXPECT_EQ(GetMsgEx(fits), largest);

    const std::string too_large(kBlockBytes, 'y');
    // An oversized text still uses up a handle, and its notice is stored under it. That differs
    // from a full buffer, where later refusals share one handle.
    MessageHandle r1 = AddMsgEx(too_large.c_str());
    MessageHandle r2 = AddMsgEx((too_large + "more").c_str());
    EXPECT_EQ(r1, fits + 1);
    EXPECT_EQ(r2, r1 + 1);
    EXPECT_STREQ(GetMsgEx(r1), kTooLarge);
    EXPECT_STREQ(GetMsgEx(r2), kTooLarge);
    EXPECT_EQ(GetMsgEx(fits), largest);
}

TEST_F(MessageBufferTest, RunningOutOfHandlesIsRefusedWithOneNotice) {
    std::vector<MessageHandle> handles;
    // These take handles 10000 to 15118. The next one, 15119, is left for the notice that the
    // buffer is full.
    for (int i = 0; i < 5119; ++i) handles.push_back(AddMsgEx(std::to_string(i).c_str()));
    ASSERT_EQ(handles.back(), 15118);

    MessageHandle refused = AddMsgEx("one too many");
    EXPECT_EQ(refused, 15119);
    EXPECT_STREQ(GetMsgEx(refused), kFull);
    EXPECT_EQ(AddMsgEx("and another"), refused);
    // With no handles left, even a text too large for a block gets the full notice, so that check
    // takes precedence.
    EXPECT_EQ(AddMsgEx(std::string(kBlockBytes, 'z').c_str()), refused);

    for (int i : {0, 1, 2500, 5118}) EXPECT_EQ(GetMsgEx(handles[i]), std::to_string(i));
}

TEST_F(MessageBufferTest, RunningOutOfBlocksIsRefusedWithOneNotice) {
    // A block holding one such text has 63488 - 60001 = 3487 bytes left, so a second can't join
    // it.
    const std::string big(60000, 'q');  // one per block
    std::vector<MessageHandle> handles;
    for (int i = 0; i < 5; ++i) {
        std::string text = big;
        // A distinct first character shows later that no block was overwritten by another text.
        text[0] = char('0' + i);
        handles.push_back(AddMsgEx(text.c_str()));
        EXPECT_TRUE(starts_block(handles.back()));
    }
    MessageHandle refused = AddMsgEx(big.c_str());
    EXPECT_STREQ(GetMsgEx(refused), kFull);
    EXPECT_EQ(AddMsgEx(big.c_str()), refused);
    // What still fits in the last block is still taken.
    MessageHandle small = AddMsgEx("small");
    // Running out of blocks does not close the buffer: the notice took a handle of its own and
    // numbering goes on after it.
    EXPECT_GT(small, refused);
    EXPECT_STREQ(GetMsgEx(small), "small");

    for (int i = 0; i < 5; ++i) {
        std::string expected = big;
        expected[0] = char('0' + i);
        EXPECT_EQ(GetMsgEx(handles[i]), expected);
    }
}

TEST_F(MessageBufferTest, ConcurrentAppendsKeepEveryTextWhileReadersLook) {
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 600;  // 2,400 texts of ~110 bytes: four blocks
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};

    auto text_for = [](int w, int i) {
        return "w" + std::to_string(w) + "-" + std::to_string(i) + std::string(100, char('a' + w));
    };

    std::thread reader([&] {
        while (!done) {
            for (MessageHandle h = 10000; h < 10000 + kWriters * kPerWriter; ++h) {
                const char* t = GetMsgEx(h);
                // An empty result is fine, as the handle may not be issued yet. Anything else must
                // be a complete text, so a wrong first letter or a short length means the reader
                // saw a half-written entry.
                if (t[0] != '\0' && (t[0] != 'w' || std::strlen(t) < 100)) ++bad_reads;
            }
        }
    });
    std::vector<std::vector<MessageHandle>> got(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            // Each writer appends only to its own vector, so the test needs no lock of its own
            // here.
            for (int i = 0; i < kPerWriter; ++i) got[w].push_back(AddMsgEx(text_for(w, i).c_str()));
        });
    for (auto& t : writers) t.join();
    // The flag is set only after the writers have joined, so the reader overlaps them for their
    // whole run.
    done = true;
    reader.join();

    EXPECT_EQ(bad_reads.load(), 0);
    std::set<MessageHandle> all;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kPerWriter; ++i) {
            all.insert(got[w][i]);
            EXPECT_EQ(GetMsgEx(got[w][i]), text_for(w, i));
        }
    // 2,400 distinct handles with 10000 as the lowest and 12399 as the highest leave neither gaps
    // nor duplicates.
    ASSERT_EQ(all.size(), size_t(kWriters * kPerWriter));
    EXPECT_EQ(*all.begin(), 10000);
    EXPECT_EQ(*all.rbegin(), 10000 + kWriters * kPerWriter - 1);
}

}  // namespace
