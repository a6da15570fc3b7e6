/*
 * Builds the text log of a test run and writes it to a file on drive A, to the server's event log,
 * or to both. The text starts with a "#SN" line and grows in text_ by one #PASS or #FAIL line per
 * WriteRecord() call while there is room; each write sends the whole text again. Resume() can take
 * up a file left by an earlier run, if called before the first record. WriteRecord() runs
 * WriteOut() and Verify() in a retry loop and keeps the outcome in success_.
 */
#include "disk_data_log.h"

#include <strings.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "contract/error_stream.h"
#include "error_page.h"
#include "outside_libs.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "zvx_util.h"

namespace {

constexpr const char* kProgram = "VSLDIAG.EXE";
constexpr const char* kSection = "Data Collection";
constexpr int32_t kDefaultRetries = 3;
// These limits bound how long one record can block. At worst, 100 tries with two pauses of 60000
// ms each take 12000 seconds.
constexpr int32_t kMaxRetries = 100;
constexpr int32_t kMaxRetryDelayMs = 60000;

// Copied bytewise, so the target may sit at an unaligned offset; the bytes land in the machine's
// own order.
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// A switch of the main INI file; `room` characters are read whole.
bool saved_text(const char* section, const char* key, char* buffer, uint32_t room) {
    buffer[0] = '\0';
    return GetSavedZVXItemEx(section, key, buffer, room);
}

int32_t saved_number(const char* section, const char* key, int32_t fallback) {
    // Twelve bytes hold the longest 32-bit number, "-2147483648", with its terminator.
    char text[12] = {};
    if (!saved_text(section, key, text, sizeof text)) return fallback;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Text that does not start with a number gives the fallback. Trailing characters are ignored,
    // so "5x" gives 5.
    return end == text ? fallback : static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

bool final_test_wanted() {
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    if (!loader) return false;
    char value[kProfileTextSize + 1] = {};
    if (!loader->GetStationParameterString("QBVBootTo", value)) return false;
    // Ends the text even if the loader filled all kProfileTextSize characters.
    value[kProfileTextSize] = '\0';
    return strcasecmp(value, "Ghost") == 0;
}

// The whole name is compared, ignoring letter case. The names LoadSerialNumber() builds, such as
// "a:1234.inf", match none of the four and give 5.
uint16_t data_kind(const std::string& fileName) {
    const char* names[] = {"SN.TXT", "DATALOG.TMP", "DATALOG.CFG", "FLAGS.FLG"};
    for (uint16_t i = 0; i < 4; ++i)
        if (strcasecmp(fileName.c_str(), names[i]) == 0) return static_cast<uint16_t>(i + 1);
    return 5;
}

}  // namespace

DiskDataLog::DiskDataLog(const ZVXErrorTabItem* errorPage) : errorPage_(errorPage) {
    char value[16] = {};
    // The two outputs default in opposite ways: with no switch saved, the file is on and the event
    // log is off.
    writeDiskette_ = !(saved_text(kSection, "DoFloppyDataCollection", value, sizeof value) &&
                       strcasecmp(value, "No") == 0);
    writeEventLog_ = saved_text(kSection, "DoKLGDataCollection", value, sizeof value) && strcasecmp(value, "Yes") == 0;
}

// The serial number becomes part of a path, so separators, a colon and ".." are refused. An empty
// serial passes.
bool DiskDataLog::IsSafeSerialNumber(const char* serial) {
    if (!serial) return false;
    return std::strpbrk(serial, "/\\:") == nullptr && std::strstr(serial, "..") == nullptr;
}

void DiskDataLog::LoadSerialNumber() {
    char serial[kSerialSize] = {};
    // When the read fails, the serial already in serial_ stays and the file name is built from it.
    if (GetSavedFactoryItem("GENERAL", "SerialNumber", serial, sizeof serial))
        dlerr::copy_text(serial_, sizeof serial_, serial);
    if (!IsSafeSerialNumber(serial_)) {
        LogMessageEx("Data log: the serial number is refused as a file name", kProgram, -1);
        // With an empty name DisketteFilePath() returns "", so no file is read or written under a
        // refused serial.
        fileName_.clear();
        return;
    }
    const size_t length = std::strlen(serial_);
    // The name leaves out the first four characters: "ABCD1234" gives "a:1234.inf", and a serial
    // of four characters or fewer gives "a:.inf".
    fileName_ = std::string("a:") + (length > 4 ? serial_ + 4 : "") + ".inf";
}

std::string DiskDataLog::DisketteFilePath() const {
    if (fileName_.size() <= 2) return "";
    const std::string folder = plat::drive_root('A');
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return "";
    // The "a:" prefix is swapped for the folder that stands for the drive. The folder is checked
    // on each call, so a drive that goes away yields "", which callers treat as no file.
    return folder + "/" + fileName_.substr(2);
}

void DiskDataLog::Resume() {
    if (headerWritten_ || !writeDiskette_) return;
    LoadSerialNumber();
    const std::string path = DisketteFilePath();
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string kept(kTextSize, '\0');
    in.read(kept.data(), static_cast<std::streamsize>(kept.size()));
    kept.resize(static_cast<size_t>(in.gcount()));
    // The line end is part of the comparison, so a file for serial "1234" is not taken up for
    // serial "123".
    const std::string header = std::string("#SN ") + serial_ + "\n";
    // Reading a full kTextSize bytes means the file may be longer than text_ can be, so it is
    // refused as well.
    if (kept.size() >= kTextSize || kept.compare(0, header.size(), header) != 0) return;
    text_ = kept;
    headerWritten_ = true;
}

bool DiskDataLog::WriteRecord(int32_t kind, uint16_t elapsedMinutes, int32_t number,
                              const DataCollectionFailure* failure) {
    // The serial is read once, with the header. After Resume() took up a file, the header is
    // already there and must not be added again.
    if (!headerWritten_) {
        LoadSerialNumber();
        text_ = std::string("#SN ") + serial_ + "\n";
        headerWritten_ = true;
    }
    // 135 minutes are printed as "  2:15".
    const unsigned hours = elapsedMinutes / 60u;
    const unsigned minutes = elapsedMinutes % 60u;
    char line[128] = {};
    int32_t warningNumber = 0;
    uint8_t warningByte = 0;
    const ZVXErrorTabItem* page = errorPage_;
    if (kind == kFail) {
        const DataCollectionFailure f = failure ? *failure : DataCollectionFailure{};
        std::snprintf(line, sizeof line, "#FAIL %3u:%02u %06u-%02x %3d %5u\n", hours, minutes,
                      static_cast<unsigned>(f.errorNumber), f.flag, number, 0u);
    } else if (page && page->GetLastWarning(&warningNumber, &warningByte)) {
        // A pass line carries an error number only if the page has seen a warning; otherwise the
        // shorter form below is used.
        std::snprintf(line, sizeof line, "#PASS %3u:%02u %06u-%02x %3d %5u\n", hours, minutes,
                      static_cast<unsigned>(warningNumber), warningByte, number, 0u);
    } else {
        std::snprintf(line, sizeof line, "#PASS %3u:%02u %3d %5u\n", hours, minutes, number, 0u);
    }
    std::string added = line;
    if (final_test_wanted()) added += "#FinalTest";
    // The size stays strictly below kTextSize, which Resume() and Verify() rely on. A line that
    // does not fit is dropped whole, and the older text is still written.
    if (text_.size() + added.size() < kTextSize) text_ += added;
    else LogMessageEx("Data log full: line not added", kProgram, -1);

    // The lower bound of 1 makes sure that a setting of 0 still writes once.
    const int32_t retries = std::clamp(saved_number("Diagnostics", "InfFloppyRetries", kDefaultRetries), 1, kMaxRetries);
    const uint32_t delay =
        static_cast<uint32_t>(std::clamp(saved_number("Diagnostics", "InfFloppyRetryDelay", 0), 0, kMaxRetryDelayMs));
    char verifyText[16] = {};
    const bool verify = !(saved_text("Diagnostics", "InfFloppyDoVerify", verifyText, sizeof verifyText) &&
                          strcasecmp(verifyText, "No") == 0);
    bool ok = false;
    for (int32_t attempt = 0; attempt < retries && !ok; ++attempt) {
        ok = WriteOut();
        if (delay) plat::sleep_ms(delay);
        if (ok && verify) {
            // A failed check clears ok again, so the next round writes anew instead of just
            // reading once more.
            ok = Verify();
            if (delay) plat::sleep_ms(delay);
        }
    }
    success_ = ok;
    return success_;
}

bool DiskDataLog::WriteOut() {
    // The file comes first, and its failure skips the event log for this try. A retry starts over
    // with both outputs.
    if (writeDiskette_) {
        const std::string path = DisketteFilePath();
        if (path.empty() || !plat::replace_file(path, text_)) {
            plat::message_box(0, "Unable to write file to floppy.", "ERROR", plat::kMbOk | plat::kMbIconError);
            return false;
        }
    }
    if (writeEventLog_) {
        // The request below has room for a 32-bit address only, so the buffer must come from low
        // memory.
        uint8_t* record = static_cast<uint8_t*>(plat::low_alloc(kDataLogRecordSize));
        if (!record) return false;
        bool sent = true;
        for (size_t at = 0; at < text_.size() && sent; at += kDataLogChunk) {
            const size_t length = std::min(kDataLogChunk, text_.size() - at);
            BuildEventLogRecord(record, text_.data() + at, length, fileName_);
            uint8_t request[32] = {};
            put32(request, kHealthWriteRecord);
            // 28 bytes stand before the text and two zero bytes after it: 100 bytes of text give
            // 130. The record's own length field uses the same sum.
            put32(request + 8, static_cast<uint32_t>(length + 30));
            put32(request + 16, plat::low_addr(record));
            uint8_t reply[32] = {};
            uint32_t returned = 0;
            // Keeps the buffer in physical memory during the driver call. A failed lock is
            // tolerated, and only a lock that was taken is released.
            const bool locked = ::mlock(record, kDataLogRecordSize) == 0;
            sent = ServerHealthDriverIoctl(kHealthEventLogControl, request, reply, &returned);
            if (locked) ::munlock(record, kDataLogRecordSize);
        }
        // Freed before the result is looked at, so both ways out release it.
        plat::low_free(record);
        if (!sent) {
            plat::message_box(0, "Unable to write to KLG log.", "ERROR", plat::kMbOk | plat::kMbIconError);
            return false;
        }
    }
    return true;
}

void DiskDataLog::BuildEventLogRecord(uint8_t* record, const char* chunk, size_t length, const std::string& fileName) {
    std::memset(record, 0, kDataLogRecordSize);
    length = std::min(length, kDataLogChunk);
    put16(record, static_cast<uint16_t>(length + 30));
    record[6] = 1;
    record[7] = 2;
    put16(record + 8, 15);
    put16(record + 10, data_kind(fileName));
    const plat::LocalTime t = plat::local_time();
    // The year is stored as centuries since 1900 and the rest: 2024 gives 124, stored as 1 and 24.
    // The month is stored counting from 0.
    const int years = std::max(0, t.year - 1900);
    const uint8_t stamp[6] = {static_cast<uint8_t>(years / 100), static_cast<uint8_t>(years % 100),
                              static_cast<uint8_t>(t.month - 1), static_cast<uint8_t>(t.day),
                              static_cast<uint8_t>(t.hour),      static_cast<uint8_t>(t.minute)};
    std::memcpy(record + 12, stamp, sizeof stamp);
    std::memcpy(record + 18, stamp, sizeof stamp);
    put32(record + 24, 1);
    if (length) std::memcpy(record + 28, chunk, length);
}

bool DiskDataLog::Verify() const {
    if (!writeDiskette_) return true;
    const std::string path = DisketteFilePath();
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string back(kTextSize, '\0');
    // At most kTextSize bytes are read. A longer file still compares unequal, because
    // WriteRecord() adds to text_ only below that size.
    in.read(back.data(), static_cast<std::streamsize>(back.size()));
    back.resize(static_cast<size_t>(in.gcount()));
    return back == text_;
}
