// The module's error-description table and strings, read as the framework
// reads them.
#include "mem_fixture.h"
#include "mem_ids.h"
#include "platform/resources.h"

namespace {

using namespace memtest;

class Resources : public MemoryFixture {
protected:
    // 0 found, 1 no entry.
    uint16_t find(uint16_t key2, uint16_t key3, ErrorDescriptionEntry* entry) {
        auto t = probe();
        return t->FindErrorDescription(entry, 2, key2, key3);
    }
    std::string text(uint32_t id) {
        char buffer[kMemTextSize] = {};
        library_->LoadModuleString(id, buffer, sizeof buffer);
        return buffer;
    }
};

TEST_F(Resources, TheTableHolds103Records) {
    const auto table = plat::find_rcdata(plat::module_find("MOD_MEM.DLL"), 100, plat::kLangEnglish);
    EXPECT_EQ(table.size(), 1442u);
}

TEST_F(Resources, ErrorNumbersDescriptionsAndActions) {
    const struct {
        uint16_t key2, key3;
        int32_t number;
        uint16_t description, action;
    } cases[] = {
        {4, 3, 20456, 2068, 2066},   // address test, compare mismatch
        {32, 2, 23297, 2063, 2064},  // march test, buffer size
        {38, 3, 21156, 2068, 2066},  // the stress test carries the random data test's numbers
        {11, 3, 21156, 2068, 2066},
        {38, 12, 21112, 2104, 2105},
        {4, 96, 20496, 2186, 2062},
        {32, 96, 23296, 2061, 2062},
        {14, 7, 21407, 2096, 2066},
        {40, 52, 24052, 2208, 2211},
        {39, 13, 810510, 2125, 2109},
        {39, 14, 810510, 2125, 2109},
        {39, 15, 810510, 2125, 2111},
        {39, 16, 810510, 2125, 2120},
    };
    for (const auto& c : cases) {
        ErrorDescriptionEntry e{};
        ASSERT_EQ(find(c.key2, c.key3, &e), 0) << c.key2 << "/" << c.key3;
        EXPECT_EQ(+e.errorNumber, c.number) << c.key2 << "/" << c.key3;
        EXPECT_EQ(+e.descriptionId, c.description) << c.key2 << "/" << c.key3;
        EXPECT_EQ(+e.actionId, c.action) << c.key2 << "/" << c.key3;
    }
    ErrorDescriptionEntry e{};
    EXPECT_EQ(find(17, 3, &e), 1);  // the drain test has no entry
}

TEST_F(Resources, StringsTheModuleShows) {
    EXPECT_EQ(text(2042), "Can Not Load MEM_MOD's VN_MEM device driver");
    EXPECT_EQ(text(2133), " on processor %d");
    EXPECT_EQ(text(2178), " at ");
    EXPECT_EQ(text(2125), "I2C EEPROM Failed");
    EXPECT_EQ(text(2187), "Mem March-Unknown unit type");
    EXPECT_EQ(text(7049), "MEMORY1");
    EXPECT_EQ(text(6000), "Expected Value");
}

}  // namespace
