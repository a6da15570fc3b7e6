// The roster on simulated machines: which optional tests exist, and their ids.
#include <map>
#include <string>

#include "mem_device.h"
#include "mem_fixture.h"
#include "mem_roster.h"

namespace {

using namespace memtest;

class Roster : public MemoryFixture {
protected:
    void use_fixture_machine(const char* name) { use_machine(fwtest::source_path(std::string("fixtures/") + name)); }
    // Identifies a memory device of the module's table on the machine: the
    // test ids by keyword.
    std::map<std::string, int32_t> identify_device(bool dimmsWithSpd) {
        state().moduleSystemInfo.DimmsPresent = dimmsWithSpd ? 1 : 0;
        state().moduleSystemInfo.SpdPresent = dimmsWithSpd ? 1 : 0;
        library_->LockTestParameterArea();
        auto* device = new MemoryDevice("Memory", "512MB", "MEMORY1", 1, library_, -1, state(), kMemoryTests);
        library_->SetDevice(device, 1);
        EXPECT_TRUE(device->Identify());
        library_->UnlockTestParameterArea();
        std::map<std::string, int32_t> ids;
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (DiagnosticTest* t = device->GetTest(id)) ids[t->GetKeyword()] = id;
        return ids;
    }
};

TEST_F(Roster, DimmsWithSpdAndTheLedControllerGiveFourteenTests) {
    use_fixture_machine("led-controller.machine");
    ASSERT_TRUE(IsLedControllerPresent());
    const auto ids = identify_device(true);
    EXPECT_EQ(ids.size(), 14u);
    EXPECT_EQ(ids.at("SPD_EEPROM"), 8);
    EXPECT_EQ(ids.at("MAT"), 9);
    EXPECT_EQ(ids.at("DRAIN"), 10);
    EXPECT_EQ(ids.at("CARD_LED"), 11);
    EXPECT_EQ(ids.at("DIMM_LED"), 12);
    EXPECT_EQ(ids.at("RANDOM_LED"), 13);

    // The SPD EEPROM test runs unattended on its own thread; the LED tests
    // need the operator. Each names its own parameter block, in the order
    // they were registered.
    const struct {
        const char* keyword;
        uint8_t interactive, multithread;
    } records[] = {{"SPD_EEPROM", 0, 1}, {"CARD_LED", 1, 0}, {"DIMM_LED", 1, 0}, {"RANDOM_LED", 1, 0}};
    int64_t lastBlock = -1;
    for (const auto& r : records) {
        TestInfoRecord info{};
        ASSERT_GE(GetDeviceTestEx(&info, "MEMORY1", r.keyword, ~0u), 0) << r.keyword;
        EXPECT_EQ(info.InteractiveTest, r.interactive) << r.keyword;
        EXPECT_EQ(info.MultiThreadTest, r.multithread) << r.keyword;
        EXPECT_EQ(+info.MultiTaskMask, 0x50u) << r.keyword;
        EXPECT_EQ(info.RunRemotely, 1) << r.keyword;
        EXPECT_GT(static_cast<int64_t>(info.TestParameterOffset), lastBlock) << r.keyword;
        lastBlock = info.TestParameterOffset;
    }
}

TEST_F(Roster, AnotherDeviceOfTheMakerIsNoLedController) {
    use_fixture_machine("other-controller.machine");
    EXPECT_FALSE(IsLedControllerPresent());
    const auto ids = identify_device(false);
    EXPECT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids.count("SPD_EEPROM"), 0u);
    EXPECT_EQ(ids.at("MAT"), 8);
    EXPECT_EQ(ids.at("DRAIN"), 9);
}

}  // namespace

namespace {

TEST(DeviceTitle, SplitsAtTheFirstByteThatIsNotALetterOrBlank) {
    const struct {
        const char* title;
        const char* name;
        const char* description;
    } cases[] = {
        {"Total Memory  512 Megabytes", "Total Memory", "512 Megabytes"},
        {"Total System Memory 512MB", "Total System Memory ", "512MB"},
        {"Only Letters And Blanks", "Only Letters And Blanks", ""},
        {"\x82\xa0\x82\xa2 Memory 64MB", "\x82\xa0\x82\xa2 Memory ", "64MB"},  // double-byte characters stay whole
        {"Half \xb1\xb2 width 1", "Half \xb1\xb2 width ", "1"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        char name[81], description[81];
        SplitDeviceTitle(c.title, name, sizeof name, description, sizeof description);
        EXPECT_STREQ(name, c.name) << c.title;
        EXPECT_STREQ(description, c.description) << c.title;
    }
    // Nothing but letters in the first 81 bytes: no description.
    const std::string longTitle = std::string(90, 'A') + " 9";
    char name[81], description[81];
    SplitDeviceTitle(longTitle.c_str(), name, sizeof name, description, sizeof description);
    EXPECT_EQ(std::string(name), std::string(80, 'A'));
    EXPECT_STREQ(description, "");
}

}  // namespace
