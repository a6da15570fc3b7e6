#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/files.h"
#include "vsl_testing.h"

using namespace plat;

TEST(Files, ReplaceCreatesFoldersKeepsModeAndLeavesNoTemporaries) {
    vsltest::TempDir dir;
    const std::string path = dir.file("a/b/settings.ini");
    ASSERT_TRUE(replace_file(path, "one"));
    EXPECT_EQ(read_file(path).value_or(""), "one");

    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(replace_file(path, std::string(100000, 'x')));
    EXPECT_EQ(read_file(path)->size(), 100000u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.file("a/b"))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// A writer killed before its rename leaves its temporary file; the next
// replace of that file removes it, and only such files.
TEST(Files, ReplaceRemovesTemporariesOfWritersThatNoLongerRun) {
    vsltest::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed while writing: its temporary file stays.
        std::FILE* f = std::fopen(dir.file("settings.ini.tmp." + std::to_string(::getpid()) + ".3").c_str(), "w");
        if (f) std::fputs("half", f);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string dead = std::to_string(child);
    const std::string kept[] = {
        "settings.ini.tmp." + std::to_string(::getpid()) + ".0",  // this process: may be in flight
        "settings.ini.tmp.1.0",                                    // a process that runs
        "other.ini.tmp." + dead + ".0",                           // another file's
        "settings.ini.tmp." + dead + ".x",                        // not a temporary of ours
        "settings.ini.tmp." + dead,
    };
    for (const std::string& name : kept) ASSERT_TRUE(replace_file(dir.file(name), "x"));
    ASSERT_TRUE(replace_file(dir.file("settings.ini"), "new"));
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert("settings.ini");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(read_file(dir.file("settings.ini")).value_or(""), "new");
}

TEST(Files, MissingAndUnwritable) {
    vsltest::TempDir dir;
    EXPECT_FALSE(read_file(dir.file("none")).has_value());
    EXPECT_FALSE(file_exists(dir.file("none")));
    EXPECT_FALSE(file_exists(dir.path())) << "a folder is not a file";
    // A path whose parent is a file cannot be written, and nothing is left behind.
    ASSERT_TRUE(replace_file(dir.file("plain"), "x"));
    EXPECT_FALSE(replace_file(dir.file("plain/child"), "y"));
    EXPECT_EQ(read_file(dir.file("plain")).value_or(""), "x");
}
