#include "sample_errors.h"

namespace {

constexpr uint8_t kReadBack[] = {0x55, 0x00, 0xFF};

}  // namespace

bool ErrorReportTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    ReportResultWithValues(0, kSampleFamily, kPatternGroup, kPatternItem, kPatternActual, kPatternExpected, 1);
    ReportResult(0, kSampleFamily, kUnknownGroup, kUnknownItem);

    ErrorObject object(kSampleFamily, kPatternGroup, kBytesItem);
    object.AddBytes("Read back", 0, kReadBack, sizeof kReadBack);
    object.AddValueById(IDS_LINE_NAME, IDS_LINE_CAPTION, kLineNumber);
    PostErrorObject(&object);

    if (VErrorEventList* list = GetErrorEventList()) {
        if (VErrorClass* warning = list->NewError(dlerr::kWarningFamily, 1, 1)) {
            warning->AddTextItem(kWarningDigits);
            PostWarning(warning);
        }
        // A warning the table knows: its action, but no description and a
        // number from its first value.
        if (VErrorClass* warning = list->NewError(dlerr::kWarningFamily, kKnownWarningGroup, kKnownWarningItem)) {
            warning->AddTextItem(kKnownWarningDigits);
            PostWarning(warning);
        }
        // An error with a value of its own named "Warning": shown as a
        // warning, whose text is fixed whatever its text id says.
        if (VErrorClass* error = list->NewError(kSampleFamily, kPatternGroup, kBytesItem)) {
            error->AddValueItem(dlerr::kWarningName, IDS_LINE_CAPTION, 1);
            PostError(error);
        }
    }
    FreeMessageArea();
    return true;
}
