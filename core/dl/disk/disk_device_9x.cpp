// The Windows 9x operations of DiskDevice that go through the disk driver's
// INT 13h blocks and ATA controls beyond transfers and drive parameters,
// and the "$XIDE$" geometry and reads of drives behind an ATA RAID port.
#include <cstdio>
#include <cstring>

#include "disk_device.h"
#include "disk_device_9x.h"
#include "platform/devices.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kSelectIdBuffer = 0xFF;
constexpr uint32_t kReadWrite = 0xC0000000u;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFormatFields = 18;

uint16_t word_of(const uint8_t* id, size_t word) { return static_cast<uint16_t>(id[2 * word] | id[2 * word + 1] << 8); }

}  // namespace

bool DiskDevice::GetExtendedParameters(ExtendedDriveParameters* p) {
    LowBlock low(sizeof *p);
    if (!low.data()) return false;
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
            f[3] = sectorSize == 1024 ? 3 : 2;
        }
        BiosRegisterBlock r{};
        r.eax = 0x0500u | sectorsPerTrack;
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

bool DiskDevice::DoReadIdBuffer() {
    Trace("DoReadIdBuffer", true);
    uint8_t scratch[kSector] = {};
    uint32_t marker = kSelectIdBuffer;
    const bool ok = CallDriver(kVnDiskIdentify, scratch, sizeof scratch, &marker, sizeof marker);
    Trace("DoReadIdBuffer", false);
    return ok;
}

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
    const int32_t result = ::XideReadSectors(h, driveIndex, count, lba, buffer);
    plat::device_close(h);
    return result;
}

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
    const int64_t perHead = int64_t((total - s) / s) - h - 1;
    *highestCylinder = static_cast<int32_t>(perHead / int64_t(h) - 1);
    *heads = static_cast<uint8_t>(h);
    *sectors = static_cast<uint8_t>(s);
    return true;
}
