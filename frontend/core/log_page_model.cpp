/*
 * Turns the engine's test records into log page rows and into the text of a saved log. LogPageRows
 * stores just record numbers and descriptions; LogPageCounters asks the engine for the current
 * figures by record number each time. LogPageFileText joins the two through LogFileLine and leaves
 * out tests that have not run, and SaveLogPageFile writes the result to disk.
 */
#include "log_page_model.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "platform/paths.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {
constexpr int32_t kDescriptionSize = 256;
}  // namespace

std::string LogFileLine(const std::string& device, const std::string& tested, const std::string& errors,
                        const std::string& time) {
    const std::string name = device.substr(0, 50);
    // The widths in the format are minimums, so a long counter pushes later columns right. The
    // longest line, 50 + 3 * 64 characters, still fits these 335 bytes.
    char line[50 + 2 * 7 + 15 + 256];
    std::snprintf(line, sizeof line, "%-50s%7s%7s%15s", name.c_str(), tested.substr(0, 64).c_str(),
                  errors.substr(0, 64).c_str(), time.substr(0, 64).c_str());
    return line;
}

namespace fe {

std::vector<LogPageRow> LogPageRows() {
    std::vector<LogPageRow> rows;
    auto list = std::make_unique<TestRecordList>();
    const int32_t listed = BuildTestRecordListEx(list.get());
    // The engine's count is held between 0 and the list's size, so Index is not read outside its
    // bounds.
    const int32_t count = std::min<int32_t>(std::max(listed, 0), ZVX_ENG_RECORD_LIST_MAX);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t record = list->Index[i];
        char description[kDescriptionSize] = {};
        BuildTestDescriptionEx(record, description, kDescriptionSize);
        description[kDescriptionSize - 1] = '\0';
        // The loop goes on past the last row so that each record left out is logged.
        if (i >= kLogPageMaxRows) {
            char line[kDescriptionSize + 64];
            std::snprintf(line, sizeof line, "Log page full: test %d (%s) has no row", record, description);
            LogMessageEx(line, "VSLDIAG.EXE", -1);
            continue;
        }
        rows.push_back({record, description});
    }
    return rows;
}

void LogPageCounters(int32_t record, std::string* tested, std::string* errors, std::string* time) {
    if (tested) *tested = std::to_string(GetNumberOfTimesTestWasRunEx(record)).substr(0, 7);
    if (errors) *errors = std::to_string(GetNumberOfErrorsForTestEx(record)).substr(0, 7);
    if (time) {
        char text[32] = {};
        ZVXFormatTime(text, static_cast<uint32_t>(GetTimeForTestEx(record)));
        text[15] = '\0';
        *time = text;
    }
}

bool WasTested(const std::string& tested) { return !tested.empty() && tested != "0"; }

std::string LogPageFileText(const std::vector<LogPageRow>& rows) {
    std::string out = LogFileLine("Device, Test", "Tests", "Failed", "Test Time") + "\r\n\r\n";
    for (const LogPageRow& row : rows) {
        std::string tested, errors, time;
        LogPageCounters(row.record, &tested, &errors, &time);
        if (!WasTested(tested)) continue;
        out += LogFileLine(row.description, tested, errors, time) + "\r\n";
    }
    return out;
}

bool SaveLogPageFile(const std::string& path) {
    return plat::replace_file(plat::map_path(path), LogPageFileText(LogPageRows()));
}

}  // namespace fe
