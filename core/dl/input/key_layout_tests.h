// Keyboards drawn on the screen, one picture per key, each marked as the
// operator presses it: the customized keyboard test (its layout from
// "keyboard.ini", ended with Pass or Fail) and the tablet special keys test
// (six built-in buttons, each gone once pressed; done when all are gone or
// after a minute). Both report the first key never pressed.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "input_test.h"

inline constexpr uint16_t kLayoutKeysKey2 = 15, kErrLayoutKey = 5;

struct LayoutKey {
    uint32_t scanCode = 0, keyCode = 0;
    int32_t row = 0, column = 0;
    std::string label;
    uint32_t extended = 0;
    int32_t count = 0;  // -1: never needs pressing
    int32_t kind = 0;
    bool shown = true;  // its key area is on the screen
};

class KeyLayoutTest : public InputTest {
public:
    using InputTest::InputTest;
    ~KeyLayoutTest() override;
    size_t GetKeyCount() const { return keys_.size(); }
    const LayoutKey& GetKey(size_t i) const { return keys_[i]; }
    // A key's area of the main window.
    plat::Rect KeyRect(size_t i) const;

protected:
    // Bitmaps, label font and offsets for the screen of the moment.
    void Prepare();
    void Release();
    void PaintKey(plat::Hdc dc, size_t i, bool invert, bool held) const;
    // The first key whose count is 0 (0 when none).
    size_t FirstMissing() const;
    bool AllPressed() const;
    int32_t Report(int32_t result, uint16_t key1, size_t missing);
    static void PressEscape();

    std::vector<LayoutKey> keys_;
    int32_t screenWidth_ = 0;
    int32_t offset_ = 0;
    plat::Hgdi font_ = 0;
    struct Slot {
        int32_t width = 0, height = 0;
        plat::Hgdi bitmap = 0;
    } slots_[6];
    bool factory_ = false, closing_ = false;

private:
    int32_t Slot(int32_t kind) const;
};

class CustomizedKeyboardTest : public KeyLayoutTest {
public:
    using KeyLayoutTest::KeyLayoutTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The layout of "keyboard.ini": one key per location from key 0 on.
    static std::vector<LayoutKey> ReadLayout();
    int32_t FindKey(uint32_t scanCode, uint32_t keyCode, uint32_t extended) const;
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);
    // Pass and Fail: control ids and areas.
    uint32_t PassId() const { return uint32_t(keys_.size()); }
    uint32_t FailId() const { return uint32_t(keys_.size()) + 1; }
    plat::Rect ButtonRect(bool pass) const;

private:
    void RunWindow(plat::Window frontEnd);
    void Paint(plat::Window window);
    void Count(int32_t index, bool down, uint32_t keyCode);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    uint32_t lastScan_ = 0, lastCode_ = 0, lastExtended_ = 0;
    bool pass_ = false;
    int32_t height_ = 0;
};

class TabletPcSpecialKeyTest : public KeyLayoutTest {
public:
    using KeyLayoutTest::KeyLayoutTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);

private:
    void RunWindow(plat::Window frontEnd);
    void Press(uint32_t scanCode, uint32_t extended, uint32_t keyCode, plat::Window window);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    uint32_t ticks_ = 0;
};

DiagnosticTest* MakeCustomizedKeyboardTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
DiagnosticTest* MakeTabletPcSpecialKeyTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
