/*
 * Turns a finished test result into status lines, progress and a pass or error message of the
 * running test, and passes log text on. Process takes ownership of the result and branches on its
 * keys: a pass posts its description and ends, while a failure goes to the test's error event
 * list. For the data tests the description is first parsed into numbers and set in a labelled
 * line, which serves both the status output and the error.
 */
#include "cpu_tm_result.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "cpu_ids.h"
#include "dl_test_base.h"
#include "dl_text.h"

namespace {

constexpr size_t kDataLineSize = 80;
constexpr int32_t kDataKeyA = 4, kDataKeyB = 6;

// The hexadecimal number at an offset, up to its first other character; 0
// for an offset past the end.
uint8_t hex_at(const char* text, size_t length, size_t offset) {
    unsigned v = 0;
    for (size_t i = offset; i < length && std::isxdigit(static_cast<unsigned char>(text[i])); ++i)
        v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(text[i]))
                                               ? text[i] - '0'
                                               : std::tolower(static_cast<unsigned char>(text[i])) - 'a' + 10);
    return static_cast<uint8_t>(v);
}

}  // namespace

int32_t c_ZvxResultProcessor::Process(std::unique_ptr<c_Result> result) {
    // A null result posts nothing and still answers 0, as do a pass and a failure, so the return
    // value does not tell them apart.
    if (!result) return 0;
    const ResultKeys keys = result->GetKeys();
    if (!result->IsFailure()) {
        test_.PostStatusLine(result->GetDescription(), kCpuMaskAll, false);
        test_.PostProgress(100, kCpuMaskAll);
        test_.PostTestPassed();
        return 0;
    }
    // The data tests describe a failure as three two-digit hexadecimal
    // numbers: expected data, actual data and location.
    char line[kDataLineSize] = {};
    const bool dataTest = keys.Part2 == kDataKeyA || keys.Part2 == kDataKeyB;
    const char* description = result->GetDescription();
    const size_t length = std::strlen(description);
    if (dataTest && length > 0) {
        const DiagnosticLibrary* library = test_.GetLibrary();
        char expected[kDataLineSize], actual[kDataLineSize], location[kDataLineSize];
        library->LoadModuleString(IDS_EXPECTED_DATA, expected, sizeof expected);
        library->LoadModuleString(IDS_ACTUAL_DATA, actual, sizeof actual);
        library->LoadModuleString(IDS_LOCATION, location, sizeof location);
        // Labels longer than their share of the line are cut with it.
        char full[4 * kDataLineSize];
        // The offsets step by three, two digits and a separator: "1F 2E 05" gives 0x1F, 0x2E and
        // 0x5.
        std::snprintf(full, sizeof full, "%s = 0x%X, %s = 0x%X, %s 0x%X", expected, hex_at(description, length, 0),
                      actual, hex_at(description, length, 3), location, hex_at(description, length, 6));
        dlfw::copy_text(line, sizeof line, full);
        test_.PostStatusTty(line, kCpuMaskAll);
        test_.PostStatusLine(line, kCpuMaskAll, false);
    }
    VErrorEventList* list = test_.GetErrorEventList();
    VErrorClass* error = list ? list->NewError(static_cast<uint16_t>(keys.Part1), static_cast<uint16_t>(keys.Part2),
                                               static_cast<uint16_t>(keys.Part3))
                              : nullptr;
    if (error) {
        // The line is filled only for a data test with a description, so an error of another test
        // carries no text item.
        if (dataTest && line[0]) error->AddTextItem(line);
        test_.PostError(error);
    }
    return 0;
}

int32_t c_ZvxLogFile::Write(const char* text, int32_t levelMask) { return test_.PostLogText(text, levelMask); }
