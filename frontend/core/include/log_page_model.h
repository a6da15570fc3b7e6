// The Log page's table as the engine's counters give it: a row per
// launchable test (at most 700) with its runs, errors and total time, and the
// text file the page saves. A run without a window saves the same file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fe {

inline constexpr int32_t kLogPageMaxRows = 700;

struct LogPageRow {
    int32_t record = -1;      // the engine's test record
    std::string description;  // "parent: test"
};

// The engine's launchable tests in list order; the ones past the page's room
// are logged and left out.
std::vector<LogPageRow> LogPageRows();
// The counter columns of a test: runs, errors (each at most 7 characters)
// and total time (at most 15).
void LogPageCounters(int32_t record, std::string* tested, std::string* errors, std::string* time);
// A test whose runs column says it ran at least once.
bool WasTested(const std::string& tested);
// The file: the header line, an empty line, then a line per row of a test
// that ran (one that never came to a verdict has nothing to tell); lines
// end CR LF.
std::string LogPageFileText(const std::vector<LogPageRow>& rows);
// Writes the file for the engine's tests now; false when it cannot be written.
bool SaveLogPageFile(const std::string& path);

}  // namespace fe

// One line of the saved table (no line end): the device text cut to 50 and
// padded to 50, the counters right-aligned in 7, 7 and 15.
std::string LogFileLine(const std::string& device, const std::string& tested, const std::string& errors,
                        const std::string& time);
