// The base of the parallel module's tests: the device and port, the
// parameter controls the tests share, the prompts that name the port, the
// busy check and the attempt loop of the plug and fixture tests.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "par_device.h"
#include "par_ids.h"
#include "par_port.h"

class ParallelTest : public DiagnosticTest {
public:
    ParallelTest(uint32_t nameId, uint32_t keywordId, int32_t testId, ParallelDevice* device);

    ParallelDevice* GetParallelDevice() const { return device_; }
    LptAccess Port() const { return LptAccess(GetParallelDevice()->GetBase()); }
    // The module string with the device keyword appended ("... :LPT1"),
    // shown with an OK button.
    void PromptForPort(uint32_t stringId);
    void LoadText(uint32_t id, char* text) const;
    // "Make sure there is NOTHING attached..." in a plain box; it waits for
    // the operator in every run.
    void ShowNothingAttachedBox() const;
    // The row's text as status detail (factory debug levels) and as the
    // forced status line.
    void PostStepText(uint32_t id);
    // The module string followed by the value read ("...0x3F") as status
    // detail.
    void PostExpected(uint32_t id, uint8_t actual);

    const ZVXSpinButton* CountControl() const { return count_.get(); }
    const ZVXCheckBox* RemovalControl() const { return removal_.get(); }

protected:
    // The parameter block: the "Repeats" spin button (register tests) or
    // "Retries" with "RemovalPmt" (plug and fixture tests), after the
    // test's own check boxes; then the record in the Parallel category with
    // the fields, its controls at the block.
    struct Check {
        std::unique_ptr<ZVXCheckBox>* control;
        uint32_t nameId, titleId;
    };
    bool CreateRecord(std::initializer_list<Check> checks, bool retries, DLTestRecordFields fields);
    int32_t Count() const { return count_ ? count_->GetValue() : 1; }
    bool RemovalChecked() const { return removal_ && removal_->IsChecked(); }
    static bool Checked(const std::unique_ptr<ZVXCheckBox>& c) { return c && c->IsChecked(); }

    // The frame of every test body: the framework's part, the testing
    // status line when asked, the port's claim, the body, the message area
    // freed. A port another program holds is reported under (4, key2, 27)
    // and the body does not run: not a single write reaches the port.
    bool RunOnPort(plat::Window window, int32_t recordNumber, uint16_t key2, bool testingStatus,
                   const std::function<void()>& body);

    // "Repeats" passes while they pass, each followed by its progress; a
    // stop request ends them with -1.
    int32_t RunRepeats(const std::function<bool()>& pass);

    enum class AttachPrompt { BeforeLastInteractive, BeforeLast, FirstOnly, EveryFailure };
    // Up to Retries + 1 attempts while they fail, each after its progress;
    // a stop request ends them with -1. Then the removal prompt when asked.
    int32_t RunAttempts(const std::function<int32_t()>& attempt, AttachPrompt when, uint32_t attachId,
                        uint32_t removeId);

private:
    ParallelDevice* device_;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> count_;
    std::unique_ptr<ZVXCheckBox> removal_;
};
