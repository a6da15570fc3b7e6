// The 9x disk driver stand-in, "VN_DISK.VXD", version 104, over the active
// machine's simulated drives: BIOS disk functions (INT 13h register blocks,
// 0x8005 with a data buffer at EBX, 0x8007 without; the extended transfer
// block 0x800E) for the diskettes 0 and 1 and the ATA drives 80h + n in
// IDE slot order, and ATA commands by IDE slot (bit 1 the channel, bit 0
// the position): IDENTIFY, SMART data, thresholds, self-tests and logs, the
// power modes, the drive buffer and the channel's task registers.
//
// As a 9x virtual device it sees the caller's buffers: data lands in the
// input buffer where the caller names the drive in its output buffer, and a
// register block comes back even when the BIOS function fails (carry set,
// the call fails). It opens only under a 9x profile on a simulated
// machine. Every write, format, standby, buffer write and log write passes
// the drive's gate first.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/disk_port.h"
#include "platform/memory.h"
#include "platform/system.h"

namespace {

constexpr uint32_t kVersion = 104;
constexpr uint32_t kSector = 512;
constexpr uint32_t kSelectMarker = 0xFF;  // 0x8004's output: the ID buffer, not a slot
// 128 sectors are 65,536 bytes, which keeps the byte counts in transfer well inside 32 bits.
constexpr uint32_t kMaxSectors = 128;     // per BIOS transfer
// The register form carries a cylinder in ten bits, eight in CH and two in CL.
constexpr uint32_t kBiosCylinders = 1024;
constexpr uint8_t kCarry = 1;

enum : uint32_t {
    kGetVersion = 0x8001,
    kThresholds = 0x8002,
    kAttributes = 0x8003,
    kIdentify = 0x8004,
    kBiosData = 0x8005,
    kBios = 0x8007,
    kPowerMode = 0x8008,
    kStandbyTimer = 0x800B,
    kStandbyNow = 0x800C,
    kBuffer = 0x800D,
    kExtended = 0x800E,
    kTaskRegs = 0x800F,
    kSelfTest = 0x8010,
    kWriteLog = 0x8011,
    kReadLog = 0x8012,
};

// BIOS status codes (AH).
enum : uint8_t {
    kOk = 0x00,
    kBadCommand = 0x01,
    kWriteProtected = 0x03,
    kSectorNotFound = 0x04,
    kChanged = 0x06,
    kDataError = 0x10,
    kControllerFailed = 0x20,
    kTimeOut = 0x80,
    kWriteFault = 0xCC,
};

#pragma pack(push, 1)
// The order is the caller's binary layout: EAX starts at byte 12, so AL is byte 12 and AH byte 13.
// Reordering the fields would keep the size check passing and still break callers.
struct Regs {
    uint32_t ebx, edx, ecx, eax, edi, esi, flags;
};
static_assert(sizeof(Regs) == 28);

// Packing matters here: cylinder sits at offset 2 right after the two bytes, where natural
// alignment would move it to 4. The block is both request and reply, with status at offset 20.
struct ExtendedBlock {
    uint8_t function;
    uint8_t drive;
    uint32_t cylinder;
    uint16_t head, sector, count;
    uint32_t cylinders;
    uint16_t heads, sectors_per_track;
    uint32_t status;
};
static_assert(sizeof(ExtendedBlock) == 24);

// The caller fills size before the call. The fields up to bytes_per_sector take 26 bytes, the
// smallest size accepted; edd brings it to 30.
struct DriveParameters {
    uint16_t size;
    uint16_t flags;
    uint32_t cylinders, heads, sectors_per_track;
    uint64_t total_sectors;
    uint16_t bytes_per_sector;
    uint32_t edd;
};
static_assert(sizeof(DriveParameters) == 30);
#pragma pack(pop)

bool nine_x() {
    const plat::OsProfile p = plat::os_profile();
    return p == plat::OsProfile::Win95 || p == plat::OsProfile::Win98 || p == plat::OsProfile::WinMe;
}

// Gives null for a backend that is not simulated, so neither open nor a drive lookup ever reaches
// real drives.
plat::DiskBackend* simulated_drives() {
    plat::DiskBackend* b = plat::disk_backend();
    return b && b->simulated() ? b : nullptr;
}

struct AtaSlot {
    std::shared_ptr<plat::DiskUnit> unit;
    uint8_t slot = 0;
};

// The ATA drives on the channels at 1F0h and 170h, in slot order.
std::vector<AtaSlot> ata_drives() {
    std::vector<AtaSlot> out;
    plat::DiskBackend* b = simulated_drives();
    if (!b) return out;
    // Maps an adapter port number to its IDE channel; -1 marks ports that are not one of the two
    // channels.
    std::array<int, 256> channel_of;
    channel_of.fill(-1);
    for (const plat::PortDriver& p : b->port_drivers()) {
        if (p.driver != "atapi") continue;
        if (p.io_address == 0x1F0) channel_of[p.port] = 0;
        if (p.io_address == 0x170) channel_of[p.port] = 1;
    }
    for (uint32_t n : b->physical_drives()) {
        auto unit = b->drive("PhysicalDrive" + std::to_string(n));
        if (!unit) continue;
        const auto at = unit->address();
        // Leaves out drives without an address, those on other adapters and targets beyond the two
        // positions a channel has.
        if (!at || channel_of[at->adapter] < 0 || at->target > 1) continue;
        // The second channel's first drive, for example, gets slot 1 * 2 + 0 = 2.
        out.push_back({unit, static_cast<uint8_t>(channel_of[at->adapter] * 2 + at->target)});
    }
    // Physical drive numbers need not follow the cabling, and the BIOS numbers depend on slot
    // order.
    std::sort(out.begin(), out.end(), [](const AtaSlot& a, const AtaSlot& b) { return a.slot < b.slot; });
    return out;
}

// Leaves *out as it was and returns false when no drive sits in the slot.
bool slot_drive(uint32_t slot, AtaSlot* out) {
    for (AtaSlot& s : ata_drives())
        if (s.slot == slot) {
            *out = s;
            return true;
        }
    return false;
}

uint8_t ah(const Regs& r) { return static_cast<uint8_t>(r.eax >> 8); }
uint8_t al(const Regs& r) { return static_cast<uint8_t>(r.eax); }
uint8_t dl(const Regs& r) { return static_cast<uint8_t>(r.edx); }
uint8_t dh(const Regs& r) { return static_cast<uint8_t>(r.edx >> 8); }
uint8_t cl(const Regs& r) { return static_cast<uint8_t>(r.ecx); }
uint8_t ch(const Regs& r) { return static_cast<uint8_t>(r.ecx >> 8); }
// Replaces bits 8-15 only: EAX 0201h with status 04h becomes 0401h, so AL survives.
void set_ah(Regs& r, uint8_t v) { r.eax = (r.eax & ~0xFF00u) | uint32_t(v) << 8; }
void set_al(Regs& r, uint8_t v) { r.eax = (r.eax & ~0xFFu) | v; }

// Folds NT statuses into BIOS codes. A refused change becomes CCh, and bios and extended turn that
// code back into access denied, so the two mappings must stay in step.
uint8_t status_of(uint32_t nt) {
    switch (nt) {
    case plat::kNtSuccess: return kOk;
    case plat::kNtMediaWriteProtected: return kWriteProtected;
    case plat::kNtNoMediaInDevice: return kTimeOut;
    case plat::kNtVerifyRequired: return kChanged;
    case plat::kNtDeviceDataError: return kDataError;
    // A short transfer, which transfer reports as end of file, therefore reads as sector not
    // found.
    case plat::kNtEndOfFile:
    case plat::kNtInvalidParameter: return kSectorNotFound;
    case plat::kNtIoTimeout: return kTimeOut;
    case plat::kNtAccessDenied: return kWriteFault;
    default: return kControllerFailed;
    }
}

// A BIOS-style geometry: heads, sectors per track, cylinders.
struct Chs {
    // The zero defaults make an unfilled geometry invalid, which is how bios_geometry reports
    // failure.
    uint32_t heads = 0, sectors = 0, cylinders = 0;
    bool valid() const { return heads && sectors && cylinders; }
};

// Every handler runs inside device_control under one mutex, so they share the selected slot, task
// registers and last statuses without locks of their own. Calling device_control from a handler
// would deadlock.
class DiskDriver : public plat::DeviceDriver {
public:
    uint32_t open() override { return nine_x() && simulated_drives() ? plat::kNtSuccess : plat::kNtObjectNameNotFound; }

    uint32_t device_control(plat::IoControl& io) override {
        std::lock_guard lock(mu_);
        // Only the version call reports a length and answers through io.buffer; the other handlers
        // write straight to the caller's buffers and leave this at 0.
        io.information = 0;
        if (io.code == kGetVersion) {
            if (!io.buffer || io.out_length < 4) return plat::kNtBufferTooSmall;
            std::memcpy(io.buffer, &kVersion, 4);
            io.information = 4;
            return plat::kNtSuccess;
        }
        switch (io.code) {
        case kBiosData:
        case kBios: return bios(io);
        case kExtended: return extended(io);
        case kThresholds: return smart_page(io, 0xD1);
        case kAttributes: return smart_page(io, 0xD0);
        case kIdentify: return identify(io);
        // E5h is CHECK POWER MODE, E0h STANDBY IMMEDIATE and E2h STANDBY, whose sector count is
        // the timer value taken from the first input byte.
        case kPowerMode: return power(io, 0xE5, 0);
        case kStandbyNow: return power(io, 0xE0, 0);
        case kStandbyTimer: {
            if (!io.caller_in || io.in_length < 1) return plat::kNtBufferTooSmall;
            return power(io, 0xE2, io.caller_in[0]);
        }
        case kBuffer: return buffer(io);
        case kTaskRegs: return task_regs(io);
        case kSelfTest: return self_test(io);
        case kWriteLog: return write_log(io);
        case kReadLog: return read_log(io);
        default: return plat::kNtInvalidDeviceRequest;
        }
    }

private:
    // --- ATA commands by slot ------------------------------------------------

    static bool dword_at(const uint8_t* p, uint32_t length, uint32_t* v) {
        if (!p || length < 4) return false;
        std::memcpy(v, p, 4);
        return true;
    }

    // The single way to a unit's ATA commands. It sets the drive bit, asks the gate, sends the
    // command and records the registers it leaves, on failure as well as success.
    uint32_t ata(const AtaSlot& s, plat::IdeRegs regs, plat::ScsiDirection dir, uint8_t* data, uint32_t length,
                 plat::IdeRegs* left = nullptr) {
        // Position goes into bit 4 over the fixed bits A0h, and the mask keeps only the LBA and
        // head bits the caller set. Slot 3 with a zero register gives B0h.
        regs.drive_head = static_cast<uint8_t>(0xA0 | (s.slot & 1) << 4 | (regs.drive_head & 0x4F));
        if (plat::ata_command_changes_unit(regs.command, regs.features)) {
            std::string why;
            // A refusal returns before the command is sent, so the remembered task registers still
            // show the previous command.
            if (!s.unit->may_change(&why)) return plat::kNtAccessDenied;
        }
        plat::AtaCommand c;
        c.regs = regs;
        // Without a buffer the direction and length are forced to none and 0, whatever the caller
        // passed.
        c.direction = data ? dir : plat::ScsiDirection::kNone;
        c.data = data;
        c.length = data ? length : 0;
        const uint32_t st = s.unit->ata(c);
        remember(s.slot, c.regs);
        if (left) *left = c.regs;
        return st;
    }

    // B0h is the SMART command, and 4Fh and C2h in the cylinder registers are the key it requires.
    // The feature picks the operation; number carries a log address or self-test kind.
    static plat::IdeRegs smart_regs(uint8_t feature, uint8_t number = 0, uint8_t count = 1) {
        return plat::IdeRegs{feature, count, number, 0x4F, 0xC2, 0, 0xB0, 0};
    }

    void remember(uint8_t slot, const plat::IdeRegs& r) {
        // Both positions of a channel share one row, so slots 2 and 3 overwrite each other in row
        // 1. The mask keeps the index within the four rows.
        auto& t = task_[(slot >> 1) & 3];
        t = {r.features, r.sector_count, r.sector_number, r.cylinder_low, r.cylinder_high, r.drive_head, r.command};
    }
    // The registers a sector transfer leaves: the block address, and the
    // status (DRDY and DSC, ERR with UNC in the error register on failure).
    void remember_transfer(uint8_t slot, uint64_t lba, uint32_t count, bool ok) {
        // Block 123456h with count 1 on slot 1 leaves 56h, 34h and 12h in the address registers,
        // F0h as drive/head and 50h as status.
        remember(slot, plat::IdeRegs{static_cast<uint8_t>(ok ? 0 : 0x40), static_cast<uint8_t>(count),
                                     static_cast<uint8_t>(lba), static_cast<uint8_t>(lba >> 8),
                                     static_cast<uint8_t>(lba >> 16),
                                     static_cast<uint8_t>(0xE0 | (slot & 1) << 4 | ((lba >> 24) & 0x0F)),
                                     static_cast<uint8_t>(ok ? 0x50 : 0x51), 0});
    }

    // The slot a request names in its output dword.
    bool named_slot(const plat::IoControl& io, AtaSlot* s) {
        uint32_t slot = 0;
        if (!dword_at(io.caller_out, io.out_length, &slot) || slot > 7 || !slot_drive(slot, s)) return false;
        // Choosing a slot here also selects it for later buffer calls and for identify with the
        // marker, even if the command that follows fails.
        selected_ = static_cast<uint8_t>(slot);
        return true;
    }

    uint32_t smart_page(plat::IoControl& io, uint8_t feature) {
        AtaSlot s;
        // The size test comes before named_slot, so a request with too small a buffer does not
        // change the selected drive.
        if (!io.caller_in || io.in_length < kSector || !named_slot(io, &s)) return plat::kNtInvalidParameter;
        // The page is read into a local buffer first, so the caller's bytes stay untouched when
        // the command fails.
        uint8_t page[kSector] = {};
        const uint32_t st = ata(s, smart_regs(feature), plat::ScsiDirection::kIn, page, kSector);
        if (st != plat::kNtSuccess) return plat::kNtUnsuccessful;
        std::memcpy(io.caller_in, page, kSector);
        return plat::kNtSuccess;
    }

    uint32_t identify_into(const AtaSlot& s, uint8_t* out) {
        // ECh is IDENTIFY DEVICE. As in smart_page, out is written only after the command
        // succeeds, so it must have room for a whole sector.
        uint8_t id[kSector] = {};
        if (ata(s, plat::IdeRegs{0, 1, 0, 0, 0, 0, 0xEC, 0}, plat::ScsiDirection::kIn, id, kSector) != plat::kNtSuccess)
            return plat::kNtUnsuccessful;
        std::memcpy(out, id, kSector);
        return plat::kNtSuccess;
    }

    // 0x8004: IDENTIFY of the slot in the output dword into the input
    // buffer; with 0xFF there, a 4-byte input selects the drive of that
    // slot and fills the driver's ID buffer from it, a 512-byte input reads
    // the selected drive's IDENTIFY again into it.
    uint32_t identify(plat::IoControl& io) {
        uint32_t which = 0;
        if (!dword_at(io.caller_out, io.out_length, &which) || !io.caller_in) return plat::kNtInvalidParameter;
        AtaSlot s;
        if (which != kSelectMarker) {
            if (io.in_length < kSector || !named_slot(io, &s)) return plat::kNtInvalidParameter;
            return identify_into(s, io.caller_in);
        }
        // With the marker, the input length alone decides the meaning: a full sector is a
        // destination, anything shorter must hold a slot number.
        if (io.in_length >= kSector) {
            if (!slot_drive(selected_, &s)) return plat::kNtUnsuccessful;
            return identify_into(s, io.caller_in);
        }
        uint32_t slot = 0;
        if (!dword_at(io.caller_in, io.in_length, &slot) || slot > 7 || !slot_drive(slot, &s))
            return plat::kNtInvalidParameter;
        // Set before the IDENTIFY runs, so the selection holds even if that command fails.
        selected_ = static_cast<uint8_t>(slot);
        return identify_into(s, id_buffer_.data());
    }

    // 0x8008, 0x800B, 0x800C: the drive number in the output dword, the
    // power mode (CHECK POWER MODE's count) or the status left there.
    uint32_t power(plat::IoControl& io, uint8_t command, uint8_t count) {
        uint32_t number = 0;
        if (!dword_at(io.caller_out, io.out_length, &number)) return plat::kNtInvalidParameter;
        const auto drives = ata_drives();
        // This is a BIOS-style number, not a slot: 81h means the second drive found, which may be
        // in slot 2. The selected slot is not changed.
        if (!(number & 0x80) || (number & 0x7F) >= drives.size()) return plat::kNtInvalidParameter;
        plat::IdeRegs left{};
        const uint32_t st = ata(drives[number & 0x7F], plat::IdeRegs{0, count, 0, 0, 0, 0, command, 0},
                                plat::ScsiDirection::kNone, nullptr, 0, &left);
        // Access denied is passed on so that a gate refusal can be told from a drive failure,
        // which becomes the general error.
        if (st != plat::kNtSuccess) return st == plat::kNtAccessDenied ? st : plat::kNtUnsuccessful;
        // CHECK POWER MODE leaves its answer in the sector count; for the other commands the value
        // is the command register as left, which reads back as status.
        const uint32_t value = command == 0xE5 ? left.sector_count : left.command;
        std::memcpy(io.caller_out, &value, 4);
        return plat::kNtSuccess;
    }

    // 0x800D: WRITE BUFFER with the input, READ BUFFER into the output, on
    // the drive last selected.
    uint32_t buffer(plat::IoControl& io) {
        AtaSlot s;
        if (!io.caller_in || io.in_length < kSector || !io.caller_out || io.out_length < kSector)
            return plat::kNtInvalidParameter;
        if (!slot_drive(selected_, &s)) return plat::kNtUnsuccessful;
        // Works on a copy, so the caller's input is not changed when the read back reuses the same
        // vector.
        std::vector<uint8_t> data(io.caller_in, io.caller_in + kSector);
        uint32_t st = ata(s, plat::IdeRegs{0, 1, 0, 0, 0, 0, 0xE8, 0}, plat::ScsiDirection::kOut, data.data(), kSector);
        if (st != plat::kNtSuccess) return st == plat::kNtAccessDenied ? st : plat::kNtUnsuccessful;
        // E8h wrote the drive buffer and E4h reads it into the same vector, so the output shows
        // what the drive returned and not merely an echo of the input.
        st = ata(s, plat::IdeRegs{0, 1, 0, 0, 0, 0, 0xE4, 0}, plat::ScsiDirection::kIn, data.data(), kSector);
        if (st != plat::kNtSuccess) return plat::kNtUnsuccessful;
        std::memcpy(io.caller_out, data.data(), kSector);
        return plat::kNtSuccess;
    }

    // 0x800F: the seven task registers of the channel's last command.
    uint32_t task_regs(plat::IoControl& io) {
        uint32_t channel = 0;
        // Takes a channel, not a slot: the drive in slot 2 is on channel 1. No command is sent, so
        // asking twice gives the same seven bytes, and a channel without commands so far gives
        // zeros.
        if (!dword_at(io.caller_out, io.out_length, &channel) || channel > 3 || !io.caller_in || io.in_length < 7)
            return plat::kNtInvalidParameter;
        std::memcpy(io.caller_in, task_[channel].data(), 7);
        return plat::kNtSuccess;
    }

    uint32_t self_test(plat::IoControl& io) {
        AtaSlot s;
        uint32_t subcommand = 0;
        if (!dword_at(io.caller_in, io.in_length, &subcommand) || !named_slot(io, &s)) return plat::kNtInvalidParameter;
        // D4h is the SMART feature that starts an off-line routine; the low byte of the input
        // dword goes into the sector number to choose which one.
        const uint32_t st = ata(s, smart_regs(0xD4, static_cast<uint8_t>(subcommand)), plat::ScsiDirection::kNone,
                                nullptr, 0);
        return st == plat::kNtSuccess ? st : plat::kNtUnsuccessful;
    }

    uint32_t write_log(plat::IoControl& io) {
        AtaSlot s;
        uint32_t address = 0;
        // The input is a dword log address followed by one sector of data, so at least 516 bytes;
        // log addresses are a single byte.
        if (!dword_at(io.caller_in, io.in_length, &address) || io.in_length < 4 + kSector || address > 0xFF ||
            !named_slot(io, &s))
            return plat::kNtInvalidParameter;
        std::vector<uint8_t> data(io.caller_in + 4, io.caller_in + 4 + kSector);
        const uint32_t st = ata(s, smart_regs(0xD6, static_cast<uint8_t>(address)), plat::ScsiDirection::kOut,
                                data.data(), kSector);
        if (st == plat::kNtAccessDenied) return st;
        return st == plat::kNtSuccess ? st : plat::kNtUnsuccessful;
    }

    uint32_t read_log(plat::IoControl& io) {
        AtaSlot s;
        uint32_t address = 0;
        // The same input buffer holds the log address on entry and the page on return, so it needs
        // 512 bytes in all, not 516.
        if (!dword_at(io.caller_in, io.in_length, &address) || io.in_length < kSector || address > 0xFF ||
            !named_slot(io, &s))
            return plat::kNtInvalidParameter;
        uint8_t page[kSector] = {};
        const uint32_t st = ata(s, smart_regs(0xD5, static_cast<uint8_t>(address)), plat::ScsiDirection::kIn, page,
                                kSector);
        if (st != plat::kNtSuccess) return plat::kNtUnsuccessful;
        std::memcpy(io.caller_in, page, kSector);
        return plat::kNtSuccess;
    }

    // --- BIOS functions ----------------------------------------------------------

    struct BiosDrive {
        std::shared_ptr<plat::DiskUnit> unit;
        uint8_t slot = 0;
        bool diskette = false;
    };

    // Numbers from 80h up index the ATA drives in slot order, while 0 and 1 are the diskette
    // drives A: and B:. Fails without touching *out when there is no such drive.
    static bool bios_drive(uint8_t number, BiosDrive* out) {
        if (number & 0x80) {
            const auto drives = ata_drives();
            if ((number & 0x7F) >= drives.size()) return false;
            *out = {drives[number & 0x7F].unit, drives[number & 0x7F].slot, false};
            return true;
        }
        plat::DiskBackend* b = simulated_drives();
        if (!b || number > 1) return false;
        auto unit = b->drive(number ? "B:" : "A:");
        if (!unit) return false;
        *out = {unit, 0, true};
        return true;
    }

    // The geometry INT 13h addresses: a diskette's medium (80 tracks of 18
    // sectors without one), a hard drive's translated geometry at most 1,024
    // cylinders deep.
    static Chs bios_geometry(const BiosDrive& d) {
        Chs g;
        plat::DiskGeometryRecord r{};
        const bool ok = d.unit->geometry(&r) == plat::kNtSuccess && r.tracks_per_cylinder && r.sectors_per_track &&
                        r.cylinders > 0;
        if (d.diskette) {
            // 2 heads, 18 sectors and 80 cylinders let the parameters function answer for an empty
            // diskette drive.
            if (!ok) return Chs{2, 18, 80};
            return Chs{r.tracks_per_cylinder, r.sectors_per_track, static_cast<uint32_t>(r.cylinders)};
        }
        if (!ok) return g;
        // The limits are what the registers can hold, so functions 02h to 04h reach at most 1,024
        // * 255 * 63 = 16,450,560 sectors. The extended block is the way past that.
        g.heads = std::min<uint32_t>(r.tracks_per_cylinder, 255);
        g.sectors = std::min<uint32_t>(r.sectors_per_track, 63);
        g.cylinders = static_cast<uint32_t>(std::min<int64_t>(r.cylinders, kBiosCylinders));
        return g;
    }

    // Sectors from a block address; the status of the transfer.
    uint8_t transfer(const BiosDrive& d, bool write, bool verify, uint64_t lba, uint32_t count, uint8_t* data) {
        if (count == 0 || count > kMaxSectors) return kBadCommand;
        std::vector<uint8_t> scratch;
        // A verify is a read whose data is thrown away, so it needs no caller buffer.
        if (verify || !data) {
            scratch.assign(uint64_t(count) * kSector, 0);
            data = scratch.data();
        }
        uint32_t done = 0, st;
        if (write) {
            std::string why;
            // The gate is asked right before the write; a refusal ends as status CCh.
            st = d.unit->may_change(&why) ? d.unit->write(lba * kSector, data, count * kSector, &done)
                                          : plat::kNtAccessDenied;
        } else {
            st = d.unit->read(lba * kSector, data, count * kSector, &done);
        }
        // Success with fewer bytes than asked counts as a failure, so a caller never takes a
        // partial transfer for a full one.
        if (st == plat::kNtSuccess && done != count * kSector) st = plat::kNtEndOfFile;
        // Diskettes are not on an IDE channel and must not disturb its registers. For ATA drives,
        // a refused write is recorded as failed too.
        if (!d.diskette) remember_transfer(d.slot, lba, count, st == plat::kNtSuccess);
        return status_of(st);
    }

    uint8_t chs_transfer(Regs& r, const BiosDrive& d, bool write, bool verify) {
        const Chs g = bios_geometry(d);
        const uint32_t sector = cl(r) & 0x3F, head = dh(r);
        // CL bits 6-7 become cylinder bits 8-9: CH 02h with CL 41h is cylinder 258, sector 1.
        const uint32_t cylinder = ch(r) | uint32_t(cl(r) & 0xC0) << 2;
        if (!g.valid() || sector == 0 || sector > g.sectors || head >= g.heads || cylinder >= g.cylinders)
            return kSectorNotFound;
        uint8_t* data = verify ? nullptr : plat::from_low_addr<uint8_t>(r.ebx);
        if (!verify && !data) return kBadCommand;
        // Only the starting sector is checked against the track. The address is linear, so a
        // longer count runs on into the next head.
        const uint64_t lba = (uint64_t(cylinder) * g.heads + head) * g.sectors + sector - 1;
        return transfer(d, write, verify, lba, al(r), data);
    }

    uint8_t format(Regs& r, const BiosDrive& d) {
        // EBX must give a usable address although the track table there is not read; cylinder and
        // head come from CH and DH.
        if (!d.diskette || !plat::from_low_addr<uint8_t>(r.ebx)) return kBadCommand;
        uint32_t media;
        // AL is the sectors per track and settles the format: 18 for 1.44 MB, 9 for 720 KB.
        if (al(r) == 18) media = plat::kMediaF3_1Pt44_512;
        else if (al(r) == 9) media = plat::kMediaF3_720_512;
        else return kBadCommand;
        std::string why;
        if (!d.unit->may_change(&why)) return kWriteFault;
        // The start and end values are equal, so one call formats one track on one side.
        const plat::FormatParameters f{media, ch(r), ch(r), dh(r), dh(r)};
        return status_of(d.unit->format_tracks(f));
    }

    uint8_t parameters(Regs& r, const BiosDrive& d) {
        const Chs g = bios_geometry(d);
        if (!g.valid()) return kBadCommand;
        const uint32_t c = g.cylinders - 1;
        // DH is the highest head, one less than the count. DL becomes a drive count, replacing the
        // drive number the caller passed.
        r.edx = (g.heads - 1) << 8 | (d.diskette ? 2u : static_cast<uint32_t>(ata_drives().size()));
        // With 1,024 cylinders and 63 sectors, the last cylinder 3FFh gives CH FFh and CL C0h |
        // 3Fh = FFh.
        r.ecx = (c & 0xFF) << 8 | (g.sectors & 0x3F) | ((c >> 2) & 0xC0);
        if (d.diskette) r.ebx = (r.ebx & ~0xFFu) | 4;  // drive type: 1.44 MB
        set_al(r, 0);
        return kOk;
    }

    uint8_t extended_parameters(Regs& r, const BiosDrive& d) {
        auto* p = plat::from_low_addr<DriveParameters>(r.esi);
        if (d.diskette || !p || p->size < 26) return kBadCommand;
        plat::DiskGeometryRecord g{};
        if (d.unit->geometry(&g) != plat::kNtSuccess) return kControllerFailed;
        DriveParameters out{};
        // The answer is cut to the caller's size and says so: 26 returns 26 bytes without edd, 40
        // returns 30. The rest of the caller's buffer is left alone.
        out.size = std::min<uint16_t>(p->size, sizeof out);
        out.flags = 0x02;  // geometry valid
        out.cylinders = static_cast<uint32_t>(g.cylinders);
        out.heads = g.tracks_per_cylinder;
        out.sectors_per_track = g.sectors_per_track;
        // Taken from the unit's size, not from the geometry, so sectors past the last full
        // cylinder count as well.
        out.total_sectors = d.unit->size() / kSector;
        out.bytes_per_sector = kSector;
        std::memcpy(p, &out, out.size);
        return kOk;
    }

    // Carries out one INT 13h function and returns the value for AH. It changes other registers in
    // place; bios decides what counts as failure.
    uint8_t run(Regs& r) {
        BiosDrive d;
        const uint8_t number = dl(r);
        const uint8_t function = ah(r);
        if (!bios_drive(number, &d)) return kBadCommand;
        switch (function) {
        case 0x00: return kOk;
        case 0x01: {
            // An empty diskette drive reports 80h whatever came before; otherwise AL gets the
            // status kept for this drive number, and the call itself succeeds.
            const uint8_t last = d.diskette && d.unit->size() == 0 ? uint8_t{kTimeOut} : last_[number];
            set_al(r, last);
            return kOk;
        }
        case 0x02: return chs_transfer(r, d, false, false);
        case 0x03: return chs_transfer(r, d, true, false);
        case 0x04: return chs_transfer(r, d, false, true);
        case 0x05: return format(r, d);
        case 0x08: return parameters(r, d);
        case 0x16: {
            if (!d.diskette) return kBadCommand;
            // check_verify's result is mapped so that a changed diskette gives 06h and a missing
            // one 80h.
            return status_of(d.unit->check_verify());
        }
        case 0x20: {
            if (!d.diskette || d.unit->size() == 0) return kBadCommand;
            set_al(r, 0);
            // 1,474,560 is 2 * 80 * 18 * 512, the size of a 1.44 MB diskette; a 720 KB one answers
            // 0.
            return d.unit->size() >= 1'474'560 ? 0x80 : kOk;  // bit 7: high density
        }
        case 0x41: {
            // The caller must pass 55AAh in BX and gets the bytes swapped to AA55h as proof that
            // the extensions are present.
            if (d.diskette || (r.ebx & 0xFFFF) != 0x55AA) return kBadCommand;
            r.ebx = (r.ebx & ~0xFFFFu) | 0xAA55;
            r.ecx = (r.ecx & ~0xFFFFu) | 0x0001;  // extended disk access
            return 0x21;
        }
        case 0x48: return extended_parameters(r, d);
        default: return kBadCommand;
        }
    }

    uint32_t bios(plat::IoControl& io) {
        // Both buffers must hold a full block, because the registers go back through the output
        // buffer even on failure.
        if (!io.caller_in || io.in_length < sizeof(Regs) || !io.caller_out || io.out_length < sizeof(Regs))
            return plat::kNtInvalidParameter;
        Regs r;
        std::memcpy(&r, io.caller_in, sizeof r);
        const uint8_t function = ah(r);
        const uint8_t status = run(r);
        // Functions that answer a status in AH without failing: 41h (the
        // version) and 20h (the density in bit 7).
        const bool failed = function == 0x41 ? status != 0x21 : function == 0x20 ? (status & 0x7F) != 0 : status != 0;
        set_ah(r, status);
        // Function 01h is left out because its own success would wipe the status it reports. DL
        // still names the drive here: the functions that are stored do not change it, unlike 08h.
        if (function <= 0x05 && function != 0x01) last_[dl(r)] = status;
        r.flags = failed ? (r.flags | kCarry) : (r.flags & ~uint32_t(kCarry));
        std::memcpy(io.caller_out, &r, sizeof r);
        if (!failed) return plat::kNtSuccess;
        // Gives a refused write its own NT status; other failures are told apart by AH in the
        // returned block.
        return status == kWriteFault ? plat::kNtAccessDenied : plat::kNtUnsuccessful;
    }

    // 0x800E: a read, write or verify by cylinder, head and sector with the
    // geometry the block gives; the data in the output buffer.
    uint32_t extended(plat::IoControl& io) {
        if (!io.caller_in || io.in_length < sizeof(ExtendedBlock)) return plat::kNtInvalidParameter;
        ExtendedBlock b;
        std::memcpy(&b, io.caller_in, sizeof b);
        // This status stands unless all tests below pass: a known function, enough output space, a
        // hard drive number and a drive that exists.
        uint8_t status = kBadCommand;
        BiosDrive d;
        const bool verify = b.function == 0x44;
        const bool known = b.function == 0x42 || b.function == 0x43 || verify;
        const bool fits = verify || (io.caller_out && uint64_t(b.count) * kSector <= io.out_length);
        if (known && fits && (b.drive & 0x80) && bios_drive(b.drive, &d)) {
            // The position is checked against the geometry in the block, not the drive's own, so
            // no 1,024-cylinder limit applies. With 16 heads and 63 sectors, cylinder 2000, head
            // 3, sector 5 is block 2,016,193.
            if (!b.heads || !b.sectors_per_track || b.sector == 0 || b.sector > b.sectors_per_track ||
                b.head >= b.heads || b.cylinder >= b.cylinders)
                status = kSectorNotFound;
            else
                status = transfer(d, b.function == 0x43, verify,
                                  (uint64_t(b.cylinder) * b.heads + b.head) * b.sectors_per_track + b.sector - 1,
                                  b.count, verify ? nullptr : io.caller_out);
        }
        // Kept in the same table as the register functions, so function 01h reports the outcome of
        // extended transfers too.
        last_[b.drive] = status;
        // The code sits where AH would be in EAX: sector not found is 0400h.
        b.status = uint32_t(status) << 8;
        std::memcpy(io.caller_in, &b, sizeof b);
        if (status == kOk) return plat::kNtSuccess;
        return status == kWriteFault ? plat::kNtAccessDenied : plat::kNtUnsuccessful;
    }

    std::mutex mu_;
    // The slot used when a request names none; 0 until a call selects another.
    uint8_t selected_ = 0;
    std::array<uint8_t, kSector> id_buffer_{};
    // One row per channel, in register order from error/features to status/command.
    std::array<std::array<uint8_t, 7>, 4> task_{};
    // Indexed by the whole 8-bit drive number, so diskettes and hard drives never share an entry
    // and no index can fall outside.
    std::array<uint8_t, 256> last_{};
};

struct Registration {
    Registration() {
        plat::DeviceOptions options;
        // The handlers work through caller_in and caller_out, so the driver has to be registered
        // with this option.
        options.caller_buffers = true;
        plat::device_register_standin("VN_DISK.VXD", std::make_shared<DiskDriver>(), options);
    }
    ~Registration() { plat::device_delete("\\Device\\VN_DISK.VXD"); }
};
// Constructed when the module loads and destroyed when it goes, so the device name exists just as
// long as this module.
Registration g_registration;

}  // namespace
