/*
 * Gathers the errors of a test run into a table of entries, shows them through a view and keeps
 * them in "errors.log". AddError() merges repeats of one code and test description, stores report
 * texts and saves the list after each error; Build() reads the file back. Entries fill slots_ from
 * the front, so indexes below entriesUsed_ are the live ones, and column texts, details and fail
 * codes all come from them. ReportError() is the way in for the front end's own failures and also
 * works without a page.
 */
#include "error_page.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "application.h"
#include "contract/error_stream.h"
#include "error_record.h"
#include "outside_libs.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "front_end_session.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr const char* kProgram = "VSLDIAG.EXE";
constexpr const char* kRemoteSection = "Error List";
constexpr const char* kFailedCaption = "Test failed";
constexpr int32_t kDeveloperLevel = 0x40;
constexpr size_t kReportTextLimit = 1000;
constexpr size_t kItemValueLimit = 256;
// Detail texts rebuilt from "errors.log" hold no more than a slot's field.
constexpr size_t kRebuiltDetailMax = kErrorTextFieldSize - 1;
// "errors.log" is read no further than this; a longer file counts as cut.
constexpr size_t kErrorsLogReadLimit = 32u << 20;
// The details view's input files: lines of up to 254 characters.
constexpr size_t kDetailsFileLineMax = 254;
constexpr size_t kDetailsFileReadLimit = 4u << 20;
constexpr int kMaxQueuedFailures = 1000;


template <typename... Args>
std::string format(const char* pattern, Args... args) {
    // The first call only measures. The second needs one byte more for the terminator, which is
    // then trimmed off.
    const int n = std::snprintf(nullptr, 0, pattern, args...);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, args...);
    out.resize(static_cast<size_t>(n));
    return out;
}

// At most `max` bytes of the text, never splitting a UTF-8 character.
std::string cut(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    std::string out(max + 1, '\0');
    dlerr::copy_text(out.data(), out.size(), text.c_str());
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Up to `limit` bytes of a file; false when it cannot be opened. `whole`
// tells whether the file ended within the limit.
bool read_bounded(const std::string& path, size_t limit, std::string* out, bool* whole) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // In pieces, so that memory follows the file's size, not the limit.
    out->clear();
    char piece[16384];
    while (out->size() <= limit) {
        // Asks for one byte beyond the limit to tell a full file from a longer one. With a limit
        // of 10, an 11-byte file gives whole = false and its first 10 bytes.
        in.read(piece, static_cast<std::streamsize>(std::min(sizeof piece, limit + 1 - out->size())));
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        out->append(piece, got);
    }
    *whole = out->size() <= limit;
    if (!*whole) out->resize(limit);
    return true;
}

// Splits text into lines, each without its CR LF; a last line without a
// line end counts too. A line's text ends at a NUL: the texts are C strings,
// and one that held a NUL would be saved cut there.
class LineReader {
public:
    // Holds a reference, so the text must outlive the reader and must not change while it is being
    // read.
    explicit LineReader(const std::string& text) : text_(text) {}
    bool Next(std::string* line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        const size_t next = end == std::string::npos ? text_.size() : end + 1;
        if (end == std::string::npos) end = text_.size();
        line->assign(text_, pos_, end - pos_);
        if (const size_t nul = line->find('\0'); nul != std::string::npos) line->resize(nul);
        while (!line->empty() && line->back() == '\r') line->pop_back();
        pos_ = next;
        return true;
    }

private:
    const std::string& text_;
    size_t pos_ = 0;
};

// A decimal number that fills the text (blanks around it allowed) and fits
// the integer type.
template <class Int>
bool parse_int(const std::string& text, Int* value) {
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t') ++s;
    if (*s == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    // On overflow strtoll returns a limit value and tells of it only through errno, which is why
    // that is cleared above. For an int32_t, "3000000000" parses but is refused here; *value is
    // left alone on failure.
    if (end == s || errno == ERANGE || v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
        return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Refuses trailing text: "12 " gives 12, while "12x" fails.
    if (*end != '\0') return false;
    *value = static_cast<Int>(v);
    return true;
}

std::string run_label(const FrontEndSession* session) {
    return session && session->application ? session->application->GetRunLabel() : "";
}

bool profile_loaded() {
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    return loader && loader->IsDiagExecModuleLoaded() != 0;
}

// One data item as the report shows it; appended only while the text stays
// below the report's limit.
void append_item(std::string& text, const Typeless& item) {
    auto add = [&text](const std::string& piece) {
        // A piece goes in whole or not at all. After a long one is dropped, a shorter one may
        // still fit.
        if (text.size() + piece.size() < kReportTextLimit) text += piece;
    };
    // A label may fill its field without a terminator, so its length is bounded by the field.
    const std::string label(item.text, strnlen(item.text, sizeof item.text));
    add(format(item.kind == kTypelessText ? "\r\n   %s  " : "\r\n   %s = ", label.c_str()));
    switch (item.kind) {
    case kTypelessSigned: add(format("%d", item.GetSigned())); break;
    case kTypelessUnsigned:
        // With the flag set, 255 prints as 0x00FF. Without it the value is shown as signed, so
        // 0xFFFFFFFF prints as -1.
        add(item.flag ? format("0x%04X", item.GetUnsigned()) : format("%d", static_cast<int32_t>(item.GetUnsigned())));
        break;
    case kTypelessDouble: add(format("%f", item.GetDouble())); break;
    case kTypelessBytes: {
        std::string bytes;
        const uint32_t n = item.GetByteCount();
        for (uint32_t i = 0; i < n; ++i) {
            const std::string piece = format("%x ", item.GetBytes()[i]);
            // Stops before the list reaches 256 characters, so a long byte item is shown by its
            // first bytes.
            if (bytes.size() + piece.size() >= kItemValueLimit) break;
            bytes += piece;
        }
        add(bytes);
        break;
    }
    default: break;
    }
}

// A text for a one-line field: line breaks become blanks, so the file's
// lines stay where its reader expects them.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Pads to six digits, so 123 becomes "000123", the form BuildDetailsText() looks up in its input
// files.
std::string failure_code(int32_t errorNumber) { return format("%06d", errorNumber); }

}  // namespace

// --- helpers ---------------------------------------------------------------------

bool IsWarningError(const VErrorClass& error) { return error.FindItem(dlerr::kWarningName) != nullptr; }

uint8_t PostErrorByte(const VErrorClass& error) {
    const Typeless* item = error.FindItem("Post Error Byte");
    // A result of 0 can also mean that the item is absent or of another kind.
    return item && item->kind == kTypelessUnsigned ? static_cast<uint8_t>(item->GetUnsigned() & 0xFF) : 0;
}

// Packs the three parts into one decimal number: 14, 4, 1 gives 14004001, shown with nine digits
// as 014004001. The parts stay readable as long as the last two are below 1000.
int64_t ErrorCode(const VErrorClass& error) {
    // Each part is 16 bits wide, so the sum needs more than 32.
    return int64_t{error.GetCodePart1()} * 1000000 + int64_t{error.GetCodePart2()} * 1000 + error.GetCodePart3();
}

std::string ReportProgramTitle(const FrontEndSession* session) {
    if (!session) return {};
    if (session->application) return session->application->Title();
    return session->settings.programTitle;
}

// Puts together the report in a fixed order: failed test and code, description with time, program
// title, recommended action, data items. Description and action go in whole; the limit of 1000
// characters applies to the data items and their heading.
std::string FormatErrorReportText(const VErrorClass& error, int32_t record, const ErrorPageLinks& links,
                                  const FrontEndSession* session) {
    std::string text = error.GetDescription() ? error.GetDescription() : "";
    char first[128] = {};
    char second[128] = {};
    plat::LocalTime when;
    // With a test profile loaded, the time is the run time so far with the run label. Otherwise it
    // is the error's own date and time, and the line is left out if that cannot be converted.
    if (profile_loaded()) {
        const uint32_t seconds = links.elapsedRunInSeconds ? links.elapsedRunInSeconds() : 0;
        // Multiplied in 64 bits and capped: 5000000 seconds are 5000000000 ms, more than a
        // uint32_t holds, and become UINT32_MAX instead of wrapping to a small time.
        ZVXFormatTime(first, static_cast<uint32_t>(std::min<uint64_t>(uint64_t(seconds) * 1000, UINT32_MAX)));
        text += format("\r\n   Time of Error: %s %s", first, run_label(session).c_str());
    } else if (dlerr::time_to_local(error.GetTime(), &when)) {
        FormatTime(first, when.hour, when.minute, 60);
        FormatShortDate(second, when.month, when.day, when.year);
        text += format("\r\n   Time of Error: %s %s", first, second);
    }

    std::string name;
    ErrorRecordInfo info;
    if (record >= 0 && links.recordInfo && links.recordInfo(record, &info)) name = info.testName + ":";

    // Factory users see the six-digit error number, others the nine-digit code from ErrorCode().
    std::string out = ZVXErrorTabItem::IsFactoryUserLevel()
                          ? format("%s   %stest failed, error code: %06d\r\n   %s\r\n", "Error:\r\n", name.c_str(),
                                   error.GetErrorNumber(), text.c_str())
                          : format("%s   %stest failed, error code: %09lld\r\n   %s\r\n", "Error:\r\n", name.c_str(),
                                   static_cast<long long>(ErrorCode(error)), text.c_str());
    out += ReportProgramTitle(session) + "\r\n";
    const char* action = error.GetRecommendedAction();
    if (action && *action) out += format("%s   %s\r\n", "Recommended Action:\r\n", action);
    if (error.GetItemCount() > 0) {
        // 14 is the length of the heading itself.
        if (out.size() + 14 < kReportTextLimit) out += "Error Details:";
        for (uint16_t i = 0; i < error.GetItemCount(); ++i)
            if (const Typeless* item = error.GetItem(i)) append_item(out, *item);
    }
    const std::string source = info.moduleFile.empty() ? kProgram : info.moduleFile;
    // Each call also logs the text, under the test module's file name when the record names one
    // and under the program's name otherwise.
    LogMessageEx(format("%s (id:%d data:%d): %s", kFailedCaption, record, error.GetErrorNumber(), out.c_str()).c_str(),
                 source.c_str(), kDeveloperLevel);
    return out;
}

// --- the page ------------------------------------------------------------------------

ZVXErrorTabItem::ZVXErrorTabItem(const FrontEndSession& session, ErrorPageView* view)
    : session_(session), view_(view ? view : &noView_), slots_(kErrorEntrySlots) {}

// A null view becomes noView_, as in the constructor, so the other methods can use view_ without a
// check.
void ZVXErrorTabItem::SetView(ErrorPageView* view) { view_ = view ? view : &noView_; }

void ZVXErrorTabItem::Build() {
    LoadFromFile(kErrorsLogFile);
    if (entriesUsed_ > 0) view_->SelectEntry(0);
    else view_->EnableDetails(false);
}

// Gives null for an index outside the live entries, which the callers use as their range check.
const ZVXErrorEntry* ZVXErrorTabItem::Entry(int32_t index) const {
    if (index < 0 || index >= entriesUsed_) return nullptr;
    return &slots_[static_cast<size_t>(index)];
}

bool ZVXErrorTabItem::IsFactoryUserLevel() {
    return (GetUserLevelEx(kProgram) & (ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG)) != 0;
}

// The order must match ColumnTexts(): both put the factory column just before the error code.
std::vector<std::string> ZVXErrorTabItem::ColumnHeadings(bool factory) {
    std::vector<std::string> headings = {"Device, Test", "Description", "Number of Errors"};
    if (factory) headings.push_back("mfg error");
    headings.push_back("Error code");
    return headings;
}

std::vector<std::string> ZVXErrorTabItem::ColumnTexts(int32_t index, bool factory) const {
    const ZVXErrorEntry* e = Entry(index);
    if (!e) return {};
    std::vector<std::string> texts = {e->testDescription, e->errorDescription, format("%ld", long(e->count))};
    if (factory) texts.push_back(format("%06ld", long(e->errorNumber)));
    texts.push_back(format("%09lld", static_cast<long long>(e->code)));
    return texts;
}

// A negative record stands for the front end itself. Otherwise the record's own description wins,
// and the one built from the engine index comes second; an unknown record gives an empty text.
// AddError() uses the result as part of the key for merging.
std::string ZVXErrorTabItem::TestDescriptionFor(int32_t record) const {
    if (record < 0) return kFrontEndTestDescription;
    ErrorRecordInfo info;
    if (!links_.recordInfo || !links_.recordInfo(record, &info)) return "";
    if (!info.testDescription.empty()) return cut(info.testDescription, kTestDescriptionMax);
    if (info.engineIndex < 0) return "";
    char text[kTestDescriptionMax + 1] = {};
    BuildTestDescriptionEx(info.engineIndex, text, static_cast<int32_t>(sizeof text));
    text[sizeof text - 1] = '\0';
    return text;
}

void ZVXErrorTabItem::AddError(int32_t record, VErrorClass* error) {
    if (!error) return;
    const int64_t code = ErrorCode(*error);
    const std::string testDescription = TestDescriptionFor(record);
    int32_t index = -1;
    // The search runs only while a slot is free. With a full list index stays -1, even for an
    // error already listed, so no entry changes, though the steps outside the index check still
    // run.
    for (int32_t i = 0; i < entriesUsed_ && entriesUsed_ < kErrorEntrySlots; ++i) {
        const ZVXErrorEntry& e = slots_[static_cast<size_t>(i)];
        if (e.count > 0 && e.code == code && e.testDescription == testDescription) {
            index = i;
            break;
        }
    }
    if (index < 0 && entriesUsed_ < kErrorEntrySlots) index = entriesUsed_;

    const bool warning = IsWarningError(*error);
    // Warnings get an entry like errors do but stay out of this count.
    if (!warning) ++errorCount_;

    if (index >= 0) {
        view_->EnableDetails(true);
        ZVXErrorEntry& e = slots_[static_cast<size_t>(index)];
        const int32_t before = e.count;
        if (before > 0) {
            // Stops at the top value, since a wrapped count would turn negative and look like an
            // unused slot.
            if (e.count < INT32_MAX) ++e.count;
            view_->EntryCountChanged(index);
        } else {
            // Wipes the slot first, so no detail text from an earlier use stays in the new entry.
            e = ZVXErrorEntry{};
            e.count = 1;
            e.testDescription = cut(testDescription, kErrorTextFieldSize - 1);
            e.errorDescription = cut(error->GetDescription() ? error->GetDescription() : "", kErrorTextFieldSize - 1);
            e.code = code;
            e.errorNumber = error->GetErrorNumber();
            ++entriesUsed_;
            // Told only after entriesUsed_ has grown, so a view that asks for this index through
            // Entry() finds it.
            view_->EntryAdded(index);
            if (index == 0) view_->SelectEntry(0);
        }
        // Only the first kMaxDetailTexts occurrences keep a text; later ones just raise the count.
        // The file format depends on this, because loading expects min(count, kMaxDetailTexts)
        // texts.
        if (before < kMaxDetailTexts) {
            e.details.push_back(links_.formatErrorText ? links_.formatErrorText(error, record)
                                                       : FormatErrorReportText(*error, record, links_, &session_));
        }
        if (warning) {
            lastWarningByte_ = PostErrorByte(*error);
            lastWarningNumber_ = error->GetErrorNumber();
            ++warningCount_;
        }
    }

    // Saved after each error, so the file is up to date if the program ends without a normal exit.
    SaveToFile(kErrorsLogFile);
    if (session_.settings.options.remoteMode) WriteRemoteReport(record, *error);
}

// Adds one to the stored number of errors and uses it as a prefix for this error's keys. The third
// error is written under "3Device", "3Keyword", "3Description" and so on.
void ZVXErrorTabItem::WriteRemoteReport(int32_t record, const VErrorClass& error) const {
    char value[32] = {};
    int32_t n = 0;
    if (GetSavedRemoteItem(kRemoteSection, "NumberOfErrors", value, sizeof value, kRemoteErrorFile))
        if (!parse_int(value, &n) || n < 0) n = 0;
    if (n < INT32_MAX) ++n;
    SaveRemoteItem(kRemoteSection, "NumberOfErrors", format("%d", n).c_str(), kRemoteErrorFile);
    auto put = [n](const char* key, const std::string& text) {
        SaveRemoteItem(kRemoteSection, format("%d%s", n, key).c_str(), one_line(text).c_str(), kRemoteErrorFile);
    };
    ErrorRecordInfo info;
    if (record >= 0 && links_.recordInfo && links_.recordInfo(record, &info)) {
        put("Device", info.deviceName);
        put("Keyword", info.keyword);
    }
    put("Description", error.GetDescription() ? error.GetDescription() : "");
    put("ErrorNumber", format("%lld", static_cast<long long>(ErrorCode(error))));
    put("Recommended Action", error.GetRecommendedAction() ? error.GetRecommendedAction() : "");
}

bool ZVXErrorTabItem::GetLastWarning(int32_t* errorNumber, uint8_t* postErrorByte) const {
    // Both outputs are left unset when there was no warning, so the caller must look at the result
    // first.
    if (warningCount_ <= 0) return false;
    if (errorNumber) *errorNumber = lastWarningNumber_;
    if (postErrorByte) *postErrorByte = lastWarningByte_;
    return true;
}

// Appends to the text already in the buffer, where size is the whole buffer and not the free part.
// Counts 2 and 1 give "\t# fails:  3", followed by one "\tfail:" piece per entry. A buffer without
// a terminator is left as it is, and the number of entries is returned in each case.
int32_t ZVXErrorTabItem::AppendFailCodes(char* buffer, size_t size) const {
    if (!buffer || size == 0) return entriesUsed_;
    const void* nul = std::memchr(buffer, '\0', size);
    if (!nul) return entriesUsed_;
    size_t used = static_cast<size_t>(static_cast<const char*>(nul) - buffer);
    auto append = [&](const std::string& piece) {
        // The >= keeps one byte for the terminator. A piece that does not fit is left out whole,
        // so no code appears cut.
        if (used + piece.size() >= size) return false;
        std::memcpy(buffer + used, piece.c_str(), piece.size() + 1);
        used += piece.size();
        return true;
    };
    // Each count can reach INT32_MAX, so the sum needs the wider type.
    long long total = 0;
    for (int32_t i = 0; i < entriesUsed_; ++i) total += slots_[static_cast<size_t>(i)].count;
    append(format("\t# fails:%3lld", total));
    for (int32_t i = 0; i < entriesUsed_; ++i)
        if (!append(format("\tfail:%06d", slots_[static_cast<size_t>(i)].errorNumber))) break;
    return entriesUsed_;
}

// Writes one line with the two totals, then for each entry five lines (test, description, count,
// code, error number) and its detail texts, each closed by a separator line. LoadFromFile() reads
// by position, so a change here needs the same change there.
bool ZVXErrorTabItem::SaveToFile(const std::string& path) const {
    if (path.empty()) return false;
    // The blank before the line end becomes part of the second number's text when read back;
    // parse_int() accepts it.
    std::string out = format("%d %d \r\n", entriesUsed_, errorCount_);
    for (int32_t i = 0; i < entriesUsed_; ++i) {
        const ZVXErrorEntry& e = slots_[static_cast<size_t>(i)];
        out += one_line(e.testDescription) + "\r\n" + one_line(e.errorDescription) + "\r\n";
        out += format("%d\r\n%lld\r\n%d\r\n", e.count, static_cast<long long>(e.code), e.errorNumber);
        const size_t n = std::min<size_t>(e.details.size(), static_cast<size_t>(std::min(e.count, kMaxDetailTexts)));
        for (size_t d = 0; d < n; ++d) out += e.details[d] + "\r\n" + kDetailSeparator + "\r\n";
    }
    return plat::replace_file(plat::map_path(path), out);
}

// Leaves the view alone, so callers must announce the change. The warning fields stay too, and
// GetLastWarning() still answers after a clear.
void ZVXErrorTabItem::ClearAll() {
    for (ZVXErrorEntry& e : slots_) e = ZVXErrorEntry{};
    entriesUsed_ = 0;
    errorCount_ = 0;
}

void ZVXErrorTabItem::Clear() {
    if (entriesUsed_ > 0) view_->EnableDetails(false);
    ClearAll();
    view_->ListRebuilt();
    // Without this save the cleared errors would come back with the next Build().
    SaveToFile(kErrorsLogFile);
}

bool ZVXErrorTabItem::LoadFromFile(const std::string& path) {
    const std::string file = plat::map_path(path);
    std::string content;
    bool whole = true;
    // A file that cannot be opened is no damage: the result is true and the current list stays.
    if (!read_bounded(file, kErrorsLogReadLimit, &content, &whole)) return true;

    ClearAll();
    LineReader lines(content);
    std::string line;
    int32_t announced = 0;
    int32_t errors = 0;
    bool damaged = true;
    // The first line: entries used, a blank, the error count.
    if (lines.Next(&line)) {
        // For "2 5 " the first blank splits the line into "2" entries and "5 " errors. More
        // entries than there are slots counts as damage, which keeps the index into slots_ in
        // range below.
        const size_t blank = line.find(' ');
        if (blank != std::string::npos && parse_int(line.substr(0, blank), &announced) &&
            parse_int(line.substr(blank + 1), &errors) && announced >= 0 && announced <= kErrorEntrySlots &&
            errors >= 0) {
            damaged = false;
        }
    }
    if (!damaged) errorCount_ = errors;

    for (int32_t i = 0; !damaged && i < announced; ++i) {
        ZVXErrorEntry e;
        std::string count, code, number;
        // The five lines must come in the order SaveToFile() writes them. A count below 1 is
        // refused, because AddError() takes a slot with such a count for unused.
        if (!lines.Next(&e.testDescription) || !lines.Next(&e.errorDescription) || !lines.Next(&count) ||
            !lines.Next(&code) || !lines.Next(&number) || !parse_int(count, &e.count) || e.count < 1 ||
            !parse_int(code, &e.code) || !parse_int(number, &e.errorNumber)) {
            damaged = true;
            break;
        }
        // As a save writes them, so that a reload gives the same entries.
        e.testDescription = cut(one_line(e.testDescription), kErrorTextFieldSize - 1);
        e.errorDescription = cut(one_line(e.errorDescription), kErrorTextFieldSize - 1);
        const int32_t texts = std::min(e.count, kMaxDetailTexts);
        // The file must hold exactly this many texts: a count of 1 needs one separator line, and a
        // missing one makes the file damaged.
        for (int32_t d = 0; !damaged && d < texts; ++d) {
            std::string detail;
            bool ended = false;
            while (lines.Next(&line)) {
                if (line == kDetailSeparator) {
                    ended = true;
                    break;
                }
                // A saved text that ends in a line break is followed by a blank line. Skipping it
                // keeps texts from growing with each load and save.
                if (line.empty()) continue;
                // The 2 is for the CR LF put back. A line that does not fit is skipped, but
                // reading goes on to the separator, so the next text starts in the right place.
                if (detail.size() + line.size() + 2 <= kRebuiltDetailMax) detail += line + "\r\n";
            }
            if (!ended) damaged = true;
            else e.details.push_back(std::move(detail));
        }
        if (damaged) break;
        // An entry is moved in only when it was read completely. If a later one turns out damaged,
        // ClearAll() below drops these as well.
        slots_[static_cast<size_t>(entriesUsed_++)] = std::move(e);
    }
    if (!damaged && !whole && entriesUsed_ < announced) damaged = true;

    if (damaged) {
        LogMessageEx(format("%s is damaged; kept a copy in %s and began an empty list", path.c_str(), kErrorsBadFile)
                         .c_str(),
                     kProgram, -1);
        const std::string bad = plat::map_path(kErrorsBadFile);
        // When the whole file was read, the copy is written from memory. Otherwise content holds
        // only the first part, so the file itself is copied; an error in that is ignored, and the
        // empty list is saved all the same.
        if (whole) {
            plat::replace_file(bad, content);
        } else {
            std::error_code ec;
            std::filesystem::copy_file(file, bad, std::filesystem::copy_options::overwrite_existing, ec);
        }
        // Errors counted without their entries would refuse every run that
        // must start with a cleared Error page.
        ClearAll();
        SaveToFile(path);
    }
    view_->ListRebuilt();
    return !damaged;
}

// Joins the entry's stored texts, then the repair lines of "factdata.txt" for factory users, then
// the advice block of "flddata.txt". A file that cannot be read leaves out its whole section,
// while one without a match says so.
std::string ZVXErrorTabItem::BuildDetailsText(int32_t index) const {
    const ZVXErrorEntry* e = Entry(index);
    if (!e) return {};
    std::string text;
    auto add = [&text](const std::string& piece) {
        // Drops a piece that would come within 10 bytes of the limit; later, shorter pieces may
        // still be added.
        if (text.size() + piece.size() + 10 < kDetailsTextLimit) text += piece;
    };
    const size_t n = std::min<size_t>(e->details.size(), kMaxDetailTexts);
    for (size_t d = 0; d < n; ++d) add(e->details[d] + "\r\n\r\n");

    const std::string code = failure_code(e->errorNumber);
    auto read_lines = [](const char* name, std::vector<std::string>* out) {
        std::string content;
        bool whole = true;
        if (!read_bounded(plat::map_path(name), kDetailsFileReadLimit, &content, &whole)) return false;
        LineReader lines(content);
        std::string line;
        while (lines.Next(&line)) out->push_back(cut(line, kDetailsFileLineMax));
        return true;
    };

    std::vector<std::string> fact;
    if (IsFactoryUserLevel() && read_lines("factdata.txt", &fact)) {
        text += "Factory Repair History\r\n";
        text += "Action\tDescription\tPart Number\tQuantity\r\n\r\n";
        bool matched = false;
        for (const std::string& line : fact) {
            // The line must begin with the padded code, so error 123 matches lines that start with
            // "000123".
            if (line.compare(0, 6, code) != 0 || line.size() < 6) continue;
            char failcode[40], action[40], description[40], part[40];
            int quantity = 0;
            // Each %39s leaves room for the terminator in its 40 bytes. Fields are split at
            // blanks, and a line without four words and a number is passed over.
            if (std::sscanf(line.c_str(), "%39s %39s %39s %39s %d", failcode, action, description, part, &quantity) !=
                5)
                continue;
            matched = true;
            add(format("%s\t%s\t%s\t%6d", action, description, part, quantity) + "\r\n");
        }
        if (!matched) text += "No records found for failcode.\r\n";
    }

    std::vector<std::string> field;
    if (read_lines("flddata.txt", &field)) {
        text += "\r\n\r\nSupplementary Recommended Action\r\n\r\n";
        bool found = false;
        for (size_t i = 0; i < field.size() && !found; ++i) {
            // A heading such as "##000123" opens the block. Its lines run up to the next line that
            // starts with "##" or the end of the file, and only the first matching block is used.
            if (field[i].compare(0, 2 + code.size(), "##" + code) != 0) continue;
            found = true;
            for (size_t j = i + 1; j < field.size() && field[j].compare(0, 2, "##") != 0; ++j) add(field[j] + "\r\n");
        }
        if (!found) text += "No records found for failcode.\r\n";
    }
    return text;
}

void ZVXErrorTabItem::ShowDetails(int32_t selected) {
    if (!Entry(selected)) return;
    view_->ShowDetailsDialog(BuildDetailsText(selected), selected);
}

void ZVXErrorTabItem::SaveAs() {
    const std::optional<std::string> path = view_->AskSaveFileName("errors.txt");
    // No name, or an empty one, writes nothing. The chosen file gets the same format as
    // "errors.log".
    if (path && !path->empty()) SaveToFile(*path);
}

void ZVXErrorTabItem::PrintAll() { view_->PrintAll(); }

void ZVXErrorTabItem::ReportFrontEndFailures() {
    uint16_t c1 = 0, c2 = 0, c3 = 0;
    char actual[ZVX_FAILURE_TEXT_MAX + 1] = {};
    char expected[ZVX_FAILURE_TEXT_MAX + 1] = {};
    // Handles at most 1000 failures per call, so the loop ends even if new ones keep arriving
    // while these are being reported.
    for (int n = 0; n < kMaxQueuedFailures && GetFrontEndFailure(&c1, &c2, &c3, actual, expected) > 0; ++n) {
        // The last byte is forced to a terminator, so the tests and cut() below always find an
        // end.
        actual[sizeof actual - 1] = expected[sizeof expected - 1] = '\0';
        ZVXErrorClass record(c1, c2, c3);
        if (expected[0]) record.AddTextItem(("Expected: " + cut(expected, 100)).c_str());
        if (actual[0]) record.AddTextItem(("Actual:   " + cut(actual, 100)).c_str());
        // The record may live on the stack, because AddError() copies the texts and numbers it
        // keeps and does not hold the pointer.
        ReportError(this, &record);
    }
}

// --- front-end errors --------------------------------------------------------------

int32_t ReportError(ZVXErrorTabItem* page, VErrorClass* error) {
    if (!error) return 2;
    // A missing module or error table is only logged. The error is still reported, with whatever
    // the record already holds.
    const plat::Instance module = plat::module_find(kProgram);
    if (!module) LogMessageEx("fe_error,  ModuleHandle is Null, no front end resources found", "vn_dcol.dll", -1);
    else if (plat::find_rcdata(module, kFrontEndErrorTableId, plat::kLangNeutral).empty())
        LogMessageEx("fe_error, HData is Null, no error table found", "vn_dcol.dll", -1);
    // Runs before the text is built, so that the report can show what the error table supplies.
    const int32_t found = error->LoadFromResource(kProgram, kFrontEndErrorTableId);

    // Empty links serve when there is no page; the report then does without elapsed time and
    // record details.
    static const ErrorPageLinks kNoLinks;
    const ErrorPageLinks& links = page ? page->Links() : kNoLinks;
    const std::string text =
        links.formatErrorText ? links.formatErrorText(error, -1)
                              : FormatErrorReportText(*error, -1, links, page ? &page->Session() : nullptr);
    // The entry is added and saved before the prompt below, so the error is on file while the user
    // is still being asked.
    if (page) page->AddError(-1, error);
    else LogMessageEx(("No Error page for: " + text).c_str(), kProgram, -1);
    // The plain message box is the fallback when there is no page or its view did not show a
    // prompt.
    if (!page || !page->View().ShowErrorPrompt(text))
        plat::message_box(0, text.c_str(), kFailedCaption, plat::kMbOk | plat::kMbSystemModal);
    return found;
}
