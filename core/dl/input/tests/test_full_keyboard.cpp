// The full keyboard test on the reference machine, with an operator who
// answers the parameters dialog, presses the layout's keys and clicks PASS
// or FAIL; the built-in layouts and the matching of key messages to keys.
#include <cstring>
#include <set>

#include "input_full_keyboard.h"
#include "input_launch.h"
#include "input_keyboard_layouts.h"

namespace {

using namespace inputtest;

// Covers the built-in layouts, the layout key that the parameters dialog computes, and whole runs
// of the keyboard test with a scripted operator. In a run the test has one thread and the operator
// another, which waits for each window, then posts keys and a click to it. The operator takes key
// codes and button rectangles from the test object itself, so it may read them only once the
// keyboard window is up. Verdicts come from the outcome and the error records after the launch.
// The last case needs no launch and calls the key matching and the window procedure directly.
TEST(KeyboardLayouts, EveryLayoutEndsWithFailAndPassOnRowTenAndBlanksStartPressed) {
    const KeyDefinition* d = KeyDefinitions();
    EXPECT_STREQ(d[1].label, "Esc");
    EXPECT_EQ(d[14].extended, 1u);
    EXPECT_EQ(d[18].initialCount, 1u);
    EXPECT_EQ(d[18].kind, kKeyBlank);
    EXPECT_EQ(d[97].kind, kKeySpaceBar);
    EXPECT_EQ(d[93].kind, kKeyDoubleHeight);
    std::set<uint32_t> keys;
    for (size_t i = 0; i < kLayoutCount; ++i) {
        const KeyboardLayout& l = KeyboardLayouts()[i];
        keys.insert(l.key);
        size_t n = 0;
        while (n < kLayoutEntries && l.entries[n].definition >= 0) ++n;
        // At least three entries make the n - 2 and n - 1 accesses below valid, and n short of the
        // array size proves that a negative definition ends the list.
        ASSERT_GE(n, 3u);
        ASSERT_LT(n, kLayoutEntries);
        EXPECT_EQ(l.entries[n - 2].definition, kFailDefinition);
        EXPECT_EQ(l.entries[n - 1].definition, kPassDefinition);
        EXPECT_EQ(l.entries[n - 2].row, 10);
        EXPECT_EQ(l.entries[n - 1].row, 10);
        EXPECT_EQ(l.entries[n - 1].column, 19);
        for (size_t e = 0; e < n; ++e) {
            // No key press can be matched to an entry without a scan code, so it has to start with
            // a count of 1 or it would look like a missed key.
            if (d[l.entries[e].definition].scanCode == 0) {
                EXPECT_EQ(d[l.entries[e].definition].initialCount, 1u);
            }
        }
    }
    // The set drops duplicates, so equal sizes mean that no two layouts share a key.
    EXPECT_EQ(keys.size(), kLayoutCount);
    EXPECT_TRUE(FindKeyboardLayout(0x20200000));
    EXPECT_FALSE(FindKeyboardLayout(0x21200000));  // with programmable keys: none
    EXPECT_FALSE(FindKeyboardLayout(0x00100004));  // Danish needs Windows keys
    EXPECT_TRUE(FindKeyboardLayout(0x10100004));
}

// The layout key is a union of bits, one group for each choice. Full gives 0x00100000 and compact
// 0x00200000, one Windows key adds 0x20000000 and two add 0x10000000, a split space bar adds
// 0x40000000, and the low digits hold the country's group.
TEST(KeyboardLayouts, TheDialogBuildsTheLayoutKeyFromItsChoices) {
    std::string names[29];
    // The texts are made from the string ids, because Ok() finds the country by comparing its text
    // and not by an index.
    for (size_t i = 0; i < 29; ++i) names[i] = "country " + std::to_string(KeyboardParametersDialog::kCountries[i].stringId);
    KeyboardParametersDialog dialog;
    dialog.SetCountryTexts(names);
    dialog.Open(KeyboardParametersDialog::kFlagFull, names[0]);
    EXPECT_EQ(dialog.Ok(), 0x00100000u);
    dialog.Click(KeyboardParametersDialog::kCompact);
    dialog.Click(KeyboardParametersDialog::kWin1);
    EXPECT_EQ(dialog.Ok(), 0x20200000u);
    EXPECT_EQ(dialog.instruction(), 2913u);
    dialog.Click(KeyboardParametersDialog::kEraseYes);  // also two Windows keys
    // 0x40000000 for the split bar, 0x10000000 for two Windows keys and 0x00200000 for compact;
    // the bit for one Windows key is gone.
    EXPECT_EQ(dialog.Ok(), 0x50200000u);
    dialog.Click(KeyboardParametersDialog::kWin0);  // also no split space bar
    EXPECT_EQ(dialog.Ok(), 0x00200000u);
    dialog.SetCountryText(names[23]);  // Danish, group 4
    dialog.Click(KeyboardParametersDialog::kFull);
    EXPECT_EQ(dialog.Ok(), 0x00100004u);
    dialog.SetCountryText("Atlantis");
    // A country text that matches no entry yields all ones instead of a layout key.
    EXPECT_EQ(dialog.Ok(), 0xFFFFFFFFu);
}

// Each case starts from the reference machine, already identified, with the test taken from its
// first keyboard. A missing test stops the setup, so the cases can use the pointer unchecked.
class FullKeyboard : public LaunchFixture {
protected:
    void SetUp() override {
        LaunchFixture::SetUp();
        use_machine("reference");
        identify();
        test_ = find_test<FullKeyboardTest>("Keyboard 1");
        ASSERT_TRUE(test_);
    }
    // The operator: OK in the dialog, every key of the layout but the one
    // skipped, then a click on PASS (or FAIL).
    struct Play {
        // An index into the loaded layout; -1 equals no index, so nothing is skipped.
        int32_t skip = -1;
        bool clickFail = false;
        bool typeQuit = false;
        uint32_t dialogControl = 0;  // a click before OK
    };
    // Runs the test with the operator beside it. Either wait gives 0 when the test ends early, and
    // the operator then returns, so the launch can join its thread instead of hanging.
    Outcome run(const Play& play, fwtest::FrontEndDouble& front) {
        return launch(*test_, front, [&](const std::atomic<bool>& ended) {
            const plat::Window dialog = await_window("Keyboard Parameters", ended);
            if (!dialog) return;
            // Posted ahead of OK, so the dialog handles this choice before it closes.
            if (play.dialogControl) plat::post_message(dialog, kWmCommand, play.dialogControl, 0);
            plat::post_message(dialog, kWmCommand, KeyboardParametersDialog::kOk, 0);
            const plat::Window w = await_window("Full Keyboard Test", ended);
            if (!w) return;
            for (size_t i = 0; i < test_->GetKeyCount(); ++i) {
                const KeyRecord& k = test_->GetKey(i);
                // Entries without a scan code, or with key code 0xFF, cannot be typed and are
                // passed over.
                if (int32_t(i) == play.skip || k.scanCode == 0 || k.keyCode == 0xFF) continue;
                key(w, k.keyCode, k.scanCode, k.extended);
            }
            if (play.typeQuit)
                for (uint32_t c : {'Q', 'U', 'I', 'T'}) key(w, c, 0x10, 0);
            // Each layout ends with FAIL and then PASS, so they sit at count - 2 and count - 1.
            const size_t target = test_->GetKeyCount() - (play.clickFail ? 2 : 1);
            const plat::Rect r = test_->KeyRect(target);
            plat::post_message(w, kWmLButtonDown, 1, MousePoint(r.left + 2, r.top + 2));
            tick_until(ended, [&] { return !plat::is_window(w); });
            tick_until(ended);
        });
    }
    FullKeyboardTest* test_ = nullptr;
};

// An empty Play skips no key and clicks PASS.
TEST_F(FullKeyboard, EveryKeyPressedAndPassClickedPasses) {
    fwtest::FrontEndDouble front;
    const Outcome out = run({}, front);
    EXPECT_TRUE(out.passed);
    EXPECT_TRUE(errors().empty());
    // The default dialog answer: full, United States, no Windows keys.
    EXPECT_GT(test_->GetKeyCount(), 100u);
    for (size_t i = 0; i < test_->GetKeyCount(); ++i) EXPECT_NE(test_->GetKey(i).label, nullptr);
    // Every pressed key shows inverted and was counted twice, Shift once.
    const KeyRecord& esc = test_->GetKey(0);
    EXPECT_STREQ(esc.label, "Esc");
    EXPECT_EQ(esc.pressCount, 2u);
}

TEST_F(FullKeyboard, AMissedKeyFailsNamingThatKey) {
    fwtest::FrontEndDouble front;
    Play play;
    play.skip = 40;  // somewhere in the letter rows
    // The layout is loaded before the launch to learn the label and scan code expected at index
    // 40. This holds only because the dialog's untouched answer is the same key, 0x00100000.
    const std::string label = [&] {
        // The layout the default dialog answer chooses, as the test loads it.
        test_->LoadLayout(0x00100000);
        return std::string(test_->GetKey(size_t(play.skip)).label);
    }();
    const uint32_t scan = test_->GetKey(size_t(play.skip)).scanCode;
    const Outcome out = run(play, front);
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);
    VErrorClass* e = errors()[0];
    EXPECT_EQ(e->GetCodePart1(), kInputErrorFamily);
    EXPECT_EQ(e->GetCodePart2(), 1);
    EXPECT_EQ(e->GetCodePart3(), kErrKeyFailure);
    ASSERT_EQ(e->GetItemCount(), 3u);
    EXPECT_STREQ(e->GetItem(0)->text, ("Key Character: " + label).c_str());
    // The scan code is compared in the low 16 bits only; the mask drops whatever the item holds
    // above them.
    EXPECT_EQ(e->GetItem(1)->GetUnsigned() & 0xFFFF, scan);
}

TEST_F(FullKeyboard, FailClickedWithEveryKeySeenFailsOnTheFailKey) {
    fwtest::FrontEndDouble front;
    Play play;
    play.clickFail = true;
    EXPECT_FALSE(run(play, front).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetCodePart3(), kErrKeyFailure);
    // Every other key has its count by then, so the one left to report is the FAIL key itself.
    EXPECT_STREQ(errors()[0]->GetItem(0)->text, "Key Character: FAIL");
}

TEST_F(FullKeyboard, ALayoutWithoutTableFailsAsNotSupported) {
    // Full, Danish, no Windows keys: no such layout.
    fwtest::FrontEndDouble front;
    const Outcome out = launch(*test_, front, [&](const std::atomic<bool>& ended) {
        const plat::Window dialog = await_window("Keyboard Parameters", ended);
        if (!dialog) return;
        // The high word 1 is the combo box's selection change code, the low word its control id,
        // and lParam carries the country's index. With the default choices this gives 0x00100004,
        // for which no layout exists, so the operator has no keyboard window to wait for.
        plat::post_message(dialog, kWmCommand, 1u << 16 | KeyboardParametersDialog::kCountry, 23);  // Danish
        plat::post_message(dialog, kWmCommand, KeyboardParametersDialog::kOk, 0);
        tick_until(ended);
    });
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetCodePart3(), kErrLayoutNotSupported);
    EXPECT_EQ(errors()[0]->GetItemCount(), 0u);
}

TEST_F(FullKeyboard, WithFactoryPromptsAFailureGetsASecondAttemptUnlessQuitWasTyped) {
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes"));
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit);
        // The records of the first pass would otherwise add to the count checked in the second.
        errors_.DestroyRecords();
        fwtest::FrontEndDouble front;
        int dialogs = 0;
        const Outcome out = launch(*test_, front, [&](const std::atomic<bool>& ended) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                const plat::Window dialog = await_window("Keyboard Parameters", ended);
                // After QUIT no second dialog comes; the wait ends with the test and the dialog
                // count stays at 1.
                if (!dialog) return;
                ++dialogs;
                plat::post_message(dialog, kWmCommand, KeyboardParametersDialog::kOk, 0);
                while (plat::is_window(dialog)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const plat::Window w = await_window("Full Keyboard Test", ended);
                if (!w) return;
                if (quit)
                    for (uint32_t c : {'Q', 'U', 'I', 'T'}) key(w, c, 0x10, 0);
                const plat::Rect r = test_->KeyRect(test_->GetKeyCount() - 2);  // FAIL
                plat::post_message(w, kWmLButtonDown, 1, MousePoint(r.left + 1, r.top + 1));
                tick_until(ended, [&] { return !plat::is_window(w); });
            }
            tick_until(ended);
        });
        EXPECT_FALSE(out.passed);
        EXPECT_EQ(dialogs, quit ? 1 : 2);
        // Two failed attempts still leave a single record. It names Esc, the layout's first key,
        // since the operator presses no real key before clicking FAIL.
        ASSERT_EQ(errors_.Count(), 1u);
        EXPECT_STREQ(errors_.At(0)->GetItem(0)->text, "Key Character: Esc");
    }
}

TEST_F(FullKeyboard, FindKeyKeepsPrintAndEscapeApartAndTheCtrlPair) {
    test_->LoadLayout(0x10100000);
    test_->ResetPressCounts();
    // The label alone is ambiguous, as Ctrl appears twice; the extended flag picks the left (0) or
    // right (1) one.
    auto index_of = [&](const char* label, uint32_t extended) {
        for (size_t i = 0; i < test_->GetKeyCount(); ++i)
            if (std::strcmp(test_->GetKey(i).label, label) == 0 && test_->GetKey(i).extended == extended)
                return int32_t(i);
        return -1;
    };
    const int32_t esc = index_of("Esc", 0), print = index_of("Print", 1);
    ASSERT_GE(esc, 0);
    ASSERT_GE(print, 0);
    EXPECT_EQ(test_->FindKey(0x37, 0x2C, 1), print);
    EXPECT_EQ(test_->FindKey(0x01, 0x2C, 0), print);  // Print with scan code 1 is not Escape
    EXPECT_EQ(test_->FindKey(0x01, 0x1B, 0), esc);
    // Num and Pau share scan code 0x45 and are told apart by the other two arguments, the key code
    // and the extended flag.
    EXPECT_EQ(test_->FindKey(0x45, 0x90, 1), index_of("Num", 1));
    EXPECT_EQ(test_->FindKey(0x45, 0x13, 0), index_of("Pau", 0));
    EXPECT_EQ(test_->FindKey(0x6E, 0x00, 0), -1);
    // Index 90 stands for two national keys only where the layout has one.
    EXPECT_EQ(test_->FindKey(0x73, 0xC1, 0), test_->GetKeyCount() > 90 ? 90 : -1);

    // Without factory prompts a press of the left Ctrl also marks the right.
    test_->PrepareBitmaps();
    // Window 0 is passed to the procedure directly, so counts can be read between two messages,
    // which posting to another thread would not allow.
    test_->MainWindowProc(0, kWmCreate, 0, 0);
    test_->MainWindowProc(0, kWmKeyDown, 0x11, KeyData(0x1D, 0));
    test_->MainWindowProc(0, kWmKeyUp, 0x11, KeyData(0x1D, 0));
    EXPECT_EQ(test_->GetKey(size_t(index_of("Ctrl", 0))).pressCount, 2u);
    // The left key counts its press and its release, the right one gets a single count without any
    // message of its own.
    EXPECT_EQ(test_->GetKey(size_t(index_of("Ctrl", 1))).pressCount, 1u);
    // Shift counts its release only.
    const int32_t shift = index_of("Shift", 0);
    test_->MainWindowProc(0, kWmKeyDown, 0x10, KeyData(0x2A, 0));
    EXPECT_EQ(test_->GetKey(size_t(shift)).pressCount, 0u);
    test_->MainWindowProc(0, kWmKeyUp, 0x10, KeyData(0x2A, 0));
    EXPECT_EQ(test_->GetKey(size_t(shift)).pressCount, 1u);
}

}  // namespace
