// The processor module's test base: a test of one of the module's devices,
// its record, its parameter controls and its reports. A test can be the twin
// of a launched one (cpu_run.h): made for one per-processor run, it reports
// under the launched test's record.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "cpu_device.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"

class c_CpuTest : public DiagnosticTest {
public:
    c_CpuTest(uint32_t nameId, uint32_t keywordId, int32_t testId, c_CpuDevice* device)
        : DiagnosticTest(nameId, keywordId, testId, device), device_(device) {}

    c_CpuDevice& Device() const { return *device_; }
    CpuState& State() const { return device_->State(); }

    bool IsTwin() const { return twin_; }
    // Makes this object the twin of a launched test.
    void BecomeTwin(const DiagnosticTest& launched) {
        twin_ = true;
        AdoptLaunch(launched);
    }

    // A module string (kCpuTextSize bytes).
    void LoadText(uint32_t id, char* text) const;
    // The text as status detail and status line.
    void PostHeadline(const char* text);
    void PostHeadlineId(uint32_t id);
    // "Completed Test", progress 100 and passed.
    void PostCompleted();
    // A new error with the keys, the non-empty lines as its text items,
    // posted; 0 without an error list.
    int32_t PostErrorWithLines(uint16_t key1, uint16_t key2, uint16_t key3, std::initializer_list<const char*> lines);

protected:
    // The record of a processor test: the framework's, in the system
    // category, with these fields.
    void Register(DLTestRecordFields fields);
    // A parameter block without controls.
    bool EmptyParameters(std::unique_ptr<ZVXTestParametersRecord>& parameters);
    // The message of a module string, as a control's title.
    int32_t TitleMessage(uint32_t id) const;
    // A spin button named by a string id, titled by the module string.
    bool AddSpin(std::unique_ptr<ZVXSpinButton>& spin, uint32_t nameId, uint32_t titleId, int32_t minimum,
                 int32_t maximum, int32_t value, int32_t base, int32_t mask);

private:
    c_CpuDevice* device_;
    bool twin_ = false;
};
