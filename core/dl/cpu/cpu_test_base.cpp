/*
 * Gives the processor tests their shared means of loading strings, reporting results and building
 * parameter controls. Texts named by an id pass through LoadText, which expects a buffer of
 * kCpuTextSize bytes. The control helpers serve the creation of a test's record and store each new
 * object in the caller's pointer.
 */
#include "cpu_test_base.h"

#include "cpu_ids.h"
#include "zvx_eng.h"

void c_CpuTest::LoadText(uint32_t id, char* text) const {
    // Makes the text an empty string if the load writes nothing.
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

void c_CpuTest::Register(DLTestRecordFields fields) {
    // Overrides whatever category the caller set.
    fields.categoryMask = kCpuSystemCategory;
    RegisterRecord(fields);
}

bool c_CpuTest::EmptyParameters(std::unique_ptr<ZVXTestParametersRecord>& parameters) {
    parameters = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    const bool result = parameters->Begin(GetTestId());
    // End stands first so that the block is closed even when Begin failed.
    return parameters->End() && result;
}

int32_t c_CpuTest::TitleMessage(uint32_t id) const {
    char text[kCpuTextSize];
    LoadText(id, text);
    return static_cast<int32_t>(AddMsgEx(text));
}

bool c_CpuTest::AddSpin(std::unique_ptr<ZVXSpinButton>& spin, uint32_t nameId, uint32_t titleId, int32_t minimum,
                        int32_t maximum, int32_t value, int32_t base, int32_t mask) {
    // Replaces a control left from an earlier record, which is destroyed here.
    spin = std::make_unique<ZVXSpinButton>(GetLibrary(), nameId);
    return spin->Add(TitleMessage(titleId), 0, minimum, maximum, value, value, base, mask);
}
