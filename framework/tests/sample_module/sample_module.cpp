// The sample module: a library with two devices, each with its table of
// tests. Built only for the framework's tests.
#include <strings.h>

#include <cstdio>
#include <iterator>

#include "dl_framework.h"
#include "sample_errors.h"
#include "sample_ids.h"
#include "sample_talk.h"
#include "sample_tests.h"

namespace {

constexpr uint32_t kAreaUnits = 2;
constexpr uint32_t kMiscellaneousCategory = 1u << 13;

// The step a test asks the module to fail: [Sample Module] FailStep of the
// main INI file, read when the step comes.
bool step_fails(const char* step) {
    char text[32] = {};
    GetSavedZVXItemEx("Sample Module", "FailStep", text, sizeof text);
    text[sizeof text - 1] = '\0';
    return strcasecmp(text, step) == 0;
}

struct SampleTestEntry {
    uint32_t nameId;
    uint32_t keywordId;
    DiagnosticTest* (*make)(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
};

template <class T>
DiagnosticTest* make_test(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device) {
    return new T(nameId, keywordId, testId, device);
}

// One table per device: adding a test touches a table and one new class.
const SampleTestEntry kFirstPortTests[] = {
    {IDS_QUICK_NAME, IDS_QUICK_KEYWORD, make_test<QuickCheckTest>},
    {IDS_SOAK_NAME, IDS_SOAK_KEYWORD, make_test<SoakTest>},
    {IDS_ESTIMATE_NAME, IDS_ESTIMATE_KEYWORD, make_test<EstimateTest>},
    {IDS_TALK_NAME, IDS_TALK_KEYWORD, make_test<TalkTest>},
    {IDS_ERRORS_NAME, IDS_ERRORS_KEYWORD, make_test<ErrorReportTest>},
};
const SampleTestEntry kSecondPortTests[] = {
    {IDS_QUICK_NAME, IDS_QUICK_KEYWORD, make_test<QuickCheckTest>},
    {IDS_SOAK_NAME, IDS_SOAK_KEYWORD, make_test<SoakTest>},
};

class SampleDevice : public DiagnosticDevice {
public:
    SampleDevice(const char* title, const char* description, const char* keyword, int32_t id,
                 DiagnosticLibrary* library, const SampleTestEntry* tests, size_t count)
        : DiagnosticDevice(title, description, keyword, id, library, -1), tests_(tests), count_(count) {}

    bool Identify() override {
        DiagnosticDevice::Identify();
        for (size_t i = 0; i < count_; ++i) {
            const int32_t id = GetNextTestId();
            if (id < 0) break;
            DiagnosticTest* test = tests_[i].make(tests_[i].nameId, tests_[i].keywordId, id, this);
            if (!test) return false;
            SetTest(test, id);
            if (!CreateTestRecord(id)) return false;
        }
        return true;
    }

    // The second port can be made to refuse, so a failed shut-down is seen.
    bool Shutdown(DLRequest* request, DLReply* reply) override {
        DiagnosticDevice::Shutdown(request, reply);
        return !(GetDeviceId() == 1 && step_fails("Shutdown"));
    }

private:
    const SampleTestEntry* tests_;
    size_t count_;
};

class SampleLibrary : public DiagnosticLibrary {
public:
    SampleLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request, DLReply* reply)
        : DiagnosticLibrary(name, entryPoint, instance, request, reply, kAreaUnits) {}

    bool Initialize() override { return DiagnosticLibrary::Initialize() && !step_fails("Initialize"); }
    bool Uninitialize() override { return DiagnosticLibrary::Uninitialize() && !step_fails("Uninitialize"); }
    bool TerminateTest(DLRequest* request, DLReply* reply) override {
        return DiagnosticLibrary::TerminateTest(request, reply) && !step_fails("Terminate");
    }

    bool Identify() override {
        DiagnosticLibrary::Identify();
        if (step_fails("Identify")) return false;
        SendStatusMessageId(IDS_IDENTIFYING, kDLAllLevels);
        if (!LockTestParameterArea()) return false;
        const bool ok = AddPort(kFirstPortTests, std::size(kFirstPortTests)) &&
                        AddPort(kSecondPortTests, std::size(kSecondPortTests));
        UnlockTestParameterArea();
        return ok;
    }

private:
    bool AddPort(const SampleTestEntry* tests, size_t count) {
        const int32_t id = GetNextDeviceId();
        if (id < 0) return true;
        char text[kDLNameSize];
        char title[kDLNameSize + 16];
        char description[kDLNameSize];
        char keyword[24];
        LoadModuleString(IDS_DEVICE_TITLE, text, sizeof text);
        std::snprintf(title, sizeof title, "%s %d", text, id);
        LoadModuleString(IDS_DEVICE_DESCRIPTION, description, sizeof description);
        std::snprintf(keyword, sizeof keyword, "SMPPORT%d", id);

        auto* device = new SampleDevice(title, description, keyword, id, this, tests, count);
        if (!device) return false;
        SetDevice(device, id);
        TestItemRecord record;
        device->FillDeviceRecord(&record);
        record.CategoryMask = kMiscellaneousCategory;
        device->SetRecordIndex(AddTestItemEx(sizeof record, record));
        return device->Identify();
    }
};

}  // namespace

DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply) {
    return new SampleLibrary(name, entryPoint, instance, request, reply);
}
