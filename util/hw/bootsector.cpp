// Boot-sector restore, the diskette prompt, the reserved (UIA) sector and
// the shut-down request. Disk writes go through the platform's write gate:
// a physical drive is an image a test attached or a device the user named.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "internal.h"
#include "hw/devices.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/shutdown.h"
#include "platform/sync.h"
#include "platform/write_gate.h"
#include "text.h"
#include "zvx_scsi.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kSector = ZVX_SECTOR_SIZE;
constexpr int32_t kPlatform9x = 1;
constexpr int32_t kPlatformNt = 2;

constexpr const char* kRestoreLock = "ZVX_DISK:KillGhostPartition";
constexpr const char* kManufacturing = "Vastel Manufacturing";
constexpr const char* kKillGhostKey = "KillGhostPartitionWhenDone";
constexpr const char* kFilesToDelete[] = {"c:\\command.com", "c:\\windows\\command.com", "c:\\windows\\progman.exe"};

// --- the Windows 9x disk device ---------------------------------------------
constexpr const char* kDiskDevice = "\\\\.\\vn_disk.vxd";
// The answer to the version query must equal this exactly; a newer device is refused just as an
// older one is.
constexpr uint32_t kVnDiskVersion = 104;  // VN_DISK_VXD_VERSION
constexpr uint32_t kVersionQuery = 0x8001;
constexpr uint32_t kDiskFunction = 0x8005;
constexpr uint32_t kDriveStatus = 0x8007;
constexpr uint8_t kFirstDiskette = 0x00;
// Interrupt 13h numbers fixed disks from 0x80 and diskettes from 0, so the 9x paths reach only the
// first disk of each sort.
constexpr uint8_t kFirstFixedDisk = 0x80;
constexpr uint8_t kNotReady = 0x80;
// Interrupt 13h function numbers, which travel in AH.
enum : uint8_t { kStatus = 1, kRead = 2, kWrite = 3, kParameters = 8 };

#pragma pack(push, 1)
// The registers of one interrupt-13h call as the device takes them. DX, CX and AX each fill the
// low half of a 32-bit slot, low byte first, with two bytes of padding above. Field order and
// packing are the exchange format with the device and must not change.
struct DiskRequest {
    uint32_t buffer;
    uint8_t dl, dh;
    uint8_t pad0[2];
    uint8_t cl, ch;
    uint8_t pad1[2];
    uint8_t al, ah;
    uint8_t pad2[2];
    uint32_t zero0 = 0;
    uint32_t zero1 = 0;
    uint32_t one = 1;
};
#pragma pack(pop)
// The size doubles as the input length given to the device and as the count copied back in call().
static_assert(sizeof(DiskRequest) == 28);

// A 512-byte sector buffer in the low arena, since its address travels in
// a 32-bit field.
struct LowSector {
    // Null when the allocation failed, so users test it before a transfer.
    uint8_t* data = static_cast<uint8_t*>(plat::low_alloc(kSector));
    LowSector() {
        if (data) std::memset(data, 0, kSector);
    }
    ~LowSector() { plat::low_free(data); }
    // The destructor frees the buffer, so a copy would free it twice.
    LowSector(const LowSector&) = delete;
    LowSector& operator=(const LowSector&) = delete;
};

// Holds the 9x disk device open for one scope and turns disk operations into register requests.
// The constructor cannot report failure; callers ask open() before anything else.
class DiskDevice {
public:
    // Delete-on-close matters here: with that flag open_device remembers a module it had to load
    // itself, and close_device then unloads it.
    DiskDevice() : h_(zvx::open_device(kDiskDevice, 0, zvx::kShareNone, zvx::kFlagDeleteOnClose)) {}
    // close_device ignores an invalid handle, so a failed open needs no test here.
    ~DiskDevice() { zvx::close_device(h_); }
    DiskDevice(const DiskDevice&) = delete;
    DiskDevice& operator=(const DiskDevice&) = delete;
    bool open() const { return h_ != plat::kInvalidHandle; }

    // False when the query failed; *version the answer.
    bool version(uint32_t* version) const {
        uint32_t returned = 0;
        *version = 0;
        // An answer shorter than the four bytes of the version counts as a failed query.
        return zvx::device_control(h_, kVersionQuery, nullptr, 0, version, sizeof *version, &returned) &&
               returned >= sizeof *version;
    }
    // Folds a failed query and a wrong version into one false. kill_ghost_9x asks version() itself
    // instead, because it logs the two cases separately.
    bool checked() const {
        uint32_t v = 0;
        return version(&v) && v == kVnDiskVersion;
    }

    // One interrupt-13h function; the request comes back in place.
    bool call(uint32_t code, DiskRequest* r) const {
        // The request goes out as 28 bytes, but the reply may fill up to 512. Receiving into this
        // block keeps a longer reply from running past the caller's structure.
        uint8_t block[kSector] = {};
        std::memcpy(block, r, sizeof *r);
        uint32_t returned = 0;
        if (!zvx::device_control(h_, code, block, sizeof *r, block, sizeof block, &returned)) return false;
        // Reached only on success; after a failed call the caller's registers are unchanged.
        std::memcpy(r, block, sizeof *r);
        return true;
    }
    bool transfer(uint8_t function, uint8_t drive, uint16_t cylinder, uint8_t head, uint8_t sector,
                  uint8_t* low_buffer) const {
        DiskRequest r{};
        // The request has only 32 bits for the address, which is why the buffer has to come from a
        // LowSector.
        r.buffer = plat::low_addr(low_buffer);
        r.dl = drive;
        r.dh = head;
        // CL carries the sector in its low six bits and cylinder bits 8 and 9 in its top two; CH
        // carries the low eight cylinder bits. Cylinder 0x123 with sector 5 gives CL 0x45 and CH
        // 0x23. Cylinders above 1023 do not fit.
        r.cl = static_cast<uint8_t>((sector & 0x3F) | ((cylinder >> 2) & 0xC0));
        r.ch = static_cast<uint8_t>(cylinder);
        // One sector, which is all a LowSector buffer holds; a larger count would overrun it.
        r.al = 1;
        r.ah = function;
        return call(kDiskFunction, &r);
    }
    // Sectors per track of a drive; 0 when the drive does not answer.
    uint32_t sectors_per_track(uint8_t drive) const {
        DiskRequest r{};
        r.dl = drive;
        r.ah = kParameters;
        if (!call(kDiskFunction, &r)) return 0;
        // The low six bits of CL return the highest sector number, and since sectors count from 1
        // that is also the number per track. The upper two bits belong to the cylinder and are
        // masked off: CL 0xFF means 63 sectors.
        return r.cl & 0x3F;
    }
    // A failed status call gives false, so it never passes for a removed diskette.
    bool diskette_absent() const {
        DiskRequest r{};
        r.dl = kFirstDiskette;
        r.ah = kStatus;
        return call(kDriveStatus, &r) && (r.al & kNotReady);
    }

private:
    plat::Handle h_;
};

bool on_9x() { return GetWindowsVersion() == kPlatform9x; }

void log_front_end(const char* text) { LogMessageEx(text, zvx::kFrontEndSource, -1); }

// The text goes through "%s" so that a percent sign in it is not taken as a format.
void debug(const std::string& text) { OutputDebugStringW95("%s", text.c_str()); }

// Callers do this only after the sector has been written. The results of remove are ignored, so a
// file that does not exist is no error.
void delete_boot_files() {
    for (const char* name : kFilesToDelete) std::remove(plat::map_path(name).c_str());
}

// Keeps restores from overlapping by holding a named mutex for the whole of KillGhostPartition,
// including the time its message boxes are up.
class RestoreLock {
public:
    RestoreLock() : mutex_(plat::create_mutex(false, kRestoreLock)) {
        // Any result but a failed wait counts as ownership, including a mutex that its previous
        // owner abandoned.
        if (mutex_) held_ = plat::wait_for(mutex_, plat::kInfinite) != plat::kWaitFailed;
    }
    ~RestoreLock() {
        // Release comes before close, and only when the wait gave ownership.
        if (held_) plat::release_mutex(mutex_);
        if (mutex_) plat::close_handle(mutex_);
    }
    RestoreLock(const RestoreLock&) = delete;
    RestoreLock& operator=(const RestoreLock&) = delete;

private:
    plat::Handle mutex_;
    bool held_ = false;
};

// --- Windows 9x copy ----------------------------------------------------------
int32_t kill_ghost_9x(int32_t a, int32_t b, bool keep_files) {
    // Both sector numbers count from 1 on cylinder 0, head 0, as interrupt 13h does, so a = 1 is
    // the boot sector itself. They are passed on unchanged, while the NT paths subtract 1.
    DiskDevice disk;
    if (!disk.open()) {
        log_front_end("Unable to load VN_DISK.VXD");
        return 0;
    }
    uint32_t version = 0;
    if (!disk.version(&version)) {
        log_front_end("IODevice failed");
        return 0;
    }
    if (version != kVnDiskVersion) {
        log_front_end("Invalid version of VN_DISK.VXD");
        return 0;
    }
    LowSector sector;
    if (!sector.data) return 0;
    // A sector that could not be read is never written over the boot sector.
    if (!disk.transfer(kRead, kFirstFixedDisk, 0, 0, static_cast<uint8_t>(b), sector.data)) return 0;
    if (!disk.transfer(kWrite, kFirstFixedDisk, 0, 0, static_cast<uint8_t>(a), sector.data)) return 0;
    // Deletion waits until the write has succeeded; after any earlier failure the files are still
    // there.
    if (!keep_files) delete_boot_files();
    return 1;
}

// --- Windows NT physical-drive copy -------------------------------------------
std::string drive_path(int n) { return zvx::format("\\\\.\\PHYSICALDRIVE%d", n); }

// Returns the lowest drive number whose partition table has an active entry, or -1 when none has.
// Only the drives' first sectors are read, through read-only opens.
int find_boot_drive() {
    constexpr int kMaxDrives = 20;
    // Each 16-byte entry begins with its status byte, so the four bytes tested lie at 446, 462,
    // 478 and 494.
    constexpr uint32_t kPartitionTable = 446;
    constexpr uint32_t kPartitionEntry = 16;
    constexpr uint8_t kActive = 0x80;
    int boot = -1;
    for (int n = 0; n < kMaxDrives; ++n) {
        std::unique_ptr<plat::RawDrive> drive = plat::open_physical_drive(drive_path(n), false);
        // Drive numbers are taken to be contiguous: the first that does not open ends the scan. A
        // drive that opens but cannot be read is merely skipped.
        if (!drive) break;
        uint8_t mbr[kSector] = {};
        size_t done = 0;
        if (!drive->read_at(0, mbr, sizeof mbr, &done) || done != sizeof mbr) {
            debug("GetPhysicalBootDrive: ERROR Reading Physical Disk\n");
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            if (mbr[kPartitionTable + kPartitionEntry * k] != kActive) continue;
            OutputDebugStringW95("GetPhysicalBootDrive: found boot sector at drive %d partition index %d", n, k);
            // The scan continues after a hit so that further active partitions get logged, but the
            // first drive found stays the answer.
            if (boot < 0) boot = n;
        }
    }
    return boot;
}

// 0 when the sector was copied; else the step that failed (1 to 7).
int32_t kill_ghost_physical(int32_t a, int32_t b) {
    // The arguments count sectors from 1, byte offsets from 0. With a = 1 and b = 63, the sector
    // at offset 62 * 512 = 31744 is copied to offset 0.
    const uint8_t t = static_cast<uint8_t>(a - 1);
    const uint8_t s = static_cast<uint8_t>(b - 1);
    OutputDebugStringW95("KillGhostUsingPhysicalDrive: current sector: %d Replace Sector: %d\n", t, s);
    int boot = find_boot_drive();
    if (boot < 0) {
        debug("KillGhostUsingPhysicalDrive:: warning boot drive not found, using default drive 0\n");
        boot = 0;
    }
    const std::string path = drive_path(boot);
    debug("KillGhostUsingPhysicalDrive:: boot drive found at" + path + "\n");

    std::unique_ptr<plat::RawDrive> drive = plat::open_physical_drive(path, true);
    if (!drive) {
        debug("KillGhostUsingPhysicalDrive: unable to access physicaldrive0\n");
        return 1;
    }
    const uint64_t size = drive->size();
    uint8_t sector[kSector] = {};
    size_t done = 0;
    // Checked before the read, so a source at or past the end of the drive is reported as step 2
    // rather than as a read error.
    if (uint64_t(s) * kSector >= size) {
        debug("KillGhostUsingPhysicalDrive: unable to call SetFilePointer to read\n");
        return 2;
    }
    if (!drive->read_at(uint64_t(s) * kSector, sector, sizeof sector, &done)) {
        debug("KillGhostUsingPhysicalDrive: unable to Read Sector:\n");
        return 3;
    }
    // A partly filled buffer must not reach the boot sector, so a short read stops here, before
    // any write.
    if (done < sizeof sector) {
        OutputDebugStringW95("KillGhostUsingPhysicalDrive: unable to 512 bytes actually read:%d", static_cast<int>(done));
        return 4;
    }
    if (uint64_t(t) * kSector >= size) {
        debug("KillGhostUsingPhysicalDrive: unable to call SetFilePointer to write mbr\n");
        return 5;
    }
    if (!drive->write_at(uint64_t(t) * kSector, sector, sizeof sector, &done)) {
        debug("KillGhostUsingPhysicalDrive: unable to Write MBR Sector\n");
        return 6;
    }
    if (done < sizeof sector) {
        debug("KillGhostUsingPhysicalDrive: unable to write 512 bytes\n");
        return 7;
    }
    // Closes the drive now, so it is not held open while the box below waits for the user.
    drive.reset();
    char value[8] = "";
    // Only the return value counts; the text stored under the key is not looked at.
    if (GetSavedZVXItemEx("Diagnostics", "DelayAfterWritingBootSector", value, sizeof value))
        plat::message_box(0, " Press any key to continue", "DelayAfterWritingBootSector key found", plat::kMbOk);
    return 0;
}

// --- Windows NT storage-device copy -------------------------------------------
// A unit that failed its copy ends the search: going on would copy the same
// sectors on the next fixed disk, which holds no ghost partition.
enum class StorageCopy { kNotThisUnit, kCopied, kFailed };

// Tries the copy on one SCSI address. Anything that is not a fixed disk is passed over untouched;
// from the first read on, the unit is committed and the result is either copied or failed.
StorageCopy kill_ghost_storage(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, int32_t a, int32_t b) {
    DEVICE_DATA data{};
    data.adapter = adapter;
    data.target = target;
    data.lun = lun;
    data.bus = bus;
    GetDriveInformation(&data);
    // Peripheral type 0 is a direct-access device in SCSI; tapes, CD-ROM drives and the like have
    // other codes.
    if (data.peripheral_type != 0) return StorageCopy::kNotThisUnit;

    VslHardDrive drive(adapter, target, lun, 0, bus);
    unsigned char removable = 0;
    // A unit that does not answer the query is treated like a removable one and skipped.
    if (drive.GetRemovableMediaBit(&removable) != 1 || removable) return StorageCopy::kNotThisUnit;
    char delay_text[16] = "";
    GetSavedZVXItemEx("Diagnostics", "MilliSecondDelayWritingBootSector", delay_text, sizeof delay_text);
    // Empty or non-numeric text gives 0, and only a positive number causes the pause between read
    // and write.
    const int delay = std::atoi(delay_text);
    uint8_t sector[kSector] = {};
    // Block addresses start at 0, hence b - 1 here and a - 1 for the write.
    if (drive.ReadBlocks(sector, sizeof sector, static_cast<uint32_t>(b - 1), 1, nullptr) != ZVX_SCSI_DONE)
        return StorageCopy::kFailed;
    if (delay > 0) plat::sleep_ms(static_cast<uint32_t>(delay));
    if (drive.WriteBlocks(sector, sizeof sector, static_cast<uint32_t>(a - 1), 1, nullptr) != ZVX_SCSI_DONE)
        return StorageCopy::kFailed;
    delete_boot_files();
    return StorageCopy::kCopied;
}

// Tries the physical drive first; whichever step that reports as failed, the search by SCSI
// address follows. Returns 1 when either way copied the sector, else 0.
int32_t kill_ghost_nt(int32_t a, int32_t b) {
    if (kill_ghost_physical(a, b) == 0) return 1;
    const uint8_t adapters = static_cast<uint8_t>(GetNumberOfAdapters());
    for (uint8_t adapter = 0; adapter < adapters; ++adapter) {
        const uint8_t buses = GetNumberOfBuses(adapter);
        for (unsigned bus = 0; bus < buses; ++bus)
            for (uint8_t target = 0; target <= 6; ++target) {
                // Bus 0 is searched at LUN 0 only, later buses at LUNs 0 to 6.
                const uint8_t last_lun = bus == 0 ? 0 : 6;
                for (uint8_t lun = 0; lun <= last_lun; ++lun) {
                    const StorageCopy r = kill_ghost_storage(adapter, static_cast<uint8_t>(bus), target, lun, a, b);
                    // The first fixed disk found settles the result, good or bad.
                    if (r != StorageCopy::kNotThisUnit) return r == StorageCopy::kCopied ? 1 : 0;
                }
            }
    }
    return 0;
}

// --- the reserved sector -----------------------------------------------------------
enum : int32_t { kUiaOk = 0, kUiaNoGeometry = 1, kUiaReadFailed = 2, kUiaWriteFailed = 3, kUiaNoDrive = 4 };

// Exactly one of the two pointers is non-null, which uia_read and uia_write ensure; read_into
// decides the direction.
int32_t uia_9x(uint32_t n, uint8_t* read_into, const uint8_t* write_from) {
    DiskDevice disk;
    if (!disk.open() || !disk.checked()) return kUiaNoDrive;
    const uint32_t per_track = disk.sectors_per_track(kFirstFixedDisk);
    // A drive that did not answer gives 0 sectors and ends here too, since n is at least 1.
    if (per_track < n) return kUiaNoGeometry;
    // Counts back from the end of the first track, with sectors numbered from 1. On a 63-sector
    // track n = 1 gives sector 63 and n = 10 gives sector 54.
    const uint8_t sector_number = static_cast<uint8_t>(per_track - n + 1);
    LowSector sector;
    if (!sector.data) return read_into ? kUiaReadFailed : kUiaWriteFailed;
    if (read_into) {
        if (!disk.transfer(kRead, kFirstFixedDisk, 0, 0, sector_number, sector.data)) return kUiaReadFailed;
        std::memcpy(read_into, sector.data, kSector);
        return kUiaOk;
    }
    std::memcpy(sector.data, write_from, kSector);
    return disk.transfer(kWrite, kFirstFixedDisk, 0, 0, sector_number, sector.data) ? kUiaOk : kUiaWriteFailed;
}

int32_t uia_nt(uint32_t n, uint8_t* read_into, const uint8_t* write_from) {
    const char* path = FindFirstFixedDrive();
    if (!path) return kUiaNoDrive;
    // Write access is asked for only when there is something to write.
    std::unique_ptr<plat::RawDrive> drive = plat::open_physical_drive(path, write_from != nullptr);
    if (!drive) return kUiaNoDrive;
    plat::DriveGeometry geometry;
    if (!drive->geometry(&geometry) || geometry.sectors_per_track < n) {
        if (read_into)
            OutputDebugStringW95("Zvx_ReadUIA:Couldn't get drive geometry: %d\n", static_cast<int>(plat::last_error()));
        return kUiaNoGeometry;
    }
    // The same sector as in uia_9x, counted from 0: with 63 sectors per track, n = 1 gives offset
    // 62 * 512 = 31744 and n = 10 gives 53 * 512 = 27136.
    const uint64_t offset = uint64_t(geometry.sectors_per_track - n) * kSector;
    size_t done = 0;
    if (read_into) {
        // Reading into a local buffer leaves the caller's untouched when the read fails or comes
        // up short.
        uint8_t sector[kSector] = {};
        if (!drive->read_at(offset, sector, sizeof sector, &done) || done != sizeof sector) {
            OutputDebugStringW95("Zvx_ReadUIA:couldn't read from file : %d\n", static_cast<int>(plat::last_error()));
            return kUiaReadFailed;
        }
        std::memcpy(read_into, sector, kSector);
        return kUiaOk;
    }
    if (!drive->write_at(offset, write_from, kSector, &done) || done != kSector) return kUiaWriteFailed;
    return kUiaOk;
}

int32_t uia_read(uint32_t n, uint8_t* buffer) {
    // Refused before a drive is opened; a null buffer further down would be taken for a write.
    if (!buffer) return kUiaReadFailed;
    return on_9x() ? uia_9x(n, buffer, nullptr) : uia_nt(n, buffer, nullptr);
}

int32_t uia_write(uint32_t n, const uint8_t* buffer) {
    if (!buffer) return kUiaWriteFailed;
    return on_9x() ? uia_9x(n, nullptr, buffer) : uia_nt(n, nullptr, buffer);
}

// Distances from the end of the first track, passed as n; 1 is its last sector.
constexpr uint32_t kUiaPlain = 1;
constexpr uint32_t kUia53 = 10;

}  // namespace

extern "C" {

int32_t KillGhostPartition(int32_t target_sector, int32_t source_sector, int32_t keep_files) {
    RestoreLock lock;
    // Nothing on the disk is touched unless this setting is yes; otherwise the box shows the
    // setting as found and the result is 0.
    if (!IsZVXItemSetToYes(kManufacturing, kKillGhostKey)) {
        char value[5] = "";
        GetSavedZVXItemEx(kManufacturing, kKillGhostKey, value, sizeof value);
        const std::string text = zvx::format("%s = %s", kKillGhostKey, value);
        plat::message_box(0, text.c_str(), kManufacturing, plat::kMbOk);
        return 0;
    }
    // Only the low byte counts, so 0x100 is the same as 0.
    const bool keep = (keep_files & 0xFF) != 0;
    if (on_9x()) return kill_ghost_9x(target_sector, source_sector, keep);
    return kill_ghost_nt(target_sector, source_sector);
}

// Returns 1 once the drive reports no diskette. Without the disk device it cannot tell, so it
// shows the message once and returns the box's own result.
int32_t PromptForDisketteRemoval(const char* text) {
    const char* message = text ? text : "";
    DiskDevice disk;
    if (!disk.open()) return plat::message_box(0, message, "", plat::kMbOk | plat::kMbIconError);
    LowSector sector;
    for (;;) {
        // The read makes the drive look for its medium; its result says nothing.
        if (sector.data) disk.transfer(kRead, kFirstDiskette, 1, 1, 1, sector.data);
        // Tested before the first box, so nothing is shown when the drive is already empty.
        if (disk.diskette_absent()) return 1;
        plat::message_box(0, message, "", plat::kMbOk | plat::kMbIconError);
        plat::sleep_ms(1000);
    }
}

int32_t Zvx_ReadUiaSector(uint8_t* buffer) { return uia_read(kUiaPlain, buffer); }
int32_t Zvx_ReadUia53Sector(uint8_t* buffer) { return uia_read(kUia53, buffer); }
int32_t Zvx_WriteUiaSector(const uint8_t* buffer) { return uia_write(kUiaPlain, buffer); }
int32_t Zvx_WriteUia53Sector(const uint8_t* buffer) { return uia_write(kUia53, buffer); }
bool Zvx_ReadUIA(uint8_t* buffer) { return Zvx_ReadUiaSector(buffer) == 0; }
bool Zvx_WriteUIA(const uint8_t* buffer) { return Zvx_WriteUiaSector(buffer) == 0; }

bool ShutdownWindows(uint32_t flags) {
    // NT lets a process shut the system down only with this privilege enabled in its token; 9x has
    // no such privileges.
    if (GetWindowsVersion() == kPlatformNt) plat::enable_shutdown_privilege();
    return plat::exit_windows(flags);
}

}  // extern "C"
