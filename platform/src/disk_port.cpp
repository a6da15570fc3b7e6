// The disk port's devices: one per drive name, published in the device
// namespace when first opened. Each request looks the drive up again on the
// active machine, so a drive that went away fails its next request instead
// of reaching another.
#include "platform/disk_port.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/disks.h"
#include "platform/errors.h"
#include "platform/hardware.h"
#include "platform/registry.h"
#include "platform/write_gate.h"
#include "ata_pass_through.h"

namespace plat {
namespace {

constexpr uint32_t kSmartDataSize = 512;
constexpr uint8_t kSmartCommand = 0xB0;
constexpr uint8_t kCheckCondition = 0x02;
// The same figure caps the data of one IDE pass-through request in ide_pass_through.
constexpr uint32_t kMaxTransfer = 64 * 1024;  // bytes per READ/WRITE(10) to a SCSI unit

// "PhysicalDrive<N>" (any case) -> N.
std::optional<uint32_t> physical_number(const std::string& name) {
    // A negative number means the name is no physical drive. The optional keeps that apart from
    // drive 0, which is a valid number.
    const int n = physical_drive_number(name);
    return n < 0 ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(n));
}

// "X:" -> 'x'.
std::optional<char> drive_letter(const std::string& name) {
    // The casts to unsigned char matter: isalpha and tolower are undefined for a negative char,
    // which a name with high-bit bytes could hold.
    if (name.size() != 2 || name[1] != ':' || !std::isalpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
    return static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
}

// Which way an ATA command moves its data, as the port drivers know the
// command set (the IDE pass-through block does not say).
ScsiDirection ata_direction(const IdeRegs& r) {
    switch (r.command) {
    case 0x20: case 0x21: case 0x24: case 0x29: case 0xC4: case 0xC8: case 0xE4: case 0xEC: case 0xA1: case 0x2F:
        return ScsiDirection::kIn;
    case 0x30: case 0x31: case 0x34: case 0x39: case 0xC5: case 0xCA: case 0xE8: case 0x3F:
        return ScsiDirection::kOut;
    // The one opcode here whose direction hangs on the features register as well, so the command
    // byte alone does not settle it.
    case kSmartCommand:
        if (r.features == 0xD0 || r.features == 0xD1 || r.features == 0xD5) return ScsiDirection::kIn;
        if (r.features == 0xD6) return ScsiDirection::kOut;
        return ScsiDirection::kNone;
    // A command not listed counts as one without data: smart_command then takes no payload from
    // the caller, and ide_pass_through sets the block's data length to zero. A new data command
    // needs its opcode added above.
    default:
        return ScsiDirection::kNone;
    }
}

// Asks the unit whether it may be changed. The reason for a refusal goes to the debug output
// alone; callers answer kNtAccessDenied, so whoever made the request does not see why.
bool gate(DiskUnit& unit, const std::string& what) {
    std::string why;
    if (unit.may_change(&why)) return true;
    debug_output(("disk port: " + what + " refused: " + why + "\n").c_str());
    return false;
}

// Caller-supplied ATA commands go through here, so that one judged to change the unit passes the
// gate before it is sent. Other commands go straight to the unit. On return c.regs may hold the
// registers the drive left instead of those sent.
uint32_t send_ata(DiskUnit& unit, AtaCommand& c) {
    if (ata_command_changes_unit(c.regs.command, c.regs.features)) {
        char what[48];
        std::snprintf(what, sizeof what, "ATA command %02Xh/%02Xh", c.regs.command, c.regs.features);
        if (!gate(unit, what)) return kNtAccessDenied;
    }
    return unit.ata(c);
}

// SMART_GET_VERSION: the drive answers when it answers IDENTIFY.
uint32_t smart_version(IoControl& io, DiskUnit& unit, const std::optional<ScsiAddress>& at) {
    if (io.out_length < sizeof(GetVersionInParams)) return kNtBufferTooSmall;
    std::vector<uint8_t> id(kAtaSectorSize);
    AtaCommand c;
    c.regs.command = 0xEC;
    c.regs.sector_count = 1;
    c.direction = ScsiDirection::kIn;
    c.data = id.data();
    c.length = kAtaSectorSize;
    // Only the status counts; the sector read into id is dropped. The command is fixed above, so
    // it goes to the unit directly and not through send_ata.
    const uint32_t st = unit.ata(c);
    if (st == kNtNotSupported) return kNtInvalidDeviceRequest;
    if (st != kNtSuccess) return st;
    GetVersionInParams v{};
    v.version = 1;
    v.revision = 1;
    // One bit for the drive's place among four: target 2 gives 0x04, target 5 wraps to 1 and gives
    // 0x02, and a drive without an address gives 0x01.
    v.ide_device_map = static_cast<uint8_t>(1u << ((at ? at->target : 0) & 3));
    v.capabilities = 1 | 4;
    std::memcpy(io.buffer, &v, sizeof v);
    io.information = sizeof v;
    return kNtSuccess;
}

// SMART_SEND_DRIVE_COMMAND and SMART_RCV_DRIVE_DATA: the answer is the
// output header, then the data read (or the registers the drive left).
uint32_t smart_command(IoControl& io, DiskUnit& unit, bool receive) {
    if (io.in_length < sizeof(SendCmdInParams) || io.out_length < sizeof(SendCmdOutParams))
        return kNtInvalidParameter;
    SendCmdInParams in;
    // Input and output share io.buffer, so the request is copied out here, and any payload below,
    // before the buffer is cleared for the answer.
    std::memcpy(&in, io.buffer, sizeof in);
    AtaCommand c;
    c.regs = in.regs;
    // A receive request is a read by its control code, whatever its registers say; for a send the
    // registers decide.
    c.direction = receive ? ScsiDirection::kIn : ata_direction(in.regs);
    std::vector<uint8_t> data;
    if (receive) {
        // Capping the size first keeps the sum on the next line small, so a huge buffer_size
        // cannot wrap it around and pass the check.
        if (in.buffer_size > kSmartDataSize) return kNtInvalidParameter;
        if (io.out_length < sizeof(SendCmdOutParams) + in.buffer_size) return kNtBufferTooSmall;
        data.assign(in.buffer_size, 0);
    } else if (c.direction == ScsiDirection::kOut) {
        // The payload follows the input header directly, so the input must hold both. As above,
        // the cap is tested before the sum is formed.
        if (in.buffer_size > kSmartDataSize || io.in_length < sizeof in + in.buffer_size) return kNtInvalidParameter;
        data.assign(io.buffer + sizeof in, io.buffer + sizeof in + in.buffer_size);
    }
    // A command with no payload goes out as one without data, whatever direction was chosen above.
    // A receive request with buffer_size 0 lands here too.
    if (data.empty()) c.direction = ScsiDirection::kNone;
    c.data = data.empty() ? nullptr : data.data();
    c.length = static_cast<uint32_t>(data.size());
    const uint32_t st = send_ata(unit, c);
    // Returns before the buffer is touched. Other failures go on: the answer is filled in with
    // driver_error 1, and the failing status is returned with it.
    if (st == kNtNotSupported) return kNtInvalidDeviceRequest;

    SendCmdOutParams out{};
    out.ide_error = c.regs.features;
    out.driver_error = st == kNtSuccess ? 0 : 1;
    // Clears the whole output, so the tail past the answer does not echo the request. A failed
    // receive relies on this too: it reports its full length, and the data part is zeros.
    std::memset(io.buffer, 0, io.out_length);
    uint32_t length = sizeof out;
    if (receive) {
        out.buffer_size = c.length;
        if (st == kNtSuccess && c.length) std::memcpy(io.buffer + sizeof out, data.data(), c.length);
        length += c.length;
    } else if (io.out_length >= sizeof out + sizeof(IdeRegs)) {
        // The registers are added only when the caller left room for them; otherwise the answer is
        // the header alone, with buffer_size 0.
        out.buffer_size = sizeof(IdeRegs);
        std::memcpy(io.buffer + sizeof out, &c.regs, sizeof c.regs);
        length += sizeof(IdeRegs);
    }
    // Written last because buffer_size is known only after the branches above.
    std::memcpy(io.buffer, &out, sizeof out);
    io.information = length;
    return st;
}

// IOCTL_IDE_PASS_THROUGH: the block comes back with the registers the drive
// left and the data read.
uint32_t ide_pass_through(IoControl& io, DiskUnit& unit) {
    if (io.in_length < sizeof(IdePassThroughHeader) || io.out_length < sizeof(IdePassThroughHeader))
        return kNtInvalidParameter;
    IdePassThroughHeader h;
    std::memcpy(&h, io.buffer, sizeof h);
    AtaCommand c;
    c.regs = h.regs;
    c.direction = h.data_length ? ata_direction(h.regs) : ScsiDirection::kNone;
    if (h.data_length > kMaxTransfer) return kNtInvalidParameter;
    // Data to be written arrives in the input and data read leaves in the output, so each
    // direction is measured against its own length.
    const uint32_t limit = c.direction == ScsiDirection::kOut ? io.in_length : io.out_length;
    if (c.direction != ScsiDirection::kNone && sizeof h + uint64_t(h.data_length) > limit) return kNtInvalidParameter;
    // With no direction the stated length means nothing. Zeroing it keeps the vector empty, sends
    // no data, and makes the returned block and byte count agree.
    if (c.direction == ScsiDirection::kNone) h.data_length = 0;
    std::vector<uint8_t> data(io.buffer + sizeof h, io.buffer + sizeof h + h.data_length);
    c.data = data.empty() ? nullptr : data.data();
    c.length = h.data_length;
    const uint32_t st = send_ata(unit, c);
    if (st == kNtNotSupported) return kNtInvalidDeviceRequest;
    // On failure the caller's block stays as it was and no length is reported, unlike
    // smart_command, which fills in an answer.
    if (st != kNtSuccess) return st;
    h.regs = c.regs;
    std::memcpy(io.buffer, &h, sizeof h);
    if (c.direction == ScsiDirection::kIn) std::memcpy(io.buffer + sizeof h, data.data(), data.size());
    // A write was checked against in_length only, so the count is cut to the output size. For 512
    // bytes written with output room for just the header, it reports the header size.
    io.information = std::min<uint32_t>(io.out_length, static_cast<uint32_t>(sizeof h + h.data_length));
    return kNtSuccess;
}

// What a name leads to at this moment. unit carries out the requests; scsi is the SCSI unit with
// the same number, if one was looked up and found. When no disk backend has the drive, unit is a
// wrapper around scsi, so an empty unit means that nothing was found at all.
struct Resolved {
    std::shared_ptr<DiskUnit> unit;
    std::optional<ScsiUnit> scsi;
};

// One published name. physical_ is set for a PhysicalDrive name and empty for a letter, so a
// letter resolves through the disk backend alone and never reaches a SCSI unit by number.
class DriveDevice : public DeviceDriver {
public:
    DriveDevice(std::string name, std::optional<uint32_t> physical) : name_(std::move(name)), physical_(physical) {}

    uint32_t open() override { return resolve(true).unit ? kNtSuccess : kNtObjectNameNotFound; }

    uint32_t device_control(IoControl& io) override {
        // The full lookup, since several codes below need the SCSI unit even when a disk backend
        // has the drive. The shared pointer in r keeps the unit alive until the request ends.
        Resolved r = resolve();
        if (!r.unit) return kNtDeviceDoesNotExist;
        DiskUnit& u = *r.unit;
        switch (io.code) {
        case kIoctlScsiPassThrough:
        case kIoctlScsiPassThroughDirect:
        case kIoctlScsiMiniport:
            // A SCSI unit behind the number takes the raw commands; the drive's own port_request
            // is used only when there is none.
            return r.scsi ? storage_unit_control(io, *r.scsi) : u.port_request(io);
        case kIoctlScsiGetAddress: {
            // The drive's own address comes first, then that of the SCSI unit. A drive with
            // neither fails the request.
            std::optional<ScsiAddress> a = u.address();
            if (!a && r.scsi) a = r.scsi->address;
            if (!a) return kNtInvalidDeviceRequest;
            if (io.out_length < sizeof(ScsiAddressRecord)) return kNtBufferTooSmall;
            ScsiAddressRecord rec{sizeof(ScsiAddressRecord), a->adapter, a->bus, a->target, a->lun};
            std::memcpy(io.buffer, &rec, sizeof rec);
            io.information = sizeof rec;
            return kNtSuccess;
        }
        case kIoctlScsiGetInquiryData: {
            const std::vector<uint8_t> answer = u.port_inquiry_data();
            // An empty answer means the drive has no inquiry data of its own, so the adapter of
            // the SCSI unit behind the number answers instead.
            if (answer.empty()) {
                if (!r.scsi) return kNtInvalidDeviceRequest;
                return storage_adapter_inquiry(io, r.scsi->address.adapter);
            }
            if (answer.size() > io.out_length) return kNtBufferTooSmall;
            std::memcpy(io.buffer, answer.data(), answer.size());
            io.information = static_cast<uint32_t>(answer.size());
            return kNtSuccess;
        }
        case kIoctlDiskGetDriveGeometry: {
            if (io.out_length < sizeof(DiskGeometryRecord)) return kNtBufferTooSmall;
            DiskGeometryRecord g{};
            const uint32_t st = u.geometry(&g);
            if (st != kNtSuccess) return st;
            std::memcpy(io.buffer, &g, sizeof g);
            io.information = sizeof g;
            return kNtSuccess;
        }
        case kIoctlDiskCheckVerify:
            return u.check_verify();
        case kIoctlDiskFormatTracks: {
            if (io.in_length < sizeof(FormatParameters)) return kNtInvalidParameter;
            FormatParameters f;
            std::memcpy(&f, io.buffer, sizeof f);
            // The ranges are checked before the gate, so a reversed range fails as a bad parameter
            // even on a unit that may not be changed. Equal start and end are allowed and name a
            // single cylinder or head.
            if (f.start_cylinder > f.end_cylinder || f.start_head > f.end_head) return kNtInvalidParameter;
            if (!gate(u, "track format of " + name_)) return kNtAccessDenied;
            return u.format_tracks(f);
        }
        case kSmartGetVersion:
            // The same preference as for kIoctlScsiGetAddress, except that a drive with no address
            // is still served: smart_version then takes target 0.
            return smart_version(io, u, u.address() ? u.address() : (r.scsi ? std::optional(r.scsi->address) : std::nullopt));
        case kSmartSendDriveCommand: return smart_command(io, u, false);
        case kSmartRcvDriveData: return smart_command(io, u, true);
        case kIoctlIdePassThrough: return ide_pass_through(io, u);
        default: return kNtInvalidDeviceRequest;
        }
    }

    uint32_t read(uint64_t offset, void* buffer, uint32_t length, uint32_t* done) override {
        Resolved r = resolve(true);
        if (!r.unit) return kNtDeviceDoesNotExist;
        return r.unit->read(offset, buffer, length, done);
    }

    uint32_t write(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done) override {
        Resolved r = resolve(true);
        if (!r.unit) return kNtDeviceDoesNotExist;
        // Asked on every write and not once at open, so a change in what the unit permits takes
        // effect with the next write.
        if (!gate(*r.unit, "write to " + name_)) return kNtAccessDenied;
        return r.unit->write(offset, buffer, length, done);
    }

private:
    // The drive, and the SCSI unit behind its number. Opening, reading and
    // writing use the drive alone: they look the unit up only when no disk
    // backend has the drive, which spares every transfer a walk of all the
    // SCSI units.
    Resolved resolve(bool unit_only = false) {
        Resolved r;
        if (DiskBackend* b = disk_backend()) r.unit = b->drive(name_);
        // For a PhysicalDrive the backend has, a read skips this lookup and a control request
        // makes it. When the backend lacks the drive, both make it, because the next line needs
        // the unit to build the drive.
        if (physical_ && !(unit_only && r.unit)) r.scsi = storage_named_unit(ScsiUnitClass::kDisk, *physical_);
        if (!r.unit && r.scsi) r.unit = make_scsi_disk_unit(*r.scsi);
        return r;
    }

    std::string name_;
    std::optional<uint32_t> physical_;
};

// --- a SCSI unit as a drive ---------------------------------------------------

enum : uint8_t {
    kOpTestUnitReady = 0x00,
    kOpReadCapacity = 0x25,
    kOpRead10 = 0x28,
    kOpWrite10 = 0x2A,
    kOpReadCapacity16 = 0x9E,
};

// The three codes that classify a SCSI error. They stay zero when the sense data is too short,
// which matches none of the special cases in run and so ends as a plain device error.
struct Sense {
    uint8_t key = 0, asc = 0, ascq = 0;
};

Sense sense_of(const ScsiResult& r) {
    Sense s;
    if (r.sense_length < 3) return s;
    // Response codes 0x72 and up are the descriptor format, with the key in byte 1; lower ones are
    // the fixed format, with the key in byte 2 and the additional codes at 12 and 13. The top bit
    // is masked off because it is a flag: 0xF0 becomes 0x70 and is read as fixed.
    if ((r.sense[0] & 0x7F) >= 0x72) {
        s.key = r.sense[1] & 0x0F;
        s.asc = r.sense_length > 2 ? r.sense[2] : 0;
        s.ascq = r.sense_length > 3 ? r.sense[3] : 0;
    } else {
        s.key = r.sense[2] & 0x0F;
        s.asc = r.sense_length > 12 ? r.sense[12] : 0;
        s.ascq = r.sense_length > 13 ? r.sense[13] : 0;
    }
    return s;
}

// SCSI fields are big-endian: bytes 00 01 00 00 give 65536. Widening before the shift keeps a
// first byte of 0x80 or more out of the sign bit of an int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Presents one SCSI unit as a drive by turning each request into commands to its address. The
// capacity is asked for again before each use, so changed media is noticed; blocks_ and
// block_size_ may be relied on only after capacity() has returned true. Writes are not gated in
// here: the callers ask may_change first.
class ScsiDiskUnit : public DiskUnit {
public:
    explicit ScsiDiskUnit(const ScsiUnit& u) : unit_(u) {}

    DiskKind kind() const override {
        if (unit_.unit_class == ScsiUnitClass::kCdRom) return DiskKind::kCdRom;
        // Bit 7 of the second INQUIRY byte marks removable media. Inquiry data too short to hold
        // it counts as a fixed disk.
        return unit_.inquiry.size() > 1 && (unit_.inquiry[1] & 0x80) ? DiskKind::kRemovable : DiskKind::kFixed;
    }
    uint32_t sector_size() override {
        capacity();
        // A unit whose block size was never learned still gets a usable nonzero size.
        return block_size_ ? block_size_ : kAtaSectorSize;
    }
    // Zero stands for an unreadable capacity; drive_total_bytes takes it as failure.
    uint64_t size() override { return capacity() ? blocks_ * block_size_ : 0; }

    uint32_t read(uint64_t offset, void* buffer, uint32_t length, uint32_t* done) override {
        return transfer(offset, static_cast<uint8_t*>(buffer), length, done, false);
    }
    uint32_t write(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done) override {
        // The cast lets both directions share transfer; with out set the buffer is handed on as
        // data to send.
        return transfer(offset, static_cast<uint8_t*>(const_cast<void*>(buffer)), length, done, true);
    }

    uint32_t geometry(DiskGeometryRecord* g) override {
        if (!capacity()) return last_;
        constexpr uint32_t kHeads = 255, kSectors = 63;
        // The geometry is made up, at 16065 sectors a cylinder, and rounds down: 1000000 blocks
        // give 62 cylinders, leaving the last 3970 blocks outside it. The exact size comes from
        // size().
        g->cylinders = static_cast<int64_t>(blocks_ / (kHeads * kSectors));
        g->media_type = kind() == DiskKind::kFixed ? kMediaFixed : kMediaRemovable;
        g->tracks_per_cylinder = kHeads;
        g->sectors_per_track = kSectors;
        g->bytes_per_sector = block_size_;
        return kNtSuccess;
    }

    uint32_t check_verify() override {
        const uint8_t cdb[6] = {kOpTestUnitReady};
        ScsiResult r;
        if (uint32_t st = run(cdb, sizeof cdb, ScsiDirection::kNone, nullptr, 0, &r); st != kNtSuccess) return st;
        return kNtSuccess;
    }

    uint32_t ata(AtaCommand& c) override {
        uint8_t cdb[16];
        ata_pass_through_cdb(c, cdb);
        ScsiCommand cmd;
        cmd.cdb = cdb;
        cmd.cdb_length = sizeof cdb;
        cmd.direction = c.length ? c.direction : ScsiDirection::kNone;
        cmd.data = c.data;
        cmd.length = c.length;
        cmd.timeout_seconds = c.timeout_seconds;
        ScsiResult r;
        // Does not go through run, which would turn a check condition into an error. Here that
        // status may carry the registers of a command that succeeded, so ata_pass_through_result
        // has to judge it.
        storage_execute(unit_.address, cmd, &r);
        if (r.outcome == ScsiOutcome::kTimedOut) return kNtIoTimeout;
        if (r.outcome == ScsiOutcome::kNoUnit) return kNtDeviceDoesNotExist;
        if (r.outcome != ScsiOutcome::kDone) return kNtIoDeviceError;
        return ata_pass_through_result(r.status, r.sense, r.sense_length, &c.regs);
    }

    bool may_change(std::string* why) override {
        StorageBackend* b = storage_backend();
        // With no storage backend to ask, the answer is no. why may be null, in which case no
        // reason is given.
        if (!b) {
            if (why) *why = "no storage port";
            return false;
        }
        return b->may_change(unit_.address, why);
    }

    std::optional<ScsiAddress> address() override { return unit_.address; }

private:
    // Sends one command and boils its result down to a status: first whether it reached the unit
    // and finished, then the SCSI status, and last the sense data for the reason of a failure.
    uint32_t run(const uint8_t* cdb, uint8_t length, ScsiDirection d, uint8_t* data, uint32_t bytes, ScsiResult* r) {
        ScsiCommand c;
        c.cdb = cdb;
        c.cdb_length = length;
        c.direction = bytes ? d : ScsiDirection::kNone;
        c.data = data;
        c.length = bytes;
        storage_execute(unit_.address, c, r);
        if (r->outcome == ScsiOutcome::kTimedOut) return kNtIoTimeout;
        if (r->outcome == ScsiOutcome::kNoUnit) return kNtDeviceDoesNotExist;
        if (r->outcome != ScsiOutcome::kDone) return kNtIoDeviceError;
        if (r->status == 0) return kNtSuccess;
        const Sense s = sense_of(*r);
        // Not ready means missing media only with this additional code; a unit not ready for
        // another reason ends as a device error.
        if (s.key == 0x02 && s.asc == 0x3A) return kNtNoMediaInDevice;
        // The media may have been changed since the last command, so the caller is told to verify
        // the volume instead of getting a plain error.
        if (s.key == 0x06 && s.asc == 0x28) return kNtVerifyRequired;
        if (s.key == 0x07) return kNtMediaWriteProtected;
        if (s.key == 0x03) return kNtDeviceDataError;
        if (s.key == 0x05 && s.asc == 0x55) return kNtAccessDenied;
        return kNtIoDeviceError;
    }

    // Reads the size of the unit into blocks_ and block_size_. On false, last_ holds the status to
    // return. The unit reports its last block, not a count: a last block of 0x000FFFFF with
    // 512-byte blocks makes 0x100000 blocks, or 536870912 bytes.
    bool capacity() {
        uint8_t cap[32] = {};
        uint8_t cdb10[10] = {kOpReadCapacity};
        ScsiResult r;
        last_ = run(cdb10, sizeof cdb10, ScsiDirection::kIn, cap, 8, &r);
        if (last_ != kNtSuccess) return false;
        uint64_t last_block = be32(cap);
        block_size_ = be32(cap + 4);
        // All ones means the last block does not fit in 32 bits, so the longer command is asked
        // for the real values.
        if (last_block == 0xFFFFFFFFu) {
            // 0x10 is the service action that selects READ CAPACITY(16) under this opcode, and
            // byte 13 is the low byte of the allocation length, here 32.
            uint8_t cdb16[16] = {kOpReadCapacity16, 0x10};
            cdb16[13] = sizeof cap;
            last_ = run(cdb16, sizeof cdb16, ScsiDirection::kIn, cap, sizeof cap, &r);
            if (last_ != kNtSuccess) return false;
            last_block = uint64_t(be32(cap)) << 32 | be32(cap + 4);
            block_size_ = be32(cap + 8);
        }
        // A zero block size would divide by zero in geometry and transfer, and a last block of
        // UINT64_MAX would wrap the count to 0.
        if (block_size_ == 0 || block_size_ > 65536 || last_block == UINT64_MAX) {
            last_ = kNtIoDeviceError;
            return false;
        }
        blocks_ = last_block + 1;
        return true;
    }

    uint32_t transfer(uint64_t offset, uint8_t* buffer, uint32_t length, uint32_t* done, bool out) {
        // Set first, so that a request refused before any data moves reports 0 bytes.
        if (done) *done = 0;
        if (!capacity()) return last_;
        // Only whole blocks can be moved: with 512-byte blocks, offset 1000 is refused. A length
        // of 0 passes and succeeds without a command.
        if (offset % block_size_ || length % block_size_) return kNtInvalidParameter;
        uint64_t lba = offset / block_size_;
        uint32_t moved = 0;
        while (moved < length) {
            // Reaching the end after some data is a short success; starting there is end of file.
            // With 10 blocks of 512 left and 16 asked for, the first pass moves 10 and the second
            // returns here with 5120 in done.
            if (lba >= blocks_) return moved ? kNtSuccess : kNtEndOfFile;
            // The most whole blocks that fit in kMaxTransfer: 65536 bytes for 512-byte blocks, but
            // 63504, or 27 blocks, for a size of 2352.
            const uint32_t per = std::max<uint32_t>(block_size_, kMaxTransfer / block_size_ * block_size_);
            uint32_t bytes = std::min(length - moved, per);
            uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(bytes / block_size_, blocks_ - lba));
            // The 10-byte commands carry a 32-bit block address. A higher one would lose its top
            // bits and hit a low block, so it is refused.
            if (lba > 0xFFFFFFFFull) return kNtInvalidParameter;
            bytes = count * block_size_;
            uint8_t cdb[10] = {out ? kOpWrite10 : kOpRead10};
            cdb[2] = static_cast<uint8_t>(lba >> 24);
            cdb[3] = static_cast<uint8_t>(lba >> 16);
            cdb[4] = static_cast<uint8_t>(lba >> 8);
            cdb[5] = static_cast<uint8_t>(lba);
            cdb[7] = static_cast<uint8_t>(count >> 8);
            cdb[8] = static_cast<uint8_t>(count);
            ScsiResult r;
            const uint32_t st = run(cdb, sizeof cdb, out ? ScsiDirection::kOut : ScsiDirection::kIn, buffer + moved,
                                    bytes, &r);
            if (st != kNtSuccess) return st;
            moved += bytes;
            // Updated after each finished command, so if a later one fails, done still tells how
            // much went through.
            if (done) *done = moved;
            lba += count;
        }
        return kNtSuccess;
    }

    ScsiUnit unit_;
    uint64_t blocks_ = 0;
    uint32_t block_size_ = 0;
    // Why the last capacity() failed; geometry and transfer return it as their own status.
    uint32_t last_ = kNtSuccess;
};

bool publish(const std::string& device, const std::string& link, std::shared_ptr<DeviceDriver> driver) {
    uint32_t st = device_create(device, std::move(driver));
    if (st == kNtSuccess) st = symlink_create("\\DosDevices\\" + link, device);
    // A name already taken counts as published, so opening the same drive again succeeds. If the
    // device itself exists, the link step is skipped and the new driver is not put in its place.
    return st == kNtSuccess || st == kNtObjectNameCollision;
}

void set_string(HKey key, const char* name, const std::string& value) {
    // The size takes in the terminating zero, as string values in the registry are stored with it.
    reg_set_value(key, name, kRegSz, value.c_str(), static_cast<uint32_t>(value.size() + 1));
}

}  // namespace

bool ata_command_changes_unit(uint8_t command, uint8_t features) {
    if (command == 0xE4) return false;  // READ BUFFER
    // Wraps the command in a pass-through CDB so that ATA and SCSI requests are judged by one
    // rule. Features and command sit at bytes 4 and 14, where ata_pass_through_cdb puts them; the
    // two layouts must stay in step.
    const uint8_t cdb[16] = {kOpAtaPassThrough16, 0, 0, 0, features, 0, 0, 0, 0, 0, 0, 0, 0, 0, command, 0};
    return scsi_command_changes_unit(cdb, sizeof cdb, 0);
}

DiskBackend* disk_backend() { return machine().disks(); }

std::vector<LogicalDrive> logical_drives() {
    // Drive c is listed even with no disk backend, and since it is entered first, a c reported by
    // the backend is dropped as a duplicate. A backend that reports D, d and 1 adds just one
    // entry, d.
    std::vector<LogicalDrive> out{{'c', kDriveFixed}};
    if (DiskBackend* b = disk_backend())
        for (LogicalDrive d : b->logical_drives()) {
            d.letter = static_cast<char>(std::tolower(static_cast<unsigned char>(d.letter)));
            if (d.letter < 'a' || d.letter > 'z') continue;
            if (std::none_of(out.begin(), out.end(), [&](const LogicalDrive& o) { return o.letter == d.letter; }))
                out.push_back(d);
        }
    std::sort(out.begin(), out.end(), [](const LogicalDrive& a, const LogicalDrive& b) { return a.letter < b.letter; });
    return out;
}

bool drive_total_bytes(const std::string& root, uint64_t* bytes) {
    if (root.empty() || !std::isalpha(static_cast<unsigned char>(root[0]))) return false;
    DiskBackend* b = disk_backend();
    // Only the first character of root counts, so "d:\" and "d" both ask for the drive "d:". On
    // failure bytes is left untouched.
    std::shared_ptr<DiskUnit> u = b ? b->drive(std::string(1, root[0]) + ":") : nullptr;
    const uint64_t n = u ? u->size() : 0;
    if (!n) return false;
    if (bytes) *bytes = n;
    return true;
}

bool drive_holds_path(const std::string& dos_name, const std::string& path) {
    DiskBackend* b = disk_backend();
    return b && b->holds_path(dos_name, path);
}

bool disk_publish(const std::string& dos_name) {
    DiskBackend* b = disk_backend();
    // The device map names the ports of the drives published; it is
    // written again with each drive, so a registry reset in between
    // cannot leave a drive whose port is unnamed.
    if (b) fill_device_map();
    if (auto n = physical_number(dos_name)) {
        const std::vector<uint32_t> drives = b ? b->physical_drives() : std::vector<uint32_t>{};
        const bool listed = std::find(drives.begin(), drives.end(), *n) != drives.end();
        // Either source is enough: a number the backend lists, or a SCSI disk under that number.
        // Without a backend the list is empty and the SCSI units decide alone.
        if (!listed && !storage_named_unit(ScsiUnitClass::kDisk, *n)) return false;
        // The name is rebuilt from the number, so every spelling leads to one device:
        // "physicaldrive2" and "PHYSICALDRIVE2" both give \Device\Harddisk2\DR2.
        const std::string name = "PhysicalDrive" + std::to_string(*n);
        return publish("\\Device\\Harddisk" + std::to_string(*n) + "\\DR" + std::to_string(*n), name,
                       std::make_shared<DriveDevice>(name, n));
    }
    if (auto letter = drive_letter(dos_name)) {
        // Upper case makes "d:" and "D:" the same device, \Device\DriveD. Letters exist only
        // through the backend, hence the check that follows.
        const std::string name = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(*letter)))) + ":";
        if (!b || !b->drive(name)) return false;
        return publish("\\Device\\Drive" + name.substr(0, 1), name, std::make_shared<DriveDevice>(name, std::nullopt));
    }
    return false;
}

uint32_t fill_device_map() {
    DiskBackend* b = disk_backend();
    if (!b) return 0;
    uint32_t written = 0;
    for (const PortDriver& p : b->port_drivers()) {
        HKey key = 0;
        const std::string path = "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port " + std::to_string(p.port);
        // A port whose key cannot be created is passed over and the rest are still written; the
        // count returned covers those whose key was opened.
        if (reg_create_key(kHkeyLocalMachine, path.c_str(), &key) != kErrSuccess) continue;
        set_string(key, "Driver", p.driver);
        reg_set_value(key, "IOAddress", kRegDword, &p.io_address, sizeof p.io_address);
        reg_close_key(key);
        ++written;
    }
    return written;
}

std::shared_ptr<DiskUnit> make_scsi_disk_unit(const ScsiUnit& unit) { return std::make_shared<ScsiDiskUnit>(unit); }

// Taking the array by reference fixes its size at 16 and makes sizeof below the whole array, not a
// pointer.
void ata_pass_through_cdb(const AtaCommand& c, uint8_t (&cdb)[16]) {
    std::memset(cdb, 0, sizeof cdb);
    cdb[0] = kOpAtaPassThrough16;
    // The protocol sits one bit up in byte 1: a read gives 0x08, a write 0x0A and a command
    // without data 0x06.
    const uint8_t protocol = c.direction == ScsiDirection::kIn ? 4 : c.direction == ScsiDirection::kOut ? 5 : 3;
    cdb[1] = static_cast<uint8_t>(protocol << 1);
    // Data in sector-count blocks of 512 bytes; a command without data
    // asks for the registers back (CK_COND).
    cdb[2] = c.direction == ScsiDirection::kNone ? 0x20
                                                 : static_cast<uint8_t>((c.direction == ScsiDirection::kIn ? 0x08 : 0) | 0x06);
    // Each register goes to the low byte of its pair; the bytes between them stay zero from the
    // memset.
    cdb[4] = c.regs.features;
    cdb[6] = c.regs.sector_count;
    cdb[8] = c.regs.sector_number;
    cdb[10] = c.regs.cylinder_low;
    cdb[12] = c.regs.cylinder_high;
    cdb[13] = c.regs.drive_head;
    cdb[14] = c.regs.command;
}

// Finds the registers the drive left, in either sense format. False means there were none, and
// regs is then unchanged. On success features holds the error register and command the status
// register, as the same slots mean after a command.
bool ata_sense_registers(const uint8_t* sense, size_t length, IdeRegs* regs) {
    if (length >= 8 && (sense[0] & 0x7F) == 0x72) {
        size_t at = 8;
        // Byte 7 counts what follows the 8-byte header, and the data actually received limits it.
        // With 14 there, end is 22, which just fits one 14-byte register descriptor at 8.
        const size_t end = std::min<size_t>(length, 8u + sense[7]);
        while (at + 2 <= end) {
            const uint8_t type = sense[at], len = sense[at + 1];
            if (type == 0x09 && len >= 12 && at + 14 <= end) {
                const uint8_t* d = sense + at;
                regs->features = d[3];
                regs->sector_count = d[5];
                regs->sector_number = d[7];
                regs->cylinder_low = d[9];
                regs->cylinder_high = d[11];
                regs->drive_head = d[12];
                regs->command = d[13];
                return true;
            }
            // Skips the two header bytes and the body, so even a descriptor of length 0 moves the
            // walk on and the loop ends.
            at += 2u + len;
        }
        return false;
    }
    // In the fixed format the registers share bytes that other errors use differently, so only the
    // additional code 00/1D shows that registers are what they hold.
    if (length >= 18 && (sense[0] & 0x7F) == 0x70 && sense[12] == 0x00 && sense[13] == 0x1D) {
        regs->features = sense[3];
        regs->command = sense[4];
        regs->drive_head = sense[5];
        regs->sector_count = sense[6];
        regs->sector_number = sense[9];
        regs->cylinder_low = sense[10];
        regs->cylinder_high = sense[11];
        return true;
    }
    return false;
}

uint32_t ata_pass_through_result(uint8_t status, const uint8_t* sense, size_t length, IdeRegs* regs) {
    if (status == 0) {
        // A good status brings no registers back, so those of a successful command are filled in.
        regs->command = 0x50;  // ready, seek complete
        regs->features = 0;
        return kNtSuccess;
    }
    if (status != kCheckCondition) return kNtIoDeviceError;
    // A check condition is not a failure in itself, since commands without data ask for one to get
    // their registers. The low bit of the status register decides: 0x50 is success, 0x51 an error.
    if (ata_sense_registers(sense, length, regs)) return (regs->command & 0x01) ? kNtIoDeviceError : kNtSuccess;
    ScsiResult r;
    r.sense_length = static_cast<uint8_t>(std::min<size_t>(length, kScsiMaxSense));
    std::memcpy(r.sense, sense, r.sense_length);
    const Sense s = sense_of(r);
    if (s.key == 0x05 && s.asc == 0x55) return kNtAccessDenied;  // the gate refused it
    // The unit does not know the pass-through command or one of its fields. The SMART and IDE
    // handlers turn this into kNtInvalidDeviceRequest, as for any unsupported control code.
    if (s.key == 0x05 && (s.asc == 0x20 || s.asc == 0x24)) return kNtNotSupported;
    return kNtIoDeviceError;
}

}  // namespace plat
