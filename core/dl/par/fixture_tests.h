// The tests that need an active fixture: the lines and bi-directional
// tests on the PLUX 537, the status lines and modes tests on the PLUX 901.
#pragma once
#include "par_test.h"

// Gives each fixture test the same two overrides: CreateTestRecord sets up the test's record, and
// Execute runs the test for a window and a record number. The Run methods split the work into
// steps and take key3 to hand back the error key of the step under way. The check boxes belong to
// the test object and start out null.
class LinesTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool RunGroups(uint16_t* key3);
    bool RunGroup(int group, uint16_t* key3);

    // The result can be null, because the boxes are empty until the record is created, so test it
    // before reading it.
    const ZVXCheckBox* GroupControl(int group) const;

private:
    std::unique_ptr<ZVXCheckBox> control_, status_, data_;
};

class StatusLinesTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool RunPass(uint16_t* key3);
};

class ModesTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool RunModes(uint16_t* key3);
    bool RunMode(int row, uint16_t* key3);

    const ZVXCheckBox* ModeControl(int row) const;

private:
    std::unique_ptr<ZVXCheckBox> standard_, enhanced_, extended_;
};

class BIDIRTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool RunRows(uint16_t* key3);
    bool RunRow(int row, uint16_t* key3);

    const ZVXCheckBox* StandardControl() const { return standard_.get(); }

private:
    std::unique_ptr<ZVXCheckBox> standard_;
};
