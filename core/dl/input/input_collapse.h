// The collapse test: while the operator closes and reopens a portable's
// lid, a small window waits for Y and Enter; any other key (or, when
// asked, a mouse button) fails the attempt.
#pragma once
#include <memory>

#include "input_test_base.h"

inline constexpr uint16_t kCollapseKey2 = 7, kErrKeyPressOccurred = 10, kErrLeftButton = 24, kErrRightButton = 25;

class CollapseTest : public InputTest {
public:
    using InputTest::InputTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void RunWindow(plat::Window frontEnd);
    int32_t WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);
    int32_t ReportCollapseResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3);
    const ZVXCheckBox* GetTestMouse() const { return testMouse_.get(); }

private:
    void ClearFlags();

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXCheckBox> testMouse_;
    bool yPressed_ = false, enterPressed_ = false, leftReleased_ = false, rightReleased_ = false;
    uint16_t lastScan_ = 0;
    bool closing_ = false;
};

