/*
 * Tests the registry emulation through its public C-style calls: create, open, set, query,
 * enumerate, delete, and load from text. Each test starts from a reset store, changes it through
 * handles, and then checks it through other handles, through the saved text file, or after another
 * reset. A reset discards the in-memory tree and open handles, and the next access rebuilds the
 * tree from defaults plus the user file. A file or environment change therefore has to come before
 * that first access. Only the HKEY_CURRENT_USER tree is expected to reach the file.
 */
#include "platform/registry.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "platform/errors.h"
#include "vsl_testing.h"

using namespace plat;

namespace {

// Fixture whose helpers wrap the two-step handle calls, so that tests can compare whole values.
// Tests may leave handles open, because the reset in TearDown invalidates them.
class RegistryTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override { reg_reset(); }
    // The capture is removed before the reset because a test's sink can refer to locals of the
    // test body, which are gone by now. A message emitted during the reset would otherwise call
    // into them.
    void TearDown() override {
        set_debug_capture(nullptr);
        reg_reset();
    }

    // The tests rely on the store saving the current user's keys to this path, and writing to it
    // is how they plant a user file.
    std::string registry_file() const { return file("registry.txt"); }

    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // closed before the store can read it. Binary mode keeps \r\n and \n exactly as given.
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Creates the key or opens an existing one, and the caller owns the handle. It uses EXPECT
    // rather than ASSERT because a fatal assertion cannot be used in a function that returns a
    // value.
    static HKey create(HKey root, const char* path) {
        HKey k = 0;
        EXPECT_EQ(reg_create_key(root, path, &k), kErrSuccess) << path;
        return k;
    }
    // The length passed includes the terminator, so "0409" is stored as 5 bytes. A fatal failure
    // here leaves only this helper, and the calling test goes on.
    static void set_sz(HKey key, const char* name, const std::string& text) {
        ASSERT_EQ(reg_set_value(key, name, kRegSz, text.c_str(), uint32_t(text.size() + 1)), kErrSuccess);
    }
    // Type and bytes of a value, or nullopt when it cannot be read.
    struct Read {
        uint32_t type;
        std::vector<uint8_t> data;
        // Compares type as well as bytes, so a value that comes back with the right data under the
        // wrong type still fails. A nullopt result is unequal to any Read.
        bool operator==(const Read&) const = default;
    };
    // Opens its own handle for the lookup and closes it again, so the caller's handle is
    // untouched. A null path reads from root itself, and a null name reads the unnamed value.
    static std::optional<Read> read(HKey root, const char* path, const char* name) {
        HKey k = 0;
        if (reg_open_key(root, path, &k) != kErrSuccess) return std::nullopt;
        Read r{};
        uint32_t len = 0;
        // With no data buffer this call yields only the type and the byte count, which then sizes
        // the vector for the real read.
        uint32_t rc = reg_query_value(k, name, &r.type, nullptr, &len);
        if (rc == kErrSuccess) {
            // For an empty value data() may be null, which makes the second call another size
            // query and leaves the result the same.
            r.data.resize(len);
            rc = reg_query_value(k, name, &r.type, r.data.data(), &len);
        }
        // Closed before rc is examined, so a missing value does not leak the handle.
        reg_close_key(k);
        if (rc != kErrSuccess) return std::nullopt;
        return r;
    }
    static std::string sz(const std::optional<Read>& r) {
        if (!r || r->data.empty()) return "<none>";
        return std::string(r->data.begin(), r->data.end() - 1);
    }
};

// The bytes of a literal, embedded NULs included, without the implicit terminator.
template <size_t N>
std::vector<uint8_t> bytes(const char (&s)[N]) {
    // N counts the implicit terminator, so "0409\0" has N = 6 and gives 5 bytes, the same as
    // set_sz stores for "0409".
    return std::vector<uint8_t>(s, s + N - 1);
}

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheUserFileByteForByte) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // Type and data are independent here: a dword may hold 3 bytes and a string may lack its
    // terminator. A backslash in a value name is an ordinary character, unlike in a key path.
    const std::vector<Case> cases = {
        {"Language", kRegSz, bytes("0409\0")},
        {"", kRegSz, bytes("default\0")},
        {"Quoted \"name\" \\ with\ttab", kRegSz,
         bytes("a \"q\" \\ b\r\n\t\x01\x7f end \xc3\xa9\0")},
        {"VFAT\\DirtyData", kRegBinary, {0, 0, 0, 0}},
        {"Path", kRegExpandSz, bytes("%windir%\\x\0")},
        {"List", kRegMultiSz, bytes("one\0two\0\0")},
        {"EmptyList", kRegMultiSz, {0}},
        {"Count", kRegDword, {0x1f, 0, 0, 0x80}},
        {"Blob", kRegBinary, {0x00, 0xff, 0x10, 0x0a}},
        {"EmptyBlob", kRegBinary, {}},
        {"Resources", kRegResourceList, {1, 2, 3}},
        {"Descriptor", kRegFullResourceDescriptor, {9, 8}},
        {"Nothing", kRegNone, {}},
        // Bytes the readable forms cannot hold must survive as they were set.
        {"Unterminated", kRegSz, bytes("abc")},
        {"EmbeddedNul", kRegExpandSz, bytes("a\0b\0")},
        {"ShortDword", kRegDword, {1, 2, 3}},
        {"OddMulti", kRegMultiSz, {'a', 0, 0, 0}},
        {"CustomType", 0x12345678u, {0xde, 0xad}},
    };
    HKey k = create(kHkeyCurrentUser, "Software\\Vastel\\ZVX");
    for (const auto& c : cases)
        ASSERT_EQ(reg_set_value(k, c.name, c.type, c.data.data(), uint32_t(c.data.size())), kErrSuccess) << c.name;
    reg_close_key(k);

    std::string text = slurp(registry_file());
    // The file is read while the store is still live, so each change must already have been saved
    // when the set call returns.
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Vastel\\ZVX]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Language\"=sz:\"0409\"\n"), std::string::npos) << text;
    // The four bytes 1f 00 00 80 are read as little-endian, which gives 8000001f.
    EXPECT_NE(text.find("\"Count\"=dword:8000001f\n"), std::string::npos) << text;

    // Without this reset the reads below would be answered from memory and would prove nothing
    // about the file.
    reg_reset();
    for (const auto& c : cases)
        EXPECT_EQ(read(kHkeyCurrentUser, "Software\\Vastel\\ZVX", c.name), (Read{c.type, c.data})) << c.name;
    // The file's own reading of itself is the same text.
    HKey again = create(kHkeyCurrentUser, "Software\\Vastel\\ZVX");
    // Language already holds 0409, so this set changes no content. Any difference in the text
    // would come from order, spelling or escaping lost while loading.
    set_sz(again, "Language", "0409");
    EXPECT_EQ(slurp(registry_file()), text);
}

// Lookup folds case, while enumeration shows the spelling used when the key or value was first
// created. The second set changes the data but neither adds a value nor renames the first.
TEST_F(RegistryTest, NamesMatchIgnoringCaseAndKeepTheirSpelling) {
    HKey k = create(kHkeyCurrentUser, "Software\\Vastel\\ZVX");
    set_sz(k, "Language", "0409");
    set_sz(k, "LANGUAGE", "0407");  // the same value, rewritten
    reg_close_key(k);

    EXPECT_EQ(sz(read(kHkeyCurrentUser, "SOFTWARE\\vastel\\zvx", "language")), "0407");
    HKey opened = 0;
    ASSERT_EQ(reg_open_key(kHkeyCurrentUser, "software", &opened), kErrSuccess);
    char name[64];
    uint32_t len = sizeof name;
    ASSERT_EQ(reg_enum_key(opened, 0, name, &len), kErrSuccess);
    EXPECT_STREQ(name, "Vastel");
    reg_close_key(opened);

    ASSERT_EQ(reg_open_key(kHkeyCurrentUser, "Software\\Vastel\\ZVX", &opened), kErrSuccess);
    uint32_t values = 0;
    ASSERT_EQ(reg_query_info(opened, nullptr, nullptr, &values, nullptr, nullptr), kErrSuccess);
    EXPECT_EQ(values, 1u);
    // The length is both input and output. The key enumeration left it at 6 for "Vastel", too
    // small for "Language", which needs 9 bytes with its terminator.
    len = sizeof name;
    ASSERT_EQ(reg_enum_value(opened, 0, name, &len, nullptr, nullptr, nullptr), kErrSuccess);
    EXPECT_STREQ(name, "Language");
    // Creating under another spelling opens the existing key.
    HKey same = create(kHkeyCurrentUser, "software\\VASTEL");
    uint32_t subkeys = 0;
    ASSERT_EQ(reg_query_info(same, &subkeys, nullptr, nullptr, nullptr, nullptr), kErrSuccess);
    // ZVX is the one subkey. A separate key created under the new spelling would report 0.
    EXPECT_EQ(subkeys, 1u);
}

// Indexes are positions in creation order, and a delete closes the gap. Code that deletes while
// enumerating must expect later entries to move down by one.
TEST_F(RegistryTest, EnumerationFollowsCreationOrderAndSurvivesDeletes) {
    HKey k = create(kHkeyLocalMachine, "Enum");
    for (const char* name : {"Zeta", "alpha", "Mid"}) reg_close_key(create(k, name));
    for (const char* name : {"z", "A", "m"}) set_sz(k, name, name);
    set_sz(k, "A", "again");  // rewriting keeps the place
    ASSERT_EQ(reg_delete_key(k, "ALPHA"), kErrSuccess);
    ASSERT_EQ(reg_delete_value(k, "z"), kErrSuccess);
    reg_close_key(create(k, "New"));

    // Walks the subkeys from index 0 until the store reports no more items. The length is set
    // again for each call because the previous one replaced it with the name's length.
    auto keys = [&] {
        std::vector<std::string> out;
        char name[32];
        for (uint32_t i = 0;; ++i) {
            uint32_t len = sizeof name;
            uint32_t rc = reg_enum_key(k, i, name, &len);
            if (rc == kErrNoMoreItems) break;
            EXPECT_EQ(rc, kErrSuccess);
            EXPECT_EQ(len, strlen(name));
            out.push_back(name);
        }
        return out;
    };
    // Deleting alpha moves Mid from index 2 to 1, and New is appended after it instead of filling
    // the freed place.
    EXPECT_EQ(keys(), (std::vector<std::string>{"Zeta", "Mid", "New"}));
    char name[32];
    uint32_t len = sizeof name;
    // Values z, A, m become A, m once z is deleted. Rewriting A did not move it to the end.
    ASSERT_EQ(reg_enum_value(k, 0, name, &len, nullptr, nullptr, nullptr), kErrSuccess);
    EXPECT_STREQ(name, "A");
    len = sizeof name;
    ASSERT_EQ(reg_enum_value(k, 1, name, &len, nullptr, nullptr, nullptr), kErrSuccess);
    EXPECT_STREQ(name, "m");
    len = sizeof name;
    EXPECT_EQ(reg_enum_value(k, 2, name, &len, nullptr, nullptr, nullptr), kErrNoMoreItems);
}

TEST_F(RegistryTest, SmallBuffersReportMoreDataAndAreNeverOverrun) {
    HKey k = create(kHkeyLocalMachine, "Buffers");
    reg_close_key(create(k, "Subkey"));  // 6 characters
    const char text[] = "0123456789";    // 11 bytes with the terminator
    ASSERT_EQ(reg_set_value(k, "Value", kRegSz, text, sizeof text), kErrSuccess);

    struct Case {
        const char* what;
        uint32_t name_room;  // name buffer size given
        uint32_t data_room;  // data buffer size given
        uint32_t want;
        uint32_t name_len_after;
        uint32_t data_len_after;
    };
    // "Value" needs 6 bytes of room but is reported as 5, because name lengths leave out the
    // terminator. Data is counted in raw bytes, so its terminator is included in the 11. The
    // needed lengths are reported on failure too, so a caller can retry with larger buffers.
    const Case cases[] = {
        {"everything fits", 6, 11, kErrSuccess, 5, 11},
        {"name without room for its terminator", 5, 11, kErrMoreData, 5, 11},
        {"name buffer of zero", 0, 11, kErrMoreData, 5, 11},
        {"data one byte short", 6, 10, kErrMoreData, 5, 11},
        {"data buffer of zero", 6, 0, kErrMoreData, 5, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char name[16];
        uint8_t data[32];
        memset(name, '#', sizeof name);
        memset(data, '#', sizeof data);
        uint32_t name_len = c.name_room, data_len = c.data_room, type = 0;
        EXPECT_EQ(reg_enum_value(k, 0, name, &name_len, &type, data, &data_len), c.want);
        EXPECT_EQ(name_len, c.name_len_after);
        // When the name does not fit, the data length is left unchecked, so callers should not
        // rely on it in that case.
        if (c.name_room >= 6) {
            EXPECT_EQ(data_len, c.data_len_after);
        }
        // Bytes from the stated room to the end of the array must still hold the '#' filler, which
        // shows that the call respects the size it was given and not the array's real size.
        for (size_t i = c.name_room; i < sizeof name; ++i) ASSERT_EQ(name[i], '#') << "name byte " << i;
        for (size_t i = c.data_room; i < sizeof data; ++i) ASSERT_EQ(data[i], '#') << "data byte " << i;
        if (c.want == kErrSuccess) {
            EXPECT_STREQ(name, "Value");
            EXPECT_EQ(type, kRegSz);
            EXPECT_EQ(memcmp(data, text, sizeof text), 0);
        }

        // The enumeration overwrote data_len, so it is set again. Only the data room matters for a
        // lookup by name, and the full 11 is reported whether or not the data fits.
        data_len = c.data_room;
        uint32_t rc = reg_query_value(k, "value", &type, data, &data_len);
        EXPECT_EQ(rc, c.data_room >= 11 ? kErrSuccess : kErrMoreData);
        EXPECT_EQ(data_len, 11u);
        for (size_t i = c.data_room; i < sizeof data; ++i) ASSERT_EQ(data[i], '#') << "data byte " << i;

        char key_name[16];
        memset(key_name, '#', sizeof key_name);
        uint32_t key_len = c.name_room + 1;  // "Subkey" is one longer than "Value"
        // "Subkey" needs 7 bytes with its terminator. A name_room of 6 gives 7 and fits, while 5
        // gives 6 and fails.
        EXPECT_EQ(reg_enum_key(k, 0, key_name, &key_len), c.name_room < 6 ? kErrMoreData : kErrSuccess);
        for (size_t i = c.name_room + 1; i < sizeof key_name; ++i) ASSERT_EQ(key_name[i], '#');
    }

    uint32_t size = 0, type = 0;
    // A null buffer succeeds even though size starts at 0. A real buffer of zero bytes reports
    // kErrMoreData instead, as in the table above.
    EXPECT_EQ(reg_query_value(k, "Value", &type, nullptr, &size), kErrSuccess);  // a size query
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(reg_query_value(k, "Missing", &type, nullptr, &size), kErrFileNotFound);
    char name[16];
    uint32_t len = sizeof name;
    EXPECT_EQ(reg_enum_key(k, 1, name, &len), kErrNoMoreItems);
}

TEST_F(RegistryTest, QueryInfoReportsCountsAndLongestNamesAndData) {
    HKey k = create(kHkeyLocalMachine, "Info");
    reg_close_key(create(k, "ab"));
    reg_close_key(create(k, "abcdef"));
    set_sz(k, "x", "a long piece of text");  // 21 bytes
    ASSERT_EQ(reg_set_value(k, "longest name", kRegBinary, "\1", 1), kErrSuccess);
    uint32_t subkeys = 0, max_key = 0, values = 0, max_name = 0, max_data = 0;
    // Each maximum is taken on its own: the longest name belongs to a value of 1 byte, and the
    // longest data to the value named x. Name maxima leave out the terminator, so a caller must
    // add 1 to size a buffer, while the data maximum of 21 includes it.
    ASSERT_EQ(reg_query_info(k, &subkeys, &max_key, &values, &max_name, &max_data), kErrSuccess);
    EXPECT_EQ(subkeys, 2u);
    EXPECT_EQ(max_key, 6u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(max_name, 12u);
    EXPECT_EQ(max_data, 21u);
}

TEST_F(RegistryTest, HandlesRootsAndMissingKeys) {
    HKey k = 0;
    EXPECT_EQ(reg_open_key(kHkeyLocalMachine, "No\\Such\\Key", &k), kErrFileNotFound);
    EXPECT_EQ(reg_open_key(0x12345u, "x", &k), kErrInvalidHandle);
    EXPECT_EQ(reg_close_key(0x12345u), kErrInvalidHandle);
    // Closing a root succeeds but does not retire it, and the calls below go on using
    // kHkeyLocalMachine.
    for (HKey root : {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine, kHkeyUsers, kHkeyDynData})
        EXPECT_EQ(reg_close_key(root), kErrSuccess);
    // An empty path component is refused rather than skipped, and so is a name one character over
    // the limit.
    EXPECT_EQ(reg_create_key(kHkeyLocalMachine, "a\\\\b", &k), kErrInvalidParameter);
    EXPECT_EQ(reg_create_key(kHkeyLocalMachine, std::string(kRegMaxKeyNameLen + 1, 'k').c_str(), &k),
              kErrInvalidParameter);

    HKey a = create(kHkeyLocalMachine, "Hardware\\Devices");
    HKey self = 0, self2 = 0;
    // A null or empty path opens another handle to the same key. The numbers differ and are closed
    // separately, but a value set through one is visible through the other.
    ASSERT_EQ(reg_open_key(a, nullptr, &self), kErrSuccess);
    ASSERT_EQ(reg_open_key(a, "", &self2), kErrSuccess);
    set_sz(self, "v", "1");
    EXPECT_EQ(sz(read(self2, nullptr, "v")), "1");
    EXPECT_NE(self, a);
    EXPECT_NE(self, self2);
    // A closed handle stays dead, and its number is not handed out again.
    ASSERT_EQ(reg_close_key(self), kErrSuccess);
    EXPECT_EQ(reg_close_key(self), kErrInvalidHandle);
    EXPECT_EQ(reg_set_value(self, "v", kRegSz, "2", 2), kErrInvalidHandle);
    HKey fresh = create(kHkeyLocalMachine, "Hardware");
    EXPECT_NE(fresh, self);
    EXPECT_NE(fresh, self2);
}

// Deleting a key leaves its open handles allocated but unusable. They fail with kErrInvalidHandle
// even after a key of the same name is created, so a handle is tied to one key and not to its
// path.
TEST_F(RegistryTest, HandleToADeletedKeyFailsAndStaysDead) {
    HKey parent = create(kHkeyCurrentUser, "Software\\Gone");
    HKey child = create(parent, "Child");
    EXPECT_EQ(reg_delete_key(kHkeyCurrentUser, "Software\\Gone"), kErrAccessDenied);  // has a subkey
    EXPECT_EQ(reg_delete_key(kHkeyCurrentUser, nullptr), kErrAccessDenied);          // a root
    EXPECT_EQ(reg_delete_key(parent, "Missing"), kErrFileNotFound);
    ASSERT_EQ(reg_delete_key(parent, "CHILD"), kErrSuccess);

    uint32_t n = 0;
    char name[16];
    uint32_t len = sizeof name;
    EXPECT_EQ(reg_set_value(child, "v", kRegSz, "x", 2), kErrInvalidHandle);
    EXPECT_EQ(reg_query_info(child, &n, nullptr, nullptr, nullptr, nullptr), kErrInvalidHandle);
    EXPECT_EQ(reg_enum_key(child, 0, name, &len), kErrInvalidHandle);
    HKey below = 0;
    EXPECT_EQ(reg_create_key(child, "Below", &below), kErrInvalidHandle);
    // A new key of the same name is not reached through the old handle.
    HKey again = create(parent, "Child");
    set_sz(again, "v", "new");
    EXPECT_EQ(reg_query_value(child, "v", nullptr, nullptr, &n), kErrInvalidHandle);
    // The handle itself was never closed, so closing it still succeeds although its key is gone.
    // Closing a handle twice fails, by contrast.
    EXPECT_EQ(reg_close_key(child), kErrSuccess);

    // A key deleted through its own handle; its parent can go afterwards.
    ASSERT_EQ(reg_delete_key(again, nullptr), kErrSuccess);
    // This same call was refused with kErrAccessDenied while Child existed, since deletion is not
    // recursive.
    ASSERT_EQ(reg_delete_key(kHkeyCurrentUser, "Software\\Gone"), kErrSuccess);
    EXPECT_EQ(reg_query_info(parent, &n, nullptr, nullptr, nullptr, nullptr), kErrInvalidHandle);
    // Reloading shows that the deletion reached the user file. Only the last path component was
    // removed, so Software is still there.
    reg_reset();
    HKey k = 0;
    EXPECT_EQ(reg_open_key(kHkeyCurrentUser, "Software\\Gone", &k), kErrFileNotFound);
    EXPECT_EQ(reg_open_key(kHkeyCurrentUser, "Software", &k), kErrSuccess);
}

TEST_F(RegistryTest, UserKeysPersistAcrossResetOtherRootsDoNot) {
    HKey user = create(kHkeyCurrentUser, "Software\\Vastel\\ZVX");
    set_sz(user, "Version", "5.1");
    // Neither Empty nor Nested holds a value, so this checks that bare keys are written to the
    // file as well.
    reg_close_key(create(user, "Empty\\Nested"));
    HKey machine = create(kHkeyLocalMachine, "Software\\Vastel");
    set_sz(machine, "Installed", "1");
    HKey users = create(kHkeyUsers, "Someone");

    reg_reset();
    EXPECT_EQ(sz(read(kHkeyCurrentUser, "Software\\Vastel\\ZVX", "Version")), "5.1");
    HKey k = 0;
    EXPECT_EQ(reg_open_key(kHkeyCurrentUser, "software\\vastel\\zvx\\empty\\nested", &k), kErrSuccess);
    EXPECT_EQ(reg_open_key(kHkeyLocalMachine, "Software\\Vastel", &k), kErrFileNotFound);
    EXPECT_EQ(reg_open_key(kHkeyUsers, "Someone", &k), kErrFileNotFound);
    EXPECT_EQ(reg_close_key(users), kErrInvalidHandle);  // handles do not outlive a reset

    // A different file is a different user.
    vsltest::ScopedEnv other("VSLDIAG_REGISTRY", file("other.txt"));
    // The file path is taken from the environment when the store is rebuilt, so the reset has to
    // follow the change of variable.
    reg_reset();
    EXPECT_EQ(reg_open_key(kHkeyCurrentUser, "Software\\Vastel", &k), kErrFileNotFound);
}

TEST_F(RegistryTest, FreshStoreHoldsTheDefaultsWithoutWritingTheFile) {
    const std::pair<const char*, const char*> international[] = {
        {"s1159", "AM"}, {"s2359", "PM"}, {"sTime", ":"}, {"iTime", "0"}, {"iTLZero", "0"}, {"sShortDate", "M/d/yy"},
    };
    for (const auto& [name, text] : international) {
        // The same defaults are expected under .Default and under the current user, equal in type
        // and bytes.
        auto users = read(kHkeyUsers, ".Default\\Control Panel\\International", name);
        auto user = read(kHkeyCurrentUser, "Control Panel\\International", name);
        ASSERT_TRUE(users && user) << name;
        EXPECT_EQ(users->type, kRegSz);
        EXPECT_EQ(sz(users), text);
        EXPECT_EQ(*user, *users);
    }
    // Reading defaults does not count as a change, so no file may appear yet.
    EXPECT_FALSE(std::filesystem::exists(registry_file()));

    // The default locale is the system's, never missing.
    vsltest::ScopedEnv lc_all("LC_ALL", "");
    for (const auto& [lang, locale] : {std::pair{"de_DE.UTF-8", "00000407"}, {"C.UTF-8", "00000409"}, {"", "00000409"}}) {
        vsltest::ScopedEnv env("LANG", lang);
        // The locale is worked out from LANG when the defaults are built, so each change needs a
        // reset. For example, de_DE.UTF-8 gives 00000407 and C.UTF-8 gives 00000409.
        reg_reset();
        EXPECT_EQ(sz(read(kHkeyUsers, ".Default\\Control Panel\\International", "Locale")), locale) << lang;
        EXPECT_EQ(sz(read(kHkeyUsers, ".Default\\Control Panel\\desktop\\ResourceLocale", "")), locale) << lang;
    }

    // Counters are found by enumeration and compared as written.
    HKey stats = 0;
    ASSERT_EQ(reg_open_key(kHkeyDynData, "PerfStats\\StatData", &stats), kErrSuccess);
    std::vector<std::string> names;
    for (uint32_t i = 0;; ++i) {
        char name[32];
        // Starting data at all ones means a zero can only come from the call having written all
        // four bytes.
        uint32_t len = sizeof name, type = 0, data = 0xffffffff, size = sizeof data;
        if (reg_enum_value(stats, i, name, &len, &type, reinterpret_cast<uint8_t*>(&data), &size) != kErrSuccess) break;
        EXPECT_EQ(type, kRegBinary);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(data, 0u);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"VFAT\\DirtyData", "KERNEL\\CPUUsage"}));

    // A user file's own settings win over the defaults.
    write(registry_file(), "[HKEY_CURRENT_USER\\Control Panel\\International]\n\"iTime\"=sz:\"1\"\n");
    reg_reset();
    EXPECT_EQ(sz(read(kHkeyCurrentUser, "Control Panel\\International", "iTime")), "1");
    EXPECT_EQ(sz(read(kHkeyCurrentUser, "Control Panel\\International", "s1159")), "AM");
}

// Loading is all or nothing: the valid key and value ahead of the bad line must not appear in the
// store either.
TEST_F(RegistryTest, MalformedTextNamesTheLineAndLoadsNothing) {
    struct Case {
        const char* bad_line;
        const char* why;  // part of the message
    };
    // Several rows sit just past a limit: nine hex digits for a dword, and 4294967296, one more
    // than a 32-bit type can hold. An empty string inside multi_sz is refused because its lone NUL
    // would read as the end of the list. The unnamed value is written as @, so a quoted empty name
    // is an error.
    const Case cases[] = {
        {"[HKEY_LOCAL_MACHINE\\Software", "']'"},
        {"[HKEY_NOWHERE\\Software]", "unknown root"},
        {"[HKEY_LOCAL_MACHINE\\a\\\\b]", "bad key name"},
        {"\"v\"=sz:\"unterminated", "closing"},
        {"\"v\"=sz:\"bad \\q escape\"", "escape"},
        {"\"v\"=sz:\"nul \\x00\"", "NUL"},
        {"\"v\"=sz:\"x\" trailing", "unexpected text"},
        {"\"v\"=dword:123456789", "dword"},
        {"\"v\"=dword:xyz", "dword"},
        {"\"v\"=binary:01,2", "two hex digits"},
        {"\"v\"=binary:01,,02", "two hex digits"},
        {"\"v\"=binary:01 02", "','"},
        {"\"v\"=multi_sz:\"a\" \"b\"", "','"},
        {"\"v\"=multi_sz:\"a\",\"\"", "empty string"},
        {"\"v\"=type(4294967296):00", "unknown value type"},
        {"\"v\"=float:1.5", "unknown value type"},
        {"\"v\" sz:\"x\"", "'='"},
        {"\"\"=sz:\"x\"", "default value"},
        {"just some words", "expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad_line);
        std::string text = "; fixture\n[HKEY_LOCAL_MACHINE\\Fixture]\n\"good\"=dword:1\n\n";
        text += c.bad_line;
        text += "\n\"after\"=sz:\"x\"\n";
        std::string error;
        EXPECT_FALSE(reg_load_text_string(text, &error));
        EXPECT_NE(error.find("line 5"), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        HKey k = 0;
        EXPECT_EQ(reg_open_key(kHkeyLocalMachine, "Fixture", &k), kErrFileNotFound);
    }
    std::string error;
    EXPECT_FALSE(reg_load_text_string("\"v\"=sz:\"x\"\n", &error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    EXPECT_FALSE(reg_load_text(file("missing.reg"), &error));
    EXPECT_NE(error.find("missing.reg"), std::string::npos) << error;
}

// Loading merges into the existing tree: Start is replaced, type included, while Kept is left
// alone.
TEST_F(RegistryTest, FixtureFileLoadsOverWhatIsThere) {
    HKey k = create(kHkeyLocalMachine, "System\\Services\\Vslzvx");
    set_sz(k, "Start", "old");
    set_sz(k, "Kept", "yes");
    // One file mixes what the parser must accept: a byte order mark, both line endings, a short
    // root name, different case, and blanks around the equals sign and after commas.
    write(file("machine.reg"),
          "\xEF\xBB\xBF; services\r\n"
          "[hklm\\SYSTEM\\services\\VSLZVX]\r\n"
          "  \"Start\" = dword:3  \r\n"
          "@=sz:\"unnamed\"\r\n"
          "[HKEY_CLASSES_ROOT\\.log]\n"
          "\"List\"=multi_sz:\"a\", \"b\\\\c\"\n"
          "\"Raw\"=type(11):0A, 0b\n");
    std::string error;
    ASSERT_TRUE(reg_load_text(file("machine.reg"), &error)) << error;
    EXPECT_EQ(read(kHkeyLocalMachine, "System\\Services\\Vslzvx", "Start"), (Read{kRegDword, {3, 0, 0, 0}}));
    EXPECT_EQ(sz(read(kHkeyLocalMachine, "System\\Services\\Vslzvx", "Kept")), "yes");
    EXPECT_EQ(sz(read(kHkeyLocalMachine, "System\\Services\\Vslzvx", nullptr)), "unnamed");
    // The escaped backslash is one character in the value, and each string ends in a NUL, with one
    // more closing the list.
    EXPECT_EQ(read(kHkeyClassesRoot, ".log", "List"), (Read{kRegMultiSz, bytes("a\0b\\c\0\0")}));
    // A type without a readable form is given by its decimal number, and the hex bytes may be in
    // either case.
    EXPECT_EQ(read(kHkeyClassesRoot, ".log", "Raw"), (Read{11, {0x0a, 0x0b}}));
    EXPECT_FALSE(std::filesystem::exists(registry_file()));  // nothing of HKCU was touched
}

TEST_F(RegistryTest, CorruptUserFileIsIgnoredUntilTheNextChange) {
    const std::string corrupt = "[HKEY_CURRENT_USER\\Software]\n\"x\"=dword:zz\n";
    write(registry_file(), corrupt);
    std::vector<std::string> lines;
    // The sink calls back into the registry, so the store must report the problem at a point where
    // a nested call can still complete.
    set_debug_capture([&](const std::string& line) {
        lines.push_back(line);
        EXPECT_EQ(reg_close_key(kHkeyLocalMachine), kErrSuccess);  // a sink may use the registry
    });

    HKey k = 0;
    // This first access triggers the load, which reports the bad line once and then continues with
    // the defaults alone.
    EXPECT_EQ(reg_open_key(kHkeyCurrentUser, "Software", &k), kErrFileNotFound);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("line 2"), std::string::npos) << lines[0];
    EXPECT_EQ(sz(read(kHkeyCurrentUser, "Control Panel\\International", "sTime")), ":");
    // Reads must leave the unreadable file as it was, so its owner can still repair it.
    EXPECT_EQ(slurp(registry_file()), corrupt);

    k = create(kHkeyCurrentUser, "Software\\Vastel");
    set_sz(k, "Fixed", "1");
    // Both the create and the set are changes, yet the backup must still hold the corrupt text. A
    // later save must not replace it with the new contents.
    EXPECT_EQ(slurp(registry_file() + ".bad"), corrupt);
    reg_reset();
    EXPECT_EQ(sz(read(kHkeyCurrentUser, "Software\\Vastel", "Fixed")), "1");

    // Other roots have no business in the per-user file.
    write(registry_file(), "[HKEY_LOCAL_MACHINE\\Software]\n");
    reg_reset();
    lines.clear();
    EXPECT_EQ(reg_open_key(kHkeyCurrentUser, "Software\\Vastel", &k), kErrFileNotFound);
    EXPECT_EQ(reg_open_key(kHkeyLocalMachine, "Software", &k), kErrFileNotFound);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    // Being constexpr, kValues can be read inside the lambda without being captured.
    constexpr int kThreads = 4, kValues = 200;
    std::vector<std::thread> threads;
    // The threads race to create the shared parent Load and then fill separate subkeys. t is
    // captured by value because the loop advances it while they run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            HKey k = 0;
            std::string path = "Load\\T" + std::to_string(t);
            // A thread that fails here returns silently, and the checks after the join then find
            // its key missing.
            if (reg_create_key(kHkeyLocalMachine, path.c_str(), &k) != kErrSuccess) return;
            for (uint32_t i = 0; i < kValues; ++i)
                reg_set_value(k, ("v" + std::to_string(i)).c_str(), kRegDword, &i, sizeof i);
            reg_close_key(k);
        });
    // All writers must finish before counting, or a value still on its way would look lost.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        std::string path = "Load\\T" + std::to_string(t);
        HKey k = 0;
        ASSERT_EQ(reg_open_key(kHkeyLocalMachine, path.c_str(), &k), kErrSuccess);
        uint32_t values = 0;
        reg_query_info(k, nullptr, nullptr, &values, nullptr, nullptr);
        // The names v0 to v199 are distinct, so each key must hold 200 values. This count also
        // stands in for the set results that the threads do not check.
        EXPECT_EQ(values, uint32_t(kValues));
    }
}

}  // namespace
