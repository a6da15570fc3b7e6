/*
 * Carries out the disk operations of the tests by two routes. DiskDevice sends BIOS register
 * blocks and extended transfers to one driver handle, while DiskDeviceNT replaces many of these
 * with opens of the drive itself, port requests and a self-test library. Both turn cylinder, head
 * and sector into addresses with the stored geometry, so that must be set before a transfer.
 * Failures come back as return values; lastStatus_ keeps the BIOS status on the first route and
 * the system's last error serves on the second.
 */
#include "disk_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disk_ids.h"
#include "disk_low_block.h"
#include "dl_test_base.h"
#include "platform/clock.h"
#include "platform/disk_port.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kRead = 0x80000000u;
constexpr uint32_t kReadWrite = 0xC0000000u;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kNoBuffering = 0x20000000u;
constexpr uint32_t kCarry = 1;
constexpr uint32_t kStandbyWaitMs = 4000;  // a request-6 spin-down, bounded
constexpr uint32_t kStandbyPollMs = 100;
// Stands for a failed driver call in the power functions. It differs from 0, which Shutdown reads
// as standby.
constexpr uint8_t kFailedValue = 0x55;
constexpr uint32_t kSector = 512;
constexpr uint32_t kCdSector = 2048;

// A SMART page ends in a checksum byte that makes its 512 bytes add up to 0 modulo 256: if the
// first 511 add up to 0x34, the last must be 0xCC.
bool sums_to_zero(const uint8_t* p) {
    uint8_t s = 0;
    for (uint32_t i = 0; i < kSector; ++i) s = static_cast<uint8_t>(s + p[i]);
    return s == 0;
}

// The BIOS returns its status in AH, bits 8 to 15 of EAX.
uint8_t ah(const BiosRegisterBlock& r) { return static_cast<uint8_t>(r.eax >> 8); }

}  // namespace

// --- DiskDevice ------------------------------------------------------------------

DiskDevice::DiskDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                       DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state,
                       DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex),
      driverHandle_(state.Driver()), tests_(tests) {
    AddOutlineNode(kStorageCategory);
}

bool DiskDevice::Identify() {
    const bool result = DiagnosticDevice::Identify();
    // AddTests comes first in the expression so that the tests are added even when the base
    // identification failed.
    return AddTests(tests_) && result;
}

void DiskDevice::Trace(const char* name, bool entered) const {
    char line[80];
    std::snprintf(line, sizeof line, "%s %s", name, entered ? "entered" : "completed");
    LogMessage(line, kDLAllLevels);
}

bool DiskDevice::CallDriver(uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    // Both 0 and the invalid handle count as not open, so a device without a driver fails here
    // before a request is made.
    if (driverHandle_ == plat::kInvalidHandle || driverHandle_ == 0) return false;
    return DoDeviceControl(driverHandle_, code, input, inputSize, output, outputSize, nullptr) == 0;
}

bool DiskDevice::CallBios(uint32_t code, BiosRegisterBlock& regs) {
    // Carry is set before the call, so a driver that leaves the block untouched is taken as a
    // failure. The block is both input and output, and the caller reads the returned registers
    // from it.
    regs.flags = 1;
    if (!CallDriver(code, &regs, sizeof regs, &regs, sizeof regs)) return false;
    return (regs.flags & kCarry) == 0;
}

bool DiskDevice::Shutdown(DLRequest*, DLReply*) {
    // Hard drives have bit 7 set in their number. Diskettes have nothing to spin down and succeed
    // at once.
    if (!(driveNumber_ & 0x80)) return true;
    DoStandbyImmediate();
    // Done as soon as the drive says it is in standby; a drive that never
    // says so is given up after as long as a drive takes to spin down.
    uint8_t mode = DoCheckPwrMode();
    // At most 40 waits of 100 ms. A failed query gives 0x55, which is not 0, so it is waited out
    // like a drive still spinning.
    for (uint32_t waited = 0; mode != 0 && waited < kStandbyWaitMs; waited += kStandbyPollMs) {
        plat::clock().sleep(kStandbyPollMs);
        mode = DoCheckPwrMode();
    }
    return mode == 0;
}

bool DiskDevice::ExtendedTransfer(uint8_t function, uint32_t count, int32_t cylinder, uint32_t head,
                                  uint32_t sector, uint8_t* buffer) {
    ExtendedTransferBlock b{};
    b.function = function;
    b.drive = driveNumber_;
    b.cylinder = static_cast<uint32_t>(cylinder);
    b.head = static_cast<uint16_t>(head);
    b.sector = static_cast<uint16_t>(function == 0x44 ? 1 : sector);
    b.count = static_cast<uint16_t>(count);
    // The driver takes counts while the fields hold the highest index, hence the added 1: highest
    // cylinder 1023 is sent as 1024.
    b.cylinders = static_cast<uint32_t>(highestCylinder_ + 1);
    b.heads = static_cast<uint16_t>(highestHead_ + 1);
    b.sectorsPerTrack = sectorsPerTrack_;
    std::vector<uint8_t> scratch;
    uint8_t* out = buffer;
    uint32_t outSize = count * kSector;
    // A verify returns 28 bytes whatever the count is. A read or write without a buffer gets a
    // zeroed area of the full transfer size, so the driver has somewhere to work.
    if (function == 0x44 || !buffer) {
        scratch.assign(function == 0x44 ? 28 : outSize, 0);
        out = scratch.data();
        outSize = static_cast<uint32_t>(scratch.size());
    }
    // The block travels in, the data (or a scratch area) out; the status
    // comes back in the block's last field, which the driver writes in
    // place.
    const bool ok = CallDriver(kVnDiskExtended, &b, sizeof b, out, outSize);
    // Taken on failure too, since that is when a caller wants the code.
    lastStatus_ = static_cast<uint8_t>(b.status >> 8);
    return ok;
}

// A transfer by cylinder, head and sector through the BIOS disk service
// (INT 13h function in AH, the sector count in AL).
bool DiskDevice::ChsTransfer(uint32_t code, uint8_t function, uint32_t count, int32_t cylinder, uint32_t head,
                             uint32_t sector, const void* buffer) {
    BiosRegisterBlock r{};
    r.eax = static_cast<uint32_t>(function) << 8 | (count & 0xFF);
    // CH takes the low 8 cylinder bits, and CL holds the sector in bits 0 to 5 with cylinder bits
    // 8 and 9 on top. Cylinder 0x2A5, sector 9 gives CH 0xA5 and CL 0x89, so ECX is 0xA589.
    // Cylinders above 1023 and sectors above 63 do not fit.
    r.ecx = static_cast<uint32_t>((cylinder & 0xFF) << 8 | (sector & 0x3F) | ((cylinder >> 2) & 0xC0));
    r.edx = (head & 0xFF) << 8 | driveNumber_;
    // The driver reaches the data through EBX, a 32-bit address: the
    // sectors travel through a block of the low arena.
    LowBlock low(size_t{count & 0xFF} * kSector);
    // Without a low block or a caller's buffer no request is made, and lastStatus_ keeps its
    // former value.
    if (!low.data() || !buffer) return false;
    // Just a write needs the caller's data in the low block before the call.
    if (function == 0x03) std::memcpy(low.data(), buffer, low.size());
    r.ebx = low.address();
    const bool ok = CallBios(code, r);
    lastStatus_ = ah(r);
    // The buffer parameter is const because writes share this function; for function 0x02 it is
    // the caller's writable buffer. It is filled after success alone, so a failed read leaves it
    // as it was.
    if (ok && function == 0x02) std::memcpy(const_cast<void*>(buffer), low.data(), low.size());
    return ok;
}

bool DiskDevice::DoRead(uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector, uint8_t* buffer) {
    Trace("DoRead", true);
    bool ok;
    // The BIOS is asked at each transfer. Diskettes take the cylinder, head and sector route
    // because the check refuses them.
    if (CheckExtensionsPresent()) {
        ok = ExtendedTransfer(0x42, count, cylinder, head, sector, buffer);
    } else {
        ok = ChsTransfer(kVnDiskBiosData, 0x02, count, cylinder, head, sector, buffer);
    }
    Trace("DoRead", false);
    return ok;
}

bool DiskDevice::DoWrite(uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector, const uint8_t* buffer) {
    Trace("DoWrite", true);
    bool ok;
    if (CheckExtensionsPresent()) {
        ok = ExtendedTransfer(0x43, count, cylinder, head, sector, const_cast<uint8_t*>(buffer));
    } else {
        ok = ChsTransfer(kVnDiskBiosData, 0x03, count, cylinder, head, sector, buffer);
    }
    Trace("DoWrite", false);
    return ok;
}

bool DiskDevice::DoVerify(uint32_t count, int32_t cylinder, uint32_t head) {
    Trace("DoVerify", true);
    bool ok;
    const bool debug = GetLibrary() && (GetLibrary()->GetUserLevel() & 0x10);
    const bool extensions = CheckExtensionsPresent();
    if (debug) OutputDebugStringW95("DoVerify: extensions %s\n", extensions ? "present" : "not present");
    if (debug) OutputDebugStringW95("DoVerify: %u sectors at %d/%u before the driver call\n", count, cylinder, head);
    if (extensions) {
        ok = ExtendedTransfer(0x44, count, cylinder, head, 1, nullptr);
    } else {
        // A verify moves no data to the caller, but ChsTransfer refuses a null buffer, so a
        // scratch one is passed.
        std::vector<uint8_t> scratch(count * kSector);
        ok = ChsTransfer(kVnDiskBios, 0x04, count, cylinder, head, 1, scratch.data());
    }
    if (debug) OutputDebugStringW95("DoVerify: after the driver call, %s\n", ok ? "done" : "failed");
    if (debug) OutputDebugStringW95("DoVerify: status %02X\n", lastStatus_);
    Trace("DoVerify", false);
    return ok;
}

bool DiskDevice::DoGetDriveParameters(uint8_t driveNumber, int32_t* highestCylinder, uint8_t* highestHead,
                                      uint8_t* sectors) {
    Trace("DoGetDriveParameters", true);
    BiosRegisterBlock r{};
    r.eax = 0x0800;
    r.edx = driveNumber;
    const bool ok = CallBios(kVnDiskBios, r);
    if (ok) {
        const uint8_t cl = static_cast<uint8_t>(r.ecx), ch = static_cast<uint8_t>(r.ecx >> 8);
        // Reverses the packing of ChsTransfer: CH 0xFF with CL 0xBF is cylinder 255 + 256 * 2 =
        // 767 and sector 63. Head and cylinder are highest indexes, while the sector number,
        // counted from 1, is also the count.
        SetGeometry(ch + 256 * (cl >> 6), static_cast<uint8_t>(r.edx >> 8), cl & 0x3F);
        *highestCylinder = highestCylinder_;
        *highestHead = highestHead_;
        *sectors = sectorsPerTrack_;
    }
    Trace("DoGetDriveParameters", false);
    return ok;
}

bool DiskDevice::DoChangeLine() {
    Trace("DoChangeLine", true);
    BiosRegisterBlock r{};
    r.eax = 0x1600;
    r.edx = driveNumber_;
    const bool ok = CallBios(kVnDiskBios, r);
    Trace("DoChangeLine", false);
    // A changed disk is reported as an error: carry set and AH 6. If the driver leaves the block
    // untouched, AH still holds 0x16 from the request, so that is not taken for a change.
    return !ok && (r.flags & kCarry) && ah(r) == 6;
}

bool DiskDevice::DetectMediaChange() {
    uint16_t flags = 0;
    // Bit 0x10 can show a change just when it was clear at the start. If it is already set, or the
    // flags cannot be read, the change line decides.
    if (!DoExtendedGetDriveFlags(&flags) || (flags & 0x10)) return DoChangeLine();
    // Called for its effect on the drive's state; the answer comes from reading the flags again.
    DoChangeLine();
    if (!DoExtendedGetDriveFlags(&flags)) return false;
    return (flags & 0x10) != 0;
}

bool DiskDevice::DoReset() {
    Trace("DoReset", true);
    BiosRegisterBlock r{};
    r.eax = 0x0000;
    r.edx = driveNumber_;
    const bool ok = CallBios(kVnDiskBios, r);
    lastStatus_ = ah(r);
    Trace("DoReset", false);
    return ok;
}

bool DiskDevice::DoCheckWriteProtect() {
    Trace("DoCheckWriteProtect", true);
    BiosRegisterBlock r{};
    r.eax = 0x0100;
    r.edx = driveNumber_;
    // Both low bits have to be set, so 0x01 or 0x02 alone is not taken as write protection.
    const bool ok = CallBios(kVnDiskBios, r) && (r.eax & 0x03) == 0x03;
    Trace("DoCheckWriteProtect", false);
    return ok;
}

bool DiskDevice::DoCheckRemoved() {
    Trace("DoCheckRemoved", true);
    BiosRegisterBlock r{};
    r.eax = 0x0100;
    r.edx = driveNumber_;
    const bool ok = CallBios(kVnDiskBios, r) && (r.eax & 0x80);
    Trace("DoCheckRemoved", false);
    return ok;
}

bool DiskDevice::DoReadDiskDensity() {
    Trace("DoReadDiskDensity", true);
    BiosRegisterBlock r{};
    r.eax = 0x2000;
    r.edx = driveNumber_;
    const bool ok = CallBios(kVnDiskBios, r) && (ah(r) & 0x80);
    Trace("DoReadDiskDensity", false);
    return ok;
}

bool DiskDevice::DoFormatThreeMode(uint8_t, uint32_t, uint8_t, uint8_t) { return true; }

uint8_t DiskDevice::DoCheckPwrMode() {
    Trace("DoCheckPwrMode", true);
    // The output value goes in holding the drive number and is read as the answer after success,
    // so it must be set before the call.
    uint32_t in = 0x55, out = driveNumber_;
    const bool ok = CallDriver(kVnDiskPowerMode, &in, sizeof in, &out, sizeof out);
    Trace("DoCheckPwrMode", false);
    return ok ? static_cast<uint8_t>(out) : kFailedValue;
}

uint8_t DiskDevice::DoStandbyImmediate() {
    Trace("DoStandbyImmediate", true);
    uint32_t in = 0x55, out = driveNumber_;
    const bool ok = CallDriver(kVnDiskStandbyNow, &in, sizeof in, &out, sizeof out);
    Trace("DoStandbyImmediate", false);
    return ok ? static_cast<uint8_t>(out) : kFailedValue;
}

uint8_t DiskDevice::DoStandbyTimer(uint8_t timer) {
    Trace("DoStandbyTimer", true);
    uint32_t out = driveNumber_;
    const bool ok = CallDriver(kVnDiskStandbyTimer, &timer, 1, &out, sizeof out);
    Trace("DoStandbyTimer", false);
    return ok ? static_cast<uint8_t>(out) : kFailedValue;
}

bool DiskDevice::ReadSmartPage(uint32_t code, uint8_t* buffer) {
    // Up to three attempts, as a page may arrive damaged. The page comes back through the input
    // buffer while the drive index travels in the output buffer. A page with a bad sum is cleared,
    // so its bytes do not reach the caller as data.
    for (int tries = 0; tries < 3; ++tries) {
        uint32_t index = physicalIndex_;
        if (CallDriver(code, buffer, kSector, &index, sizeof index)) {
            if (sums_to_zero(buffer)) return true;
            std::memset(buffer, 0, kSector);
        }
    }
    return false;
}

bool DiskDevice::DoReadThresholdBuffer(uint8_t* buffer) {
    Trace("DoReadThresholdBuffer", true);
    const bool ok = ReadSmartPage(kVnDiskThresholds, buffer);
    Trace("DoReadThresholdBuffer", false);
    return ok;
}

bool DiskDevice::DoReadAttributeBuffer(uint8_t* buffer) {
    Trace("DoReadAttributeBuffer", true);
    const bool ok = ReadSmartPage(kVnDiskAttributes, buffer);
    Trace("DoReadAttributeBuffer", false);
    return ok;
}

bool DiskDevice::DoExtendedGetDriveFlags(uint16_t* flags) {
    Trace("DoExtendedGetDriveFlags", true);
    ExtendedDriveParameters p{};
    const bool ok = GetExtendedParameters(&p);
    if (ok) *flags = p.flags;
    Trace("DoExtendedGetDriveFlags", false);
    return ok;
}

bool DiskDevice::DoExtendedGetDriveParameters(int32_t* highestCylinder, uint8_t* highestHead, uint8_t* sectors) {
    Trace("DoExtendedGetDriveParameters", true);
    ExtendedDriveParameters p{};
    const bool ok = GetExtendedParameters(&p);
    if (ok) {
        // The drive's own heads and sectors are used if bit 0x02 marks them valid and neither is
        // 0, which also keeps the division below from dividing by zero.
        if ((p.flags & 0x02) && p.heads && p.sectorsPerTrack) {
            const uint64_t perCylinder = uint64_t(p.heads) * p.sectorsPerTrack;
            // With 16 heads, 63 sectors and 1,032,192 sectors in total, a cylinder holds 1008
            // sectors and the highest cylinder is 1024 - 1 = 1023.
            SetGeometry(static_cast<int32_t>(static_cast<uint32_t>(p.totalSectors) / perCylinder) - 1,
                        static_cast<uint8_t>(p.heads - 1), static_cast<uint8_t>(p.sectorsPerTrack));
        } else {
            const uint32_t total = static_cast<uint32_t>(p.totalSectors) ? static_cast<uint32_t>(p.totalSectors)
                                                                         : totalSectors_;
            // Fallback geometry of 16 heads and 63 sectors, 1008 to a cylinder, using the stored
            // total when the drive reports 0.
            SetGeometry(static_cast<int32_t>(total / 1008) - 1, 15, 63);
        }
        *highestCylinder = highestCylinder_;
        *highestHead = highestHead_;
        *sectors = sectorsPerTrack_;
    }
    Trace("DoExtendedGetDriveParameters", false);
    return ok;
}

bool DiskDevice::CheckExtensionsPresent() {
    if (!(driveNumber_ & 0x80)) return false;  // diskettes: no call
    Trace("CheckExtensionsPresent", true);
    BiosRegisterBlock r{};
    r.eax = 0x4100;
    r.ebx = 0x55AA;
    r.edx = driveNumber_;
    // Bit 0 of CX says that the extended read, write and verify functions are there; other
    // extensions alone are not enough.
    const bool ok = CallBios(kVnDiskBios, r) && (r.ecx & 1);
    Trace("CheckExtensionsPresent", false);
    return ok;
}

bool DiskDevice::ExecuteSelfTest(uint8_t subcommand) {
    Trace("ExecuteSelfTest", true);
    uint32_t in = subcommand, index = physicalIndex_;
    const bool ok = CallDriver(kVnDiskSelfTest, &in, sizeof in, &index, sizeof index);
    Trace("ExecuteSelfTest", false);
    return ok;
}

bool DiskDevice::DoGetTaskRegs(uint8_t* regs, uint8_t channel) {
    Trace("DoGetTaskRegs", true);
    uint32_t in = channel;
    uint8_t block[8] = {};
    // The roles of the buffers are swapped: the registers return in the first block and the
    // channel goes in through the second.
    const bool ok = CallDriver(kVnDiskTaskRegs, block, sizeof block, &in, sizeof in);
    // Seven of the eight bytes are handed on, so the caller's buffer needs room for 7.
    if (ok) std::memcpy(regs, block, 7);
    Trace("DoGetTaskRegs", false);
    return ok;
}

// Takes the self-test status as a plain number, already shifted down from the high half of its
// SMART byte. 0, completed, gives 1; 1 and 2, aborted or interrupted, give -1; other values give
// 0.
int DiskDevice::TranslateSelfTestStatus(uint8_t status) {
    if (status == 0) return 1;
    if (status == 1 || status == 2) return -1;
    return 0;
}

int DiskDevice::GetDisketteCapacity() const {
    char root[] = "a:\\";
    // Drive number 0 becomes a: and 1 becomes b:, so this is meant for diskette numbers.
    root[0] = static_cast<char>('a' + driveNumber_);
    uint64_t bytes = 0;
    if (!plat::drive_total_bytes(root, &bytes)) bytes = 0;
    // A formatted 720 KB disk offers a little over 700,000 bytes and gives 720. An unreadable
    // drive counts as 0 bytes and gives 1440.
    return bytes > 700'000 && bytes < 1'000'000 ? 720 : 1440;
}

// Returns 0 on success, unlike the bool functions here. A drive with neither flag set gets 1 and
// the buffer is not touched.
int DiskDevice::ReadIdentifyData(uint8_t* buffer) {
    if (megaIde_) return XideIdentifyDevice(buffer);
    if (selfTest_) return SmartIdentifyDevice(buffer);
    return 1;
}

int DiskDevice::SmartIdentifyDevice(uint8_t* buffer) {
    char path[40];
    // The mask keeps the index within 0 to 7, so index 9 would open drive 1.
    std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%u", physicalIndex_ & 7u);
    plat::Handle h = plat::device_open(path, kReadWrite, kShareReadWrite, kOpenExisting, 0);
    if (h == plat::kInvalidHandle) return 1;
    const bool ok = SmartReceive(h, 0, 1, 0xA0, 0xEC, 0, buffer);
    plat::device_close(h);
    return ok ? 0 : 1;
}

int DiskDevice::XideIdentifyDevice(uint8_t* buffer) {
    plat::Handle h = plat::device_open("\\\\.\\PHYSICALDRIVE0", kReadWrite, kShareReadWrite, kOpenExisting, 0);
    if (h == plat::kInvalidHandle) return 1;
    DriveRecord r;
    r.handle = h;
    // The path above is fixed; the drive wanted is named in this record by its index and target
    // id.
    r.portDriverKind = 3;
    r.driveIndex = physicalIndex_ & 7u;
    r.address.target_id = static_cast<uint8_t>(r.driveIndex);
    const int32_t result = XideIdentify(&r, buffer);
    plat::device_close(h);
    return result;
}

bool DiskDevice::CheckUdmaSpeed(uint32_t minimumMhz) {
    uint8_t id[kIdentifySize];
    if (ReadIdentifyData(id) != 0) return false;
    uint32_t mhz = 0;
    // The high byte of identify word 88 has one bit set for the selected Ultra DMA mode: 0x203F
    // gives 0x20, mode 5, hence 100. No bit, or more than one, leaves mhz at 0.
    switch ((IdentifyWord(id, 88) >> 8) & 0x7F) {
    case 0x01: mhz = 16; break;
    case 0x02: mhz = 25; break;
    case 0x04: mhz = 33; break;
    case 0x08: mhz = 44; break;
    case 0x10: mhz = 66; break;
    case 0x20: mhz = 100; break;
    case 0x40: mhz = 133; break;
    default: break;
    }
    // A minimum of 0 asks whether a mode is selected at all; otherwise the selected one must reach
    // the minimum.
    return minimumMhz == 0 ? mhz != 0 : mhz >= minimumMhz;
}

// --- DiskDeviceNT ----------------------------------------------------------------

DiskDeviceNT::DiskDeviceNT(const char* title, const char* description, const char* keyword, int32_t deviceId,
                           DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state,
                           DLTestTable tests)
    : DiskDevice(title, description, keyword, deviceId, library, parentRecordIndex, state, tests),
      version_(plat::os_version()) {}

DiskDeviceNT::~DiskDeviceNT() {
    // A handle used with promise_ set is not closed here.
    if (driveHandle_ != plat::kInvalidHandle && !promise_) plat::device_close(driveHandle_);
}

// The hard-drive count in the drive number names the physical drive only
// where no drive before it was left to another module; the physical index
// the discovery found is the drive itself, so transfers never reach a
// neighbour.
unsigned DiskDeviceNT::PhysicalDriveNumber() const { return physicalIndex_; }

// A drive letter is used for reads alone, so a write goes to the physical drive or diskette even
// when a letter is set. Numbers from 2 to 0x7F without a letter give an empty path, which callers
// treat as failure.
std::string DiskDeviceNT::TargetPath(bool forRead, bool hexadecimal) const {
    char name[40] = "";
    if (forRead && driveLetter_) std::snprintf(name, sizeof name, "%c:", driveLetter_);
    else if (driveNumber_ == 0) std::snprintf(name, sizeof name, "a:");
    else if (driveNumber_ == 1) std::snprintf(name, sizeof name, "b:");
    else if (driveNumber_ & 0x80)
        std::snprintf(name, sizeof name, hexadecimal ? "PHYSICALDRIVE%x" : "PHYSICALDRIVE%u", PhysicalDriveNumber());
    if (!name[0]) return "";
    return std::string("\\\\.\\") + name;
}

// Widening before the multiplication keeps large drives from overflowing 32 bits. With 16 heads
// and 63 sectors, cylinder 1, head 0, sector 1 is block 1008, byte 516,096. Sectors count from 1,
// so a sector of 0 would name the block before.
uint64_t DiskDeviceNT::ByteOffset(int32_t cylinder, uint32_t head, uint32_t sector) const {
    const uint64_t block =
        (uint64_t(static_cast<uint32_t>(cylinder)) * (highestHead_ + 1u) + head) * sectorsPerTrack_ + sector - 1;
    return block * kSector;
}

bool DiskDeviceNT::Transfer(bool write, uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector,
                            uint8_t* buffer) {
    const std::string path = TargetPath(!write);
    if (path.empty() || count == 0) return false;
    uint64_t offset = ByteOffset(cylinder, head, sector);
    uint32_t length = count * kSector;
    if (!write && driveLetter_) {
        // Through a drive letter the count means 2048-byte sectors, so the caller's buffer must
        // hold count * 2048 bytes. The offset is rounded down to such a sector, as an unbuffered
        // read has to start on one: 2560 becomes 2048.
        length = count * kCdSector;
        offset -= offset % kCdSector;
    }
    plat::Handle h = plat::device_open(path.c_str(), write ? kReadWrite : kRead, kShareReadWrite, kOpenExisting,
                                       kNoBuffering);
    if (h == plat::kInvalidHandle) return false;
    std::vector<uint8_t> data(length);
    uint32_t done = 0;
    bool ok;
    if (write) {
        std::memcpy(data.data(), buffer, length);
        // A short transfer counts as a failure, even when the call itself succeeds.
        ok = plat::device_write_at(h, offset, data.data(), length, &done) && done == length;
    } else {
        ok = plat::device_read_at(h, offset, data.data(), length, &done) && done == length;
        // A null buffer is allowed for reads; DoVerify relies on it to read and drop the data.
        if (ok && buffer) std::memcpy(buffer, data.data(), length);
    }
    const uint32_t error = plat::last_error();
    plat::device_close(h);
    // Closing the handle may change the last error, so it is put back. The destructive test also
    // reads it after a failed DoWrite, to tell a denied write from a drive error.
    plat::set_last_error(error);  // DoCheckWriteProtect reads it
    return ok;
}

bool DiskDeviceNT::DoRead(uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector, uint8_t* buffer) {
    return Transfer(false, count, cylinder, head, sector, buffer);
}

bool DiskDeviceNT::DoWrite(uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector, const uint8_t* buffer) {
    return Transfer(true, count, cylinder, head, sector, const_cast<uint8_t*>(buffer));
}

bool DiskDeviceNT::DoVerify(uint32_t count, int32_t cylinder, uint32_t head) {
    // There is no verify request on this route: the sectors are read from sector 1 on and
    // discarded.
    return DoRead(count, cylinder, head, 1, nullptr);
}

bool DiskDeviceNT::DoGetDriveParameters(uint8_t driveNumber, int32_t* highestCylinder, uint8_t* highestHead,
                                        uint8_t* sectors) {
    bool ok = false;
    if (driveNumber == 0 || driveNumber == 1) {
        // A diskette starts out as 80 cylinders, 2 heads and 18 sectors, so the call succeeds with
        // an empty drive. The geometry of an inserted disk replaces this below.
        SetGeometry(79, 1, 18);
        ok = true;
    }
    const uint8_t saved = driveNumber_;
    // TargetPath works from driveNumber_, so the requested number is put in for that one call and
    // the old one restored straight after.
    driveNumber_ = driveNumber;
    const std::string path = TargetPath(false);
    driveNumber_ = saved;
    plat::Handle h = path.empty() ? plat::kInvalidHandle
                                  : plat::device_open(path.c_str(), kRead, (driveNumber & 0x80) ? kShareReadWrite : 0,
                                                      kOpenExisting, kNoBuffering);
    if (h != plat::kInvalidHandle) {
        plat::DiskGeometryRecord g{};
        if (DoDeviceControl(h, plat::kIoctlDiskGetDriveGeometry, nullptr, 0, &g, sizeof g, nullptr) == 0 &&
            g.tracks_per_cylinder && g.sectors_per_track) {
            // The record holds counts and the fields hold highest indexes; the test above keeps a
            // zero head count from wrapping to 255.
            SetGeometry(static_cast<int32_t>(g.cylinders - 1), static_cast<uint8_t>(g.tracks_per_cylinder - 1),
                        static_cast<uint8_t>(g.sectors_per_track));
            ok = true;
        }
        plat::device_close(h);
    }
    *highestCylinder = highestCylinder_;
    *highestHead = highestHead_;
    *sectors = sectorsPerTrack_;
    // The outputs are filled even on failure, then with the geometry stored before.
    return ok;
}

bool DiskDeviceNT::DetectMediaChange() {
    const std::string path = TargetPath(false);
    plat::Handle h = path.empty() ? plat::kInvalidHandle
                                  : plat::device_open(path.c_str(), kReadWrite, kShareReadWrite, kOpenExisting, 0);
    // The drive is opened before the prompt and checked after it, so the disk is exchanged while
    // the handle is open and the check can report the change.
    if (DiagnosticTest* t = GetTest(1)) t->PromptOkId(kStrRemoveReinsert);
    const uint32_t r = DoDeviceControl(h, plat::kIoctlDiskCheckVerify, nullptr, 0, nullptr, 0, nullptr);
    if (h != plat::kInvalidHandle) plat::device_close(h);
    return r == plat::kErrMediaChanged;
}

// Makes no request of its own. It has to follow the failed transfer directly, because another call
// may replace the last error.
bool DiskDeviceNT::DoCheckWriteProtect() { return plat::last_error() == plat::kErrWriteProtect; }

bool DiskDeviceNT::FormatWith(uint32_t mediaType, uint8_t track, uint8_t head) {
    const std::string path = TargetPath(false);
    if (path.empty()) return false;
    plat::Handle h = plat::device_open(path.c_str(), kReadWrite, kShareReadWrite, kOpenExisting, kNoBuffering);
    if (h == plat::kInvalidHandle) return false;
    // The track is given as both start and end, so one call formats a single track.
    plat::FormatParameters f{mediaType, track, track, head, 1};
    const bool ok = DoDeviceControl(h, plat::kIoctlDiskFormatTracks, &f, sizeof f, nullptr, 0, nullptr) == 0;
    plat::device_close(h);
    return ok;
}

bool DiskDeviceNT::DoFormat(uint8_t, uint32_t, uint8_t track, uint8_t head) {
    return FormatWith(plat::kMediaF3_1Pt44_512, track, head);
}

bool DiskDeviceNT::DoFormatThreeMode(uint8_t, uint32_t, uint8_t track, uint8_t head) {
    if (!FormatWith(plat::kMediaF3_720_512, track, head)) return false;
    // The 720 KB format decides the result. The second call goes back to 1.44 MB, and its own
    // failure does not change the answer.
    FormatWith(plat::kMediaF3_1Pt44_512, track, head);
    return true;
}

bool DiskDeviceNT::DoWriteReadBuffer(const uint8_t* pattern, uint8_t* result) {
    if (PciPresent(0x1095, 0x0649) || deviceType_ != kDeviceTypeHardDrive || !(driveNumber_ & 0x80)) return true;
    // Bit 4 of the device byte selects the second drive on the cable; odd drive numbers are taken
    // as that one.
    const uint8_t dh = (driveNumber_ & 1) ? 0xB0 : 0xA0;
    uint8_t data[512];
    std::memcpy(data, pattern, sizeof data);
    // Command 0xE8 fills the drive's sector buffer and 0xE4 reads it back, so the disk surface is
    // not written. The result is copied out after both succeed.
    if (!IdePassThroughData(driveHandle_, 0xE8, dh, true, data)) return false;
    if (!IdePassThroughData(driveHandle_, 0xE4, dh, false, data)) return false;
    std::memcpy(result, data, sizeof data);
    return true;
}

bool DiskDeviceNT::DoFillIdBuffer(uint8_t* buffer) {
    // In these cases the answer is true with the buffer left as it was, so true alone does not
    // mean that identify data arrived.
    if (PciPresent(0x1095, 0x0649) || PciPresent(0x1166, 0x0213) || deviceType_ != kDeviceTypeHardDrive ||
        !(driveNumber_ & 0x80))
        return true;
    return IdePassThroughData(driveHandle_, 0xEC, (driveNumber_ & 1) ? 0xB0 : 0xA0, false, buffer);
}

bool DiskDeviceNT::DoReadAttributeBuffer(uint8_t* buffer) {
    if (promise_) return ReadSmartDataPromise(buffer);
    Trace("DoReadAttributeBuffer", true);
    const uint8_t dh = (physicalIndex_ & 1) ? 0xB0 : 0xA0;
    bool ok = SmartReceive(driveHandle_, 0xD0, 1, dh, 0xB0, physicalIndex_, buffer);
    // A page that arrives with a bad sum is treated like a failed request and cleared, so the
    // caller gets a complete page or zeros.
    if (ok && !sums_to_zero(buffer)) ok = false;
    if (!ok) std::memset(buffer, 0, kSector);
    Trace("DoReadAttributeBuffer", false);
    return ok;
}

bool DiskDeviceNT::DoReadThresholdBuffer(uint8_t* buffer) {
    const uint8_t dh = (physicalIndex_ & 1) ? 0xB0 : 0xA0;
    bool ok = SmartReceive(driveHandle_, 0xD1, 1, dh, 0xB0, physicalIndex_, buffer);
    if (ok && !sums_to_zero(buffer)) ok = false;
    if (!ok) std::memset(buffer, 0, kSector);
    return ok;
}

bool DiskDeviceNT::ReadSmartDataPromise(uint8_t* buffer) {
    std::memset(buffer, 0, kSector);
    PromiseAtaBlock a{};
    a.direction = 2;
    a.headerLength = sizeof a;
    a.dataLength = kSector;
    a.features = 0xD0;
    // SMART commands need 0x4F and 0xC2 in the middle and high address bytes. The low byte is free
    // here; ExecuteSelfTest adds its subcommand there, so subcommand 1 gives 0xC24F01.
    a.lba = 0xC24F00;
    a.command = 0xB0;
    return SendPromiseAtaCommand(driveHandle_, channel_, a, buffer, fasttrak_, 10);
}

bool DiskDeviceNT::ExecuteSelfTest(uint8_t subcommand) {
    if (promise_) {
        PromiseAtaBlock a{};
        // Direction 1 goes with the requests that move no data, here and in Shutdown; reading the
        // SMART page uses 2 and gives a data length.
        a.direction = 1;
        a.headerLength = sizeof a;
        a.features = 0xD4;
        a.lba = 0xC24F00u + subcommand;
        a.command = 0xB0;
        return SendPromiseAtaCommand(driveHandle_, channel_, a, nullptr, fasttrak_, 10);
    }
    const plat::IdeRegs regs{0xD4, 1, subcommand, 0x4F, 0xC2, static_cast<uint8_t>((driveNumber_ & 1) ? 0xB0 : 0xA0),
                             0xB0, 0};
    // From version 5.2 on the command goes through the system's SMART request; older systems get
    // the registers passed through to the port.
    if (version_.major > 5 || (version_.major == 5 && version_.minor >= 2)) {
        SmartCommandArea in{};
        in.params.regs = regs;
        uint8_t out[sizeof(plat::SendCmdOutParams)] = {};
        return DoDeviceControl(driveHandle_, plat::kSmartSendDriveCommand, &in, sizeof in.params, out, sizeof out,
                               nullptr) == 0;
    }
    if (!IdePassThroughCommand(driveHandle_, regs)) {
        // The pause is made when the request failed without an error code; the result is false
        // either way.
        if (plat::last_error() == 0) plat::clock().sleep(1000);
        return false;
    }
    return true;
}

bool DiskDeviceNT::OpenDrive() {
    if (!(driveNumber_ & 0x80)) return false;
    char path[40];
    std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%u", PhysicalDriveNumber());
    driveHandle_ = plat::device_open(path, kReadWrite, kShareReadWrite, kOpenExisting, kNoBuffering);
    return driveHandle_ != plat::kInvalidHandle;
}

// The object takes the handle over, and its destructor closes it unless promise_ is set. An
// invalid handle makes it open the physical drive itself, which works for hard drives alone.
void DiskDeviceNT::SetDriveHandle(plat::Handle handle) {
    driveHandle_ = handle;
    if (handle == plat::kInvalidHandle) OpenDrive();
}

bool DiskDeviceNT::Shutdown(DLRequest*, DLReply*) {
    if (PciPresent(0x1095, 0x0649) || PciPresent(0x1166, 0x0213)) return true;
    char removable[64], hard[64], section[160], value[32] = "";
    GetLibrary()->LoadModuleString(kStrRemovable, removable, sizeof removable);
    GetLibrary()->LoadModuleString(kStrHardDrive, hard, sizeof hard);
    // Drives are numbered from 1 in the settings: drive 0x80 is 128 - 127 = 1.
    std::snprintf(section, sizeof section, "%s %s %d", removable, hard, driveNumber_ - 127);
    GetSavedCfgVerificationItemEx(section, "Size", value, sizeof value);
    const long removableSize = std::strtol(value, nullptr, 10);
    if (promise_) {
        PromiseAtaBlock a{};
        a.direction = 1;
        a.headerLength = sizeof a;
        a.command = 0xE7;
        return SendPromiseAtaCommand(driveHandle_, channel_, a, nullptr, fasttrak_, 10);
    }
    // A saved size other than 0 under the removable section means the drive is treated as
    // removable, and no flush is sent.
    if (deviceType_ == kDeviceTypeHardDrive && (driveNumber_ & 0x80) && removableSize == 0) {
        // The command returns once the drive has written its cache: no
        // pause after it, so shutting many drives down stays quick.
        const plat::IdeRegs flush{0, 0, 0, 0, 0, static_cast<uint8_t>((driveNumber_ & 1) ? 0xB0 : 0xA0), 0xE7, 0};
        // The outcome is ignored, so a drive that refuses the flush does not fail the shutdown.
        IdePassThroughCommand(driveHandle_, flush);
    }
    return true;
}

namespace {

// A value's bytes (at most `size`); 0 when the key or value is missing.
uint32_t RegistryBytes(plat::HKey root, const std::string& key, const char* name, uint8_t* data, uint32_t size) {
    plat::HKey k = 0;
    if (plat::reg_open_key(root, key.c_str(), &k) != plat::kErrSuccess) return 0;
    uint32_t type = 0, length = size;
    const bool ok = plat::reg_query_value(k, name, &type, data, &length) == plat::kErrSuccess;
    plat::reg_close_key(k);
    // The reported length is limited to the buffer, so callers may use it as an index bound.
    return ok ? std::min(length, size) : 0;
}

std::string RegistryText(plat::HKey root, const std::string& key, const char* name) {
    char text[256] = {};
    // One byte is held back so that text stored without a terminator still ends inside the array.
    const uint32_t n = RegistryBytes(root, key, name, reinterpret_cast<uint8_t*>(text), sizeof text - 1);
    text[std::min<uint32_t>(n, sizeof text - 1)] = '\0';
    return text;
}

}  // namespace

// Looks through the live device list of Windows 9x for the disk at the given channel and position,
// then reads its DMA value. The dynamic entry gives the hardware key and the parent; the parent's
// description tells the channel, and the disk's own key tells the position. No match, or a missing
// DMA value, gives false.
bool DiskDevice::IsDmaCurrentlyUsed(uint8_t channel, uint8_t position) {
    // Bounds the walk should the enumeration not come to an end.
    constexpr uint32_t kMaxEntries = 4096;
    const std::string enumKey = "Config Manager\\Enum";
    plat::HKey e = 0;
    if (plat::reg_open_key(plat::kHkeyDynData, enumKey.c_str(), &e) != plat::kErrSuccess) return false;
    bool used = false;
    for (uint32_t i = 0; i < kMaxEntries && !used; ++i) {
        char name[256] = {};
        uint32_t length = sizeof name;
        if (plat::reg_enum_key(e, i, name, &length) != plat::kErrSuccess) break;
        name[sizeof name - 1] = '\0';
        const std::string entry = enumKey + "\\" + name;
        const std::string hardware = RegistryText(plat::kHkeyDynData, entry, "HardWareKey");
        if (hardware.rfind("ESDI", 0) != 0) continue;
        uint8_t parent[4] = {};
        if (RegistryBytes(plat::kHkeyDynData, entry, "Parent", parent, sizeof parent) == 0) continue;
        uint32_t parentNumber;
        std::memcpy(&parentNumber, parent, 4);
        char parentKey[64];
        // The parent is stored as a number, while subkeys are named in upper-case hexadecimal:
        // 0xC29A4F10 becomes "\C29A4F10".
        std::snprintf(parentKey, sizeof parentKey, "\\%X", parentNumber);
        const std::string controller = RegistryText(plat::kHkeyDynData, enumKey + parentKey, "HardWareKey");
        const std::string description = RegistryText(plat::kHkeyLocalMachine, "Enum\\" + controller, "DeviceDesc");
        // Two yes-or-no answers are compared: a description starting with "Primary" must go with
        // channel 0 and a different one with another channel.
        if ((description.rfind("Primary", 0) == 0) != (channel == 0)) continue;
        uint8_t master[4] = {};
        const uint32_t n = RegistryBytes(plat::kHkeyLocalMachine, "Enum\\" + hardware, "IDEMaster", master, sizeof master);
        // A missing IDEMaster value counts as not the master, so such a disk matches a position
        // other than 0.
        if (((n > 0 && master[0] != 0)) != (position == 0)) continue;
        uint8_t dma[4] = {};
        const uint32_t m = RegistryBytes(plat::kHkeyLocalMachine, "Enum\\" + hardware, "DMACurrentlyUsed", dma, sizeof dma);
        // The value may be one to four bytes long; a single non-zero byte means DMA is in use.
        for (uint32_t b = 0; b < m; ++b) used = used || dma[b] != 0;
        // The first matching disk decides, even when its value is missing.
        break;
    }
    plat::reg_close_key(e);
    return used;
}

// --- host log sectors -------------------------------------------------------------

namespace {

constexpr const char* kSelfTestLibrary = "DPSDLL.DLL";
constexpr int kLibraryMissing = 20;

// One use of the self-test library: loaded for it, released after it.
class SelfTestLibrary {
public:
    SelfTestLibrary() : instance_(plat::module_load(kSelfTestLibrary)) {}
    ~SelfTestLibrary() {
        if (instance_) plat::module_free(instance_);
    }
    // A copy would release the same module twice.
    SelfTestLibrary(const SelfTestLibrary&) = delete;
    SelfTestLibrary& operator=(const SelfTestLibrary&) = delete;
    bool loaded() const { return instance_ != 0; }
    template <typename F>
    F bind(const char* name) const {
        // The caller names the function type and nothing checks it against the library. Callers
        // test the pointer for null before using it.
        return reinterpret_cast<F>(plat::module_symbol(instance_, name));
    }

private:
    plat::Instance instance_;
};

using VoidFn = void (*)();
using DriveFn = void (*)(int);
using BufferFn = void (*)(const uint8_t*);
using LogFn = uint8_t (*)(int);
using ReadFn = int (*)(int, uint8_t*);

}  // namespace

int DiskDeviceNT::WriteLogSector(uint8_t logAddress, const uint8_t* record) {
    // On systems other than 5.1 and later 5.x nothing is written and 1 is returned, so 1 does not
    // prove that a record was stored.
    if (!(version_.major == 5 && version_.minor > 0)) return 1;
    SelfTestLibrary lib;
    if (!lib.loaded()) return 0;
    const auto create = lib.bind<VoidFn>("CreateDPSTest");
    if (!create) return 0;
    // The library keeps the test between calls: it is created first, then told the drive and the
    // buffer, then launched, and deleted last.
    create();
    const auto drive = lib.bind<DriveFn>("SetTestDriveNum");
    if (!drive) return 0;
    // The library counts hard drives from 0, so 0x80 becomes 0.
    drive(driveNumber_ - 0x80);
    const auto buffer = lib.bind<BufferFn>("SetBuffer");
    if (!buffer) return 0;
    buffer(record);
    const auto log = lib.bind<LogFn>("LaunchLoggingSector");
    if (!log || log(logAddress) == 0) return 0;
    const auto end = lib.bind<VoidFn>("DeleteDPSTest");
    if (!end) return 0;
    end();
    return 1;
}

// Returns 1 for a sector read or a system that is not served, 0 for a failure and 20 when the
// library cannot be loaded. Version 5.0 asks the drive directly, later 5.x versions use the
// library.
int DiskDeviceNT::ReadLogSector(uint8_t logAddress, uint8_t* buffer) {
    if (version_.platform_id == 2 && version_.major == 5 && version_.minor == 0) {
        uint8_t data[512] = {};
        const bool ok = SmartReceive(driveHandle_, 0xD5, logAddress, (driveNumber_ & 1) ? 0xB0 : 0xA0, 0xB0,
                                     physicalIndex_, data);
        if (!ok) OutputDebugStringW95(" if ( retcode == 0) %d %d %d\n", static_cast<int>(plat::last_error()), 32, 528);
        std::memcpy(buffer, data, sizeof data);
        return ok ? 1 : 0;
    }
    // The buffer is left alone here. CheckLogHistory clears it before the call, so such a system
    // reads as having no entry.
    if (!(version_.major == 5 && version_.minor > 0)) return 1;
    SelfTestLibrary lib;
    if (!lib.loaded()) return kLibraryMissing;
    const auto create = lib.bind<VoidFn>("CreateDPSTest");
    if (!create) return 0;
    create();
    const auto drive = lib.bind<DriveFn>("SetTestDriveNum");
    if (!drive) return 0;
    drive(driveNumber_ - 0x80);
    const auto read = lib.bind<ReadFn>("LaunchReadFromSector");
    // The launch must return exactly 1; other values count as a failed read.
    if (!read || read(logAddress, buffer) != 1) return 0;
    const auto end = lib.bind<VoidFn>("DeleteDPSTest");
    if (!end) return 0;
    end();
    return 1;
}

int DiskDeviceNT::LogTestResult(const uint8_t* smartData, uint8_t result) {
    // Logging applies while the testing interface is on; otherwise the call succeeds without
    // writing.
    if (!GetTestingInterface() || !(version_.major == 5 && version_.minor > 0)) return 1;
    uint8_t record[512] = {};
    const plat::LocalTime t = plat::local_time();
    record[0] = 1;
    record[2] = 'Z';
    record[3] = static_cast<uint8_t>(t.month);
    record[5] = static_cast<uint8_t>(t.day);
    const uint16_t year = static_cast<uint16_t>(t.year);
    std::memcpy(record + 7, &year, 2);
    record[11] = static_cast<uint8_t>(t.hour);
    record[13] = static_cast<uint8_t>(t.minute);
    record[17] = result;
    // smartData must hold at least 364 bytes. The high half of byte 363 is the self-test status,
    // so 0x70 is stored as 7. CheckLogHistory looks at this same byte 18 to tell whether an entry
    // is there.
    record[18] = static_cast<uint8_t>(smartData[363] >> 4);
    return WriteLogSector(0x80, record);
}

int DiskDeviceNT::CheckLogHistory(uint8_t* status, uint8_t* sector) {
    uint8_t buffer[512];
    // Address 0x80, where LogTestResult writes, is included when the testing interface is on;
    // otherwise the search starts at 0x81.
    for (unsigned address = GetTestingInterface() ? 0x80 : 0x81; address <= 0x83; ++address) {
        std::memset(buffer, 0, sizeof buffer);
        const int r = ReadLogSector(static_cast<uint8_t>(address), buffer);
        // The first sector with a non-zero byte 18 ends the search: a 7 in sector 0x81 sets
        // *status to 7 and *sector to 0x81. Either pointer may be null.
        if (r == 1 && buffer[18] != 0) {
            if (status) *status = buffer[18];
            if (sector) *sector = static_cast<uint8_t>(address);
            return 0;
        }
        // A failed read returns 0 like a found entry but leaves both outputs alone, so a caller
        // can tell them apart by setting the status beforehand.
        if (r == 0) return 0;
        if (r == kLibraryMissing) return kLibraryMissing;
    }
    // The sectors were gone through and none held a status.
    return 1;
}
