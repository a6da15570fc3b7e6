// Factory items written through to disk: the rewrite of "factory.ini", and
// its survival of a process killed in the middle of it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

class FactoryWriteTest : public vsltest::IsolatedTest {
protected:
    void put(const std::string& text) { std::ofstream(file("factory.ini"), std::ios::binary) << text; }
    std::string content() const {
        std::ifstream in(file("factory.ini"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(FactoryWriteTest, RewritesTheOneItemAndDropsWhatIsNoEntry) {
    struct Case {
        const char* name;
        const char* before;
        const char *section, *key, *value;
        const char* after;
    };
    const Case cases[] = {
        {"keeps the file's spelling", "[Run]\nPasses=3\n", "run", "passes", "4", "[Run]\r\nPasses=4\r\n"},
        {"appends a new section after a blank line", "[Run]\r\nPasses=3\r\n", "Burn", "Hours", "8",
         "[Run]\r\nPasses=3\r\n\r\n[Burn]\r\nHours=8\r\n"},
        {"appends a new key to its section", "[A]\nx=1\n[B]\ny=2\n", "a", "z", "3",
         "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"loses comments, lines without '=' and lines before the first section",
         "top=1\n; note\n[S]\n; comment\n\nplain\nk=v\n", "S", "k", "w", "[S]\r\nk=w\r\n"},
        {"keeps both entries of a key and changes the first", "[S]\nk=1\nK=2\n", "s", "K", "9",
         "[S]\r\nk=9\r\nK=2\r\n"},
        {"keeps blanks around '='", "[S]\nkey = old\n", "S", "key ", " new", "[S]\r\nkey = new\r\n"},
        {"skips a broken section header up to the next section", "[S]\na=1\n[broken\nb=2\n[T]\nc=3\n", "T", "c",
         "4", "[S]\r\na=1\r\n\r\n[T]\r\nc=4\r\n"},
        {"a missing file gives only the new item", nullptr, "Run", "Passes", "1", "[Run]\r\nPasses=1\r\n"},
        {"a value holding '=' keeps it", "[S]\nurl=a=b\n", "S", "x", "1", "[S]\r\nurl=a=b\r\nx=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(file("factory.ini").c_str());
        if (c.before) put(c.before);
        EXPECT_EQ(SaveFactoryItemFlush(c.section, c.key, c.value), 1);
        EXPECT_EQ(content(), c.after);
    }
}

TEST_F(FactoryWriteTest, AnOverLongLineStaysOneEntryCutTo255) {
    // 600 characters: a 511-character read would split it into a bogus
    // second line "xxx...=tail".
    const std::string key(300, 'k'), value(290, 'v');
    put("[S]\n" + key + "=" + value + "=tail\nnext=1\n");
    ASSERT_EQ(SaveFactoryItemFlush("S", "next", "2"), 1);
    EXPECT_EQ(content(), "[S]\r\n" + std::string(255, 'k') + "=" + std::string(255, 'v') + "\r\nnext=2\r\n");
}

TEST_F(FactoryWriteTest, AnItemThatWouldNotReadBackIsRefused) {
    put("[S]\nk=1\n");
    EXPECT_EQ(SaveFactoryItemFlush("S", "k", "1\r\n[Evil]"), 0);
    EXPECT_EQ(SaveFactoryItemFlush("S", "a=b", "1"), 0);
    EXPECT_EQ(SaveFactoryItemFlush("S]", "k", "1"), 0);
    EXPECT_EQ(SaveFactoryItemFlush(nullptr, "k", "1"), 0);
    EXPECT_EQ(SaveFactoryItemFlush("S", "", "1"), 0);
    // Read back, these would end the section or open a new one.
    EXPECT_EQ(SaveFactoryItemFlush("S", "[broken", "1"), 0);
    EXPECT_EQ(SaveFactoryItemFlush("S", "[T]x", "1"), 0);
    EXPECT_EQ(content(), "[S]\nk=1\n");
}

TEST_F(FactoryWriteTest, TheItemReadsBackThroughTheProfile) {
    ASSERT_EQ(SaveFactoryItemFlush("Run", "Passes", "12"), 1);
    char value[16] = "";
    EXPECT_TRUE(GetSavedFactoryItem("run", "PASSES", value, sizeof value));
    EXPECT_STREQ(value, "12");
}

TEST_F(FactoryWriteTest, AFolderThatCannotHoldTheFileGivesZero) {
    vsltest::ScopedEnv windir("windir", file("factory.ini") + "/nested");
    put("not a folder");
    EXPECT_EQ(SaveFactoryItemFlush("Run", "Passes", "1"), 0);
}

// A writer killed at any moment leaves the old file or a new one, whole: the
// file always parses to a counter value with every padding entry intact.
// The writer reports each finished rewrite through a pipe, so every round
// waits for real progress however loaded the machine is; the delay after it
// only moves the kill about within the next rewrite.
TEST_F(FactoryWriteTest, AKilledWriteLeavesTheOldFileOrTheNewOneWhole) {
    std::string text = "[Run]\r\nCounter=0\r\n\r\n[Pad]\r\n";
    const std::string pad(240, 'p');
    constexpr int kPadEntries = 3000;
    for (int i = 0; i < kPadEntries; ++i) text += "P" + std::to_string(i) + "=" + pad + "\r\n";
    put(text);
    const auto expected = [&](long n) {
        std::string t = text;
        t.replace(t.find("Counter=0"), 9, "Counter=" + std::to_string(n));
        return t;
    };

    long last = 0;
    for (int round = 0; round < 20; ++round) {
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(done[0]);
            for (long n = last + 1;; ++n) {
                if (SaveFactoryItemFlush("Run", "Counter", std::to_string(n).c_str()) != 1) _exit(1);
                const char written = 1;
                if (::write(done[1], &written, 1) != 1) _exit(1);
            }
        }
        close(done[1]);
        char written = 0;
        const ssize_t got = read(done[0], &written, 1);
        usleep(static_cast<useconds_t>(round * 300));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(done[0]);
        ASSERT_EQ(got, 1) << "round " << round << ": the writer stopped before its first rewrite";

        const std::string now = content();
        const size_t at = now.find("Counter=");
        ASSERT_NE(at, std::string::npos) << "round " << round << ": " << now.size() << " bytes";
        const long n = std::stol(now.substr(at + 8));
        ASSERT_EQ(now, expected(n)) << "round " << round;
        ASSERT_GT(n, last) << "round " << round << ": a finished rewrite is on the disk";
        last = n;
    }
}

}  // namespace
