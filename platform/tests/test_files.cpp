#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "vsl_test.h"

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
