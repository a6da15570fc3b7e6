/*
 * Checks how strings and raw data are picked by id and language from registered resource tables,
 * then runs the command-line resource compiler on small inputs. The first half works in-process: a
 * HeapTable keeps a table registered for its own lifetime, module_find turns the table's module
 * name into an instance, and the lookups go through that instance. The second half writes input
 * files, spawns the tool and judges it by exit status, by its standard error and by whether the
 * output file exists. The content of the output is not examined.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/modules.h"
#include "platform/resources.h"
#include "vsl_testing.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace plat;

namespace {

// Entries deliberately out of id order; the sorted copy below holds the same.
const ResString kUnsorted[] = {
    {0x0809, 1, "en-GB"}, {0x0409, 1, "en-US"}, {0x0407, 1, "de-DE"}, {0x0807, 3, "de-CH"},
    {0x0007, 2, "de"},    {0x0407, 2, "de-DE 2"}, {0x0000, 4, "neutral"}, {0x0409, 5, "en only"},
    {0x0407, 6, ""},      {0x0409, 6, "en six"}, {0x040C, 7, "fr"},       {0x0409, 4, "en four"},
};

// Orders by id, then by language, so the entries of one id stand together with the lowest language
// first. Id 1 becomes 0x0407, 0x0409, 0x0809, while kUnsorted has 0x0809 ahead of 0x0409.
std::vector<ResString> sorted_copy() {
    std::vector<ResString> v(std::begin(kUnsorted), std::end(kUnsorted));
    std::stable_sort(v.begin(), v.end(), [](const ResString& a, const ResString& b) {
        return a.id != b.id ? a.id < b.id : a.language < b.language;
    });
    return v;
}

// Tables registered from the heap stand for modules of their own name (no
// image holds them).
struct HeapTable {
    // The table takes only pointers to the entries, so the arrays passed in must outlive this
    // object.
    explicit HeapTable(const char* name, const ResString* strings, size_t count, const ResData* data = nullptr,
                       size_t data_count = 0)
        : table(new ResourceTable{name, strings, count, data, data_count}) {
        // Registering and unregistering must name the same address. The unique_ptr keeps it fixed
        // and makes the object impossible to copy, so neither is done twice for one table.
        register_resources(table.get());
    }
    // This body runs before the member is destroyed, so the table leaves the registry while its
    // memory still exists.
    ~HeapTable() { unregister_resources(table.get()); }
    Instance instance() const { return module_find(table->module); }
    std::unique_ptr<ResourceTable> table;
};

// Turns a miss into nullopt, which callers can tell from an entry found with empty text. The text
// starts out as "stale" so that a miss which leaves the string untouched shows up.
std::optional<std::string> lookup(Instance inst, uint32_t id, uint16_t lang) {
    std::string text = "stale";
    if (!find_string(inst, id, lang, &text)) {
        EXPECT_EQ(text, "") << "a miss leaves the text empty";
        return std::nullopt;
    }
    return text;
}

TEST(Resources, LanguageMatching) {
    // Declared before sorted_table, which points into it, and so destroyed after it.
    std::vector<ResString> sorted = sorted_copy();
    HeapTable unsorted_table("UNSORTED.DLL", kUnsorted, std::size(kUnsorted));
    HeapTable sorted_table("SORTED.DLL", sorted.data(), sorted.size());

    // The low ten bits of a language id are the primary language, the bits above them the
    // sub-language: 0x0C09 and 0x0409 both have primary 0x009. Both tables must give the same
    // answers, so id 1 asked for 0x0C09 yields en-US even from kUnsorted, where en-GB comes first;
    // the lower language id decides, not the position.
    struct Case {
        uint32_t id;
        uint16_t lang;
        const char* want;  // null: not found
    } cases[] = {
        {1, 0x0409, "en-US"},    // exact
        {1, 0x0809, "en-GB"},    // exact, not the first English one
        {1, 0x0C09, "en-US"},    // other sub-language: the primary's first
        {1, 0x0009, "en-US"},    // sub-language 0: any of the primary
        {1, 0x0407, "de-DE"},
        {2, 0x0407, "de-DE 2"},  // exact beats the primary's own entry
        {2, 0x0807, "de"},       // then the primary's own entry
        {3, 0x0407, "de-CH"},    // then any of the primary
        {4, 0x0407, "neutral"},  // neutral answers a language without the id
        {4, 0x0409, "en four"},  // but never before the language's own
        {5, 0x0407, nullptr},    // English only: the caller falls back
        {6, 0x0407, nullptr},    // an empty entry counts as missing
        {6, 0x0409, "en six"},
        {7, 0x0409, nullptr},
        {1, 0x0000, "en-US"},    // no preference: neutral, else English, else any
        {4, 0x0000, "neutral"},
        {7, 0x0000, "fr"},
        {8, 0x0409, nullptr},
    };
    for (Instance inst : {unsorted_table.instance(), sorted_table.instance()}) {
        // Instance 0 finds nothing, so with it the cases that expect a miss would pass for the
        // wrong reason.
        ASSERT_NE(inst, 0u);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << module_name(inst) << " id " << c.id << " lang 0x" << std::hex
                                              << c.lang);
            auto got = lookup(inst, c.id, c.lang);
            if (c.want) EXPECT_EQ(got, std::optional<std::string>(c.want));
            else EXPECT_EQ(got, std::nullopt);
        }
    }
    // Were the instances equal, the loop would have tested one table twice.
    EXPECT_NE(unsorted_table.instance(), sorted_table.instance());
    EXPECT_EQ(lookup(0, 1, 0x0409), std::nullopt);
}

TEST(Resources, RcdataMatchesLikeStrings) {
    static const uint8_t en[] = {1, 2, 3}, de[] = {4}, neutral[] = {5, 6};
    const ResData data[] = {
        {0x0409, 100, en, sizeof en}, {0x0407, 100, de, sizeof de}, {0x0000, 200, neutral, sizeof neutral},
        {0x0409, 300, en, 0},  // empty counts as missing
    };
    HeapTable t("DATA.DLL", nullptr, 0, data, std::size(data));
    Instance inst = t.instance();
    ASSERT_NE(inst, 0u);
    // Compares addresses, not contents: the result must be a view of the registered bytes
    // themselves.
    EXPECT_EQ(find_rcdata(inst, 100, 0x0407).data(), de);
    EXPECT_EQ(find_rcdata(inst, 100, 0x0809).data(), en);
    // Id 100 has no neutral entry, so a request without preference goes on to English, not to the
    // German entry.
    EXPECT_EQ(find_rcdata(inst, 100, 0).data(), en);
    // A named language without an entry gets the neutral one or nothing; English is not tried for
    // it.
    EXPECT_TRUE(find_rcdata(inst, 100, 0x040C).empty());
    EXPECT_EQ(find_rcdata(inst, 200, 0x040C).size(), 2u);
    EXPECT_TRUE(find_rcdata(inst, 300, 0x0409).empty());
}

TEST(Resources, UnregisteredTablesAreGone) {
    std::string text;
    Instance inst;
    {
        HeapTable t("GONE.DLL", kUnsorted, std::size(kUnsorted));
        // Kept beyond the table's life, to show that an old instance finds nothing once the table
        // is unregistered.
        inst = t.instance();
        ASSERT_TRUE(find_string(inst, 1, 0x0409, &text));
    }
    EXPECT_FALSE(find_string(inst, 1, 0x0409, &text));
    register_resources(nullptr);  // ignored, as is a table without name
    ResourceTable nameless{nullptr, kUnsorted, std::size(kUnsorted), nullptr, 0};
    register_resources(&nameless);
    // Removing a table that was never taken in must do no harm either.
    unregister_resources(&nameless);
}

// --- the resource compiler, run as the build runs it ---

struct ToolRun {
    // Stays -1 when the tool could not be started or was ended by a signal, so it differs from
    // every real exit status.
    int status = -1;
    std::string err;
};

// Runs the tool with the given arguments, waits for it and returns its exit status and what it
// wrote to standard error. Standard output is discarded.
ToolRun rescomp(const std::vector<std::string>& args, const std::string& dir) {
    std::string err_file = dir + "/rescomp.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Truncated on each run, so the text read back belongs to this run alone even when a test
    // calls the tool repeatedly.
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{VSL_RESCOMP};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, which must not grow or change from here until the
    // spawn. The list has to end with a null pointer.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid;
    if (posix_spawn(&pid, VSL_RESCOMP, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Waiting comes before the error file is read; otherwise its text could be incomplete.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(err_file);
    std::stringstream s;
    s << in.rdbuf();
    run.err = s.str();
    return run;
}

class Rescomp : public vsltest::IsolatedTest {
protected:
    // Replaces a file of the same name. The temporary stream closes at the end of its statement,
    // so the text is on disk before the path is returned.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }
    // Each call names the same out.cpp, so a test that checks for its absence must not have
    // compiled successfully before.
    ToolRun compile(const std::vector<std::string>& inputs) {
        std::vector<std::string> args{"--module", "MOD_T.DLL", "--out", file("out.cpp")};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return rescomp(args, dir());
    }
};

TEST_F(Rescomp, MalformedFilesStopTheBuildAtTheLine) {
    struct Case {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"1003 \"no language\"\n", 1, "before any \"language\""},
        {"language 0x0409\n1003 \"open\n", 2, "closing quote"},
        {"language 0x0409\n1003 \"a\\qb\"\n", 2, "unknown escape"},
        {"language 0x0409\n1003 \"\\x4\"\n", 2, "two hex digits"},
        {"language 0x0409\n1003 \"\\xC3\"\n", 2, "UTF-8"},
        {"language 0x0409\n1003 \"a\\0b\"\n", 2, "NUL"},
        {"language 9\n1 \"a\"\n\n1 \"b\"\n", 4, "twice"},
        {"language 0x10000\n", 1, "language"},
        {"language 9\n\"orphan\"\n", 2, "without a string entry"},
        {"language 9\nstrng 4 \"x\"\n", 2, "unknown keyword"},
        {"language 9\n4 \"x\" y\n", 2, "unexpected"},
        {"language 9\nrcdata 5\n u8 256\nend\n", 3, "does not fit u8"},
        {"language 9\nrcdata 5\n u16 -1\nend\n", 3, "does not fit u16"},
        {"language 9\nrcdata 5\n i8 -129\nend\n", 3, "does not fit i8"},
        {"language 9\nrcdata 5\n hex 0G\nend\n", 3, "not hex"},
        {"language 9\nrcdata 5\n hex ABC\nend\n", 3, "pairs"},
        {"language 9\nrcdata 5\n 12x\nend\n", 3, "not a number"},
        {"language 9\nrcdata 100 record 14\n u16 4 1 1 i32 41018 u16 3000 0\n u16 4 1 2\nend\n", 4,
         "expected 14"},
        {"language 9\nrcdata 5\n u8 1\n", 2, "no \"end\""},
        {"language 9\nrcdata 5\nend\n", 3, "no bytes"},
        {"language 9\nend\n", 2, "without \"rcdata\""},
        {"language 9\nrcdata 5\n 1\nend\nrcdata 5\n 2\nend\n", 5, "twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = write("bad.res", c.text);
        ToolRun run = compile({path});
        EXPECT_EQ(run.status, 1);
        // The message must carry the path as passed in, followed by the line, in the form
        // path:line:.
        EXPECT_NE(run.err.find(path + ":" + std::to_string(c.line) + ":"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(file("out.cpp")));
    }
}

TEST_F(Rescomp, DuplicatesAcrossFilesNameBothPlaces) {
    std::string a = write("a.res", "language 0x0407\n7 \"eins\"\n");
    std::string b = write("b.res", "# German again\nlanguage 0x0407\n7 \"zwei\"\n");
    ToolRun run = compile({a, b});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(b + ":3:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("first at " + a + ":2"), std::string::npos) << run.err;

    // The same id in another language is no duplicate.
    write("b.res", "language 0x0409\n7 \"one\"\n");
    // Reads the rewritten b.res; a.res still holds the German entry.
    EXPECT_EQ(compile({a, b}).status, 0);
}

TEST_F(Rescomp, EmptyTablesAndBadCommandLines) {
    // Comment and blank lines ending in CRLF: the carriage return must not be taken for content.
    std::string empty = write("empty.res", "# nothing yet\r\n\r\n");
    ToolRun run = compile({empty});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(file("out.cpp")));
    EXPECT_EQ(compile({}).status, 0);

    EXPECT_NE(rescomp({"--out", file("x.cpp"), empty}, dir()).status, 0) << "no module name";
    EXPECT_NE(rescomp({"--module", "X.DLL", empty}, dir()).status, 0) << "no output";
    EXPECT_NE(rescomp({"--module", "X.DLL", "--out", file("x.cpp"), file("missing.res")}, dir()).status, 0);
    // Checked after all three calls, so no refused run may leave an output behind.
    EXPECT_FALSE(fs::exists(file("x.cpp")));
}

}  // namespace
