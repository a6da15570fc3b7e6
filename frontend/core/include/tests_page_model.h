// The Test page's model: the run's selection, test type and mode, number of
// passes and stop-on-error, built from the engine's outline and the audit
// options, so that a run without a window chooses its tests as the page does.
// The page's window binds its tree and controls to this model.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "fe_command_line.h"
#include "zvx_eng.h"

enum TestPageType : int32_t { kTestTypeQuick = 0, kTestTypeComplete = 1, kTestTypeCustom = 2 };
enum TestPageMode : int32_t { kTestModeUnattended = 0, kTestModeInteractive = 1 };

class ZVXTestPageModel {
public:
    // Builds the outline from the engine (after identification) and takes
    // the initial choices from the audit options; factoryUser is the
    // front end's user level with the factory-line or factory-debug bit.
    ZVXTestPageModel(const AuditSettings& audit, bool factoryUser);
    // factoryUser from the front end's user level.
    explicit ZVXTestPageModel(const AuditSettings& audit);

    int32_t GetTestType() const { return type_; }
    void SetTestType(int32_t type);
    int32_t GetTestMode() const { return mode_; }
    void SetTestMode(int32_t mode);
    // The Test page's own choices (radio buttons): ticks and parameters
    // follow the type and the mode.
    void ChooseTestType(int32_t type);
    void ChooseTestMode(int32_t mode);
    // With a test profile loaded, the profile's "StopOnErr".
    bool IsStopOnError() const;
    void SetStopOnError(bool stop) { stopOnError_ = stop; }
    // The loops box as a number: -1 runs until stopped, 0 one pass.
    int32_t GetPassCount() const { return loops_; }
    void SetPassCount(int32_t loops) { loops_ = loops; }

    void SelectAllTests();
    void UnselectAllTests();
    // Marks the ticked, available tests in the engine; how many. With a
    // test profile loaded nothing is marked and the result is 0.
    int32_t MarkSelectedTests();
    void DisableControls() {
        controlsEnabled_ = false;
        if (changed) changed();
    }
    // Does nothing in an automatic run.
    void EnableControls();
    bool AreControlsEnabled() const { return controlsEnabled_; }
    // Check All and Uncheck All: only with the custom type.
    bool AreCheckButtonsEnabled() const { return controlsEnabled_ && type_ == kTestTypeCustom; }
    std::function<bool()> isAutoRun;
    // Writes the shown parameter controls back before marking.
    std::function<void()> writeBackParameters;
    // Ticks, availability or the controls' state changed (the page's window
    // shows them again).
    std::function<void()> changed;

    const TestOutlineTree& Outline() const { return *outline_; }
    int32_t RowCount() const;
    TestOutlineRow& Row(int32_t i) { return outline_->Rows[i]; }
    // Ticks, availability and the quick/complete parameter values for the
    // current type and mode; hand-made ticks are replaced.
    void ApplyTypeAndMode();

private:
    void ResetParameters(const TestOutlineRow& row) const;

    int32_t type_ = kTestTypeQuick;
    int32_t mode_ = kTestModeUnattended;
    bool stopOnError_ = false;
    int32_t loops_ = 1;
    bool controlsEnabled_ = true;
    std::unique_ptr<TestOutlineTree> outline_;
};
