#include "cpu_run.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "cpu_ids.h"
#include "cpu_library.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/sync.h"
#include "zvx_eng.h"

namespace {
constexpr uint8_t kMaxRunProcessors = 8;
}  // namespace

void c_CpuTest::LoadText(uint32_t id, char* text) const {
    text[0] = '\0';
    GetLibrary()->LoadModuleString(id, text, kCpuTextSize);
}

void c_CpuTest::PostHeadline(const char* text) {
    PostStatusTty(text, kCpuMaskAll);
    PostStatusLine(text, kCpuMaskAll, false);
}

void c_CpuTest::PostHeadlineId(uint32_t id) {
    char text[kCpuTextSize];
    LoadText(id, text);
    PostHeadline(text);
}

void c_CpuTest::PostCompleted() {
    PostStatusLineId(IDS_COMPLETED_TEST, kCpuMaskAll, false);
    PostProgress(100, kCpuMaskAll);
    PostTestPassed();
}

int32_t c_CpuTest::PostErrorWithLines(uint16_t key1, uint16_t key2, uint16_t key3,
                                      std::initializer_list<const char*> lines) {
    VErrorEventList* list = GetErrorEventList();
    VErrorClass* error = list ? list->NewError(key1, key2, key3) : nullptr;
    if (!error) return 0;
    for (const char* line : lines)
        if (line && line[0]) error->AddTextItem(line);
    return PostError(error);
}

void c_CpuTest::RegisterRecord(const RecordFields& fields) {
    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kCpuSystemCategory;
    record.UserLevelMask = fields.userLevels;
    record.QuickTest = fields.quick;
    record.LongTest = fields.longTest;
    record.InteractiveTest = fields.interactive;
    record.MultiTaskMask = fields.multitask;
    record.RunRemotely = fields.remote;
    if (fields.parameterOffset >= 0) record.TestParameterOffset = static_cast<uint32_t>(fields.parameterOffset);
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

void TakeFamily(DiagnosticTest& test, FamilyState& family) {
    while (family.busy.exchange(true)) test.Sleep(kFamilyPollMs);
}

uint8_t RunProcessorCount(uint32_t raw) {
    uint8_t count = static_cast<uint8_t>(raw & 0xFF);
    if (count == 0) count = 1;
    if (count > kMaxRunProcessors) count = kMaxRunProcessors;
    if (GetWindowsVersion() != 2) count = 1;
    return count;
}

uint8_t ProcessorNumberOf(const DiagnosticDevice& device) {
    const char* title = GetMsgEx(device.GetTitleHandle());
    const char* blank = title ? std::strchr(title, ' ') : nullptr;
    long number = blank ? std::strtol(blank + 1, nullptr, 10) : 0;
    if (number <= 0) number = 1;
    if (number > kMaxRunProcessors) number = kMaxRunProcessors;
    return static_cast<uint8_t>(number);
}

void ResolveProcessor(FamilyState& family, uint32_t rawCount, const DiagnosticDevice& device) {
    family.processorCount = RunProcessorCount(rawCount);
    family.processorNumber = 1;
    family.mask = 1;
    if (family.processorCount > 1) {
        family.processorNumber = ProcessorNumberOf(device);
        family.mask = 1u << (family.processorNumber - 1);
    }
}

bool ProcessorIsActive(uint32_t mask) { return (GetCpuSystemCounts().activeProcessorMask & mask) != 0; }

bool PinToProcessor(uint32_t mask) { return plat::machine().set_thread_affinity(mask); }

bool RunOnProcessorThread(DiagnosticTest& launching, FamilyState& family, std::function<uint32_t()> procedure) {
    const plat::Handle thread = plat::create_thread(std::move(procedure), false);
    if (!thread) return false;
    bool forwarded = false;
    while (plat::wait_for(thread, kFamilyPollMs) != plat::kWaitObject0) {
        if (forwarded || !launching.ShouldTerminate()) continue;
        std::lock_guard<std::mutex> hold(family.twinLock);
        if (family.twin) family.twin->Terminate();
        forwarded = true;
    }
    plat::close_handle(thread);
    return true;
}

void PostNotRecognized(c_CpuTest& test, uint32_t headlineId, uint16_t familyKey) {
    test.PostHeadlineId(headlineId);
    test.PostErrorWithLines(kCpuFamily, familyKey, kErrNotRecognized, {});
}
