// The Windows 9x operations of DiskDevice that go through the disk driver's
// INT 13h blocks and ATA controls beyond transfers and drive parameters,
// and the "$XIDE$" geometry and reads of drives behind an ATA RAID port.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "disk_device.h"
#include "disk_low_block.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kSelectIdBuffer = 0xFF;
constexpr uint32_t kReadWrite = 0xC0000000u;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFormatFields = 18;

// Words are stored low byte first: the bytes 0x10 0x27 give 0x2710.
uint16_t word_of(const uint8_t* id, size_t word) { return static_cast<uint16_t>(id[2 * word] | id[2 * word + 1] << 8); }

}  // namespace

// Asks INT 13h function 48h through a low memory block. *p is written only on success, so a false
// return leaves the caller's structure as it was.
bool DiskDevice::GetExtendedParameters(ExtendedDriveParameters* p) {
    LowBlock low(sizeof *p);
    if (!low.data()) return false;
    // The call expects the buffer to begin with its own size as a 16-bit word, so this must be
    // stored before CallBios.
    const uint16_t size = sizeof *p;
    std::memcpy(low.data(), &size, sizeof size);
    BiosRegisterBlock r{};
    r.eax = 0x4800;
    r.edx = driveNumber_;
    r.ebx = r.esi = low.address();
    const bool ok = CallBios(kVnDiskBiosData, r);
    if (ok) std::memcpy(p, low.data(), sizeof *p);
    return ok;
}

// Formats one track with INT 13h function 05h. The BIOS status byte lands in lastStatus_ whether
// the call succeeds or not; without a low block there is no call and the old status stays.
bool DiskDevice::DoFormat(uint8_t sectorsPerTrack, uint32_t sectorSize, uint8_t track, uint8_t head) {
    Trace("DoFormat", true);
    // The address fields of the track: track, head, sector, size code.
    LowBlock fields(kSector);
    bool ok = false;
    if (fields.data()) {
        for (uint32_t i = 0; i < kFormatFields; ++i) {
            uint8_t* f = fields.data() + 4 * i;
            f[0] = track;
            f[1] = head;
            f[2] = static_cast<uint8_t>(i + 1);
            // The size code is 2 for 512 bytes and 3 for 1024; any other sectorSize gets 2 as
            // well.
            f[3] = sectorSize == 1024 ? 3 : 2;
        }
        BiosRegisterBlock r{};
        r.eax = 0x0500u | sectorsPerTrack;
        // CH takes the track, DH the head and DL the drive: track 79, head 1, drive 0 gives ecx
        // 0x4F00 and edx 0x0100.
        r.ecx = static_cast<uint32_t>(track) << 8;
        r.edx = static_cast<uint32_t>(head) << 8 | driveNumber_;
        r.ebx = fields.address();
        ok = CallBios(kVnDiskBiosData, r);
        lastStatus_ = static_cast<uint8_t>(r.eax >> 8);
    }
    Trace("DoFormat", false);
    return ok;
}

bool DiskDevice::DoFillIdBuffer(uint8_t driveIndex) {
    Trace("DoFillIdBuffer", true);
    uint32_t index = driveIndex, marker = kSelectIdBuffer;
    const bool ok = CallDriver(kVnDiskIdentify, &index, sizeof index, &marker, sizeof marker);
    Trace("DoFillIdBuffer", false);
    return ok;
}

// Uses the same driver control as DoFillIdBuffer, with a zeroed sector in place of the index. The
// sector is dropped, so callers learn only whether the call succeeded.
bool DiskDevice::DoReadIdBuffer() {
    Trace("DoReadIdBuffer", true);
    uint8_t scratch[kSector] = {};
    uint32_t marker = kSelectIdBuffer;
    const bool ok = CallDriver(kVnDiskIdentify, scratch, sizeof scratch, &marker, sizeof marker);
    Trace("DoReadIdBuffer", false);
    return ok;
}

// Both pointers must cover 512 bytes; a null one fails before any driver call. The result is
// written only on success, and comparing it with the pattern is left to the caller.
bool DiskDevice::DoWriteReadBuffer(const uint8_t* pattern, uint8_t* result) {
    Trace("DoWriteReadBuffer", true);
    // The buffer commands go to the drive the ID buffer selected last:
    // select this one first.
    bool ok = pattern && result && DoFillIdBuffer(physicalIndex_);
    if (ok) {
        uint8_t out[kSector];
        std::memcpy(out, pattern, sizeof out);
        uint8_t in[kSector] = {};
        ok = CallDriver(kVnDiskBuffer, out, sizeof out, in, sizeof in);
        if (ok) std::memcpy(result, in, sizeof in);
    }
    Trace("DoWriteReadBuffer", false);
    return ok;
}

int DiskDevice::XideReadSectors(uint8_t driveIndex, uint32_t count, uint32_t lba, uint8_t* buffer) {
    plat::Handle h = plat::device_open("\\\\.\\PHYSICALDRIVE0", kReadWrite, kShareReadWrite, kOpenExisting, 0);
    if (h == plat::kInvalidHandle) return 1;
    // The leading :: is needed: the plain name would find this member, which takes no handle.
    const int32_t result = ::XideReadSectors(h, driveIndex, count, lba, buffer);
    plat::device_close(h);
    return result;
}

// Takes heads and sectors per track from IDENTIFY words 3 and 6, and the total sector count from
// words 60 and 61, low word first.
bool DiskDevice::XideGeometry(int32_t* highestCylinder, uint8_t* heads, uint8_t* sectors) {
    uint8_t id[kSector] = {};
    const bool read = XideIdentifyDevice(id) == 0;
    const uint32_t h = word_of(id, 3) & 0xFF, s = word_of(id, 6) & 0xFF;
    const uint32_t total = word_of(id, 60) | uint32_t(word_of(id, 61)) << 16;
    // A drive that answers no geometry (zeros, or fewer sectors than one
    // track) gets the failure's values rather than a division by zero.
    if (!read || h == 0 || s == 0 || total < s) {
        *highestCylinder = 2;
        *heads = 1;
        *sectors = 1;
        return false;
    }
    // The check above keeps total - s from wrapping; the rest is signed because a small drive goes
    // below zero. With 16 heads, 63 sectors and a total of 1008000, the quotient is 15999, perHead
    // is 15982, and the highest cylinder becomes 998 - 1 = 997.
    const int64_t perHead = int64_t((total - s) / s) - h - 1;
    *highestCylinder = static_cast<int32_t>(perHead / int64_t(h) - 1);
    *heads = static_cast<uint8_t>(h);
    *sectors = static_cast<uint8_t>(s);
    return true;
}

// --- the host log sectors on Windows 9x ------------------------------------------------

namespace {

constexpr uint8_t kFirstLog = 0x80, kLastLog = 0x83;
constexpr uint8_t kUsedMarker = 'Z';

// A saved text into a fixed field, without a terminator where it fills it.
void put_text(uint8_t* field, size_t width, const char* text) {
    // Longer text is cut at the width; shorter text leaves the remaining bytes alone, so the field
    // must be zeroed beforehand.
    const size_t n = std::min(std::strlen(text), width);
    std::memcpy(field, text, n);
}

void put_digits(uint8_t* field, const char* format, int value, size_t width) {
    char digits[8];
    std::snprintf(digits, sizeof digits, format, value);
    put_text(field, width, digits);
}

std::string saved(const char* section, const std::string& key) {
    char v[256] = {};
    if (!GetSavedZVXItemEx(section, key.c_str(), v, sizeof v)) return "";
    v[sizeof v - 1] = '\0';
    return v;
}

}  // namespace

// The driver takes the log address as four bytes ahead of the 512-byte record. Returns 1 for
// success and 0 for failure.
int DiskDevice::WriteLogSector(uint8_t logAddress, const uint8_t* record) {
    uint8_t in[4 + kSector];
    const uint32_t address = logAddress;
    std::memcpy(in, &address, 4);
    std::memcpy(in + 4, record, kSector);
    uint32_t index = physicalIndex_;
    return CallDriver(kVnDiskWriteLog, in, sizeof in, &index, sizeof index) ? 1 : 0;
}

// The buffer must hold 512 bytes, and its first four carry the address into the call. Byte 2 of
// that address is zero, so it cannot pass for the used marker.
int DiskDevice::ReadLogSector(uint8_t logAddress, uint8_t* buffer) {
    const uint32_t address = logAddress;
    std::memcpy(buffer, &address, 4);
    uint32_t index = physicalIndex_;
    return CallDriver(kVnDiskReadLog, buffer, kSector, &index, sizeof index) ? 1 : 0;
}

// Reads the four log sectors 0x80 to 0x83, picks a slot by their markers and statuses, then builds
// a record and writes it there. The return adds the success of the last read and of the write, 0
// to 2. smartData must reach byte 363.
int DiskDevice::LogTestResult(const uint8_t* smartData, uint8_t result) {
    const int current = TranslateSelfTestStatus(static_cast<uint8_t>(smartData[363] >> 4));
    uint8_t marker[4] = {}, buffer[kSector];
    int code[4] = {};
    int lastRead = 0;
    for (int i = 0; i < 4; ++i) {
        std::memset(buffer, 0, sizeof buffer);
        lastRead = ReadLogSector(static_cast<uint8_t>(kFirstLog + i), buffer);
        if (lastRead == 1) {
            marker[i] = buffer[2];
            code[i] = TranslateSelfTestStatus(buffer[18]);
        }
    }
    const bool factory = GetTestingInterface();
    bool taken[4] = {};
    // Slot 0 is written only under the factory interface, and is reused while its translated
    // status equals the current one.
    taken[0] = factory ? marker[0] == kUsedMarker && code[0] != current : true;
    taken[1] = marker[1] == kUsedMarker;
    taken[2] = (marker[2] == kUsedMarker && code[2] != code[1]) || marker[3] == kUsedMarker;
    // A used slot closes the one before it, so records move forward. With 0x80 and 0x81 used, the
    // write goes to 0x82, which is rewritten while its status matches that of 0x81; after that
    // 0x83 is used. Nothing closes 0x83, so it is overwritten from then on.
    if (marker[2] == kUsedMarker) taken[1] = true;
    if (marker[1] == kUsedMarker) taken[0] = true;

    uint8_t record[kSector] = {};
    const uint16_t one = 1;
    std::memcpy(record, &one, 2);
    record[2] = kUsedMarker;
    const plat::LocalTime t = plat::local_time();
    put_digits(record + 3, "%02d", t.month, 2);
    put_digits(record + 5, "%02d", t.day, 2);
    put_digits(record + 7, "%04d", t.year, 4);
    put_digits(record + 11, "%02d", t.hour, 2);
    put_digits(record + 13, "%02d", t.minute, 2);
    record[17] = result;
    // The raw nibble is stored, not its translation, because the code that reads byte 18 back
    // translates it.
    record[18] = static_cast<uint8_t>(smartData[363] >> 4);
    record[26] = factory ? 1 : 2;
    char version[256] = {};
    if (GetSavedZVXItemEx("Diagnostics", "ZVXFrontEndVersion", version, sizeof version)) {
        version[4] = '\0';
        std::string v = std::string(version) + ".04";
        put_text(record + 27, 7, v.c_str());  // and a zero after it
    }
    record[36] = static_cast<uint8_t>(driveNumber_ & 0x7F);
    // Each drive takes 40 + 8 + 20 = 68 bytes, so the fourth ends at 37 + 4 * 68 = 309, where the
    // system serial number begins.
    for (int i = 0; i < 4; ++i) {
        const std::string key = "IdeHardDrive" + std::to_string(i);
        put_text(record + 37 + 68 * i, 40, saved("IDE DPS Test", key + "Model").c_str());
        put_text(record + 77 + 68 * i, 8, saved("IDE DPS Test", key + "FW").c_str());
        put_text(record + 85 + 68 * i, 20, saved("IDE DPS Test", key + "Serial").c_str());
    }
    put_text(record + 309, 16, saved("System", "SystemSerialNumber").c_str());
    put_text(record + 343, 32, saved("System", "SystemROMFamily").c_str());
    uint8_t sum = 0;
    // Byte 511 gets the low byte of the sum of bytes 0 to 510, so every field must be filled
    // before this.
    for (size_t i = 0; i < kSector - 1; ++i) sum = static_cast<uint8_t>(sum + record[i]);
    record[kSector - 1] = sum;

    int written = 0;
    for (int i = factory ? 0 : 1; i < 4; ++i)
        if (!taken[i]) {
            written = WriteLogSector(static_cast<uint8_t>(kFirstLog + i), record);
            break;
        }
    return lastRead + written;
}

// Returns 0 if a used slot's status translates to 0, otherwise 1, also when no slot is used or
// readable. The parameters are ignored.
int DiskDevice::CheckLogHistory(uint8_t*, uint8_t*) {
    uint8_t buffer[kSector];
    bool failed = false;
    for (unsigned address = kFirstLog; address <= kLastLog; ++address) {
        std::memset(buffer, 0, sizeof buffer);
        if (ReadLogSector(static_cast<uint8_t>(address), buffer) != 1 || buffer[2] != kUsedMarker) continue;
        // Byte 18 holds the status nibble itself (LogTestResult).
        if (TranslateSelfTestStatus(buffer[18]) == 0) failed = true;
    }
    return failed ? 0 : 1;
}
