// The Test page's selection rules without a window: initial type and mode
// from the audit options and the user level, ticks by type and mode, what
// gets marked in the engine, and the quick/complete parameter values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "contract/param_area.h"
#include "platform/memory.h"
#include "test_page_records.h"
#include "tests_page_model.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

class TestPageModel : public vsltest::IsolatedTest, protected TestPageRecords {
protected:
    // The records are added once the engine is up, and before a test builds its model, because the
    // model reads the outline in its constructor.
    void SetUp() override {
        InitializeZvxUtilityDLL(2, 0);
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        AddRecords();
    }
    void TearDown() override {
        UninitializeEngineDLL();
        UninitializeZvxUtilityDLL();
        FreeArea();
    }
    // Ticked test rows' record indices.
    static std::string Ticks(ZVXTestPageModel& page) {
        std::string ticks;
        // Rows that carry no launchable test are skipped. The indices are joined without a
        // separator in row order, which is why expected values are sums such as quick_ followed by
        // long_.
        for (int32_t i = 0; i < page.RowCount(); ++i)
            if (page.Row(i).Ticked && page.Row(i).RecordIndex >= 0 && page.Row(i).Launchable) ticks += std::to_string(page.Row(i).RecordIndex);
        return ticks;
    }
    // Counts the marks held by the engine itself, as a check on the number MarkSelectedTests
    // returns. The walk starts at -1, feeds each index back in and ends when -1 is returned.
    static int32_t Marked() {
        int32_t n = 0;
        TestInfoRecord info{};
        for (int32_t i = -1; (i = GetNextTestEx(&info, i, ZVX_SELECT_ANY)) != -1;) ++n;
        return n;
    }

};

TEST_F(TestPageModel, InitialChoicesFollowTheAuditOptionsAndTheUserLevel) {
    // Default audit settings give neither type nor mode, so the second argument, the factory user,
    // decides both.
    ZVXTestPageModel plain(AuditSettings{}, false);
    EXPECT_EQ(plain.GetTestType(), kTestTypeQuick);
    EXPECT_EQ(plain.GetTestMode(), kTestModeUnattended);
    EXPECT_EQ(Ticks(plain), std::to_string(quick_)) << "quick and not interactive";
    EXPECT_FALSE(plain.AreCheckButtonsEnabled());
    EXPECT_EQ(plain.GetPassCount(), 1);
    EXPECT_FALSE(plain.IsStopOnError());

    ZVXTestPageModel factory(AuditSettings{}, true);
    EXPECT_EQ(factory.GetTestType(), kTestTypeCustom);
    EXPECT_EQ(factory.GetTestMode(), kTestModeInteractive);
    EXPECT_EQ(Ticks(factory), "");
    EXPECT_TRUE(factory.AreCheckButtonsEnabled());

    // Once the mode is given, the factory user's defaults no longer apply: the type falls back to
    // quick, not to custom.
    AuditSettings interactive;
    interactive.testMode = kTestModeInteractive;
    interactive.loops = -1;
    interactive.stopOnFirstError = 1;
    ZVXTestPageModel onlyMode(interactive, true);
    EXPECT_EQ(onlyMode.GetTestType(), kTestTypeQuick);
    EXPECT_EQ(onlyMode.GetTestMode(), kTestModeInteractive);
    // Interactive mode adds the quick test that asks the operator to the unattended one.
    EXPECT_EQ(Ticks(onlyMode), std::to_string(quick_) + std::to_string(asks_));
    EXPECT_EQ(onlyMode.GetPassCount(), -1);
    EXPECT_TRUE(onlyMode.IsStopOnError());

    AuditSettings complete;
    complete.testType = kTestTypeComplete;
    ZVXTestPageModel longRun(complete, false);
    EXPECT_EQ(longRun.GetTestMode(), kTestModeUnattended);
    EXPECT_EQ(Ticks(longRun), std::to_string(quick_) + std::to_string(long_));
}

TEST_F(TestPageModel, MarksOnlyTickedAvailableTests) {
    ZVXTestPageModel page(AuditSettings{}, false);
    // This ticks the interactive row as well; it is MarkSelectedTests that leaves it out because
    // the row is not available.
    page.SelectAllTests();
    EXPECT_EQ(page.MarkSelectedTests(), 2) << "the interactive test is not available unattended";
    EXPECT_EQ(Marked(), 2);
    page.UnselectAllTests();
    EXPECT_EQ(page.MarkSelectedTests(), 0);
    EXPECT_EQ(Marked(), 0);

    // Choosing a type replaces hand-made ticks; custom starts with none.
    page.Row(0).Ticked = 1;
    page.ChooseTestType(kTestTypeComplete);
    EXPECT_EQ(Ticks(page), std::to_string(quick_) + std::to_string(long_));
    page.ChooseTestType(kTestTypeCustom);
    EXPECT_EQ(Ticks(page), "");
    // The mode has to change before the ticks are set, since choosing a mode works out all ticks
    // again and under custom would clear them.
    page.ChooseTestMode(kTestModeInteractive);
    page.SelectAllTests();
    EXPECT_EQ(page.MarkSelectedTests(), 3);

    // Set by a profile run: stored, ticks left alone; other values ignored.
    page.SetTestType(kTestTypeQuick);
    page.SetTestType(7);
    page.SetTestMode(3);
    EXPECT_EQ(page.GetTestType(), kTestTypeQuick);
    EXPECT_EQ(page.GetTestMode(), kTestModeInteractive);
    // All three tests are still ticked although the type is now quick, which shows that
    // SetTestType did not work out the ticks again.
    EXPECT_EQ(Ticks(page), std::to_string(quick_) + std::to_string(long_) + std::to_string(asks_));
}

TEST_F(TestPageModel, AutomaticRunsKeepTheControlsDisabled) {
    ZVXTestPageModel page(AuditSettings{}, false);
    page.DisableControls();
    // The callback is asked at each EnableControls call, so replacing it below is enough to let
    // the controls come back.
    page.isAutoRun = [] { return true; };
    page.EnableControls();
    EXPECT_FALSE(page.AreControlsEnabled());
    page.isAutoRun = [] { return false; };
    page.EnableControls();
    EXPECT_TRUE(page.AreControlsEnabled());
}

// The quick and complete values of a test's parameters become its current
// ones when the type changes; custom leaves them; a cut block is not walked
// past its end.
TEST_F(TestPageModel, TypeChangeResetsParameterValues) {
    // Room for exactly one spin button and one check box behind the header.
    const uint32_t size = sizeof(ParameterBlockHeader) + sizeof(SpinButtonParameterRecord) +
                          sizeof(SelectionParameterRecord);
    area_ = plat::mem_alloc(plat::kMemMoveable | plat::kMemZeroInit | plat::kMemShare, size);
    ASSERT_NE(area_, 0u);
    auto* block = static_cast<uint8_t*>(plat::mem_lock(area_));
    ParameterBlockHeader header{1, 12, 3};  // one record more than the block holds
    std::memcpy(block, &header, sizeof header);
    // The current value 7 differs from both the quick value 5 and the complete value 20, so any
    // reset is visible.
    SpinButtonParameterRecord spin{};
    spin.header.kind = static_cast<uint8_t>(ParameterRecordKind::SpinButton);
    spin.header.length = sizeof spin;
    spin.current = 7;
    spin.quick = 5;
    spin.longTest = 20;
    std::memcpy(block + sizeof header, &spin, sizeof spin);
    SelectionParameterRecord box{};
    box.header.kind = static_cast<uint8_t>(ParameterRecordKind::CheckBox);
    box.header.length = sizeof box;
    box.current = 0;
    box.quick = 0;
    box.longTest = 1;
    std::memcpy(block + sizeof header + sizeof spin, &box, sizeof box);
    plat::mem_unlock(area_);
    // The record must exist before the model is constructed, or the outline would have no row for
    // it.
    Add("Parameters", 1, 1, 0, area_);

    // Gives the two current values as "spin/tick". The block is locked anew on each call because
    // the model writes to it in between.
    const auto current = [this] {
        auto* b = static_cast<uint8_t*>(plat::mem_lock(area_));
        int32_t value = 0;
        std::memcpy(&value, b + sizeof(ParameterBlockHeader) + kSpinCurrentOffset, 4);
        const uint8_t tick = b[sizeof(ParameterBlockHeader) + sizeof(SpinButtonParameterRecord) + kSelectionCurrentOffset];
        plat::mem_unlock(area_);
        return std::to_string(value) + "/" + std::to_string(tick);
    };
    ZVXTestPageModel page(AuditSettings{}, false);
    // The constructor already applies the quick type, so 7 has become 5 without any choice being
    // made.
    EXPECT_EQ(current(), "5/0");
    page.ChooseTestType(kTestTypeComplete);
    EXPECT_EQ(current(), "20/1");
    page.ChooseTestType(kTestTypeCustom);
    // Custom has no values of its own, so those of the complete type remain.
    EXPECT_EQ(current(), "20/1");
}

}  // namespace
