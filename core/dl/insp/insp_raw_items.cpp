/*
 * Writes three raw sources as text lines under the miscellaneous category: the preinstall file,
 * the first 64 CMOS bytes and the event log. The three functions share no state, and each reads
 * its source afresh when called. Failures show up as lines of text in the sink, as nothing is
 * returned to the caller. A preinstall file that doesn't exist is the quiet case and adds no line.
 */
#include "insp_raw_items.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/paths.h"
#include "zvx_util.h"

namespace insp {
namespace {

constexpr uint32_t kMisc = kMiscellaneous;
constexpr uint32_t kTextBufferSize = 64;

// Bytes of the clock's alarm area and beyond that are not read: some boards
// keep passwords there.
constexpr uint8_t kCmosHiddenFirst = 0x36;
constexpr uint8_t kCmosHiddenLast = 0x3F;
constexpr int kCmosRows = 4;

// Event log record fields.
constexpr size_t kKlgLength = 0, kKlgNumber = 2, kKlgSeverity = 7, kKlgClass = 8, kKlgCode = 10, kKlgFirst = 12,
                 kKlgLast = 18, kKlgCount = 24, kKlgDescription = 28;
constexpr uint16_t kKlgFirstClass = 2, kKlgLastClass = 32;
// A driver that never says the log ended is read this far, then reported as
// not all read.
constexpr int kKlgMostRecords = 65536;
enum : int32_t { kKlgRecord = 0, kKlgNoMore = 1, kKlgNoDriver = 2 };

// Record fields are stored low byte first and read bytewise, so an odd offset does no harm: bytes
// 02 01 give 0x0102.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string stamp_text(const struct stat& st) {
    std::tm local{};
    const time_t when = st.st_mtime;
    localtime_r(&when, &local);
    // The packed stamp of the file's date keeps seconds in steps of two.
    char date[kTextBufferSize] = {}, time[kTextBufferSize] = {};
    // struct tm counts months from 0 and years from 1900, hence the two corrections.
    FormatShortDate(date, local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    // Integer division drops the odd second: 37 / 2 * 2 is 36.
    FormatTime(time, local.tm_hour, local.tm_min, local.tm_sec / 2 * 2);
    return std::string(date) + ", " + time;
}

}  // namespace

void add_preinstall_file(ItemSink& sink, const std::string& name) {
    const std::string path = plat::map_path(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string stars = sink.text(2132);
    const long size = static_cast<long>(st.st_size);
    sink.heading(kMisc, kMisc,
                 format("%s %s %s (%ld %s) %s", stars.c_str(), sink.text(2133).c_str(), name.c_str(), size,
                        sink.text(2136).c_str(), stars.c_str()));
    sink.heading(kMisc, kMisc,
                 format("%s %s: %s %s", stars.c_str(), sink.text(2134).c_str(), stamp_text(st).c_str(),
                        stars.c_str()));
    // The two heading lines with name, size and date are already out, so a file that is too large
    // is still listed, only without its content.
    if (size > kPreinstallMaxBytes) {
        sink.heading_id(kMisc, kMisc, 2129);
        return;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        sink.heading_id(kMisc, kMisc, 2130);
        return;
    }
    // Never more than the largest file shown, whatever the file has grown to.
    std::vector<char> buffer(static_cast<size_t>(size / 1024 + 1) * 1024, '\0');
    const size_t want = static_cast<size_t>(size);
    const size_t got = std::fread(buffer.data(), 1, want, file);
    // A file that shrank after its size was taken gives a short read and counts as failed.
    const bool failed = got != want || std::ferror(file);
    std::fclose(file);
    if (failed) {
        sink.heading_id(kMisc, kMisc, 2131);
        return;
    }
    // The content goes out as one item and ends at the first zero byte, if there is one.
    sink.heading(kMisc, kMisc, std::string(buffer.data(), strnlen(buffer.data(), got)));
}

void add_cmos_dump(ItemSink& sink) {
    sink.heading_id(kMisc, kMisc, 2304);
    for (int r = 0; r < kCmosRows; ++r) {
        std::string row = format("  %1X0 - %1XF :", r, r);
        for (int c = 16 * r; c < 16 * r + 16; ++c) {
            if (c % 4 == 0) row += "   ";
            // Hidden bytes are masked without being read. They all fall in the last row, where
            // only 0x30 to 0x35 show values.
            if (c >= kCmosHiddenFirst && c <= kCmosHiddenLast)
                row += " XX";
            else
                row += format(" %02X", Zvx_ReadFlatCMOSByte(static_cast<uint8_t>(c)));
        }
        sink.heading(kMisc, kMisc, row);
    }
    sink.blank(kMisc, kMisc, 1);
}

void add_event_log(ItemSink& sink) {
    sink.blank(kMisc, kMisc, 2);
    sink.heading_id(kMisc, kMisc, 2592);
    // One byte larger than a record, to leave room for the closing zero of a description that
    // fills it.
    std::vector<uint8_t> record(ZVX_KLG_RECORD_SIZE + 1, 0);
    // Must come before the loop, which only asks for next records.
    Zvx_ReadFirstKLGRecord();
    int32_t answer = kKlgNoMore;
    for (int n = 0;; ++n) {
        // n also counts the records skipped by class below, so the limit holds for a log that
        // yields nothing to show. The -1 set here leads to the same closing text as a read error.
        if (n == kKlgMostRecords) {
            answer = -1;
            break;
        }
        if ((answer = Zvx_ReadNextKLGRecord(record.data())) != kKlgRecord) break;
        const uint8_t* r = record.data();
        const uint16_t cls = u16(r + kKlgClass);
        if (cls < kKlgFirstClass || cls > kKlgLastClass) continue;
        sink.heading(kMisc, kMisc,
                     format("  Event - Number %02x, Severity %02x, Class %02x, Code %02x, Count %02x",
                            u32(r + kKlgNumber), r[kKlgSeverity], cls, u16(r + kKlgCode), u32(r + kKlgCount)));
        // Each stamp is six bytes, the first two printed together as the year: 20, 5, 3, 14, 9, 7
        // appears as 03/14/2005 09:07.
        const uint8_t* f = r + kKlgFirst;
        const uint8_t* l = r + kKlgLast;
        sink.heading(kMisc, kMisc,
                     format("  Initial Time %02d/%02d/%02d%02d %02d:%02d, Last Updated %02d/%02d/%02d%02d %02d:%02d",
                            f[2], f[3], f[0], f[1], f[4], f[5], l[2], l[3], l[0], l[1], l[4], l[5]));
        // Only a record longer than its fixed fields carries a description.
        if (u16(r + kKlgLength) > kKlgDescription) {
            // The record's last byte stays 0: a description without its end stops there.
            record[ZVX_KLG_RECORD_SIZE] = 0;
            sink.heading(kMisc, kMisc, format("  Description '%s'", reinterpret_cast<const char*>(r + kKlgDescription)));
        }
        sink.heading(kMisc, kMisc, "  -------------------");
    }
    // The normal end of the log adds no text; a missing driver gets 2593 and any other answer
    // 2594, after whatever records were already listed.
    if (answer != kKlgNoMore) sink.heading_id(kMisc, kMisc, answer == kKlgNoDriver ? 2593 : 2594);
    sink.blank(kMisc, kMisc, 2);
}

}  // namespace insp
