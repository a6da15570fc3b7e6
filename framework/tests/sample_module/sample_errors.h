// The sample module's error reports: a test that fails with a table error,
// an error object and a warning, and the ids of its table and strings.
#pragma once
#include "sample_test_base.h"

enum SampleErrorString : uint32_t {
    IDS_ERRORS_NAME = 2104,
    IDS_ERRORS_KEYWORD = 2204,
    IDS_PATTERN_DESCRIPTION = 2704,
    IDS_BYTES_DESCRIPTION = 2705,
    IDS_PATTERN_ACTION = 2800,
    IDS_LINE_NAME = 2900,
    IDS_LINE_CAPTION = 2901,
};

// Error codes of the sample module's table (family 4).
inline constexpr uint16_t kSampleFamily = 4;
inline constexpr uint16_t kPatternGroup = 4;
inline constexpr uint16_t kPatternItem = 5;
inline constexpr uint16_t kBytesItem = 6;
inline constexpr uint16_t kUnknownGroup = 99;  // no entry in the table
inline constexpr uint16_t kUnknownItem = 99;
inline constexpr uint32_t kPatternExpected = 0xAA;
inline constexpr uint32_t kPatternActual = 0x55;
inline constexpr int32_t kLineNumber = 3;
inline constexpr const char* kWarningDigits = "1234";
inline constexpr uint16_t kKnownWarningGroup = 2;  // (100, 2, 2) has an entry
inline constexpr uint16_t kKnownWarningItem = 2;
inline constexpr const char* kKnownWarningDigits = "4321";

// Reports, in order: a failed pattern with expected and actual values
// (4, 4, 5), an error the table does not know (4, 99, 99), an error object
// with a byte list and a named line (4, 4, 6), a warning (100, 1, 1) whose
// first value is "1234", a warning the table knows (100, 2, 2) whose first
// value is "4321", and an error (4, 4, 6) with a value named "Warning".
// Launched by its ids only: it registers no record, so the engine's tree
// stays as it was.
class ErrorReportTest : public SampleTest {
public:
    using SampleTest::SampleTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
