// The customized keyboard test: the keyboard of "keyboard.ini" on the
// screen, ended with Pass or Fail.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "input_key_layout.h"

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
