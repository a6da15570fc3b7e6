// The joystick loop-back, keyboard LED, mouse digitizer and collapse tests
// on the reference machine: a loop-back fixture on the game port (whole and
// with a broken line), the operator's answers to the blinking LEDs, traced
// figures and the lid's keys.
#include "input_collapse.h"
#include "platform/devices.h"
#include "platform/input.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "input_launch.h"
#include "input_joystick_loopback.h"
#include "input_joystick_pointer.h"
#include "input_key_press.h"
#include "input_lid_switch.h"
#include "input_programmable_keys.h"
#include "input_single_key.h"
#include "input_keyboard_led.h"
#include "input_mouse_draw.h"
#include "input_mouse_lines.h"
#include "input_mouse_pointer.h"
#include "input_rotation.h"
#include "input_navigation_keys.h"
#include "input_scroll_dialog.h"
#include "input_touchpad_scroll.h"
#include "input_customized_keyboard.h"
#include "input_key_layout.h"
#include "input_tablet_keys.h"
#include "sim/input_models.h"

namespace {

using namespace inputtest;

// Adds nothing to the launch fixture; it gives these tests a suite of their own and WindowTests a
// base to extend.
class InputTests : public LaunchFixture {};

TEST_F(InputTests, JoystickLoopbackPassesOnTheFixtureAndNamesABrokenLine) {
    // The last two columns are compared only in the failing rows, so the zeros of the passing row
    // are mere fillers. The number after stuck-high or stuck-low is the line that the error record
    // must name.
    const struct {
        const char* fixture;
        bool passed;
        uint16_t key3;
        uint32_t bit;
    } cases[] = {
        {"gameport-loopback", true, 0, 0},
        {"gameport-loopback stuck-high=4", false, kErrButtonsNotLow, 4},
        {"gameport-loopback stuck-low=6", false, kErrButtonsNotHigh, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The framework runs SetUp once per test, not once per row. Each row needs a machine built
        // with its own fixture string, so the set-up is repeated by hand, and the device and the
        // test object are looked up or made again after identify().
        TearDown();
        SetUp();
        use_reference_with(c.fixture);
        identify();
        InputDevice* joystick = device("Joystick");
        ASSERT_TRUE(joystick);
        auto* test = make_test<JoystickLoopbackTest>(joystick, IDS_JOYSTICK_LOOPBACK_TEST);
        set_spin(test->GetRetries(), 0);
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*test, front);
        EXPECT_EQ(out.passed, c.passed);
        // Retries 0: one attempt, and the fixture prompt is never shown.
        EXPECT_TRUE(front.of(WM_DL_PROMPT_OK).empty());
        if (c.passed) {
            EXPECT_TRUE(errors().empty());
            continue;
        }
        // A broken line leaves one record: its third code part tells the direction and its single
        // item the line. With stuck-high=4 that is kErrButtonsNotLow and 4, with stuck-low=6
        // kErrButtonsNotHigh and 6.
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kJoystickLoopbackKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), c.key3);
        ASSERT_EQ(errors()[0]->GetItemCount(), 1u);
        EXPECT_EQ(errors()[0]->GetItem(0)->GetUnsigned(), c.bit);
    }
}

TEST_F(InputTests, JoystickLoopbackPromptsForTheFixtureBetweenAttempts) {
    use_reference_with("gameport-loopback stuck-low=7");
    identify();
    auto* test = make_test<JoystickLoopbackTest>(device("Joystick"), IDS_JOYSTICK_LOOPBACK_TEST);
    fwtest::FrontEndDouble front;  // retries 1: two attempts, one prompt between
    EXPECT_FALSE(launch(*test, front).passed);
    EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 1u);
    // Both attempts meet the same stuck line, yet only one record remains for the whole launch.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetItem(0)->GetUnsigned(), 7u);
}

TEST_F(InputTests, LedTestPassesOnYesAfterTheModelBlinked) {
    // Answer 11 is taken as Yes and 10 as No. The last row uses all it is allowed: retries 2 gives
    // three attempts, two answered No and the third Yes, and the launch still passes.
    const struct {
        int32_t retries;
        std::vector<int32_t> answers;
        bool passed;
    } cases[] = {
        {1, {11}, true},
        {0, {10}, false},
        {2, {10, 10, 11}, true},
    };
    use_machine("reference");
    identify();
    auto* led = find_test<KeyboardFullLEDTest>("Keyboard 1");
    ASSERT_TRUE(led);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retries);
        // The rows share one test object and one error list, so the records of the row before are
        // cleared by hand; otherwise the count of one below would include them.
        errors_.DestroyRecords();
        set_spin(led->GetRetries(), c.retries);
        fwtest::FrontEndDouble front;
        for (int32_t a : c.answers) front.script(WM_DL_PROMPT_YES_NO, a);
        // The simulated keyboard's list of presses keeps growing from row to row. Its size before
        // the launch marks where this row's presses begin.
        const size_t before = dynamic_cast<sim::SimInput*>(plat::input_backend())->presses().size();
        const Outcome out = launch(*led, front);
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(front.of(WM_DL_PROMPT_YES_NO).size(), c.answers.size());
        const auto& presses = dynamic_cast<sim::SimInput*>(plat::input_backend())->presses();
        // Two steps of three keys make six presses per question, so the row with three answers
        // needs at least 18 new ones. The assertion also guards the indexing just below.
        ASSERT_GE(presses.size(), before + 6 * c.answers.size());  // a round of two steps per question
        EXPECT_EQ(presses[before], 0x90);
        EXPECT_EQ(presses[before + 1], 0x14);
        EXPECT_EQ(presses[before + 2], 0x91);
        if (!c.passed) {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(errors()[0]->GetCodePart3(), kErrLedFailure);
        }
    }
}

// The 9x input driver as a test wants it: the right version, and the
// statuses given for switching the built-in keyboard off and on.
class KeyboardSwitchDriver : public plat::DeviceDriver {
public:
    // Both values are handed back as the driver's own status words: 0 means the switch worked, and
    // the rows below use 1 for a refusal.
    KeyboardSwitchDriver(uint16_t off, uint16_t on) : off_(off), on_(on) {}
    // A request is answered only if its code is known and the caller's buffer can hold the answer,
    // 4 bytes for the version and 2 for a status; otherwise it is refused as invalid. A switch
    // that fails still returns kNtSuccess, so the caller can learn of the failure only from the
    // 16-bit status in the buffer.
    uint32_t device_control(plat::IoControl& io) override {
        const uint32_t version = 106;
        if (io.code == kVnInputVersionCode && io.out_length >= 4) {
            std::memcpy(io.buffer, &version, 4);
            io.information = 4;
        } else if ((io.code == 0x8004 || io.code == 0x8005) && io.out_length >= 2) {
            std::memcpy(io.buffer, io.code == 0x8004 ? &off_ : &on_, 2);
            io.information = 2;
            // The conditional yields one of the two counters itself, which is then incremented. A
            // refused switch is counted too, so offs reaches 1 even when the off status is 1.
            ++(io.code == 0x8004 ? offs : ons);
        } else {
            return plat::kNtInvalidDeviceRequest;
        }
        return plat::kNtSuccess;
    }
    // Atomic because requests may arrive on another thread than the one that checks the counts.
    std::atomic<int> offs{0}, ons{0};

private:
    uint16_t off_, on_;
};

TEST_F(InputTests, SingleKeyWaitsForItsScanCodeWithTheBuiltInKeyboardOff) {
    // Scan code 0x1E is the awaited key and 0x1F a wrong one. A refused off stops the test before
    // its prompt, hence 0 prompts. A refused on comes after the key was seen, so that row has its
    // prompt and still fails.
    const struct {
        uint16_t off, on;
        std::vector<uint32_t> scans;
        bool passed;
        uint16_t key3;
        size_t prompts;
    } cases[] = {
        {0, 0, {0x1F, 0x1E}, true, 0, 1},
        {0, 0, {0x1F}, false, kErrKeyNotSeen, 2},  // retries 1: two attempts of 60 ticks
        {1, 0, {0x1E}, false, kErrDisableInt, 0},
        {0, 1, {0x1E}, false, kErrEnableInt, 1},
    };
    use_machine("reference");
    identify();
    InputDevice* keyboard = device("Keyboard 1");
    ASSERT_TRUE(keyboard);
    auto* test = make_test<SingleKeyTest>(keyboard, IDS_SINGLE_KEY_TEST);
    // Set once before the loop; the rows share this test object, so the choice holds for all of
    // them.
    set_selected(test->GetDisableInt(), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.off << c.on << " " << c.scans.size());
        errors_.DestroyRecords();
        // The driver as the library opens it on the 9x family.
        auto driver = std::make_shared<KeyboardSwitchDriver>(c.off, c.on);
        plat::device_register_standin("VN_INPUT.VXD", driver);
        const plat::Handle h = plat::device_open(kVnInputDevice, 0, 0, 3, 0);
        ASSERT_NE(h, plat::kInvalidHandle);
        // The test reaches the driver through the handle kept in the keyboard's state, so it has
        // to be in place before the launch.
        keyboard->State().SetDriverHandle(static_cast<int32_t>(h));
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*test, front, [&](const std::atomic<bool>& ended) {
            // The callback plays the operator while the test runs. A null window means that none
            // came up before the test ended, so there is nothing to post to.
            const plat::Window w = await_window("Single Key Test", ended);
            if (!w) return;
            // Each message carries the same key code 'A', so only the scan code in the key data
            // can decide: 0x1F is passed over and 0x1E ends the wait.
            for (uint32_t scan : c.scans) plat::post_message(w, kWmKeyDown, 'A', KeyData(scan, 0));
            // Keeps the test clock moving until the launch is over. In the row that never sends
            // 0x1E, both attempts end only because their ticks run out.
            tick_until(ended);
        });
        // The handle is taken out of the keyboard's state before it is closed, so the device never
        // holds a closed one. Deleting the device then frees the name for the next row's driver.
        keyboard->State().SetDriverHandle(kInputNoDriver);
        plat::device_close(h);
        plat::device_delete("\\Device\\VN_INPUT.VXD");
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), c.prompts);
        // The keyboard is switched once around the whole launch, not once per attempt: the row
        // with two prompts still counts one off and one on. After a refused off there is nothing
        // to undo, so on is not requested.
        EXPECT_EQ(driver->offs, 1);
        EXPECT_EQ(driver->ons, c.off == 0 ? 1 : 0);
        if (c.passed) continue;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kSingleKeyKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), c.key3);
    }
}

TEST_F(InputTests, ProgrammableKeysAreSeenInTheProfile) {
    use_machine("reference");
    identify();
    auto* test = find_test<ProgrammableKeysTest>("Keyboard 1");
    ASSERT_TRUE(test);
    set_spin(test->GetRetries(), 0);
    // The third code part is 10 plus the number of the first key not found pressed: a missing Key3
    // gives 13. The last row gives 11 because "pressed" in lower case does not match, so the
    // comparison is case-sensitive.
    const struct {
        std::vector<std::string> values;  // written for Key1-Key4 after the prompt
        bool passed;
        uint16_t key3;
    } cases[] = {
        {{"Pressed", "Pressed", "Pressed", "Pressed"}, true, 0},
        {{"Pressed", "Pressed", "", "Pressed"}, false, 13},
        {{"pressed", "Pressed", "Pressed", "Pressed"}, false, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key3);
        errors_.DestroyRecords();
        // Stale presses from before are overwritten at the start.
        for (const char* key : {"Key1", "Key2", "Key3", "Key4"})
            plat::profile_write_string("Win95 Programmable Keys", key, "Pressed", nullptr);
        fwtest::FrontEndDouble front;
        // The key utility: presses recorded once the operator has the prompt.
        front.operate(WM_DL_PROMPT_OK, [&](const fwtest::Received&) -> std::optional<int32_t> {
            // Read inside the prompt handler, since this is the moment that matters: the test must
            // have reset the stale "Pressed" before it asks the operator, or an old press would
            // count as a new one.
            char value[20] = {};
            plat::profile_get_string("Win95 Programmable Keys", "Key1", "", value, sizeof value, nullptr);
            EXPECT_STREQ(value, "Not Pressed");
            // An empty string means that the key is not written at all, so its value stays at "Not
            // Pressed". Index k belongs to the profile entry numbered k + 1.
            for (int k = 0; k < 4; ++k)
                if (!c.values[k].empty())
                    plat::profile_write_string("Win95 Programmable Keys", ("Key" + std::to_string(k + 1)).c_str(),
                                               c.values[k].c_str(), nullptr);
            return kAnswerOk;
        });
        // No window is involved here; the callback only keeps the clock running so that waits
        // inside the test can end.
        const Outcome out = launch(*test, front, [&](const std::atomic<bool>& ended) { tick_until(ended); });
        EXPECT_EQ(out.passed, c.passed);
        if (c.passed) continue;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kProgrammableKeysKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), c.key3);
    }
}

TEST_F(InputTests, LidSwitchSeesTheCoverCloseAndPutsThePowerPolicyBack) {
    use_reference_with("lid open");
    identify();
    auto* test = find_test<LidSwitchTest>("Keyboard 1");
    ASSERT_TRUE(test);
    // Reads the current lid setting from the registry. 0xDEAD stays in place when the key cannot
    // be opened or the value cannot be read, so the caller can tell a missing setting from a real
    // one.
    auto lid_action = [] {
        plat::HKey k = 0;
        uint32_t value = 0xDEAD, type = 0, size = 4;
        if (plat::reg_open_key(plat::kHkeyCurrentUser, "Software\\Vastel\\EnergyCtl", &k) == 0) {
            plat::reg_query_value(k, "LidCloseAc", &type, reinterpret_cast<uint8_t*>(&value), &size);
            plat::reg_close_key(k);
        }
        return value;
    };
    // The lid can be moved only through the simulated backend, so the general input backend is
    // cast to it.
    auto* input = dynamic_cast<sim::SimInput*>(plat::input_backend());
    for (bool closes : {true, false}) {
        SCOPED_TRACE(closes);
        errors_.DestroyRecords();
        // The simulated lid keeps its position, and the first pass leaves it closed. Without this
        // the second pass would begin with a closed lid and could not show that an open one fails.
        input->set_lid_closed(false);
        const uint32_t before = lid_action();
        uint32_t during = 0;
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*test, front, [&](const std::atomic<bool>& ended) {
            if (!await_window("Lid Switch Test", ended)) return;
            // The window may be up before the power setting has changed, so the lid is moved only
            // once the setting reads 2. The value is then kept for the check after the launch,
            // when it has been put back.
            tick_until(ended, [&] { return lid_action() == 2; });
            during = lid_action();
            if (closes) input->set_lid_closed(true);
            tick_until(ended);
        });
        EXPECT_EQ(out.passed, closes);
        EXPECT_EQ(during, 2u);  // sleep on closing, while the window is up
        // A setting that existed must return to its old value; one that was missing is left at 1.
        // In the missing case the first pass leaves 1, so the second pass reads 1 as its starting
        // value and expects 1 again.
        EXPECT_EQ(lid_action(), before == 0xDEAD ? 1u : before);
        // Closing the lid ends the test after one prompt. Left open it is prompted for three
        // times, and the whole launch still leaves a single record.
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), closes ? 1u : 3u);
        if (closes) continue;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kLidSwitchKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrLidSwitch);
    }
}

// Identification is part of the set-up here because find_test looks for tests on devices that have
// already been identified.
class WindowTests : public InputTests {
protected:
    void SetUp() override {
        InputTests::SetUp();
        use_machine("reference");
        identify();
    }
};

// Traces the three rectangles of a w x h screen and their corner spots.
void TraceRectangles(plat::Window w, int32_t width, int32_t height) {
    // Moves are posted, not sent, so they wait in the window's queue and are handled in the order
    // in which they are traced.
    auto move = [&](int32_t x, int32_t y) { plat::post_message(w, kWmMouseMove, 0, MousePoint(x, y)); };
    // Opposite sides are traced in the same loop in steps of 2 pixels. The far corner is hit
    // exactly when the side's length is even, as it is for the rectangles below on a screen of
    // even width and height.
    auto outline = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        for (int32_t x = l; x <= r; x += 2) move(x, t), move(x, b);
        for (int32_t y = t; y <= b; y += 2) move(l, y), move(r, y);
    };
    // On a 1024 by 768 screen the outlines run from (35, 35) to (989, 713), from (100, 100) to
    // (924, 618) and from (300, 300) to (724, 368).
    outline(35, 35, width - 35, height - 55);      // green
    outline(100, 100, width - 100, height - 150);  // blue
    outline(300, 300, width - 300, height - 400);  // red
    // Unlike the outlines, these spots are fixed points that do not follow the screen size; they
    // fit a screen of 1024 by 768.
    for (auto [x, y] : {std::pair{30, 70}, {30, 740}, {990, 60}, {990, 750}}) move(x, y);
}

TEST_F(WindowTests, DigitizerPassesOnTracedRectanglesAndFailsOnAnEarlyY) {
    auto* draw = find_test<MouseDrawTest>("Mouse 1");
    ASSERT_TRUE(draw);
    set_selected(draw->GetRectangle(), true);
    // The size comes from the display itself, so the traced figure follows whatever screen the
    // reference machine has.
    const plat::Hdc screen = plat::create_dc("Display");
    const int32_t width = plat::get_device_caps(screen, plat::kHorzRes), height = plat::get_device_caps(screen, plat::kVertRes);
    plat::delete_dc(screen);
    // The corner spots reach x = 990, so a narrower screen could not take the figure.
    ASSERT_GE(width, 1024);
    {
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*draw, front, [&](const std::atomic<bool>& ended) {
            const plat::Window w = await_window("Mouse Digitizer Test", ended);
            if (!w) return;
            TraceRectangles(w, width, height);
            // Posted after the whole trace, so the release and the Y are handled only when every
            // move has been seen. The next block sends Y too early and fails.
            plat::post_message(w, kWmLButtonUp, 0, MousePoint(30, 70));
            plat::post_message(w, kWmKeyDown, 'Y', KeyData(0x15, 0));
            tick_until(ended);
        });
        EXPECT_TRUE(out.passed);
        EXPECT_TRUE(errors().empty());
    }
    {
        // Y before the figure is complete, twice: "Mouse Movement Not Detected".
        fwtest::FrontEndDouble front;
        int windows = 0;
        const Outcome out = launch(*draw, front, [&](const std::atomic<bool>& ended) {
            // Each attempt opens a new window. The loop waits for the old one to disappear before
            // it looks again; otherwise await_window could find the same window twice and the
            // count would be wrong.
            for (int attempt = 0; attempt < 2; ++attempt) {
                const plat::Window w = await_window("Mouse Digitizer Test", ended);
                if (!w) return;
                ++windows;
                plat::post_message(w, kWmMouseMove, 0, MousePoint(500, 500));
                plat::post_message(w, kWmKeyDown, 'Y', KeyData(0x15, 0));
                while (plat::is_window(w) && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            tick_until(ended);
        });
        EXPECT_FALSE(out.passed);
        EXPECT_EQ(windows, 2);
        // Nothing had to be cleared before this block, because the passing launch above left no
        // records. The two failed attempts together leave one.
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kMouseDrawKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrFigureIncomplete);
    }
}

TEST_F(WindowTests, DigitizerDiagonalsAndTheLettersPlace) {
    auto* draw = find_test<MouseDrawTest>("Mouse 1");
    ASSERT_TRUE(draw);
    // Only one coordinate is checked per size. Even a size like 333 by 200 must yield a position,
    // with x at 300.
    EXPECT_EQ(DigitizerLetterPosition(1024, 768).x, 460);
    EXPECT_EQ(DigitizerLetterPosition(1280, 480).x, 920);
    EXPECT_EQ(DigitizerLetterPosition(1280, 768).y, 680);
    EXPECT_EQ(DigitizerLetterPosition(640, 960).y, 920);
    EXPECT_EQ(DigitizerLetterPosition(333, 200).x, 300);
    const plat::Hdc screen = plat::create_dc("Display");
    const int32_t width = plat::get_device_caps(screen, plat::kHorzRes), height = plat::get_device_caps(screen, plat::kVertRes);
    plat::delete_dc(screen);
    fwtest::FrontEndDouble front;
    const Outcome out = launch(*draw, front, [&](const std::atomic<bool>& ended) {
        const plat::Window w = await_window("Mouse Digitizer Test", ended);
        if (!w) return;
        // Both diagonals, ending in the four corners; then the button and Y.
        for (int32_t i = 0; i <= 200; ++i) {
            // In 201 points x runs from 4 to width - 6 and y from 4 to height - 36: on 1024 by 768
            // from (4, 4) to (1018, 732), about 5 pixels across per step. The second move mirrors
            // x as width - 1 - x, so it goes from 1019 down to 5 and draws the other diagonal.
            const int32_t x = 4 + (width - 10) * i / 200, y = 4 + (height - 40) * i / 200;
            plat::post_message(w, kWmMouseMove, 0, MousePoint(x, y));
            plat::post_message(w, kWmMouseMove, 0, MousePoint(width - 1 - x, y));
        }
        // The diagonals stop short of the lower edge, so the corners are visited separately, each
        // within 10 pixels of the screen's edges.
        for (auto [x, y] : {std::pair{4, 10}, {width - 5, 10}, {10, height - 10}, {width - 5, height - 10}})
            plat::post_message(w, kWmMouseMove, 0, MousePoint(x, y));
        // A right release serves here where the rectangle test used a left one, and F10 finishes
        // the figure as Y did there.
        plat::post_message(w, kWmRButtonUp, 0, 0);
        plat::post_message(w, kWmKeyDown, kVkF10, KeyData(0x44, 0));
        tick_until(ended);
    });
    EXPECT_TRUE(out.passed);
}

TEST_F(WindowTests, JoystickPointerPassesOnBothTargetsAndNamesTheMissedButton) {
    auto* test = find_test<JoystickPointerTest>("Joystick");
    ASSERT_TRUE(test);
    // The cursor's step for each axis value.
    const struct {
        // The samples fit a step worked out from the axis value divided by 2048: 12 gives 12 - 17
        // = -5, 20 gives 20 - 15 = 5, 0 gives -17 and 31 gives 16. At 13, 15 and 19 the cursor
        // stays still, which is the dead zone around the centre.
        uint32_t x, y;
        int32_t dx, dy;
    } cases[] = {
        {0, 0, -17, -17}, {65535, 65535, 16, 16}, {32767, 32767, 0, 0},
        {12 * 2048, 20 * 2048, -5, 5}, {13 * 2048, 19 * 2048 + 2047, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // Starting each row from (300, 300) leaves room for a step in every direction, so the
        // screen edge cannot cut one short.
        ASSERT_TRUE(plat::set_cursor_pos(300, 300));
        // Both axes travel in one 32-bit value, x in the low 16 bits and y in the high 16.
        test->MoveCursorByJoystick(c.y << 16 | c.x);
        int32_t x = 0, y = 0;
        ASSERT_TRUE(plat::get_cursor_pos(&x, &y));
        EXPECT_EQ(x, 300 + c.dx);
        EXPECT_EQ(y, 300 + c.dy);
    }
    auto* input = dynamic_cast<sim::SimInput*>(plat::input_backend());
    // The defaults of -1 match no point asked for here, and a failed read counts as not there.
    auto cursor_at = [](int32_t wx, int32_t wy) {
        int32_t x = -1, y = -1;
        return plat::get_cursor_pos(&x, &y) && x == wx && y == wy;
    };
    const int32_t width = plat::system_metric(0), height = plat::system_metric(1);
    {
        // Up and left onto target 1 with button 1, then down and right onto
        // target 2 with button 2.
        plat::set_cursor_pos(200, 150);
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*test, front, [&](const std::atomic<bool>& ended) {
            if (!await_window("Joystick Pointer Test", ended)) return;
            // Port 0, then x, y and the button bits. With both axes at 0 the cursor moves 17
            // pixels up and left at a time until it rests in the corner, which is where target 1
            // lies.
            input->set_joystick(0, 0, 0, 0);
            tick_until(ended, [&] { return cursor_at(0, 0); });
            // The stick is centred before the button is pressed, so the cursor stays on the target
            // while the press is read. The wait for ButtonOneHit keeps the stick from leaving
            // before the press has counted.
            input->set_joystick(0, 32767, 32767, 1);
            tick_until(ended, [&] { return test->ButtonOneHit(); });
            // Button 1 stays down on the way to the far corner; only the later change to button
            // bit 2 completes the second target.
            input->set_joystick(0, 65535, 65535, 1);
            tick_until(ended, [&] { return cursor_at(width - 1, height - 1); });
            input->set_joystick(0, 32767, 32767, 2);
            tick_until(ended);
        });
        EXPECT_TRUE(out.passed);
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 1u);
        EXPECT_TRUE(errors().empty());
        // The simulated stick keeps its last state, so it is centred and released here and after
        // the next block, or a held button would carry over.
        input->set_joystick(0, 32767, 32767, 0);
    }
    {
        // Button 2 on target 1 does not count; left alone the window closes
        // after its 60 ticks and button 1 failed.
        fwtest::FrontEndDouble front;
        // Written by the operator callback and read by the test body, hence atomic.
        std::atomic<uint32_t> started{0};
        const Outcome out = launch(*test, front, [&](const std::atomic<bool>& ended) {
            if (!await_window("Joystick Pointer Test", ended)) return;
            started = plat::tick_count();
            plat::set_cursor_pos(5, 5);
            input->set_joystick(0, 32767, 32767, 2);
            tick_until(ended);
        });
        EXPECT_FALSE(out.passed);
        // 60 ticks take 30000 ms, that is 500 ms each. The clock is read when the window is first
        // seen, so less than that means the window closed early.
        EXPECT_GE(plat::tick_count() - started, 30000u);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kJoystickPointerKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrButton1Failure);
        input->set_joystick(0, 32767, 32767, 0);
    }
    {
        // Nobody to steer: the window closes at once, not after its ticks,
        // and button 1 failed.
        errors_.DestroyRecords();
        plat::set_operator_present(false);
        fwtest::FrontEndDouble front;
        const uint32_t began = plat::tick_count();
        // The test clock no faster than the real one: a window that waited
        // for its ticks would take 30 s, however slow the machine.
        const Outcome out =
            launch(*test, front, [&](const std::atomic<bool>& ended) { tick_until(ended, nullptr, 1); });
        // The setting belongs to the platform, not to this launch, so it is put back before the
        // checks and the next block starts with an operator again.
        plat::set_operator_present(true);
        EXPECT_FALSE(out.passed);
        EXPECT_LT(plat::tick_count() - began, 30000u);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrButton1Failure);
    }
    {
        // No joystick on port 2: the operator is asked and answers No.
        errors_.DestroyRecords();
        library_->LockTestParameterArea();
        // The two port items act as a pair, so port 1 is cleared when port 2 is chosen. The
        // records are edited in place in the shared parameter area, which must stay locked while
        // their pointers are in use.
        for (auto [item, selected] : {std::pair{test->GetPort1(), 0}, {test->GetPort2(), 1}}) {
            auto* record = reinterpret_cast<SelectionParameterRecord*>(library_->GetParameterRecord(item->GetOffset()));
            ASSERT_NE(record, nullptr);
            record->current = selected;
        }
        library_->UnlockTestParameterArea();
        fwtest::FrontEndDouble front;
        // No answer is scripted, so the front-end double's own reply stands for the No. The launch
        // then ends as aborted, with no prompt to steer and no error record.
        const Outcome out = launch(*test, front);
        EXPECT_TRUE(out.aborted);
        ASSERT_EQ(front.of(WM_DL_PROMPT_YES_NO).size(), 1u);
        EXPECT_NE(front.of(WM_DL_PROMPT_YES_NO)[0].text.find("port 2"), std::string::npos);
        EXPECT_TRUE(front.of(WM_DL_PROMPT_OK).empty());
        EXPECT_TRUE(errors().empty());
    }
}

TEST_F(WindowTests, MouseLinesNeedsMovementAndAButtonRelease) {
    auto* lines = find_test<MouseLinesTest>("Mouse 1");
    ASSERT_TRUE(lines);
    set_spin(lines->GetTimeout(), 2);
    // Timeout 2 and no input: the fifth tick ends the attempt.
    lines->BeginAttempt();
    // The state is checked before each tick, so the window must still be open after four ticks and
    // ending after the fifth: a time-out of 2 gives 2 * 2 + 1 ticks.
    for (int tick = 1; tick <= 5; ++tick) {
        EXPECT_FALSE(lines->WindowEnding()) << tick;
        lines->WindowProc(0, kWmTimer, 1, 0);
    }
    EXPECT_TRUE(lines->WindowEnding());
    const struct {
        // Movement is judged before the button: no input at all reports only the missing movement.
        // A move over the window's frame counts as movement, since the second row gets as far as
        // the button error.
        std::vector<uint32_t> messages;
        bool passed;
        uint16_t key3;
    } cases[] = {
        {{kWmMouseMove, kWmLButtonDown, kWmLButtonUp}, true, 0},
        // A middle release and a press held down do not count.
        {{kWmNcMouseMove, kWmMButtonUp, kWmLButtonDown}, false, kErrButtonNotDetected},
        {{}, false, kErrMovementNotDetected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages.size());
        errors_.DestroyRecords();
        fwtest::FrontEndDouble front;
        std::vector<uint32_t> lifetimes;
        const Outcome out = launch(*lines, front, [&](const std::atomic<bool>& ended) {
            // A passing row ends with its first window, while a failing one goes through three.
            // The callback has to follow each window, because the messages must be posted again
            // for every attempt.
            for (int attempt = 0; attempt < (c.passed ? 1 : 3); ++attempt) {
                const plat::Window w = await_window("Mouse Lines Test", ended);
                if (!w) return;
                const uint32_t shown = plat::tick_count();
                for (uint32_t m : c.messages) plat::post_message(w, m, 0, MousePoint(400, 300));
                // Waits for this window to go, with the clock running, so that the time measured
                // belongs to one attempt and the next search finds a new window.
                tick_until(ended, [&] { return !plat::is_window(w); });
                lifetimes.push_back(plat::tick_count() - shown);
            }
            tick_until(ended);
        });
        EXPECT_EQ(out.passed, c.passed);
        if (c.passed) {
            EXPECT_EQ(lifetimes.size(), 1u);  // the first attempt passed
            continue;
        }
        // Each attempt ran for its time-out at least.
        ASSERT_EQ(lifetimes.size(), 3u);
        // The time-out is still 2 from above, so five ticks of 500 ms give the 2500 ms that each
        // window must last.
        for (uint32_t t : lifetimes) EXPECT_GE(t, 2500u);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kMouseLinesKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), c.key3);
    }
}

TEST_F(WindowTests, MousePointerTargetsTakeTheirOwnButtons) {
    const struct {
        // With three or four targets each takes a third of the screen: 1280 / 3 = 426, so the
        // first spans 30 to 456 and the second starts at 1280 - 426 = 854. With two each takes a
        // fifth: 1024 / 5 = 204 gives 30 to 234 and a start at 820. The third is in the middle for
        // three targets, at the lower left for four and empty for two.
        int32_t count, width, height;
        plat::Rect first, second, third;
    } layouts[] = {
        {3, 1280, 1024, {30, 0, 456, 341}, {854, 683, 1280, 1024}, {426, 342, 852, 683}},
        {2, 1024, 768, {30, 0, 234, 153}, {820, 615, 1024, 768}, {0, 0, 0, 0}},
        {4, 800, 600, {30, 0, 296, 200}, {534, 400, 800, 600}, {30, 400, 296, 600}},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.width);
        plat::Rect r[4];
        MousePointerTest::LayTargets(l.count, l.width, l.height, l.width, r);
        for (auto [got, want] : {std::pair{r[0], l.first}, {r[1], l.second}, {r[2], l.third}}) {
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.top, want.top);
            EXPECT_EQ(got.right, want.right);
            EXPECT_EQ(got.bottom, want.bottom);
        }
    }
    auto* pointer = find_test<MousePointerTest>("Mouse 1");
    ASSERT_TRUE(pointer);
    auto* mouse = dynamic_cast<MouseDevice*>(pointer->GetInputDevice());
    // One attempt per launch, so each row shows exactly one prompt and one window.
    set_spin(pointer->GetRetries(), 0);
    // Worked out from the laid targets at the time of the call, so it may be used only when the
    // window has its layout.
    auto centre = [&](int32_t i) {
        const plat::Rect r = pointer->TargetRect(i);
        return MousePoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    const struct {
        // Target 0 is the upper left one, 1 the lower right, and 2 the middle or lower left one
        // depending on the count. Each needs two clicks of its own button. In the last row target
        // 2 gets only one, which is reported as a left button failure although the right targets
        // are complete.
        int32_t buttons;
        bool swapped;
        // (message, target) clicks
        std::vector<std::pair<uint32_t, int32_t>> clicks;
        bool passed;
        uint16_t key3;
    } cases[] = {
        {2, false, {{kWmLButtonDown, 0}, {kWmLButtonDown, 0}, {kWmRButtonDown, 1}, {kWmRButtonDown, 1}}, true, 0},
        // A right click on the left target counts nothing.
        {2, false, {{kWmRButtonDown, 0}, {kWmRButtonDown, 0}, {kWmRButtonDown, 1}, {kWmRButtonDown, 1}}, false,
         kErrLeftButtonFailure},
        // Swapped: the physical left button arrives as the right one.
        {2, true, {{kWmRButtonDown, 0}, {kWmRButtonDown, 0}, {kWmLButtonDown, 1}, {kWmLButtonDown, 1}}, true, 0},
        {2, true, {{kWmLButtonDown, 0}, {kWmLButtonDown, 0}}, false, kErrLeftButtonFailure},
        {3, false, {{kWmLButtonDown, 0}, {kWmLButtonDown, 0}, {kWmRButtonDown, 1}, {kWmRButtonDown, 1}}, false,
         kErrMiddleButtonFailure},
        // Four targets: both left ones need two clicks each.
        {4, false, {{kWmLButtonDown, 0}, {kWmLButtonDown, 0}, {kWmLButtonDown, 2}, {kWmRButtonDown, 1},
                    {kWmRButtonDown, 1}, {kWmRButtonDown, 3}, {kWmRButtonDown, 3}}, false, kErrLeftButtonFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.buttons << " buttons, swapped " << c.swapped << ", " << c.clicks.size());
        errors_.DestroyRecords();
        set_spin(pointer->GetButtons(), c.buttons);
        // The swap is set on the device, not in the system, and stays there between launches; it
        // is therefore written for every row and cleared after the loop.
        mouse->SetButtonsSwapped(c.swapped);
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*pointer, front, [&](const std::atomic<bool>& ended) {
            // The window can be found before its targets are laid out. Clicks sent earlier would
            // use rectangles that are not ready, so the callback waits for WindowReady and only
            // then takes the handle.
            if (!await_window("Mouse Pointer Test", ended)) return;
            while (!pointer->WindowReady() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const plat::Window w = plat::find_window(nullptr, "Mouse Pointer Test");
            for (auto [message, target] : c.clicks) plat::post_message(w, message, 0, centre(target));
            tick_until(ended);
        });
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 1u);
        if (c.passed) continue;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kMousePointerKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), c.key3);
    }
    mouse->SetButtonsSwapped(false);
    {
        // A USB mouse on the machine: asked to remove it, then reported
        // without any window.
        errors_.DestroyRecords();
        // With the mouse check on, the USB mouse of the reference machine is itself the failure:
        // the operator gets the one request to remove it, and no target is ever shown.
        set_selected(pointer->GetMouseCheck(), true);
        fwtest::FrontEndDouble front;
        bool windowSeen = false;
        // The callback only records whether a window came up; the launch has ended by the time the
        // flag is read.
        const Outcome out = launch(*pointer, front, [&](const std::atomic<bool>& ended) {
            windowSeen = await_window("Mouse Pointer Test", ended) != 0;
        });
        EXPECT_FALSE(out.passed);
        EXPECT_FALSE(windowSeen);
        ASSERT_EQ(front.of(WM_DL_PROMPT_OK).size(), 1u);
        EXPECT_NE(front.of(WM_DL_PROMPT_OK)[0].text.find("remove the USB Mouse"), std::string::npos);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrUsbMouseExists);
    }
}

TEST_F(WindowTests, KeyPressShowsEachKeyAndStopsAStuckOne) {
    auto* test = find_test<KeyPressTest>("Keyboard 1");
    ASSERT_TRUE(test);
    struct Key {
        // One entry stands for a run of equal messages: message is posted count times with the
        // given scan code, always for key 'A'.
        uint32_t message, count, scan;
    };
    // The limit lies between 100 and 101 equal key-downs in a row: runs of 100 pass whenever
    // something breaks them, and 101 fails. That row needs no button, since the test stops by
    // itself. Choosing Fail is reported as a key not seen.
    const struct {
        std::vector<Key> keys;
        uint32_t button;  // 0: none
        bool passed;
        uint16_t key3;
    } cases[] = {
        {{}, KeyPressTest::kPass, true, 0},
        // Up, another scan code or a system key-down restart the count.
        {{{kWmKeyDown, 100, 0x1E}, {kWmKeyUp, 1, 0x1E}, {kWmKeyDown, 100, 0x1E}, {kWmKeyDown, 1, 0x1F},
          {kWmKeyDown, 100, 0x1E}, {kWmSysKeyDown, 1, 0x1E}, {kWmKeyDown, 100, 0x1E}},
         KeyPressTest::kPass, true, 0},
        {{{kWmKeyDown, 101, 0x1E}}, 0, false, kErrTypematicRate},
        {{{kWmKeyDown, 1, 0x1E}}, KeyPressTest::kFail, false, kErrKeyNotSeen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.size());
        errors_.DestroyRecords();
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*test, front, [&](const std::atomic<bool>& ended) {
            const plat::Window w = await_window("Keypress Test", ended);
            if (!w) return;
            // The test has two windows: its own, which takes the keys, and a dialog of the
            // system's class "#32770", which holds the buttons. Both must exist before anything is
            // posted, and the verdict goes last, after the keys.
            plat::Window dialog = 0;
            while (!(dialog = plat::find_window("#32770", nullptr)) && !ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (const Key& k : c.keys)
                for (uint32_t n = 0; n < k.count; ++n) plat::post_message(w, k.message, 'A', KeyData(k.scan, 0));
            if (c.button) plat::post_message(dialog, kWmCommand, c.button, 0);
            tick_until(ended);
        });
        EXPECT_EQ(out.passed, c.passed);
        // The fields show the latest key. Every row that has keys ends with a key-down of 'A' at
        // scan code 0x1E, so the same three texts are expected each time.
        if (!c.keys.empty()) {
            EXPECT_EQ(test->Field(KeyPressTest::kMessageField), "WM_KEYDOWN");
            EXPECT_EQ(test->Field(KeyPressTest::kScanField), "0x1E");
            EXPECT_EQ(test->Field(KeyPressTest::kCodeField), "0x41");
        }
        if (c.passed) continue;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kKeyPressKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), c.key3);
    }
}

TEST_F(WindowTests, RotationWantsTheDigitThatTurnedToTheOrigin) {
    // The first two points are nonzero only at 1024 by 768; in the other sizes just the third one
    // moves. Swapping width and height, as a turned screen does, therefore gives a different
    // layout.
    const struct {
        int32_t width, height;
        RotationLayout layout;
    } layouts[] = {
        {1024, 768, {{100, 300}, {600, 300}, {100, 600}}},
        {768, 1024, {{0, 0}, {0, 0}, {300, 300}}},  // turned
        {800, 600, {{0, 0}, {0, 0}, {400, 510}}},
        {1280, 480, {{0, 0}, {0, 0}, {920, 400}}},
        {640, 960, {{0, 0}, {0, 0}, {304, 920}}},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.width);
        const RotationLayout got = RotationDigitLayout(l.width, l.height);
        for (auto [g, want] : {std::pair{got.a, l.layout.a}, {got.b, l.layout.b}, {got.c, l.layout.c}}) {
            EXPECT_EQ(g.x, want.x);
            EXPECT_EQ(g.y, want.y);
        }
    }
    auto* test = find_test<RotationTest>("Mouse 1");
    ASSERT_TRUE(test);
    // The digit key for B, its keypad key or another digit; per attempt.
    enum Typed { kB, kKeypadB, kOther };
    const struct {
        // One entry per attempt. A wrong digit first and the right one second still passes. The
        // keypad key for the right digit counts as wrong, so the second row fails both attempts.
        std::vector<Typed> typed;
        bool passed;
    } cases[] = {{{kOther, kB}, true}, {{kKeypadB, kOther}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passed);
        errors_.DestroyRecords();
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*test, front, [&](const std::atomic<bool>& ended) {
            for (Typed t : c.typed) {
                const plat::Window w = await_window("Screen Rotation Test", ended);
                if (!w) return;
                // Asked again for each window, so the key typed always belongs to the digit that
                // this attempt wants.
                const uint32_t b = test->DigitB();
                // With B = 4 the codes are 0x34 for the digit key, 0x64 for the keypad and 0x35
                // for another digit. The remainder turns 9 into 0, so the other key is always a
                // digit too.
                const uint32_t code = t == kB ? '0' + b : t == kKeypadB ? 0x60 + b : '0' + (b + 1) % 10;
                plat::post_message(w, kWmKeyDown, code, KeyData(0x02, 0));
                while (plat::is_window(w) && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            tick_until(ended);
        });
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 2 * c.typed.size());  // before and after each window
        if (c.passed) continue;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kRotationKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrRotationNotDetected);
    }
}

// Sends a bar each request twice: only every second message is handled.
void Scroll(plat::Window dialog, bool vertical, const std::string& moves) {
    // Whichever message of a pair is the one handled, each character moves the bar once. That
    // still holds after a lone message has shifted the count.
    for (char m : moves)
        for (int twice = 0; twice < 2; ++twice)
            plat::post_message(dialog, vertical ? ScrollDialogTest::kWmVScroll : ScrollDialogTest::kWmHScroll,
                               m == '+' ? ScrollDialogTest::kSbLineDown : ScrollDialogTest::kSbLineUp, 0);
}

TEST_F(WindowTests, ScrollDialogsWantEveryEndThreeTimes) {
    auto* touchpad = find_test<TouchpadScrollTest>("Mouse 1");
    auto* navigation = find_test<NavigationKeysTest>("Keyboard 1");
    ASSERT_TRUE(touchpad && navigation);
    // Touchpad bars start in the middle and step by half the range.
    const std::string both = "+--++--++--";
    const struct {
        // The order of the rows matters, because a null dimension keeps the choice made before.
        // The vertical row sends no horizontal moves and still ends with all four flags, so an
        // unused direction counts as done. For the navigation bars downward moves alone are
        // enough: six reach each end three times, and five leave flag 0x08 unset.
        ScrollDialogTest* test;
        const ZVXItemText* dimension;  // null: unchanged
        std::string horizontal, vertical;
        bool pass;  // Pass clicked, else Fail
        bool passed;
        uint8_t flags;
    } cases[] = {
        {touchpad, nullptr, both, both, true, true, 0x0F},
        {touchpad, nullptr, both, "+--++--++-", true, false, 0x07},  // the bottom only twice
        {touchpad, touchpad->GetVertical(), "", both, true, true, 0x0F},
        {touchpad, touchpad->GetBoth(), both, both, false, false, 0x0F},
        {navigation, nullptr, "++++++", "++++++", true, true, 0x0F},
        {navigation, nullptr, "++++++", "+++++", true, false, 0x07},  // the vertical minimum only twice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.test->GetName() << " " << c.horizontal << " " << c.vertical);
        errors_.DestroyRecords();
        // The three items exclude each other, so all are written: 1 for the chosen one and 0 for
        // the rest. Leaving an old 1 in place would select two directions at once.
        if (c.dimension) {
            library_->LockTestParameterArea();
            for (const ZVXItemText* item : {touchpad->GetVertical(), touchpad->GetHorizontal(), touchpad->GetBoth()}) {
                auto* record = reinterpret_cast<SelectionParameterRecord*>(library_->GetParameterRecord(item->GetOffset()));
                ASSERT_NE(record, nullptr);
                record->current = item == c.dimension ? 1 : 0;
            }
            library_->UnlockTestParameterArea();
        }
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*c.test, front, [&](const std::atomic<bool>& ended) {
            plat::Window dialog = 0;
            while (!(dialog = plat::find_window("#32770", nullptr)) && !ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The search ends either with a dialog or with the end of the launch; in the second
            // case there is nothing to scroll.
            if (!dialog) return;
            // A single message of a bar changes nothing.
            plat::post_message(dialog, ScrollDialogTest::kWmHScroll, ScrollDialogTest::kSbLineDown, 0);
            plat::post_message(dialog, ScrollDialogTest::kWmVScroll, ScrollDialogTest::kSbLineDown, 0);
            Scroll(dialog, false, c.horizontal);
            Scroll(dialog, true, c.vertical);
            // Posted last, so the verdict is handled after every scroll message. Pass is accepted
            // only if all four flags are set, while Fail fails the test even with all of them set.
            plat::post_message(dialog, kWmCommand, c.pass ? c.test->PassId() : c.test->FailId(), 0);
            tick_until(ended);
        });
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(c.test->GetDoneFlags(), c.flags);
        if (c.passed) continue;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), c.test == touchpad ? kTouchpadKey2 : kNavigationKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), c.test == touchpad ? kErrTouchpad : kErrNavigation);
    }
    {
        // A stop request closes the dialog: aborted, not passed.
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*navigation, front, [&](const std::atomic<bool>& ended) {
            while (!plat::find_window("#32770", nullptr) && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The wait above makes sure that a dialog is open when the stop request comes, so this
            // covers stopping in the middle of a run and not before it.
            navigation->Terminate();
            tick_until(ended);
        });
        EXPECT_FALSE(out.passed);
        EXPECT_TRUE(out.aborted);
    }
}

TEST_F(WindowTests, TabletButtonsLeaveTheScreenAndTheFirstMissingOneIsNamed) {
    auto* tablet = find_test<TabletPcSpecialKeyTest>("Keyboard 1");
    ASSERT_TRUE(tablet);
    // The pass with all keys runs first and leaves no records; the second sends nothing and lets
    // the time run out. There is no button to press: the test passes by itself once the six keys
    // have been seen.
    for (bool press : {true, false}) {
        SCOPED_TRACE(press);
        errors_.DestroyRecords();
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*tablet, front, [&](const std::atomic<bool>& ended) {
            // Every key is posted with the same key code 0x41, so the test can tell them apart
            // only by scan code and extended flag.
            const plat::Window w = await_window("Tablet PC Special Keys Test", ended);
            if (!w) return;
            if (press)
                for (auto [scan, extended] : {std::pair{0x50u, 1u}, {0x10u, 0u}, {0x0Fu, 0u}, {0x01u, 0u}, {0x48u, 1u}, {0x1Cu, 0u}})
                    plat::post_message(w, kWmKeyDown, 0x41, KeyData(scan, extended));
            tick_until(ended);
        });
        EXPECT_EQ(out.passed, press);
        if (press) continue;
        // Left alone for its minute: "Q" first.
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart2(), kLayoutKeysKey2);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrLayoutKey);
        ASSERT_EQ(errors()[0]->GetItemCount(), 3u);
        // Only the low 16 bits are compared. Item 1 holds the scan code 0x10 and item 2 the key
        // code 0x51, the letter Q.
        EXPECT_EQ(errors()[0]->GetItem(1)->GetUnsigned() & 0xFFFF, 0x10u);
        EXPECT_EQ(errors()[0]->GetItem(2)->GetUnsigned() & 0xFFFF, 0x51u);
    }
}

TEST_F(WindowTests, CustomizedKeyboardTakesItsLayoutFromTheFile) {
    auto* test = find_test<CustomizedKeyboardTest>("Keyboard 1");
    ASSERT_TRUE(test);
    // Writes one key of the layout into three sections of the file. A null location leaves that
    // entry out, which is how the end of the layout is marked below.
    auto layout = [](int n, const char* desc, const char* attrib, const char* loc) {
        const std::string k = "KEY_" + std::to_string(n);
        WriteIniString("KeysDescriptions", (k + "_DESC").c_str(), desc, "keyboard.ini");
        WriteIniString("KeysDefinitions", (k + "_ATTRIB").c_str(), attrib, "keyboard.ini");
        if (loc) WriteIniString("KeysLocations", (k + "_LOC").c_str(), loc, "keyboard.ini");
    };
    {
        // No file: nothing to test is a failure, and no window shows.
        fwtest::FrontEndDouble front;
        bool shown = false;
        const Outcome out = launch(*test, front, [&](const std::atomic<bool>& ended) {
            shown = await_window("Customized Keyboard Test Using keyboard.ini", ended) != 0;
        });
        EXPECT_FALSE(out.passed);
        EXPECT_FALSE(shown);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrLayoutKey);
    }
    // The first two numbers are the scan code and the key code in decimal, 30 = 0x1E and 65 = 'A',
    // and the third is 1 for the extended key, as in the right Ctrl. The label ends before the
    // semicolon, without the blanks.
    layout(0, "A   ; the letter", "30,65,0,0", "2,3");
    layout(1, "", "0,0,0,0", "0,0");  // scan code 0: never needs pressing
    layout(2, "Ctrl", "29,17,0,0", "4,0");
    layout(3, "Ctrl", "29,17,1,0", "4,10");
    layout(4, "Gap", "31,83,0,0", nullptr);  // no location: the layout ends before it
    layout(5, "S", "31,83,0,0", "2,4");
    // The button is added to the id of Pass, so 0 presses Pass and 1 presses Fail. Pass alone is
    // not enough: without the Ctrl key it is a failure.
    const struct {
        bool ctrl;
        uint32_t button;
        bool passed;
    } cases[] = {{true, 0, true}, {false, 0, false}, {true, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ctrl << c.button);
        errors_.DestroyRecords();
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*test, front, [&](const std::atomic<bool>& ended) {
            const plat::Window w = await_window("Customized Keyboard Test Using keyboard.ini", ended);
            if (!w) return;
            key(w, 'A', 0x1E, 0);
            // Without factory prompts the left Ctrl marks the right one too.
            if (c.ctrl) key(w, kVkControl, 0x1D, 0);
            plat::post_message(w, kWmCommand, test->PassId() + c.button, 0);
            tick_until(ended);
        });
        EXPECT_EQ(out.passed, c.passed);
        // Keys 0 to 3 are read and key 4 ends the layout, so the complete entry for key 5 is never
        // reached.
        ASSERT_EQ(test->GetKeyCount(), 4u);
        EXPECT_EQ(test->GetKey(0).label, "A");
        // A key pressed itself ends at 2, one only marked through its partner at 1 and one not
        // touched at 0. The key with scan code 0 is held at -1, which keeps it out of the search
        // for missing keys.
        EXPECT_EQ(test->GetKey(0).count, 2);
        EXPECT_EQ(test->GetKey(1).count, -1);
        EXPECT_EQ(test->GetKey(3).count, c.ctrl ? 1 : 0);
        if (c.passed) continue;
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrLayoutKey);
        // Without Ctrl the first missing key is key 2, since key 0 was pressed and key 1 needs no
        // press; its scan code 29 is 0x1D.
        ASSERT_EQ(errors()[0]->GetItemCount(), 3u);
        // Fail with every key pressed names key 0.
        EXPECT_EQ(errors()[0]->GetItem(1)->GetUnsigned() & 0xFFFF, c.ctrl ? 0x1Eu : 0x1Du);
    }
    // Row 2, column 3 on a screen 1000 or more wide.
    ASSERT_GE(plat::system_metric(0), 1024);
    // Cells are 43 pixels apart, with an offset of 5 across and 20 down: location "2,3" gives a
    // left edge of 134 and a top edge of 106.
    const plat::Rect a = test->KeyRect(0);
    EXPECT_EQ(a.left, 3 * 43 + 5);
    EXPECT_EQ(a.top, 2 * 43 + 20);
}

TEST_F(WindowTests, CollapseWaitsForYAndEnterAndNamesAnyOtherKey) {
    // One test object serves all three launches below, so a setting made for one block stays for
    // the next.
    auto* collapse = make_test<CollapseTest>(device("Keyboard 1"), IDS_COLLAPSE_TEST);
    {
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*collapse, front, [&](const std::atomic<bool>& ended) {
            const plat::Window w = await_window("Collapse Test", ended);
            if (!w) return;
            plat::post_message(w, kWmLButtonUp, 0, 0);  // ignored: mouse buttons not tested
            // Enter comes before Y here, so the test must accept the two keys in either order.
            key(w, kVkReturn, 0x1C, 0);
            key(w, 'Y', 0x15, 0);
            tick_until(ended);
        });
        EXPECT_TRUE(out.passed);
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 1u);
    }
    {
        // Three attempts, each ended by another key; the last one's scan code.
        fwtest::FrontEndDouble front;
        const Outcome out = launch(*collapse, front, [&](const std::atomic<bool>& ended) {
            // Every attempt has its own window and its own wrong key. Only one record is kept, and
            // it must carry 0x20 from the last attempt, not 0x1E from the first.
            for (uint32_t scan : {0x1Eu, 0x1Fu, 0x20u}) {
                const plat::Window w = await_window("Collapse Test", ended);
                if (!w) return;
                plat::post_message(w, kWmKeyDown, 'A', KeyData(scan, 0));
                while (plat::is_window(w) && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            tick_until(ended);
        });
        EXPECT_FALSE(out.passed);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrKeyPressOccurred);
        ASSERT_EQ(errors()[0]->GetItemCount(), 1u);
        EXPECT_EQ(errors()[0]->GetItem(0)->GetUnsigned() & 0xFFFF, 0x20u);
    }
    {
        errors_.DestroyRecords();
        // From here a mouse button release ends an attempt too. The first block sent one with this
        // off and still passed.
        set_selected(collapse->GetTestMouse(), true);
        fwtest::FrontEndDouble front;
        // The outcome is not looked at; the single record, which must name the right button after
        // three such attempts, shows the result.
        launch(*collapse, front, [&](const std::atomic<bool>& ended) {
            for (int i = 0; i < 3; ++i) {
                const plat::Window w = await_window("Collapse Test", ended);
                if (!w) return;
                plat::post_message(w, kWmRButtonUp, 0, 0);
                while (plat::is_window(w) && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            tick_until(ended);
        });
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0]->GetCodePart3(), kErrRightButton);
    }
}

}  // namespace
