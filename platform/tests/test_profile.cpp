/*
 * Checks reading and writing of INI files through calls that follow the Windows profile functions:
 * single values, lists of keys and sections, whole sections and integers. The tests write raw
 * bytes with put, go through the profile calls, and compare either the returned buffer or the
 * file's exact bytes. Later tests cover what lies beneath: concurrent and killed writers, the
 * parsed copy kept between reads, the size bound, and the report of odd lines.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "vsl_testing.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The profile calls get bare names such as t.ini, while put and content use the full path from
// file(); both reach the same file in the test's folder.
class ProfileTest : public vsltest::IsolatedTest {
protected:
    // Truncates and rewrites the file in place, bypassing the profile code, so a test can also act
    // as a foreign writer. Binary mode keeps line endings as given.
    void put(const std::string& name, const std::string& content) {
        std::ofstream(file(name), std::ios::binary) << content;
    }
    // The marker keeps a missing file apart from an empty one.
    std::string content(const std::string& name) { return plat::read_file(file(name)).value_or("<missing>"); }
    // The default "<default>" tells a key that was not found from one with an empty value. Values
    // longer than 255 characters come back cut.
    std::string get(const char* section, const char* key, const char* def = "<default>", const char* ini = "t.ini") {
        char buf[256];
        plat::profile_get_string(section, key, def, buf, sizeof buf, ini);
        return buf;
    }
};

// Splits a "a\0b\0\0" list.
std::vector<std::string> items(const char* buf) {
    // Stops at the first empty string, so the buffer must end in two NULs, or be empty at its
    // start.
    std::vector<std::string> out;
    for (const char* p = buf; *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

const char kSample[] =
    "; leading comment\n"
    "stray=before any section\n"
    "[General]\n"
    "  Name = Alpha \n"
    "quoted = \"  spaced  \"\n"
    "half=\"open\n"
    "Empty=\n"
    "dup=first\n"
    "DUP=second\n"
    "novalue\n"
    ";commented=1\n"
    "\n"
    "[ other ] trailing junk\n"
    "x=1\n"
    "[general]\n"
    "Name=Shadow\n"
    "Late=1\n";

// Section and key names match without regard to case or outer blanks, and the first match wins.
// One surrounding pair of quotes is removed and the blanks inside it stay, while a lone quote is
// part of the value. "Empty=" yields an empty string, but "novalue", having no equals sign, yields
// the default.
TEST_F(ProfileTest, ReadsFollowProfileRules) {
    put("t.ini", kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"general", "NAME", "Alpha"},
        {" General ", " Name ", "Alpha"},
        {"General", "quoted", "  spaced  "},
        {"General", "half", "\"open"},
        {"General", "Empty", ""},
        {"General", "dup", "first"},
        {"General", "novalue", "<default>"},
        {"General", ";commented", "<default>"},
        {"General", "commented", "<default>"},
        {"OTHER", "x", "1"},
        {"General", "Late", "<default>"},  // only the first [General] counts
        {"General", "stray", "<default>"},
        {"Missing", "x", "<default>"},
    };
    for (const auto& k : cases) EXPECT_EQ(get(k.section, k.key), k.expected) << k.section << "/" << k.key;

    // The old text shows that a null default still writes an empty string.
    char buf[8] = "keep";
    EXPECT_EQ(plat::profile_get_string("General", "Missing", nullptr, buf, sizeof buf, "t.ini"), 0u);
    EXPECT_STREQ(buf, "");
}

// The result counts the characters copied without the NUL: "Alpha" with size 5 gives "Alph" and 4.
// A default is cut the same way.
TEST_F(ProfileTest, ValuesAreCutAtTheBufferLengthLessOne) {
    put("t.ini", kSample);
    char buf[16];
    struct Case {
        const char* key;
        const char* def;
        uint32_t size;
        uint32_t result;
        const char* text;
    } cases[] = {
        {"Name", "", 3, 2, "Al"},       {"Name", "", 6, 5, "Alpha"}, {"Name", "", 5, 4, "Alph"},
        {"Name", "", 1, 0, ""},         {"Gone", "defaultvalue", 4, 3, "def"},
        {"Gone", "dv", 8, 2, "dv"},
    };
    for (const auto& k : cases) {
        // The filler makes a write beyond the stated size visible at buf[k.size].
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(plat::profile_get_string("General", k.key, k.def, buf, k.size, "t.ini"), k.result) << k.size;
        EXPECT_STREQ(buf, k.text);
        EXPECT_EQ(buf[k.size], '#') << "wrote past the buffer";
    }
    std::memset(buf, '#', sizeof buf);
    // With size 0 not even a NUL may be written, so the filler must survive; a null buffer
    // likewise gives 0.
    EXPECT_EQ(plat::profile_get_string("General", "Name", "", buf, 0, "t.ini"), 0u);
    EXPECT_EQ(plat::profile_get_string(nullptr, nullptr, "", buf, 0, "t.ini"), 0u);
    EXPECT_EQ(plat::profile_get_section("General", buf, 0, "t.ini"), 0u);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(plat::profile_get_string("General", "Name", "", nullptr, 10, "t.ini"), 0u);
    EXPECT_EQ(plat::profile_get_section_names(nullptr, 10, "t.ini"), 0u);
}

// Lists are names that each end in a NUL, with one more NUL at the end that the result leaves out:
// "General" takes 8 bytes and "other" 6, which makes 14. The repeated [general] is not listed
// again.
TEST_F(ProfileTest, ListsOfSectionsKeysAndEntries) {
    put("t.ini", kSample);
    char buf[512];
    EXPECT_EQ(plat::profile_get_section_names(buf, sizeof buf, "t.ini"), 14u);
    EXPECT_EQ(items(buf), (std::vector<std::string>{"General", "other"}));
    EXPECT_EQ(plat::profile_get_string(nullptr, "ignored", "", buf, sizeof buf, "t.ini"), 14u);

    // A null key asks for the key names. 5 + 7 + 5 + 6 + 4 + 8 = 35 bytes, each with its NUL; dup
    // is listed once although the file has it twice.
    uint32_t n = plat::profile_get_string("GENERAL", nullptr, "", buf, sizeof buf, "t.ini");
    EXPECT_EQ(items(buf), (std::vector<std::string>{"Name", "quoted", "half", "Empty", "dup", "novalue"}));
    EXPECT_EQ(n, 35u);
    EXPECT_EQ(buf[n], '\0');

    // Here both dup lines appear, and values keep their quotes; only the blanks around the name
    // and value are gone, and comments are left out.
    n = plat::profile_get_section("general", buf, sizeof buf, "t.ini");
    EXPECT_EQ(items(buf), (std::vector<std::string>{"Name=Alpha", "quoted=\"  spaced  \"", "half=\"open", "Empty=",
                                                    "dup=first", "DUP=second", "novalue"}));
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(buf[n - 1], '\0');

    // An empty list is still ended by two NULs, so a caller walking it stops at once.
    EXPECT_EQ(plat::profile_get_section("nothing", buf, sizeof buf, "t.ini"), 0u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '\0');
}

// A list that does not fit is cut at size - 2 bytes, wherever that falls, and closed with two
// NULs. Size 9 leaves room for 7: "Name", its NUL and "qu". At size 1 there is room for a single
// NUL only.
TEST_F(ProfileTest, CutListsReturnSizeLessTwoAndEndWithTwoNuls) {
    put("t.ini", kSample);  // keys: Name quoted half ...
    struct Case {
        uint32_t size;
        uint32_t result;
        std::string bytes;
    } cases[] = {
        {1, 0, "\0"s},
        {2, 0, "\0\0"s},
        {4, 2, "Na\0\0"s},
        {6, 4, "Name\0\0"s},       // "Name" fits but its list does not end there
        {7, 5, "Name\0\0\0"s},
        {9, 7, "Name\0qu\0\0"s},
    };
    for (const auto& k : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(plat::profile_get_string("General", nullptr, "", buf, k.size, "t.ini"), k.result) << k.size;
        // Compared by length, since the expected bytes contain NULs; their literals need the s
        // suffix for the same reason.
        EXPECT_EQ(std::string(buf, k.size), k.bytes) << k.size;
        EXPECT_EQ(buf[k.size], '#');
    }
    char buf[8];
    EXPECT_EQ(plat::profile_get_section_names(buf, 5, "t.ini"), 3u);
    EXPECT_EQ(std::string(buf, 5), "Gen\0\0"s);
    EXPECT_EQ(plat::profile_get_section("other", buf, 4, "t.ini"), 2u);
    EXPECT_EQ(std::string(buf, 4), "x=\0\0"s);
}

// Reading a file that does not exist behaves like reading an empty one, and does not create it.
TEST_F(ProfileTest, MissingFileGivesDefaults) {
    char buf[16];
    EXPECT_EQ(plat::profile_get_string("S", "K", "dflt", buf, sizeof buf, "none.ini"), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(plat::profile_get_section_names(buf, sizeof buf, "none.ini"), 0u);
    EXPECT_EQ(std::string(buf, 2), "\0\0"s);
    EXPECT_EQ(plat::profile_get_section("S", buf, sizeof buf, "none.ini"), 0u);
    EXPECT_EQ(plat::profile_get_int("S", "K", -5, "none.ini"), -5);
    EXPECT_EQ(get("S", "K", "d", ""), "d");  // an empty file name names no file
    EXPECT_FALSE(fs::exists(file("none.ini")));
}

// Takes an optional sign and the digits after it, and ignores the rest: " 12abc" is 12. Without
// any digit, as in "abc" or "-", the default 99 is returned, and values beyond 32 bits stop at the
// nearest limit. Quotes are removed before the number is read.
TEST_F(ProfileTest, GetIntReadsLeadingDecimalDigits) {
    put("t.ini",
        "[N]\nplain=42\nneg=-7\nplus=+3\nlead= 12abc\nword=abc\nempty=\nquoted=\"15\"\n"
        "big=99999999999\nsmall=-99999999999\nmax=2147483647\nmin=-2147483648\nsign=-\n");
    struct Case {
        const char* key;
        int32_t expected;
    } cases[] = {
        {"plain", 42},         {"neg", -7},           {"plus", 3},
        {"lead", 12},          {"word", 99},          {"empty", 99},
        {"quoted", 15},        {"big", INT32_MAX},    {"small", INT32_MIN},
        {"max", INT32_MAX},    {"min", INT32_MIN},    {"sign", 99},
        {"missing", 99},
    };
    for (const auto& k : cases) EXPECT_EQ(plat::profile_get_int("n", k.key, 99, "t.ini"), k.expected) << k.key;
}

// A null file name means WIN.INI, and the lower-case name finds the same file.
TEST_F(ProfileTest, NullFileNameIsTheWindowsProfile) {
    put("WIN.INI", "[intl]\nsShortDate=dd.MM.yyyy\n");
    char buf[20];
    plat::profile_get_string("intl", "sShortDate", "M/d/yy", buf, sizeof buf, nullptr);
    EXPECT_STREQ(buf, "dd.MM.yyyy");
    plat::profile_get_string("intl", "sShortDate", "M/d/yy", buf, sizeof buf, "win.ini");
    EXPECT_STREQ(buf, "dd.MM.yyyy");
}

// A file with everything a rewrite must carry over untouched.
std::string odd_file(const std::string& eol) {
    // Holds a line without an equals sign, an unclosed header, control bytes with a NUL, a very
    // long line and a last line without an ending. The target key stands after the unclosed
    // header, so finding it in First shows that such a header does not end the section.
    std::string s;
    s += "; header comment" + eol;
    s += "[First]" + eol;
    s += "keep = this  " + eol;
    s += "no equals sign here" + eol;
    s += "[unclosed section" + eol;
    s += "junk\x01\xff"s + "\0zz=1"s + eol;
    s += "long=" + std::string(100000, 'L') + eol;
    s += "target = old" + eol;
    s += eol;
    s += "; about Second" + eol;
    s += "[Second]" + eol;
    s += "b=2";  // no final line ending
    return s;
}

// Each write is mirrored on the expected string, so the comparison covers all bytes of the file,
// not just the changed line.
TEST_F(ProfileTest, WritesChangeOnlyTheirLineAndKeepTheFileLineEndings) {
    for (std::string eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol.size() == 2 ? "CRLF" : "LF");
        const std::string before = odd_file(eol);
        put("t.ini", before);
        // The 100000 characters are cut by the 256-byte buffer in get, not in the file.
        EXPECT_EQ(get("First", "long").size(), 255u);
        EXPECT_EQ(get("First", "keep"), "this");
        // The equals sign comes after a NUL, so the line is no entry for this key.
        EXPECT_EQ(get("First", "junk\x01\xff"), "<default>");

        std::string expected = before;
        ASSERT_TRUE(plat::profile_write_string("first", "TARGET", "new", "t.ini"));
        // The 12 characters of "target = old" are replaced; the key keeps the file's spelling
        // although TARGET was written, and the blanks around the equals sign go.
        expected.replace(expected.find("target = old"), 12, "target=new");
        EXPECT_EQ(content("t.ini"), expected);

        ASSERT_TRUE(plat::profile_write_string("First", "added", "1", "t.ini"));
        // A new key goes after the section's last entry and before the blank line; 10 is the
        // length of "target=new".
        expected.insert(expected.find("target=new") + 10 + eol.size(), "added=1" + eol);
        EXPECT_EQ(content("t.ini"), expected);

        ASSERT_TRUE(plat::profile_write_string("Second", "c", "3", "t.ini"));
        // The last line had no ending: it gets one now, and the added line becomes the new unended
        // last line.
        expected += eol + "c=3";
        EXPECT_EQ(content("t.ini"), expected);

        ASSERT_TRUE(plat::profile_write_string("Third", "d", "4", "t.ini"));
        // A new section first ends the open last line, then adds a blank line, the header and the
        // key, this time with a line ending.
        expected += eol + eol + "[Third]" + eol + "d=4" + eol;
        EXPECT_EQ(content("t.ini"), expected);

        EXPECT_EQ(get("first", "target"), "new");
        EXPECT_EQ(get("Second", "b"), "2");
        EXPECT_EQ(get("Third", "d"), "4");
    }
}

// A new file gets plain LF endings, and missing folders on the way are made.
TEST_F(ProfileTest, AWriteToAMissingFileCreatesItAndItsFolder) {
    ASSERT_TRUE(plat::profile_write_string("S", "K", "V", "sub\\dir\\new.ini"));
    EXPECT_EQ(plat::read_file(file("sub/dir/new.ini")).value_or(""), "[S]\nK=V\n");
    ASSERT_TRUE(plat::profile_write_string("S", "K2", "V2", "bare.ini"));
    EXPECT_EQ(content("bare.ini"), "[S]\nK2=V2\n");
    EXPECT_EQ(get("s", "k2", "", "BARE.INI"), "V2");
}

// Deleting a key removes all its lines in the first matching section, here k=1 and K = 3, but
// leaves the later [a] alone. Deleting a section, by a null key, removes both [A] and [a]. The
// blank line after k=4 belongs to [B] and stays.
TEST_F(ProfileTest, DeletingKeysAndSections) {
    put("t.ini", "[A]\nk=1\nother=2\nK = 3\n[B]\nk=4\n\n[a]\nk=5\n");
    ASSERT_TRUE(plat::profile_write_string("a", "K", nullptr, "t.ini"));
    EXPECT_EQ(content("t.ini"), "[A]\nother=2\n[B]\nk=4\n\n[a]\nk=5\n");
    ASSERT_TRUE(plat::profile_write_string("A", nullptr, nullptr, "t.ini"));
    EXPECT_EQ(content("t.ini"), "[B]\nk=4\n\n");
    // Deleting something that is not there succeeds and leaves the file as it was.
    ASSERT_TRUE(plat::profile_write_string("B", "missing", nullptr, "t.ini"));
    ASSERT_TRUE(plat::profile_write_string("Missing", nullptr, nullptr, "t.ini"));
    EXPECT_EQ(content("t.ini"), "[B]\nk=4\n\n");

    // Nothing to delete in a missing file: success, and no file appears.
    EXPECT_TRUE(plat::profile_write_string("S", "K", nullptr, "none.ini"));
    EXPECT_TRUE(plat::profile_write_string("S", nullptr, nullptr, "none.ini"));
    EXPECT_TRUE(plat::profile_write_string(nullptr, nullptr, nullptr, "none.ini"));
    EXPECT_TRUE(plat::profile_write_string(nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(fs::exists(file("none.ini")));
}

// A line break would split the entry, an equals sign would end the key early, a leading semicolon
// or bracket would turn the line into a comment or header, and a closing bracket would cut the
// section name. Such writes fail before the file is changed.
TEST_F(ProfileTest, WritesThatWouldNotReadBackAreRefused) {
    const std::string before = "[S]\nk=1\n";
    put("t.ini", before);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {nullptr, "k", "v"}, {"S", "k", "two\nlines"}, {"S", "k", "cr\r"},   {"S", "a=b", "v"},
        {"S", "", "v"},      {"S", "  ", "v"},         {"S", ";c", "v"},     {"S", "[x", "v"},
        {"S]", "k", "v"},    {"S\n", "k", "v"},        {"S", "k\n", "v"},
    };
    for (const auto& k : cases)
        EXPECT_FALSE(plat::profile_write_string(k.section, k.key, k.value, "t.ini")) << (k.key ? k.key : "null");
    EXPECT_FALSE(plat::profile_write_string("S", "k", "v", ""));
    // One entry with a line break is enough to refuse the whole list.
    EXPECT_FALSE(plat::profile_write_section("S", "a=1\0b\n=2\0"s.c_str(), "t.ini"));
    EXPECT_FALSE(plat::profile_write_section(nullptr, "a=1\0", "t.ini"));
    EXPECT_EQ(content("t.ini"), before);
}

// The old entries and the comment between them are replaced, while the blank line before the next
// header stays. The new lines take the file's CRLF endings.
TEST_F(ProfileTest, WriteSectionReplacesTheBodyOnly) {
    put("t.ini", "; top\r\n[A]\r\nold=1\r\n; note\r\nold2=2\r\n\r\n[B]\r\nb=1\r\n");
    ASSERT_TRUE(plat::profile_write_section("a", "x=1\0y=2\0plain\0"s.c_str(), "t.ini"));
    EXPECT_EQ(content("t.ini"), "; top\r\n[A]\r\nx=1\r\ny=2\r\nplain\r\n\r\n[B]\r\nb=1\r\n");
    char buf[64];
    plat::profile_get_section("A", buf, sizeof buf, "t.ini");
    EXPECT_EQ(items(buf), (std::vector<std::string>{"x=1", "y=2", "plain"}));

    // An empty list empties the section but keeps its header, whereas a null list, further down,
    // removes the header and the blank line after the section too.
    ASSERT_TRUE(plat::profile_write_section("B", "", "t.ini"));
    EXPECT_EQ(content("t.ini"), "; top\r\n[A]\r\nx=1\r\ny=2\r\nplain\r\n\r\n[B]\r\n");
    // The literal's own closing NUL is the second one that ends the list.
    ASSERT_TRUE(plat::profile_write_section("C", "c=3\0", "t.ini"));
    EXPECT_EQ(content("t.ini"), "; top\r\n[A]\r\nx=1\r\ny=2\r\nplain\r\n\r\n[B]\r\n\r\n[C]\r\nc=3\r\n");
    ASSERT_TRUE(plat::profile_write_section("A", nullptr, "t.ini"));
    EXPECT_EQ(content("t.ini"), "; top\r\n[B]\r\n\r\n[C]\r\nc=3\r\n");

    ASSERT_TRUE(plat::profile_write_section("N", "n=1\0", "fresh.ini"));
    EXPECT_EQ(content("fresh.ini"), "[N]\nn=1\n");
}

// A write reads the file, changes it and puts it back, so two overlapping writers could each drop
// the other's key. With different keys throughout, 6 * 20 = 120 of them must be there at the end.
TEST_F(ProfileTest, ConcurrentWritersLoseNoUpdate) {
    constexpr int kThreads = 6, kWrites = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kWrites; ++i) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                plat::profile_write_string("S", key.c_str(), "v", "t.ini");
            }
        });
    for (auto& th : threads) th.join();
    // Large enough that the list is not cut: the longest name, such as k5_19, takes 6 bytes with
    // its NUL, so 120 of them need at most 720.
    std::vector<char> buf(8192);
    plat::profile_get_string("S", nullptr, "", buf.data(), uint32_t(buf.size()), "t.ini");
    EXPECT_EQ(items(buf.data()).size(), size_t(kThreads * kWrites));
}

// A writer killed at any moment leaves the whole old file or the whole new
// one, never a torn mix.
TEST_F(ProfileTest, KilledWriterNeverLeavesATornFile) {
    // About 189 KB of other sections, so that a rewrite takes long enough for a kill to land in
    // the middle of it.
    std::string base;
    for (int s = 0; s < 400; ++s) {
        base += "[Section" + std::to_string(s) + "]\n";
        for (int k = 0; k < 10; ++k) base += "key" + std::to_string(k) + "=" + std::string(40, char('a' + k)) + "\n";
    }
    const std::string value_a(4000, 'A'), value_b(4000, 'B');
    // The only two contents the file may ever have. The child alternates between them, so any
    // other bytes are a torn write.
    const std::string with_a = base + "[Target]\nkey=" + value_a + "\n";
    const std::string with_b = base + "[Target]\nkey=" + value_b + "\n";
    put("big.ini", with_a);

    // A fixed seed gives the same series of delays in each run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 30; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            for (int i = 0; i < 100000; ++i) {
                plat::profile_write_string("Target", "key", (i % 2 ? value_a : value_b).c_str(), "big.ini");
                // Tells the parent that the first write is complete; a failed write to the pipe
                // ends the child at once.
                if (i == 0 && write(ready[1], "1", 1) != 1) _exit(1);
            }
            // _exit leaves without running the exit handlers and flushing the buffers inherited
            // from the test program.
            _exit(0);
        }
        // Wait for the first completed write so the kill lands inside the loop.
        close(ready[1]);
        // Both writing ends must be closed for this read to end: the parent has just closed its
        // own, so a child that dies early gives end of file instead of a hang.
        char started = 0;
        bool writing = read(ready[0], &started, 1) == 1;
        close(ready[0]);
        // Waits up to 20 ms so the kill hits a different point of the loop in each round.
        if (writing) usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(rng));
        kill(child, SIGKILL);
        int status = 0;
        // The child is reaped before the checks, so nothing writes while the file is compared.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(writing) << "the writer failed before its first write";

        std::string now = content("big.ini");
        ASSERT_TRUE(now == with_a || now == with_b) << "round " << round << ": " << now.size() << " bytes";
        // Seven characters and a NUL, enough to tell the two values apart.
        char buf[8];
        plat::profile_get_string("Target", "key", "", buf, sizeof buf, "big.ini");
        EXPECT_TRUE(buf == std::string(7, 'A') || buf == std::string(7, 'B'));
    }
}

// The parsed file is kept, and read again whenever another writer changed
// it: replaced, rewritten in place at the same size in the same moment,
// removed, made again.
TEST_F(ProfileTest, ChangesByOtherWritersAreSeenAtTheNextRead) {
    // The first read fills the kept copy, which the changes below must then make stale.
    put("t.ini", "[S]\nk=aaaa\n");
    EXPECT_EQ(get("S", "k"), "aaaa");
    const struct {
        const char* what;
        std::function<void()> change;
        std::string expected;
    } cases[] = {
        {"rewritten in place", [this] { put("t.ini", "[S]\nk=bbbb\n"); }, "bbbb"},
        {"replaced", [this] { ASSERT_TRUE(plat::replace_file(file("t.ini"), "[S]\nk=cc\n")); }, "cc"},
        {"removed", [this] { fs::remove(file("t.ini")); }, "<default>"},
        {"made again", [this] { put("t.ini", "[S]\nk=dddd\n"); }, "dddd"},
    };
    // The cases build on each other: "made again" needs the file that "removed" has just deleted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(get("S", "k"), c.expected);
    }
}

// An unchanged file is read once, however often it is asked: counted as the
// kernel sees the file opened.
TEST_F(ProfileTest, AnUnchangedFileIsOpenedOnce) {
    put("t.ini", "[S]\nk=v\n");
    // Older than the moment of any read, so nothing it holds can be a rewrite
    // in the same tick of the file system's clock.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file("t.ini").c_str(), past, 0), 0);
    // Non-blocking, so the counting loop ends when no events are left instead of waiting for more.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set after the file is written and before the first read, so the opening by put is not
    // counted but that of the first read is.
    ASSERT_GE(inotify_add_watch(watch, file("t.ini").c_str(), IN_OPEN), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(get("S", "k"), "v");
    ASSERT_TRUE(plat::profile_write_string("S", "k2", "w", "t.ini"));  // a write of its own is known as written
    for (int i = 0; i < 100; ++i) ASSERT_EQ(get("S", "k2"), "w");
    int opens = 0;
    // The buffer is read through inotify_event pointers and needs their alignment.
    alignas(inotify_event) char events[4096];
    // One read can return several records, each a fixed header followed by len bytes of name, so
    // the step to the next one depends on len.
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
        for (char* e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
            opens += (reinterpret_cast<inotify_event*>(e)->mask & IN_OPEN) != 0;
    close(watch);
    EXPECT_EQ(opens, 1);
}

// A file over the bound is not read (defaults) and never written; one at
// the bound is an ordinary file.
TEST_F(ProfileTest, AFileOverTheBoundIsNeitherReadNorWritten) {
    for (const uint64_t size : {plat::kMaxProfileBytes, plat::kMaxProfileBytes + 1}) {
        const bool over = size > plat::kMaxProfileBytes;
        SCOPED_TRACE(size);
        const std::string head = "[S]\nk=v\n;";
        // The head takes its share of the size and the newline one more byte; the filler is a
        // single comment line, so k=v remains the only entry.
        put("big.ini", head + std::string(size - head.size() - 1, 'x') + "\n");
        EXPECT_EQ(plat::profile_file_refused("big.ini"), over);
        EXPECT_EQ(get("S", "k", "<default>", "big.ini"), over ? "<default>" : "v");
        // The new value is as long as the old one, so the file at the bound does not grow past it.
        EXPECT_EQ(plat::profile_write_string("S", "k", "w", "big.ini"), !over);
        if (over) EXPECT_EQ(content("big.ini").size(), size);
    }
    // A missing file is not refused: it can still be read as defaults and created by a write.
    EXPECT_FALSE(plat::profile_file_refused("missing.ini"));
}

// The lines a reader never sees as meant: repeated sections (with where the
// name first appears, any case, blanks and CRLF alike) and unclosed headers;
// a key holding '[' later in its line is ordinary.
TEST_F(ProfileTest, OddLinesNameRepeatedSectionsAndUnclosedHeaders) {
    using Odd = std::vector<std::tuple<uint32_t, uint32_t, std::string>>;
    // Each result is the line number counted from 1, the line where the section first appeared (0
    // for an unclosed header), and the text. For a repeat the text is the name without blanks,
    // brackets or trailing junk; for an unclosed header it is the line from its bracket up to a
    // NUL, which hides any closing bracket behind it.
    const struct {
        const char* what;
        std::string text;
        Odd odd;
    } cases[] = {
        {"none", "[A]\nk=[x]\n[B]\n", {}},
        {"a repeat", "[A]\nk=1\n[B]\n[a]\nk=2\n", {{4, 1, "a"}}},
        {"two repeats of one name, CRLF", "[ A ]\r\n[B]\r\n[A]\r\n[A] junk\r\n", {{3, 1, "A"}, {4, 1, "A"}}},
        {"unclosed", "[Memory]\nk=1\n  [Memory\nk=2\n", {{3, 0, "[Memory"}}},
        {"unclosed with text after a NUL", "[A]\n[B"s + '\0' + "]\n", {{2, 0, "[B"}}},
        {"the sample", kSample, {{15, 3, "general"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("odd.ini", c.text);
        Odd odd;
        // Turned into tuples, which EXPECT_EQ can compare as whole lists.
        for (const plat::ProfileOddLine& l : plat::profile_odd_lines("odd.ini")) odd.emplace_back(l.line, l.first_line, l.text);
        EXPECT_EQ(odd, c.odd);
    }
    EXPECT_TRUE(plat::profile_odd_lines("missing.ini").empty());
}

}  // namespace
