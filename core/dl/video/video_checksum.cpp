// The screen checksum analyser: the calibration file of checksums per
// controller, test and mode, its text dump, and the pixel-by-pixel analysis
// of a failing screen against its calibration dump.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/paths.h"
#include "video_test_base.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kVgaClassCode = 0x030000;
// Set in the device half of a controller id to give a board records of its own: 0x10DE002C becomes
// 0x10DEF02C.
constexpr uint32_t kSeparateRecords = 0xF000;
constexpr uint32_t kPixelsPerProgressMark = 10000;
constexpr int32_t kFactoryDebug = 8;

struct MarkedBoard {
    uint16_t vendor, device, subvendor;
    int32_t subdevice;  // -1: any
};
constexpr MarkedBoard kMarkedBoards[] = {
    {0x10DE, 0x002C, 0x1545, -1},
    {0x10DE, 0x0110, 0x1545, 0x0019},
    {0x102B, 0x0525, 0x102B, 0x0641},
};

std::string checksum_path() { return plat::map_path(kChecksumFile); }

// Every record of the file in order; empty when it cannot be read.
std::vector<ChecksumRecord> read_records() {
    // The file is a plain run of ChecksumRecord structures as they lie in memory, so changing that
    // structure makes existing files unreadable. A partial record at the end fails the read and is
    // left out.
    std::vector<ChecksumRecord> out;
    std::ifstream in(checksum_path(), std::ios::binary);
    ChecksumRecord r;
    while (in.read(reinterpret_cast<char*>(&r), sizeof r)) out.push_back(r);
    return out;
}

// The monitor of these sizes keeps records of its own (two tests only).
bool edid_file_names_small_monitor() {
    std::ifstream in(plat::map_path("c:\\Diags\\EDID.ini"), std::ios::binary);
    if (!in) return false;
    // Only the first 250 bytes are searched, so both size lines must lie within them. A shorter
    // file makes the read fail, but gcount still gives the bytes that arrived.
    char head[250] = {};
    in.read(head, sizeof head);
    const std::string text(head, static_cast<size_t>(in.gcount()));
    return text.find("Monitor Horizontal Size = 30 cm") != std::string::npos &&
           text.find("Monitor Vertical Size = 22 cm") != std::string::npos;
}

// A dump read in blocks, one pixel at a time.
class PixelReader {
public:
    // Depths round up to whole bytes: 15 and 16 bits take 2 bytes, 24 takes 3, and anything above
    // takes 4. The descriptor is borrowed, and the caller closes it after the reader's last use.
    PixelReader(int fd, uint32_t bits) : fd_(fd), size_(bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4) {}
    // False at the end of the dump (a partial last pixel counts as the end).
    bool Next(uint32_t* value) {
        // Starting from zero keeps the upper bytes clear for pixels narrower than four bytes, so
        // values compare equal whenever their stored bytes do.
        uint8_t b[4] = {};
        for (size_t i = 0; i < size_; ++i) {
            // The refill test is made for each byte because a pixel may straddle two blocks: 65536
            // is 3 * 21845 + 1, so at 24 bits the first block ends one byte into a pixel.
            if (at_ == end_) {
                const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
                if (n <= 0) return false;
                at_ = 0, end_ = size_t(n);
            }
            b[i] = buffer_[at_++];
        }
        *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }

private:
    int fd_;
    size_t size_, at_ = 0, end_ = 0;
    uint8_t buffer_[65536];
};

// A negative descriptor is skipped, so the analysis still runs when its log could not be opened.
void write_text(int fd, const char* text) {
    const size_t n = std::strlen(text);
    if (fd >= 0 && ::write(fd, text, n) != static_cast<ssize_t>(n)) {
        // Writes of the log are not checked.
    }
}

}  // namespace

void WriteChecksumTextDump() {
    std::ofstream out(plat::map_path(kChecksumTextFile), std::ios::trunc);
    for (const ChecksumRecord& r : read_records()) {
        char line[160];
        std::snprintf(line, sizeof line, "Controller=0x%x Test=0x%x Width=%d Height=%d BPP=%d Checksum=0x%x \n",
                      r.controller, r.test, r.width, r.height, r.bits, r.checksum);
        out << line;
    }
}

// Builds the controller part of a record's key, with the vendor in the upper half and the device
// in the lower. Only the first VGA controller found is asked. Without one the id is 0, and the
// callers go on with that as the key.
uint32_t VideoTest::GetControllerId(uint32_t checksumTestId) {
    uint16_t location = 0;
    if (Zvx_PCIClassCodeSearch(kVgaClassCode, 0, &location) != ZVX_PCI_SUCCESSFUL) return 0;
    // A register that cannot be read counts as 0, so one failed read changes the id instead of
    // stopping the test.
    auto word = [location](uint16_t reg) {
        uint16_t v = 0;
        return Zvx_PCIReadWord(location, reg, &v) == ZVX_PCI_SUCCESSFUL ? v : uint16_t(0);
    };
    const uint16_t vendor = word(0), device = word(2), subvendor = word(0x2C), subdevice = word(0x2E);
    uint32_t id = uint32_t(vendor) << 16 | device;
    for (const MarkedBoard& b : kMarkedBoards)
        if (b.vendor == vendor && b.device == device && b.subvendor == subvendor &&
            (b.subdevice < 0 || b.subdevice == subdevice))
            id |= kSeparateRecords;
    // 0x4009 is the id that the Direct3D test passes to CompareScreenChecksum. The bits are set
    // with OR, so a board already marked above keeps the same id.
    if ((checksumTestId == 0x4007 || checksumTestId == 0x4009) && edid_file_names_small_monitor())
        id |= kSeparateRecords;
    return id;
}

// Only the first three characters count and case matters: "Yes" and "Yes, all" enable calibration,
// "yes" does not.
bool VideoTest::IsCalibrationEnabled() const {
    char value[64] = {};
    return GetSavedZVXItemEx("diagnostics", "EnableVideoCalibration", value, sizeof value) &&
           std::strncmp(value, "Yes", 3) == 0;
}

// Returns 1 with the checksum of the first record that has the key. A 0 means either that there is
// no such record or that the file could not be opened, and then *checksum is left as it was. The
// pointer may be null when only the presence matters.
int VideoTest::LookUpChecksum(const ChecksumRecord& key, uint32_t* checksum) {
    // Opened for reading, created when missing.
    const int fd = ::open(checksum_path().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    ChecksumRecord r;
    int found = 0;
    while (::read(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
        if (r.SameKey(key)) {
            if (checksum) *checksum = r.checksum;
            found = 1;
            break;
        }
    }
    ::close(fd);
    return found;
}

// Replaces the record with this key or appends one, which keeps a key from occurring twice. The
// result tells which of the two was done, 1 for replaced and 0 for appended, and is also 0 when
// the file could not be opened.
int VideoTest::StoreChecksum(const ChecksumRecord& key, uint32_t checksum) {
    const int fd = ::open(checksum_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    ChecksumRecord r;
    // The position counts whole records only, so after the loop it is either the start of the
    // match or the place for a new record.
    off_t at = -1, position = 0;
    while (::read(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
        if (r.SameKey(key)) {
            at = position;
            break;
        }
        position += static_cast<off_t>(sizeof r);
    }
    ChecksumRecord record = key;
    record.checksum = checksum;
    record.reserved[0] = record.reserved[1] = 0;
    // A torn last record (a short file) is overwritten by the new one.
    const off_t where = at >= 0 ? at : position;
    // The write names its offset because the search has already moved the file position past the
    // matching record.
    if (::pwrite(fd, &record, sizeof record, where) != static_cast<ssize_t>(sizeof record)) {
        // Writes are not checked: the next lookup finds what arrived.
    }
    ::close(fd);
    return at >= 0 ? 1 : 0;
}

// Judges a screen by the record for this controller, test and display mode, and leaves the verdict
// in answer_ as well as returning it. The display mode is read here, so the call must come while
// the tested mode is still set.
int VideoTest::CompareScreenChecksum(uint32_t checksumTestId, uint32_t checksum) {
    const VideoMode display = ReadDisplayMode();
    ChecksumRecord key;
    key.controller = GetControllerId(checksumTestId);
    key.test = checksumTestId;
    key.bits = display.bits, key.width = display.width, key.height = display.height;
    char text[96];
    // Calibration stores the checksum before the lookup below, so the comparison then runs against
    // the value just written.
    if (IsCalibrationEnabled()) {
        std::snprintf(text, sizeof text, "Calibrating Mode : %dx%dx%d", display.width, display.height, display.bits);
        PostStatusTty(text, -1);
        LogMessage(GetLibrary(), text, -1);
        StoreChecksum(key, checksum);
    }
    uint32_t expected = 0;
    const bool found = LookUpChecksum(key, &expected) != 0;
    // A missing record counts as a mismatch, and the expected value is then shown as 0.
    answer_ = found && expected == checksum ? 1 : 0;
    std::snprintf(text, sizeof text, "EXPECTED CHECKSUM          : %8x", found ? expected : 0);
    PostStatusTty(text, -1);
    std::snprintf(text, sizeof text, answer_ ? "CORRECT CHECKSUM RETURNED  : %8x" : "CHECKSUM MISMATCH          : %8x",
                  checksum);
    PostStatusTty(text, -1);
    std::snprintf(text, sizeof text, answer_ ? "MODE : %dx%dx%d PASSED COMPARISON" : "MODE : %dx%dx%d FAILED COMPARISON",
                  display.width, display.height, display.bits);
    PostStatusTty(text, -1);
    LogMessage(GetLibrary(), text, -1);
    return answer_;
}

// Compares two dumps pixel by pixel and returns how many differ. The depth comes from the current
// display mode, so the mode must still be the one the dumps were taken in. A missing name, an
// unknown depth or a dump that cannot be opened gives 0.
uint32_t VideoTest::AnalyzePixelDifferences(plat::Window window, const char* expected, const char* actual,
                                            const char* log, DDrawState* state) {
    const uint32_t bits = ReadDisplayMode().bits;
    if (!bits || !expected || !actual || !log) return 0;
    // A dump holds the visible bytes of each line, so a line of the dump is
    // the surface's width; the pitch counts only when no width is known.
    uint32_t perLine = state ? state->description.width : 0;
    // The pitch is in bytes: 2560 at 32 bits gives 2560 * 8 / 32 = 640 pixels to a line.
    if (!perLine && state) perLine = uint32_t(state->description.pitch) * 8 / bits;
    const int ex = ::open(plat::map_path(expected).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const int ac = ::open(plat::map_path(actual).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const int lg = ::open(plat::map_path(log).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    uint32_t mismatches = 0;
    if (ex >= 0 && ac >= 0) {
        const bool tty = IsOptionChecked(kOptLogTty), file = IsOptionChecked(kOptLogFile);
        const plat::Hdc dc = window ? plat::get_dc(window) : 0;
        int32_t markX = 5;
        uint32_t a = 0, b = 0;
        char text[256];
        // Each reader carries a 64 KiB buffer, so both are kept on the heap and off the stack.
        auto expectedPixels = std::make_unique<PixelReader>(ex, bits);
        auto actualPixels = std::make_unique<PixelReader>(ac, bits);
        // The walk ends with the shorter dump, and pixels beyond that point are not counted.
        for (uint32_t p = 0; expectedPixels->Next(&a) && actualPixels->Next(&b); ++p) {
            if (a != b) {
                // With 640 pixels to a line, pixel 1000 is at x = 360, y = 1. When the line length
                // is unknown both stay 0, but the difference is still counted.
                const uint32_t x = perLine ? p % perLine : 0, y = perLine ? p / perLine : 0;
                ++mismatches;
                if (tty) {
                    std::snprintf(text, sizeof text, "Difference Found at X = %8d", x);
                    PostStatusTty(text, kFactoryDebug);
                    std::snprintf(text, sizeof text, "Difference Found at Y = %8d", y);
                    PostStatusTty(text, kFactoryDebug);
                    std::snprintf(text, sizeof text, "Expected Data : %8x", a);
                    PostStatusTty(text, kFactoryDebug);
                    std::snprintf(text, sizeof text, "Actual Data   : %8x", b);
                    PostStatusTty(text, kFactoryDebug);
                }
                if (file) {
                    std::snprintf(text, sizeof text,
                                  "*******************\nRecord Number : %d\nX offset  : %d\nY offset  : %d\n"
                                  "Expected      : %x\nActual        : %x\n********************\n",
                                  mismatches, x, y, a, b);
                    write_text(lg, text);
                }
            }
            // Text and background share one colour, so the blank paints a small solid block, and
            // the blocks form a growing progress bar. A 640x480 screen has 307200 pixels and gets
            // 30 of them, from x = 5 to x = 150.
            if ((p + 1) % kPixelsPerProgressMark == 0 && dc) {
                plat::set_bk_color(dc, 0x0000FFFF);
                plat::set_text_color(dc, 0x0000FFFF);
                plat::text_out(dc, markX, 55, " ", 1);
                markX += 5;
            }
        }
        if (dc) plat::release_dc(window, dc);
        if (tty) {
            std::snprintf(text, sizeof text, "Number of mismatched pixels  : %8d", mismatches);
            PostStatusTty(text, kFactoryDebug);
        }
        if (file) {
            std::snprintf(text, sizeof text,
                          "*******************\nFINAL ANALYSIS\nTotal Pixel Errors : %x\n********************\n",
                          mismatches);
            write_text(lg, text);
        }
    }
    if (ex >= 0) ::close(ex);
    if (ac >= 0) ::close(ac);
    if (lg >= 0) ::close(lg);
    return mismatches;
}
