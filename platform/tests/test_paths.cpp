/*
 * Checks how Windows-style names become Linux paths, how wildcard patterns find files, and how
 * environment variables move the folders involved. Expected paths are built from the working
 * directory, where drive C is the folder drives/c unless a VSLDIAG_DRIVE_ variable names another
 * root. The tests of case-insensitive lookup and of patterns create their files first, because
 * those results depend on what is on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "vsl_testing.h"

namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, since an ofstream does not create them and would fail silently
// here.
void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

class PathsTest : public vsltest::IsolatedTest {
protected:
    // The working directory as getcwd spells it (the temp folder may sit
    // behind a symbolic link).
    std::string cwd() const { return fs::current_path().string(); }
};

// A relative name keeps its leading "..", but below a drive root it is dropped: in C:\a\..\..\b
// the first ".." removes a, the second finds nothing left to remove, and the result is drives/c/b.
// A leading backslash without a drive letter means drive C.
TEST_F(PathsTest, MapsWindowsNamesOntoTheWorkingDirectoryAndDriveFolders) {
    const std::string c = cwd() + "/drives/c";
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"VSLDIAG.INI", cwd() + "/VSLDIAG.INI"},
        {".\\x", cwd() + "/x"},
        {"x\\y", cwd() + "/x/y"},
        {"a\\..\\b", cwd() + "/b"},
        {"..\\x", cwd() + "/../x"},
        {"a/b\\c", cwd() + "/a/b/c"},
        {"C:\\Foo\\bar.txt", c + "/Foo/bar.txt"},
        {"c:foo", c + "/foo"},
        {"C:", c},
        {"C:\\", c},
        {"C:\\\\a\\\\.\\b\\", c + "/a/b"},
        {"\\Foo", c + "/Foo"},
        {"\\\\.\\Name", c + "/Name"},
        {"D:\\x", cwd() + "/drives/d/x"},
        // ".." stops at the drive root: no escape into the working directory.
        {"C:\\..\\..\\etc\\passwd", c + "/etc/passwd"},
        {"C:\\a\\..\\..\\b", c + "/b"},
        {"\\..\\x", c + "/x"},
        {"C:..\\x", c + "/x"},
        // Linux paths, also with a Windows name joined on by backslash.
        {"/srv/run\\VN_REM.INI", "/srv/run/VN_REM.INI"},
        {"/srv//run/./x", "/srv/run/x"},
        {"/", "/"},
    };
    for (const auto& k : cases) EXPECT_EQ(plat::map_path(k.name), k.expected) << k.name;
}

// The letter counts in either case; a digit or NUL gives an empty root. Trailing slashes of the
// variable are trimmed, so joined paths get no double slash, and an empty value counts as unset.
TEST_F(PathsTest, DriveRootsComeFromSettingsElseTheWorkingDirectory) {
    EXPECT_EQ(plat::drive_root('a'), cwd() + "/drives/a");
    EXPECT_EQ(plat::drive_root('Z'), cwd() + "/drives/z");
    EXPECT_EQ(plat::drive_root('1'), "");
    EXPECT_EQ(plat::drive_root('\0'), "");
    vsltest::TempDir elsewhere;
    vsltest::ScopedEnv drive("VSLDIAG_DRIVE_E", elsewhere.path() + "//");
    EXPECT_EQ(plat::drive_root('e'), elsewhere.path());
    EXPECT_EQ(plat::map_path("e:\\..\\sub\\f.txt"), elsewhere.path() + "/sub/f.txt");
    vsltest::ScopedEnv empty("VSLDIAG_DRIVE_F", "");
    EXPECT_EQ(plat::drive_root('F'), cwd() + "/drives/f");
}

// Names are resolved folder by folder: in C:\foo\New\x.TXT, foo is found as Foo, New does not
// exist, and from there on the caller's spelling stays.
TEST_F(PathsTest, ExistingComponentsAreFoundIgnoringCaseMissingOnesKeepTheirSpelling) {
    touch(cwd() + "/drives/c/Foo/Bar.TXT");
    touch(cwd() + "/MiXed/Data.ini");
    EXPECT_EQ(plat::map_path("c:\\FOO\\bar.txt"), cwd() + "/drives/c/Foo/Bar.TXT");
    EXPECT_EQ(plat::map_path("C:\\foo\\New\\x.TXT"), cwd() + "/drives/c/Foo/New/x.TXT");
    EXPECT_EQ(plat::map_path("mixed\\DATA.INI"), cwd() + "/MiXed/Data.ini");
    EXPECT_EQ(plat::map_path(cwd() + "/mixed\\data.ini"), cwd() + "/MiXed/Data.ini");
    // An exact match wins over another spelling.
    touch(cwd() + "/MiXed/data.ini");
    // Needs a case-sensitive file system, where Data.ini and data.ini are two files side by side.
    EXPECT_EQ(plat::map_path("mixed\\data.ini"), cwd() + "/MiXed/data.ini");
}

// A bare name goes to the folder in windir, while a folder part or drive letter sends it through
// the ordinary mapping.
TEST_F(PathsTest, ProfileNamesLiveInTheWindowsDirectory) {
    vsltest::TempDir windows;
    vsltest::ScopedEnv windir("windir", windows.path());
    EXPECT_EQ(plat::windows_directory(), windows.path());
    EXPECT_EQ(plat::map_profile_path("VSLDIAG.INI"), windows.path() + "/VSLDIAG.INI");
    touch(windows.path() + "/factory.INI");
    EXPECT_EQ(plat::map_profile_path("FACTORY.ini"), windows.path() + "/factory.INI");
    // A name with a folder part is an ordinary path.
    EXPECT_EQ(plat::map_profile_path(".\\VSLDIAG.INI"), cwd() + "/VSLDIAG.INI");
    EXPECT_EQ(plat::map_profile_path("C:\\x.ini"), cwd() + "/drives/c/x.ini");

    // An empty windir counts as unset, and the working directory takes its place.
    vsltest::ScopedEnv unset("windir", "");
    EXPECT_EQ(plat::windows_directory(), cwd());
}

// Only the exact names "." and ".." are refused for their dots, so "..x" is plain; an empty name,
// a separator of either kind or a drive colon is not.
TEST(PathNames, PlainFileNames) {
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"VSLDIAG.INI", true}, {"a b.txt", true}, {"..x", true}, {"", false},
        {".", false},          {"..", false},     {"a\\b", false}, {"a/b", false},
        {"C:x", false},        {"\\x", false},
    };
    for (const auto& k : cases) EXPECT_EQ(plat::is_plain_file_name(k.name), k.plain) << k.name;
}

TEST(PathNames, TempDirectory) {
    {
        // The inner block ends this setting before the next one begins.
        vsltest::ScopedEnv tmp("TMPDIR", "/var/tmp/x//");
        EXPECT_EQ(plat::temp_directory(), "/var/tmp/x");
    }
    vsltest::ScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(plat::temp_directory(), "/tmp");
}

class FindFilesTest : public PathsTest {
protected:
    // folder.ini is a folder that matches *.ini, so it would turn up in the results if folders
    // were not skipped.
    void SetUp() override {
        for (const char* name : {"a.ini", "B.INI", "c.txt", "noext", "ab.ini.bak", "drives/c/root.INI", "Sub/x.TXT"})
            touch(cwd() + "/" + name);
        fs::create_directories(cwd() + "/folder.ini");
    }
    // Keeps the order find_files returns, so the expected lists also pin the sorting: B.INI comes
    // before a.ini, as upper case sorts first in byte order.
    std::vector<std::string> names(const std::string& pattern) {
        std::vector<std::string> out;
        for (const auto& path : plat::find_files(pattern)) out.push_back(fs::path(path).filename().string());
        return out;
    }
    using V = std::vector<std::string>;
};

// "*.*" also takes names without a dot, and "*." takes only those. Elsewhere the whole name must
// match: "c.t" does not find c.txt, and "*.ini?" needs one more character after .ini. Wildcards in
// the folder part are not expanded, so "*\x.txt" misses Sub/x.TXT.
TEST_F(FindFilesTest, WildcardsMatchIgnoringCaseAndSkipFolders) {
    struct Case {
        const char* pattern;
        V expected;
    } cases[] = {
        {"*.ini", {"B.INI", "a.ini"}},
        {"?.INI", {"B.INI", "a.ini"}},
        {"a*", {"a.ini", "ab.ini.bak"}},
        {"*.ini*", {"B.INI", "a.ini", "ab.ini.bak"}},
        {"*", {"B.INI", "a.ini", "ab.ini.bak", "c.txt", "noext"}},
        {"*.*", {"B.INI", "a.ini", "ab.ini.bak", "c.txt", "noext"}},
        {"*.", {"noext"}},
        {"noext.*", {"noext"}},
        {"NOEXT", {"noext"}},
        {"c.tx?", {"c.txt"}},
        {"c.t", {}},
        {"*.ini?", {}},
        {".\\*.txt", {"c.txt"}},
        {"sub\\*.txt", {"x.TXT"}},
        {"C:\\*.ini", {"root.INI"}},
        {"c:*.INI", {"root.INI"}},
        {"missing\\*.ini", {}},
        {"*\\x.txt", {}},
        {"sub\\", {}},
        {"", {}},
    };
    for (const auto& k : cases) EXPECT_EQ(names(k.pattern), k.expected) << k.pattern;
}

// The path comes back as spelled on disk, ready to be passed to file calls without mapping.
TEST_F(FindFilesTest, ResultsAreFullPaths) {
    auto found = plat::find_files("SUB\\X.txt");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], cwd() + "/Sub/x.TXT");
    EXPECT_TRUE(plat::file_exists(found[0]));
}

}  // namespace
