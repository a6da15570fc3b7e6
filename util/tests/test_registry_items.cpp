/*
 * Checks how text, numbers and subkeys are read from the registry and how text is written to it.
 * Each test starts from a reset store, plants its values through the fixture's helpers or by
 * creating keys, then calls the readers and compares the return code with what landed in the
 * caller's variable. Buffers are filled with '#' or "old" beforehand, so an untouched byte, an
 * emptied buffer and an overrun can be told apart.
 */
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

constexpr const char* kKey = "Software\\Vastel\\ZVX";

class RegistryItems : public vsltest::IsolatedTest {
protected:
    void SetUp() override { plat::reg_reset(); }
    void TearDown() override { plat::reg_reset(); }

    // A failed ASSERT returns from this helper only, so the calling test runs on and reports
    // further mismatches against a value that was not stored.
    static void set(uint32_t root, const char* subkey, const char* name, uint32_t type, const void* data,
                    uint32_t size) {
        plat::HKey key = 0;
        ASSERT_EQ(plat::reg_create_key(root, subkey, &key), 0u);
        ASSERT_EQ(plat::reg_set_value(key, name, type, data, size), 0u);
        plat::reg_close_key(key);
    }
    // The stored size counts the terminating NUL, so "1.0" goes in as 4 bytes. Data without a
    // terminator has to go through set directly.
    static void set_text(uint32_t root, const char* subkey, const char* name, const std::string& text) {
        set(root, subkey, name, plat::kRegSz, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    }
    static void set_dword(uint32_t root, const char* subkey, const char* name, uint32_t value) {
        set(root, subkey, name, plat::kRegDword, &value, sizeof value);
    }
};

TEST_F(RegistryItems, StringFoundIgnoringCaseAndBoundedByMaximum) {
    set_text(plat::kHkeyCurrentUser, kKey, "Version", "1.0");
    set_text(plat::kHkeyCurrentUser, kKey, "Language", "407");
    set_text(plat::kHkeyCurrentUser, kKey, "Long", std::string(40, 'x'));

    char buffer[64];
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyCurrentUser, kKey, "LANGUAGE", buffer, 10), 1);
    EXPECT_STREQ(buffer, "407");

    std::memset(buffer, '#', sizeof buffer);
    // The maximum counts the terminator: with 10, nine characters and a NUL fill bytes 0 to 9, and
    // byte 10 must keep its '#'.
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyCurrentUser, kKey, "Long", buffer, 10), 1);
    EXPECT_EQ(std::string(buffer), std::string(9, 'x'));
    EXPECT_EQ(buffer[10], '#') << "wrote past the maximum";

    // The cut never splits a character.
    set_text(plat::kHkeyCurrentUser, kKey, "Name", "Gr\xC3\xB6\xC3\x9F" "e");
    // A maximum of 4 leaves three bytes for text. The third would be 0xC3, the first half of a
    // two-byte character, so it is dropped as well and two letters remain.
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyCurrentUser, kKey, "Name", buffer, 4), 1);
    EXPECT_STREQ(buffer, "Gr");
}

TEST_F(RegistryItems, StringWithoutMaximumStaysWithin260) {
    set_text(plat::kHkeyLocalMachine, "Big", "Text", std::string(1000, 'y'));
    char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    // This call is given no size, so callers must supply at least 260 bytes: 259 characters fill
    // bytes 0 to 258, the NUL takes byte 259, and byte 260 stays '#'.
    EXPECT_EQ(GetRegistryString(plat::kHkeyLocalMachine, "Big", "Text", buffer), 1);
    EXPECT_EQ(std::strlen(buffer), 259u);
    EXPECT_EQ(buffer[260], '#');

    std::memset(buffer, '#', sizeof buffer);
    // A maximum of 0 does not mean an empty buffer; it selects the same 260-byte limit as the call
    // without a maximum.
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyLocalMachine, "Big", "Text", buffer, 0), 1);
    EXPECT_EQ(std::strlen(buffer), 259u);
}

TEST_F(RegistryItems, UnterminatedStringDataIsBounded) {
    // Exactly five bytes are stored and none is NUL, so the reader has to stop at the stored size
    // and add the terminator itself.
    const char raw[5] = {'a', 'b', 'c', 'd', 'e'};
    set(plat::kHkeyLocalMachine, "Raw", "Text", plat::kRegSz, raw, sizeof raw);
    char buffer[32];
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyLocalMachine, "Raw", "Text", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "abcde");
}

TEST_F(RegistryItems, TypesOtherThanTextAndBytesAreNotCopied) {
    set_dword(plat::kHkeyLocalMachine, "Types", "Count", 0x12345678);
    // The literal's implicit NUL follows the written one, which makes five bytes and the double
    // NUL that ends a multi-string.
    const char multi[] = "a\0b\0";
    set(plat::kHkeyLocalMachine, "Types", "Multi", plat::kRegMultiSz, multi, sizeof multi);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    set(plat::kHkeyLocalMachine, "Types", "Blob", plat::kRegBinary, bytes, sizeof bytes);

    char buffer[16];
    std::strcpy(buffer, "old");
    // A refused type still empties the buffer, so a caller that ignores the 0 does not go on with
    // the old text.
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyLocalMachine, "Types", "Count", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyLocalMachine, "Types", "Multi", buffer, sizeof buffer), 0);

    std::memset(buffer, '#', sizeof buffer);
    // Binary data may use the whole maximum, since no byte is kept back for a terminator: four
    // bytes are copied and buffer[4] is not set to NUL.
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyLocalMachine, "Types", "Blob", buffer, 4), 1);
    EXPECT_EQ(std::memcmp(buffer, bytes, 4), 0);
    EXPECT_EQ(buffer[4], '#') << "binary data copied past the maximum";

    uint32_t value = 7;
    // The return value is 0 on a hit as well as on a miss, so only the number tells them apart.
    // The name is matched as a part of the value's name, "oun" within "Count", and case matters
    // here, unlike in the string reader.
    EXPECT_EQ(GetRegistryData(plat::kHkeyLocalMachine, "Types", "oun", &value), 0);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(GetRegistryData(plat::kHkeyLocalMachine, "Types", "OUN", &value), 0) << "compared as written";
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(GetRegistryData(plat::kHkeyLocalMachine, "Types", "Blob", &value), 0);
    // Only the first four of the six bytes are taken, lowest byte first: 1, 2, 3, 4 become
    // 0x04030201.
    EXPECT_EQ(value, 0x04030201u);
}

TEST_F(RegistryItems, MissingKeysAndValuesGiveEmptyAnswers) {
    plat::HKey key = 0;
    // A key that exists without values is a separate path from a key that cannot be opened; both
    // must give the same empty answer.
    ASSERT_EQ(plat::reg_create_key(plat::kHkeyLocalMachine, "Empty", &key), 0u);
    plat::reg_close_key(key);

    char buffer[16];
    std::strcpy(buffer, "old");
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyLocalMachine, "No\\Such\\Key", "X", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "old");
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyLocalMachine, "Empty", "X", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyLocalMachine, "Empty", "X", nullptr, 10), 0);

    uint32_t value = 7;
    EXPECT_EQ(GetRegistryData(plat::kHkeyLocalMachine, "No\\Such\\Key", "X", &value), 0);
    EXPECT_EQ(value, 0u);
    uint32_t count = 7;
    EXPECT_FALSE(GetNumberOfKeys(plat::kHkeyLocalMachine, "No\\Such\\Key", &count));
    std::strcpy(buffer, "old");
    EXPECT_EQ(GetRegistryKey(plat::kHkeyLocalMachine, "No\\Such\\Key", 0, buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(RegistryItems, LongValueNamesArePassedOver) {
    // The 120-character name is stored ahead of the wanted one, and the lookup has to get past it
    // instead of ending there.
    set_text(plat::kHkeyLocalMachine, "Names", std::string(120, 'n').c_str(), "skip");
    set_text(plat::kHkeyLocalMachine, "Names", "Wanted", "here");
    char buffer[16];
    EXPECT_EQ(GetRegistryStringEx(plat::kHkeyLocalMachine, "Names", "wanted", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "here");
}

TEST_F(RegistryItems, SubkeysCountedAndEnumerated) {
    const char* names[] = {"First", "Second", "A rather long subkey name"};
    for (const char* n : names) {
        plat::HKey key = 0;
        // Creating "Parent\First" also creates "Parent", which is never made on its own.
        ASSERT_EQ(plat::reg_create_key(plat::kHkeyLocalMachine, (std::string("Parent\\") + n).c_str(), &key), 0u);
        plat::reg_close_key(key);
    }
    uint32_t count = 0;
    ASSERT_TRUE(GetNumberOfKeys(plat::kHkeyLocalMachine, "Parent", &count));
    EXPECT_EQ(count, 3u);

    char buffer[260];
    EXPECT_EQ(GetRegistryKey(plat::kHkeyLocalMachine, "Parent", 1, buffer), 1);
    EXPECT_STREQ(buffer, "Second");
    EXPECT_EQ(GetRegistryKeyEx(plat::kHkeyLocalMachine, "Parent", 0, buffer, 0), 1);
    EXPECT_STREQ(buffer, "First");

    std::strcpy(buffer, "old");
    // Indexes run from 0 to count - 1, so count itself is the first one past the end.
    EXPECT_EQ(GetRegistryKeyEx(plat::kHkeyLocalMachine, "Parent", count, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    char small[8];
    std::memset(small, '#', sizeof small);
    // A subkey name that does not fit is refused and the buffer emptied, whereas value text is
    // cut. A shortened key name would point to another key or to none.
    EXPECT_EQ(GetRegistryKeyEx(plat::kHkeyLocalMachine, "Parent", 2, small, 4), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(small[4], '#');
}

TEST_F(RegistryItems, WriteCreatesThePathAndReadsBack) {
    // The writer returns 0 for success, the reverse of the string readers, which return 1 when
    // they find something.
    EXPECT_EQ(ZVXWriteRegistryString(plat::kHkeyCurrentUser, "Software\\Vastel\\ZVX\\Deep\\Er", "Version", "2.5"), 0);
    char buffer[16];
    EXPECT_EQ(GetRegistryString(plat::kHkeyCurrentUser, "Software\\Vastel\\ZVX\\Deep\\Er", "version", buffer), 1);
    EXPECT_STREQ(buffer, "2.5");
    uint32_t count = 0;
    ASSERT_TRUE(GetNumberOfKeys(plat::kHkeyCurrentUser, "Software\\Vastel\\ZVX", &count));
    // Only direct children count: "Deep" is one, and "Er" lies a level below it.
    EXPECT_EQ(count, 1u);

    EXPECT_EQ(ZVXWriteRegistryString(plat::kHkeyCurrentUser, kKey, "Version", nullptr), 8);
}

}  // namespace
