// The dispatcher's record list, candidate choice, conflict rule and launch.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data_collection.h"
#include "disk_data_log.h"
#include "dispatcher.h"
#include "module_table.h"
#include "outside_libs.h"
#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/clock.h"
#include "run_host.h"
#include "session_status.h"
#include "status_page_model.h"
#include "td_strings.h"
#include "zvx_util.h"

namespace {

// Log source name for lines about records that were passed over or withheld; lines about a
// module's own launch carry the record's DLName instead.
constexpr const char* kProgram = "VSLDIAG.EXE";
constexpr const char* kRemoteTestFile = "VN_RTEST.INI";
constexpr const char* kRunStatusFile = "VN_RSTAT.INI";
constexpr const char* kTraceFile = ".\\VN_TEST.INI";

// Known values return a literal, others return the caller's buffer, so the result must be used
// before that buffer is filled again. TraceOptimization shares one buffer between this and
// optimization_mode and writes each text out before asking for the next.
const char* optimization_type(int32_t type, char* buffer, size_t size) {
    switch (type) {
    case 0: return "No optimization";
    case 1: return "Single Threaded";
    case 2: return "Multi-Threaded";
    default: std::snprintf(buffer, size, "%d", type); return buffer;
    }
}

const char* optimization_mode(int32_t mode, char* buffer, size_t size) {
    switch (mode) {
    case 0: return "No optimization";
    case 1: return "Interactive";
    case 2: return "Unattended";
    default: std::snprintf(buffer, size, "%d", mode); return buffer;
    }
}

void trace(const char* section, const char* key, const char* value) { WriteIniString(section, key, value, kTraceFile); }

void trace_number(const char* section, const char* key, long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    trace(section, key, text);
}

// "key=value" entries of a whole INI section, each NUL-terminated.
std::vector<std::pair<std::string, std::string>> read_section(const char* section, const char* file) {
    std::vector<char> buffer(64 * 1024);
    // The returned length and the buffer size both bound the walk below, so neither a short nor a
    // completely filled buffer is read past its end.
    const uint32_t length = ReadIniSection(section, buffer.data(), static_cast<uint32_t>(buffer.size()), file);
    std::vector<std::pair<std::string, std::string>> entries;
    size_t at = 0;
    // An empty entry also ends the list. With "1=A, B" followed by its NUL, the entry has 6
    // characters and the next one starts at offset 7. strnlen keeps an unterminated last entry
    // inside the buffer.
    while (at < length && at < buffer.size() && buffer[at]) {
        const std::string entry(buffer.data() + at, strnlen(buffer.data() + at, buffer.size() - at));
        at += entry.size() + 1;
        const size_t equals = entry.find('=');
        // A line without an equals sign is dropped. The split is at the first one, so a value may
        // itself contain equals signs.
        if (equals == std::string::npos) continue;
        entries.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return entries;
}

}  // namespace

// A remote name "DEVICE, TEST": the device before the first comma, the test
// after it and the blanks that follow it. The session trace writes the
// name without the blank, so both forms name the same test.
void SplitRemoteTestName(const std::string& value, std::string* device, std::string* test) {
    // Both outputs are emptied first, so a value without a comma leaves both empty.
    // ReadRemoteTestList relies on that to reject the entry. The outputs must not be the same
    // string as the input.
    device->clear();
    test->clear();
    const size_t comma = value.find(',');
    if (comma == std::string::npos) return;
    *device = value.substr(0, comma);
    // For "FLOPPY, Seek Test" the comma is at 6 and the test starts at 8, giving "FLOPPY" and
    // "Seek Test". If nothing but blanks follows the comma, the test stays empty.
    const size_t start = value.find_first_not_of(' ', comma + 1);
    if (start != std::string::npos) *test = value.substr(start);
}

// Finds the module row for a record and forwards the request to it. The index is not checked here,
// so callers must pass one inside the list. When no row matches, nothing is called and 0 is
// returned.
int32_t ZVXTestDispatcher::CallModule(int32_t n, DLRequest& request, DLReply& reply) const {
    const DispatcherTestRecord& r = records_[n];
    // The record names its module by entry point and instance; only a row of
    // the module table is ever called.
    const DLTableEntry* table = ModuleTable();
    for (int32_t row = 0; row < kDLTableRows; ++row) {
        const DLTableEntry& e = table[row];
        // Module handle and entry point must both match. The record holds the entry as a low
        // address, so the table's pointer is converted the same way before the comparison.
        if (!e.entry || !e.usable || e.module != r.DLModuleHandle) continue;
        if (plat::low_addr(reinterpret_cast<const void*>(e.entry)) != r.DLEntryPoint) continue;
        return e.entry(&request, &reply);
    }
    return 0;
}

// The device keyword is compared on its first 7 characters, the test keyword in full, both
// ignoring case. An index outside the list is answered with false.
bool ZVXTestDispatcher::IsProfileControlRecord(int32_t n) const {
    if (!Valid(n)) return false;
    return strncasecmp(records_[n].DeviceKeyword, "ProfCtl", 7) == 0 &&
           strcasecmp(records_[n].TestKeyword, "Disable Test Optimization") == 0;
}

// Fills the records from the first source that applies: a loaded profile, then the remote test
// file, then the installed tests. A slot is counted after it has been filled successfully, so a
// failed lookup leaves it to be reused by the next one.
void ZVXTestDispatcher::BuildRecordList() {
    NumberOfItems = 0;
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    if (loader && loader->IsDiagExecModuleLoaded()) {
        // The profile fills records by address: index and record number too.
        auto* scratch = static_cast<int32_t*>(plat::low_alloc(2 * sizeof(int32_t)));
        if (!scratch) return;
        // The first cell is the position the loader continues from, with -1 meaning the start; the
        // second receives the profile record number. On each round the returned position is fed
        // back in.
        scratch[0] = -1;
        uint8_t clearance = 0;
        loader->GetStationParameterBool("Clearance", &clearance);
        // No list (0) unless the station asks for a clearance selection.
        uint32_t mask = 0;
        // The mask must be initialised before the clearance dialogue runs, and its address is
        // passed on only if the clearance was accepted. Otherwise the mask stays 0 and no
        // selection is applied.
        if (clearance) {
            loader->InitProfileMask(fe::FactoryMaskListAddress());
            factory.RunClearance();
            if (factory.IsClearanceAccepted()) mask = fe::FactoryMaskListAddress();
        }
        for (;;) {
            // Checked before the loader is called, because the call writes straight into the
            // record slot at this index.
            if (NumberOfItems >= kDispatcherMaxRecords) {
                plat::message_box(0, "maximum number of tests in tdf reached", "", plat::kMbIconWarning);
                break;
            }
            // Cleared on every round so that a number from the previous test cannot be stored with
            // this one.
            scratch[1] = 0;
            const int32_t next = loader->GetNextProfiledTest(plat::low_addr(&records_[NumberOfItems]),
                                                             plat::low_addr(&scratch[0]), plat::low_addr(&scratch[1]), mask);
            if (next == -1) break;
            records_[NumberOfItems].TestProfileRecordNumber = scratch[1];
            ++NumberOfItems;
            scratch[0] = next;
        }
        plat::low_free(scratch);
        // Resuming compares the saved index with NumberOfItems, so it has to wait until the list
        // is complete. The remote and installed-test lists are not resumed.
        ResumeFromFactoryIndex();
        return;
    }
    if (RemoteMode()) {
        ReadRemoteTestList();
        InitRemoteStatus();
        return;
    }
    // The search restarts at -1 for each kind, so the list is grouped: interactive tests first,
    // then single unattended, then multi unattended. Without optimization this is also the order
    // in which candidates are offered.
    for (int32_t kind : {ZVX_SELECT_INTERACTIVE, ZVX_SELECT_SINGLE_UNATTENDED, ZVX_SELECT_MULTI_UNATTENDED}) {
        int32_t index = -1;
        while (NumberOfItems < kDispatcherMaxRecords) {
            index = GetNextTestEx(reinterpret_cast<TestInfoRecord*>(&records_[NumberOfItems]), index, kind);
            if (index == -1) break;
            ++NumberOfItems;
        }
    }
}

void ZVXTestDispatcher::ReadRemoteTestList() {
    char text[257] = {};
    long count = 0;
    // A missing, non-numeric or non-positive count leaves the list empty, whatever numbered
    // entries the section has.
    if (GetSavedRemoteItem("Remote Tests", "NumberOfTests", text, sizeof text, kRemoteTestFile)) {
        text[sizeof text - 1] = '\0';
        count = std::strtol(text, nullptr, 10);
    }
    if (count <= 0) return;
    // The entries "1" to count, in order; the first of equal keys holds, and
    // only entries the file has are looked at, however large the count.
    std::map<long, std::string> entries;
    // The file where the remote items are: the working directory the
    // utility library was started with.
    char folder[256] = {};
    GetSavedZVXItemEx("Diagnostics", "CurrentWorkingDirectory", folder, sizeof folder);
    folder[sizeof folder - 1] = '\0';
    const std::string file = std::string(folder) + "\\" + kRemoteTestFile;
    const std::string list = std::string(kRemoteTestFile) + " [Remote Tests] ";
    // Each rejected entry is reported both as a warning and on the status page, and reading
    // continues with the next one.
    const auto leave_out = [this](const std::string& text) {
        fe::Warning(text);
        AddStatusLine(text);
    };
    // Builds the text that points at an entry, such as "VN_RTEST.INI [Remote Tests] 3=FLOPPY, Seek
    // Test". The value is cut to 80 characters to keep the line short.
    const auto where = [&list](long n, const std::string& value) {
        return list + std::to_string(n) + "=" + value.substr(0, 80);
    };
    for (const auto& [key, value] : read_section("Remote Tests", file.c_str())) {
        // Other keys of the section, such as NumberOfTests and TestType, are passed over silently
        // here or by the digit test below. Refusing a leading zero means "1" and "01" cannot both
        // claim entry 1.
        if (key.empty() || key.size() > 10 || key[0] == '0') continue;
        if (key.find_first_not_of("0123456789") != std::string::npos) continue;
        const long n = std::strtol(key.c_str(), nullptr, 10);
        if (n > count) {
            leave_out(where(n, value) + ": past NumberOfTests=" + std::to_string(count) + "; not read");
        } else if (n >= 1 && !entries.emplace(n, value).second) {
            // The map kept the earlier value, so both can be shown. The substr call removes the
            // file and section prefix from the second one, as the line already begins with it.
            leave_out(where(n, value) + ": entry " + std::to_string(n) + " appears again; only the first (" +
                      where(n, entries[n]).substr(list.size()) + ") is read");
        }
    }
    // The numbers the count promises and the file lacks, as ranges.
    std::string missing;
    long next = 1, lacking = 0;
    // Adds one gap to the text and its size to the total. With a count of 6 and entries 1 and 4
    // present, the text becomes "2 to 3, 5 to 6" and the total 4. The total decides between
    // singular and plural wording.
    const auto add_missing = [&](long from, long to) {
        missing += (missing.empty() ? "" : ", ") + std::to_string(from) + (to > from ? " to " + std::to_string(to) : "");
        lacking += to - from + 1;
    };
    // The map is sorted by number, so one pass finds the gaps between entries; the gap after the
    // last entry is added separately below.
    for (const auto& [n, value] : entries) {
        if (n > next) add_missing(next, n - 1);
        next = n + 1;
    }
    if (next <= count) add_missing(next, count);
    if (lacking > 0)
        leave_out(list + "NumberOfTests=" + std::to_string(count) + ": " + (lacking == 1 ? "entry " : "entries ") +
                  missing + (lacking == 1 ? " is" : " are") + " missing");
    for (const auto& [n, value] : entries) {
        // Keeps the record slot used below inside the array.
        if (NumberOfItems >= kDispatcherMaxRecords) break;
        if (value.empty()) {
            leave_out(where(n, value) + ": names no test; left out");
            continue;
        }
        std::string device, test;
        SplitRemoteTestName(value, &device, &test);
        if (device.empty() || test.empty()) {
            leave_out(where(n, value) + ": not \"DEVICE, TEST\"; left out");
            continue;
        }
        // The lookup writes directly into the next free slot. On -1 the count does not move, so
        // the following entry overwrites that slot and the list has no holes.
        if (GetDeviceTestEx(reinterpret_cast<TestInfoRecord*>(&records_[NumberOfItems]), device.c_str(), test.c_str(),
                            0xFFFFFFFFu) != -1)
            ++NumberOfItems;
        else
            leave_out(where(n, value) + ": no such test; left out");
    }
}

// Publishes the starting state of a remote run. It needs the final NumberOfItems, so it must
// follow ReadRemoteTestList. The overall status and the status of each test begin with the passed
// text, while progress and completion begin at 0.
void ZVXTestDispatcher::InitRemoteStatus() {
    const std::string passed = td::StatusText(td::kIdsPassed);
    SaveRemoteItem("Overall", "Status", passed.c_str(), kRunStatusFile);
    char text[16];
    std::snprintf(text, sizeof text, "%d", NumberOfItems);
    SaveRemoteItem("Overall", "NumberOfTests", text, kRunStatusFile);
    SaveRemoteItem("Overall", "CompletedTests", "0", kRunStatusFile);
    SaveRemoteItem("Overall", "PercentComplete", "0", kRunStatusFile);
    for (int32_t i = 0; i < NumberOfItems; ++i) {
        WriteTestStatus(i, "Status", passed.c_str());
        WriteTestStatus(i, "PercentComplete", "0");
        WriteTestStatus(i, "TestComplete", "0");
        WriteTestStatus(i, "CurrentlyTesting", "0");
    }
}

void ZVXTestDispatcher::ResumeFromFactoryIndex() {
    char next[80] = {};
    char index[11] = {};
    GetSavedFactoryItem("Vastel Manufacturing", "GotoNextTest", next, sizeof next);
    GetSavedFactoryItem("Vastel Manufacturing", "IndexOfTestNumber", index, sizeof index);
    next[sizeof next - 1] = index[sizeof index - 1] = '\0';
    // No saved index means there is no run to resume, and the freshly built list stays untouched.
    if (!index[0]) return;
    char* end = nullptr;
    long n = std::strtol(index, &end, 10);
    // An index outside the list changes nothing.
    if (end == index || n < 0 || n >= NumberOfItems) return;
    // Everything up to the saved index counts as done. With index 3, records 0 to 3 are marked and
    // the completed count is 4.
    for (long i = 0; i <= n; ++i) records_[i].TestComplete = 1;
    // "No" means the saved test itself is to run again. With index 3, record 3 is reopened and the
    // completed count becomes 3; with index 0 it becomes 0.
    if (strcasecmp(next, "No") == 0) {
        records_[n].TestComplete = 0;
        --n;
    }
    NumberOfCompletedTests = static_cast<int32_t>(n + 1);
    resumed_ = true;
    // A run that failed before the power cycle stays failed.
    if (ZVXTestDispatcherFactory::RunFailedBeforeResume()) SetRunResult(0);
    // The diskette keeps the lines written before the power cycle.
    if (DataCollection* equipment = SessionDataCollection()) equipment->DataLog().Resume();
    ReportProgress(0);
}

// Stores the first profile control record, and only while the index is still -1. FindTestCandidate
// uses it as the upper limit of its optimized search, and LaunchTest marks the record completed
// without calling a module.
void ZVXTestDispatcher::FindProfileControlRecord() {
    if (!td::ProfileActive()) return;
    for (int32_t i = 0; i < NumberOfItems && StopOptimizationAtRecordNumber == -1; ++i)
        if (IsProfileControlRecord(i)) StopOptimizationAtRecordNumber = i;
}

bool ZVXTestDispatcher::CheckMedia(plat::Window runWindow) {
    // With factory prompts switched on, no device is asked and the check counts as passed.
    if (IsZVXItemSetToYes("Diagnostics", "FactoryPrompts")) return true;
    bool passed = true;
    for (int32_t i = 0; i < NumberOfItems; ++i) {
        const DispatcherTestRecord& r = records_[i];
        if (!r.NeedsMedia) continue;
        // One request per device of a module.
        bool asked = false;
        // Looks back at earlier records only, so the first record of a device makes the request.
        // Device, module handle and entry point must all agree, since device ids of different
        // modules may be equal.
        for (int32_t k = 0; k < i && !asked; ++k)
            asked = records_[k].NeedsMedia && records_[k].DeviceId == r.DeviceId &&
                    records_[k].DLModuleHandle == r.DLModuleHandle && records_[k].DLEntryPoint == r.DLEntryPoint;
        if (asked) continue;
        DLRequest request{};
        DLReply reply{};
        request.type = DL_NOP;
        request.deviceId = r.DeviceId;
        request.testId = r.TestId;
        request.window = runWindow;
        request.errorList = ErrorListHandle();
        // A failure does not end the loop: the remaining devices are still asked, and a single
        // status line covers them all.
        if (CallModule(i, request, reply) != kDLSucceeded) passed = false;
    }
    if (!passed) AddStatusLine(td::Text(td::kIdsMissingMedia, "Error - Unable to run tests, at least one device is missing media"));
    return passed;
}

// Stores a one-pass estimate in each record whose module answers. An empty list gives false. One
// failure makes the result false, but later records are still asked and the failed record keeps
// its previous estimate.
bool ZVXTestDispatcher::GetTestTimes() {
    bool result = NumberOfItems > 0;
    for (int32_t i = 0; i < NumberOfItems; ++i) {
        // This record is never launched as a test, so it has no time to ask for and must not make
        // the result false.
        if (IsProfileControlRecord(i)) continue;
        DispatcherTestRecord& r = records_[i];
        DLRequest request{};
        DLReply reply{};
        request.type = DL_GET_TEST_TIME;
        request.deviceId = r.DeviceId;
        request.testId = r.TestId;
        request.errorList = ErrorListHandle();
        if (CallModule(i, request, reply) == kDLSucceeded) {
            r.OnePassTimeEstimate = reply.testTime;
            continue;
        }
        result = false;
        const char* text = reply.message ? GetMsgEx(reply.message) : nullptr;
        Host().MessageBox(0, text ? text : "", td::Text(td::kIdsError, "Error"), plat::kMbIconError);
        char line[96];
        std::snprintf(line, sizeof line, "Device Id: %d, Test Id: %d, unable to get test time", r.DeviceId, r.TestId);
        Log(line, r.DLName, -1);
    }
    return result;
}

// Handles at most one record per call. Candidates that conflict with running tests are stepped
// over until one fits or the search returns -1. A record that LaunchTest skips or fails to start
// also ends the search.
void ZVXTestDispatcher::FindAndLaunchTest(plat::Window runWindow) {
    int32_t index = 0;
    bool launched = false;
    bool found = false;
    do {
        index = FindTestCandidate(index);
        TraceOptimization("FindAndLaunchTest()", index);
        if (index >= 0) {
            found = true;
            if (CanRunWithRunningTests(index)) {
                LaunchTest(runWindow, index);
                launched = true;
                // Once an interactive test has been handled, the next search looks for unattended
                // tests that can run beside it.
                if (Mode == 1) Mode = 2;
            } else {
                ++index;
            }
        }
        // Falls back to unattended tests only if no interactive candidate was found at all; one
        // that merely conflicts does not cause the switch. Mode is then 2, so this branch cannot
        // be taken twice and the loop ends.
        if (index < 0 && !found && Optimize && Type == 2 && Mode == 1 && !AllMultiThreadedUnattendedComplete) {
            Mode = 2;
            index = 0;
        }
    } while (!launched && index >= 0);
}

// Returns the first eligible record at or after the start, or -1. It does not look at conflicts,
// which CanRunWithRunningTests decides.
int32_t ZVXTestDispatcher::FindTestCandidate(int32_t start) {
    if (start < 0) start = 0;
    // The optimized search needs Optimize, Type and Mode all nonzero; if one is 0, records are
    // taken in list order. Type 1 has no candidates here.
    if (Optimize && Type && Mode) {
        if (Type != 2 || (Mode != 1 && Mode != 2)) return -1;
        const bool interactive = Mode == 1;
        const char* text = interactive ? "FindTestCandidate(), Multi-threaded, interactive"
                                       : "FindTestCandidate(), Multi-threaded, unattended";
        // Records from the profile control record onward are outside the optimized search; -1
        // means there is no such limit.
        for (int32_t i = start; i < NumberOfItems && (StopOptimizationAtRecordNumber == -1 || i < StopOptimizationAtRecordNumber); ++i) {
            TraceOptimization(text, i);
            const DispatcherTestRecord& r = records_[i];
            if (!r.CurrentlyTesting && !r.TestComplete && (r.InteractiveTest != 0) == interactive && r.MultiThreadTest)
                return i;
        }
        return -1;
    }
    for (int32_t i = start; i < NumberOfItems; ++i) {
        TraceOptimization("FindTestCandidate(), No Optimization", i);
        const DispatcherTestRecord& r = records_[i];
        // Keeps list order around single-threaded tests. If record 0 is running, record 1 is
        // single-threaded and record 2 is multi-threaded, the answer is -1, so record 2 cannot
        // overtake record 1.
        if (NumberOfTestThreads > 0 && !r.MultiThreadTest && !r.TestComplete) return -1;
        if (r.CurrentlyTesting || r.TestComplete) continue;
        return i;
    }
    return -1;
}

bool ZVXTestDispatcher::CanRunWithRunningTests(int32_t n) const {
    // With nothing running there can be no conflict, so a single-threaded test is accepted here
    // and nowhere else.
    if (NumberOfTestThreads == 0) return true;
    const DispatcherTestRecord& a = records_[n];
    if (!a.MultiThreadTest) return false;
    for (int32_t i = 0; i < NumberOfTestThreads; ++i) {
        const DispatcherTestRecord& b = records_[slots_[i].record];
        if (a.DeviceId == b.DeviceId && a.DLEntryPoint == b.DLEntryPoint) return false;
        // The masks are tested in both directions, so it does not matter which test started first.
        // A MultiTaskMask of 4 against a CategoryMask of 6 shares bit 4, and the two may not run
        // together.
        if ((a.MultiTaskMask & b.CategoryMask) || (a.CategoryMask & b.MultiTaskMask)) return false;
        // Only one running test may use the run window.
        if (a.NeedWindowForTest && b.NeedWindowForTest) return false;
    }
    return true;
}

// Ends in one of four ways: passed over, withheld by a setting, running, or failed to launch. A
// passed-over record returns 1 and a withheld one returns kDLSucceeded, so the caller does not
// take it for a launch error.
int32_t ZVXTestDispatcher::LaunchTest(plat::Window runWindow, int32_t n) {
    DispatcherTestRecord& r = records_[n];
    char text[192] = {};
    bool skip = false;
    if (n == StopOptimizationAtRecordNumber) {
        std::snprintf(text, sizeof text, "Profile control record (RecNbr: %d), marked as completed", n);
        skip = true;
    } else if (r.TestNTimes != 0) {
        char passes[81] = {};
        GetSavedFactoryItem("Vastel Manufacturing", "NumberOfPasses", passes, sizeof passes);
        passes[sizeof passes - 1] = '\0';
        const uint32_t pass = static_cast<uint32_t>(std::strtol(passes, nullptr, 10));
        // A limit of 0 was excluded above and means no limit. With a limit of 3, pass 3 still runs
        // and pass 4 is skipped. A missing pass number reads as 0 and skips nothing.
        if (static_cast<uint32_t>(r.TestNTimes) < pass) {
            std::snprintf(text, sizeof text,
                          "Loop limit %d exceeded for %.11s:%.31s (PassNbr: %u, RecNbr: %d), marked as completed",
                          r.TestNTimes, r.DeviceKeyword, r.TestKeyword, pass, n);
            skip = true;
        }
    }
    int32_t result = 1;
    notes_[n] = RecordNotes{};
    if (skip) {
        Log(text, kProgram, -1);
        AddStatusLine(text);
        // Skipped and withheld records are counted as well, because TraceTestOrder uses this
        // counter as its key and would otherwise write two records under the same number.
        ++NumberOfTestsLaunched;
        FinishUnlaunched(n);
    } else if (notStarted_.count(n)) {
        // Named once in the run; a later pass passes it over quietly.
        ++NumberOfTestsLaunched;
        FinishUnlaunched(n);
    } else {
        std::snprintf(text, sizeof text, "Device Id: %d, Test Id: %d, Test Keyword: %.31s, attempting to launch",
                      r.DeviceId, r.TestId, r.TestKeyword);
        Log(text, r.DLName, -1);
        std::snprintf(text, sizeof text, "Test Type: %d, Test Mode:%d", TestType(), TestMode());
        Log(text, r.DLName, -1);
        // The record and its slot are set up before the module is called, so code that runs during
        // the launch message already sees the test as running.
        r.CurrentlyTesting = 1;
        r.HeartBeatCount = 0;
        r.NumberOfHeartbeatsMissed = 0;
        RunningSlot& slot = slots_[NumberOfTestThreads];
        slot = RunningSlot{n, r.InteractiveTest, 0, 0};
        ++NumberOfTestThreads;
        ++NumberOfTestsLaunched;
        SingleThreadTestRunning = r.MultiThreadTest ? 0 : 1;
        int32_t testType = TestType();
        if (RemoteMode()) {
            char type[5] = {};
            // In remote mode the type comes from the remote file, and a missing or empty entry
            // gives 0 instead of the dispatcher's own type.
            testType = 0;
            if (GetSavedRemoteItem("Remote Tests", "TestType", type, sizeof type, kRemoteTestFile) && type[0])
                testType = static_cast<int32_t>(std::strtol(type, nullptr, 10));
        }
        DLRequest request{};
        DLReply reply{};
        request.type = DL_LAUNCH_TEST;
        request.deviceId = r.DeviceId;
        request.testId = r.TestId;
        request.window = runWindow;
        request.recordNumber = static_cast<int16_t>(n);
        request.testType = testType;
        request.testMode = TestMode();
        request.errorList = ErrorListHandle();
        if (TransDLLTestProfileLoader* loader = ActiveProfileLoader())
            loader->SetProfiledTestParameters(plat::low_addr(&r), static_cast<uint32_t>(r.TestProfileRecordNumber));
        if (IsZVXItemSetToYes("Diagnostics", "CreateLogFile")) DumpToLog(n);
        ShowMemoryStatus();
        // Taken just before the call, so the measured time includes the module's own launch work.
        r.StartTickCount = plat::tick_count();
        result = CallModule(n, request, reply);
        if (result == kDLNotStarted) {
            // Withheld by a setting: nothing ran, so nothing is counted but
            // the line that says what would let it run.
            for (int32_t i = 0; i < NumberOfTestThreads; ++i) {
                // The slot is looked up by record, not by its earlier position. Later slots move
                // down to close the gap: with records 4, 7 and 9, removing 7 leaves 4 and 9, and
                // the freed last slot is cleared.
                if (slots_[i].record != n) continue;
                for (int32_t k = i; k + 1 < NumberOfTestThreads; ++k) slots_[k] = slots_[k + 1];
                slots_[--NumberOfTestThreads] = RunningSlot{};
                break;
            }
            SingleThreadTestRunning = 0;
            const char* setting = reply.message ? GetMsgEx(reply.message) : nullptr;
            // Must be stored before FinishUnlaunched, which checks this map to decide whether to
            // write the not-started status. The entry also lets later passes skip the module call.
            notStarted_[n] = setting ? setting : "";
            const std::string line = TestName(n) + ": not started: needs " + notStarted_[n];
            Log(line.c_str(), kProgram, -1);
            AddStatusLine(line);
            FinishUnlaunched(n);
            result = kDLSucceeded;
        } else if (result == kDLSucceeded) {
            r.ThreadDataBlock = reply.threadData;
            // The slot may have moved while the module's launch message ran.
            for (int32_t i = 0; i < NumberOfTestThreads; ++i) {
                if (slots_[i].record != n) continue;
                // The thread handle is readable only while the block is locked. If the lock fails,
                // the slot keeps its thread value of 0.
                if (auto* block = static_cast<TestThreadData*>(plat::mem_lock(reply.threadData))) {
                    slots_[i].thread = block->threadHandle;
                    plat::mem_unlock(reply.threadData);
                }
            }
            WriteTestStatusId(n, "Status", td::kIdsRunning);
            WriteTestStatus(n, "CurrentlyTesting", "1");
        } else {
            const char* message = reply.message ? GetMsgEx(reply.message) : nullptr;
            Host().MessageBox(0, message ? message : "", td::Text(td::kIdsError, "Error"), plat::kMbIconError);
            std::snprintf(text, sizeof text, "Device Id: %d, Test Id: %d, unable to launch", r.DeviceId, r.TestId);
            Log(text, r.DLName, -1);
            r.CurrentlyTesting = 0;
            // Marking the record complete stops FindTestCandidate from offering it again, so a
            // failing launch is not retried endlessly.
            r.TestComplete = 1;
            r.TestStatus = kTestNotRun;
        }
    }
    TraceTestOrder(n);
    TraceRecord(n);
    return result;
}

// A record finished without a launch: skipped by the profile or its loop
// limit, or withheld by a setting.
void ZVXTestDispatcher::FinishUnlaunched(int32_t n) {
    DispatcherTestRecord& r = records_[n];
    r.CurrentlyTesting = 0;
    r.TestComplete = 1;
    r.TestStatus = kTestNotRun;
    // Only a withheld record gets a new remote status; one skipped by the profile or its loop
    // limit keeps the status already written.
    if (notStarted_.count(n)) {
        WriteTestStatusId(n, "Status", td::kIdsNotStarted);
        WriteTestStatus(n, "TestComplete", "1");
    }
    CountFinished(n);
    ReportProgress(1);
}

// Selects what FindTestCandidate looks for next: interactive tests while none is running and some
// remain, otherwise unattended ones, and list order when both groups are done. If an interactive
// test is running, the prompted flag is unset and no unattended test remains, Type and Mode stay
// as they are.
void ZVXTestDispatcher::UpdateOptimization() {
    bool interactive = false;
    for (int32_t i = 0; i < NumberOfTestThreads; ++i) interactive = interactive || slots_[i].interactive;
    bool prompted = AllMultiThreadedPromptedComplete != 0;
    // The prompted check is repeated only while no interactive test is running; until then the
    // stored flag is used.
    if (!interactive) prompted = CheckAllPromptedComplete();
    const bool unattended = CheckAllUnattendedComplete();
    if (!interactive && !prompted) {
        Type = 2;
        Mode = 1;
    } else if (!unattended) {
        Type = 2;
        Mode = 2;
    } else if (prompted && unattended) {
        Type = Mode = 0;
    }
}

void ZVXTestDispatcher::TraceOptimization(const char* text, int32_t n) {
    // Without the debug switch this returns at once, so the search loops can call it for every
    // record they look at.
    if (!internalDebug) return;
    char line[128];
    AddStatusLine(text);
    std::snprintf(line, sizeof line, "STTR:%d Opt:%d Type:%d Mode:%d MTPC:%d MTUC:%d SO:%d Rec:%d",
                  SingleThreadTestRunning, Optimize, Type, Mode, AllMultiThreadedPromptedComplete,
                  AllMultiThreadedUnattendedComplete, StopOptimizationAtRecordNumber, n);
    AddStatusLine(line);
    const auto flag = [](uint8_t f) { return f ? "TRUE" : "FALSE"; };
    char number[16];
    trace("Optimization", "Location", text);
    trace("Optimization", "SingleThreadTestRunning", flag(SingleThreadTestRunning));
    trace("Optimization", "Optimize", flag(Optimize));
    trace("Optimization", "AllMultiThreadedPromptedComplete", flag(AllMultiThreadedPromptedComplete));
    trace("Optimization", "AllMultiThreadedUnattendedComplete", flag(AllMultiThreadedUnattendedComplete));
    trace("Optimization", "Type", optimization_type(Type, number, sizeof number));
    trace("Optimization", "Mode", optimization_mode(Mode, number, sizeof number));
    trace_number("Optimization", "StopOptimizationAtRecordNumber", StopOptimizationAtRecordNumber);
    trace_number("Optimization", "RecordNumber", n);
    trace_number("Optimization", "NumberOfTestsLaunched", NumberOfTestsLaunched);
    trace_number("Optimization", "NumberOfCompletedTests", NumberOfCompletedTests);
    trace_number("Optimization", "NumberOfTestThreads", NumberOfTestThreads);
}

void ZVXTestDispatcher::TraceTestOrder(int32_t n) {
    char key[16];
    // The launch counter is the key, so LaunchTest must raise it before this call. If the key
    // already has a value, the number is noted under DuplicateEntry and the value is then written
    // anew.
    std::snprintf(key, sizeof key, "%d", NumberOfTestsLaunched);
    char existing[64] = {};
    ReadIniString("TestOrder", key, "", existing, sizeof existing, kTraceFile);
    if (existing[0]) trace("TestOrder", "DuplicateEntry", key);
    char value[64];
    // The device and test are joined by a comma without a blank, a form SplitRemoteTestName also
    // accepts.
    std::snprintf(value, sizeof value, "%.11s,%.31s", records_[n].DeviceKeyword, records_[n].TestKeyword);
    trace("TestOrder", key, value);
}

void ZVXTestDispatcher::TraceRecord(int32_t n) {
    if (!traceEnabled_ || !Valid(n)) return;
    const DispatcherTestRecord& r = records_[n];
    char section[64];
    // The section is named after module and test keyword, so records that agree in both write to
    // the same section.
    std::snprintf(section, sizeof section, "%.13s,%.31s", r.DLName, r.TestKeyword);
    trace_number(section, "TestEngineRecordNumber", r.TestEngineRecordNumber);
    trace_number(section, "TestProfileRecordNumber", r.TestProfileRecordNumber);
    trace_number(section, "InteractiveTest", r.InteractiveTest);
    trace_number(section, "MultiThreadTest", r.MultiThreadTest);
    trace_number(section, "NeedWindowForTest", r.NeedWindowForTest);
    char mask[16];
    std::snprintf(mask, sizeof mask, "%08X", r.MultiTaskMask);
    trace(section, "MultiTaskMask", mask);
    trace(section, "DLName", r.DLName);
    trace_number(section, "DeviceId", r.DeviceId);
    trace_number(section, "TestId", r.TestId);
    trace_number(section, "StartTickCount", r.StartTickCount);
    trace_number(section, "EndTickCount", r.EndTickCount);
    // At launch the end tick may still be older than the start tick, and 0 is written then. A
    // start of 5000 with an end of 7500 gives 2500; with an end of 0 it gives 0.
    trace_number(section, "TestTickCount",
                 r.EndTickCount >= r.StartTickCount ? static_cast<long long>(r.EndTickCount - r.StartTickCount) : 0);
}
