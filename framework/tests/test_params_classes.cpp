// The test-parameter classes: each control writes its record where the
// library's write offset stood, keeps that offset, and reads its value back.
#include <cstring>
#include <memory>
#include <string>

#include "dl_params_classes.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/resources.h"
#include "vsl_testing.h"

namespace {

constexpr const char* kModule = "PARAMS_TEST.DLL";
constexpr uint32_t kBlockName = 3000;
constexpr uint32_t kLongName = 3001;  // longer than a record's name field
const plat::ResString kStrings[] = {
    {0x0409, kBlockName, "Lines"},
    {0x0409, kLongName, "Repetitions"},
};
const plat::ResourceTable kTable = {kModule, kStrings, std::size(kStrings), nullptr, 0};

class ParamsClasses : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        plat::register_resources(&kTable);
        const plat::Instance instance = plat::module_register_image(kModule);
        // Starting the utility library may wait for its driver; a manual
        // clock passes that at once.
        plat::set_clock(std::make_shared<plat::ManualClock>());
        library_ = new DiagnosticLibrary(kModule, 0, instance, nullptr, nullptr, 1);
        plat::set_clock(nullptr);
        ASSERT_NE(library_, nullptr);
        ASSERT_TRUE(library_->LockTestParameterArea());
    }
    void TearDown() override {
        library_->UnlockTestParameterArea();
        delete library_;
        plat::unregister_resources(&kTable);
    }

    // What the front end's parameter window does: change a current value.
    template <class T> void set_current(int32_t offset, size_t field, T value) {
        std::memcpy(library_->GetParameterRecord(offset) + field, &value, sizeof value);
    }

    vsltest::ScopedEnv locks_{"VSLDIAG_LOCK_DIR", dir()};
    DiagnosticLibrary* library_ = nullptr;
};

}  // namespace

TEST_F(ParamsClasses, ControlsKeepWhereTheyWroteAndReadTheChosenValues) {
    ZVXTestParametersRecord block(library_);
    ZVXGroupBox group(library_, kBlockName);
    ZVXCheckBox first(library_, kLongName), second(library_, kBlockName);
    ZVXRadioButton radio(library_, kBlockName);
    ZVXComboBox combo(library_, kBlockName);
    ZVXItemText choice(library_, kBlockName);
    ZVXEditText edit(library_, kBlockName);
    ZVXStaticText note(library_, kBlockName);
    ZVXSpinButton spin(library_, kLongName);

    EXPECT_STREQ(block.GetName(), "");
    EXPECT_STREQ(first.GetName(), "Repetition");  // at most ten characters
    const int32_t start = static_cast<int32_t>(library_->GetParameterWriteOffset());
    ASSERT_TRUE(block.Begin(9));
    ASSERT_TRUE(group.Begin(101, -1));
    ASSERT_TRUE(first.Add(102, 1, 0, -1));
    ASSERT_TRUE(second.Add(103, 0, 1, -1));
    ASSERT_TRUE(group.End());
    ASSERT_TRUE(radio.Add(104, 1, 1, -1));
    ASSERT_TRUE(combo.Begin(105, -1));
    ASSERT_TRUE(choice.Add(106, 0, 1, -1));
    ASSERT_TRUE(combo.End());
    ASSERT_TRUE(edit.Add(107, "COM1", -1, 0));
    ASSERT_TRUE(note.Add(108, 109, -1));
    ASSERT_TRUE(spin.Add(110, 0, 1, 99, 5, 10, 10, -1));
    ASSERT_TRUE(block.End());

    EXPECT_EQ(block.GetOffset(), start);
    EXPECT_EQ(group.GetOffset(), start + 12);
    EXPECT_EQ(first.GetOffset(), start + 12 + 28);
    EXPECT_EQ(second.GetOffset(), start + 12 + 28 + 27);
    EXPECT_EQ(spin.GetOffset() + 52, static_cast<int32_t>(library_->GetParameterWriteOffset()));
    const auto* header = reinterpret_cast<const ParameterRecordHeader*>(library_->GetParameterRecord(first.GetOffset()));
    EXPECT_EQ(std::string(header->name, kParameterNameLength), "Repetition");

    // Values as written, then as the user changed them.
    EXPECT_EQ(first.IsChecked(), 1);
    EXPECT_EQ(second.IsChecked(), 0);
    EXPECT_EQ(radio.IsSelected(), 1);
    EXPECT_EQ(choice.IsSelected(), 0);
    EXPECT_STREQ(edit.GetText(), "COM1");
    EXPECT_EQ(spin.GetValue(), 5);
    set_current<uint8_t>(second.GetOffset(), kSelectionCurrentOffset, 1);
    set_current<uint8_t>(choice.GetOffset(), kSelectionCurrentOffset, 1);
    set_current<int32_t>(spin.GetOffset(), kSpinCurrentOffset, 42);
    EXPECT_EQ(second.IsChecked(), 1);
    EXPECT_EQ(choice.IsSelected(), 1);
    EXPECT_EQ(spin.GetValue(), 42);
}

TEST_F(ParamsClasses, UnwrittenAndFailedControlsReadNothing) {
    ZVXCheckBox never(library_, kBlockName);
    ZVXEditText edit(library_, kBlockName);
    EXPECT_EQ(never.GetOffset(), -1);
    EXPECT_EQ(never.IsChecked(), 0);
    EXPECT_STREQ(edit.GetText(), "");

    // Outside a block nothing is written.
    EXPECT_FALSE(never.Add(1, 1, 1, -1));
    EXPECT_EQ(never.GetOffset(), -1);

    // A record that does not fit the rest of the area.
    ZVXTestParametersRecord block(library_);
    ASSERT_TRUE(block.Begin(1));
    const std::string filler(library_->GetLockedParameterSize() - library_->GetParameterWriteOffset() -
                             sizeof(EditTextParameterRecord) - 1 - 40, 'x');
    ZVXEditText big(library_, kBlockName);
    ASSERT_TRUE(big.Add(1, filler.c_str(), -1, 0));
    ZVXSpinButton spin(library_, kBlockName);
    EXPECT_FALSE(spin.Add(1, 0, 0, 10, 5, 5, 10, -1));
    EXPECT_EQ(spin.GetOffset(), -1);
    EXPECT_EQ(spin.GetValue(), 0);
    EXPECT_TRUE(never.Add(1, 1, 1, -1));  // a smaller one still fits
    EXPECT_EQ(never.IsChecked(), 1);
    EXPECT_TRUE(block.End());

    // Without a library every operation fails or answers nothing.
    ZVXTestParametersRecord orphanBlock(nullptr);
    ZVXRadioButton orphan(nullptr, kBlockName);
    EXPECT_FALSE(orphanBlock.Begin(2));
    EXPECT_FALSE(orphanBlock.End());
    EXPECT_FALSE(orphan.Add(1, 1, 1, -1));
    EXPECT_EQ(orphan.IsSelected(), 0);
    EXPECT_STREQ(orphan.GetName(), "");
}
