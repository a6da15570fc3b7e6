// The Error page's model (ZVXErrorTabItem): every error that reaches the
// front end, one entry per distinct error of a test with its occurrence
// count and the report text of each occurrence; the file "errors.log" that
// carries the list across restarts, the remote report "VN_RERR.INI", the
// fail codes and the details text. The window that shows it implements
// ErrorPageView and reads the entries and column texts from here.
//
// User-interface thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/error_list.h"

struct FrontEndSession;

inline constexpr int32_t kErrorEntrySlots = 200;
inline constexpr int32_t kMaxDetailTexts = 50;
// The slots' description fields: 1,999 characters and the terminator.
inline constexpr size_t kErrorTextFieldSize = 2000;
inline constexpr size_t kTestDescriptionMax = 256;
inline constexpr size_t kDetailsTextLimit = 20000;
inline constexpr const char* kErrorsLogFile = "errors.log";
inline constexpr const char* kErrorsBadFile = "errors.bad";
inline constexpr const char* kRemoteErrorFile = "VN_RERR.INI";
inline constexpr const char* kFrontEndTestDescription = "Front End";
inline constexpr const char* kDetailSeparator = "------------------------";
// The program's own error-description table.
inline constexpr uint32_t kFrontEndErrorTableId = 100;

// One list entry: its first error's texts and numbers, its count and the
// report texts of its first 50 occurrences.
struct ZVXErrorEntry {
    std::vector<std::string> details;
    int32_t count = 0;  // 0: a free slot
    std::string testDescription;
    std::string errorDescription;
    int64_t code = 0;  // part1 * 1,000,000 + part2 * 1,000 + part3
    int32_t errorNumber = 0;
};

// What the dispatcher knows of one of its records, for texts and reports.
struct ErrorRecordInfo {
    int32_t engineIndex = -1;
    // When set, stands for the engine's description of engineIndex.
    std::string testDescription;
    std::string testName;
    std::string deviceName;
    std::string keyword;
    std::string moduleFile;
};

// The page's window half. Every operation has a no-op default, so the core
// runs without a window.
class ErrorPageView {
public:
    virtual ~ErrorPageView() = default;
    // A list item was inserted for a new entry (its texts: ColumnTexts).
    virtual void EntryAdded(int32_t /*index*/) {}
    // An entry's count changed (column 2).
    virtual void EntryCountChanged(int32_t /*index*/) {}
    // The list was rebuilt from the slots (after a load) or emptied (Clear).
    virtual void ListRebuilt() {}
    virtual void SelectEntry(int32_t /*index*/) {}
    virtual void EnableDetails(bool /*enabled*/) {}
    // The operator prompt window with a front-end error's text; false when
    // it could not be made (a message box is shown instead).
    virtual bool ShowErrorPrompt(const std::string& /*text*/) { return false; }
    // The details dialog of an entry.
    virtual void ShowDetailsDialog(const std::string& /*text*/, int32_t /*index*/) {}
    // The save-file dialog; the chosen path, or nothing when cancelled.
    virtual std::optional<std::string> AskSaveFileName(const std::string& /*initialName*/) { return std::nullopt; }
    // The printout of all entries.
    virtual void PrintAll() {}
};

// The links to parts built elsewhere, set by whoever owns them; each may be
// empty.
struct ErrorPageLinks {
    // The dispatcher's record; false when there is none with that index.
    std::function<bool(int32_t record, ErrorRecordInfo* info)> recordInfo;
    // The Status page's reported-error text; empty: FormatErrorReportText.
    std::function<std::string(VErrorClass* error, int32_t record)> formatErrorText;
    // Elapsed run-in time in seconds (for the time part under a test profile).
    std::function<uint32_t()> elapsedRunInSeconds;
};

class ZVXErrorTabItem {
public:
    // The session gives the remote mode and, for the report texts, the
    // program title and the run label.
    explicit ZVXErrorTabItem(const FrontEndSession& session, ErrorPageView* view = nullptr);
    ZVXErrorTabItem(const ZVXErrorTabItem&) = delete;
    ZVXErrorTabItem& operator=(const ZVXErrorTabItem&) = delete;

    void SetView(ErrorPageView* view);
    ErrorPageView& View() { return *view_; }
    void SetLinks(ErrorPageLinks links) { links_ = std::move(links); }
    const ErrorPageLinks& Links() const { return links_; }
    const FrontEndSession& Session() const { return session_; }

    // The page's start: loads "errors.log", fills the list and selects its
    // first entry (or disables Details).
    void Build();

    // Adds or counts the error; the caller keeps the record.
    void AddError(int32_t record, VErrorClass* error);
    bool HasErrors() const { return errorCount_ > 0; }
    bool GetLastWarning(int32_t* errorNumber, uint8_t* postErrorByte) const;
    // Appends the fail summary to a NUL-terminated text of `size` bytes,
    // never past it; returns the number of entries.
    int32_t AppendFailCodes(char* buffer, size_t size) const;
    // Writes the list in the "errors.log" form, replacing the file; false
    // when it could not be written.
    bool SaveToFile(const std::string& path) const;
    void ClearAll();
    // The Clear button: the list emptied and "errors.log" rewritten empty.
    void Clear();
    // Loads "errors.log" (or another file of that form). A damaged file is
    // copied to "errors.bad" and the list begins empty, the file rewritten
    // so. False when the file was damaged.
    bool LoadFromFile(const std::string& path = kErrorsLogFile);

    // The details text of an entry (empty for an index not in use).
    std::string BuildDetailsText(int32_t index) const;
    void ShowDetails(int32_t selected);
    void SaveAs();
    void PrintAll();
    void ReportFrontEndFailures();

    // What the list shows.
    static bool IsFactoryUserLevel();
    static std::vector<std::string> ColumnHeadings(bool factory);
    std::vector<std::string> ColumnTexts(int32_t index, bool factory) const;

    int32_t EntriesUsed() const { return entriesUsed_; }
    int32_t ErrorCount() const { return errorCount_; }
    int32_t WarningCount() const { return warningCount_; }
    // Null for an index not in use.
    const ZVXErrorEntry* Entry(int32_t index) const;
    const std::vector<ZVXErrorEntry>& Slots() const { return slots_; }

private:
    std::string TestDescriptionFor(int32_t record) const;
    void WriteRemoteReport(int32_t record, const VErrorClass& error) const;

    const FrontEndSession& session_;
    ErrorPageView* view_;
    ErrorPageView noView_;
    ErrorPageLinks links_;
    std::vector<ZVXErrorEntry> slots_;
    int32_t entriesUsed_ = 0;
    int32_t errorCount_ = 0;
    int32_t warningCount_ = 0;
    int32_t lastWarningNumber_ = 0;
    uint8_t lastWarningByte_ = 0;
};

// Whether the error is a warning, and its post error byte.
bool IsWarningError(const VErrorClass& error);
uint8_t PostErrorByte(const VErrorClass& error);
int64_t ErrorCode(const VErrorClass& error);

// The title error reports and printouts carry: the application's, else the
// settings' (empty without a session).
std::string ReportProgramTitle(const FrontEndSession* session);

// The reported-error text as the Status page formats it, for a record of
// the dispatcher (-1 for the front end and the error event list); the title
// and the run label come from the session, when there is one.
std::string FormatErrorReportText(const VErrorClass& error, int32_t record, const ErrorPageLinks& links,
                                  const FrontEndSession* session);

// Reports an error the front end raised itself: described from the
// program's error table, listed under "Front End" on `page` (when there is
// one) and shown to the operator. 0 found, 1 no entry, 2 no table.
int32_t ReportError(ZVXErrorTabItem* page, VErrorClass* error);
