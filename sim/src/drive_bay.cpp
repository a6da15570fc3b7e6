/*
 * Simulates the diskette and ATA drives of a machine and presents them through the platform's disk
 * unit interface. DriveBay::drive turns a name into a small FloppyUnit or AtaUnit handle, which
 * takes the bay's mutex and passes each request to the drive model. The handles refer back to the
 * bay without owning it, so the bay has to outlive them. Disk numbers follow those claimed by the
 * SCSI bus, and IDE port numbers follow the SCSI adapters. The mutex is recursive and comes from
 * outside, so its owner may already hold it when calling in.
 */
#include "sim/drive_bay.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/devices.h"
#include "platform/disks.h"
#include "platform/memory.h"
#include "platform/write_gate.h"

namespace sim {

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kFloppyHeads = 2;
constexpr uint16_t kDorPort = 0x3F2;
// The usual command block bases of the primary and secondary IDE channels, indexed by channel
// number.
constexpr uint16_t kChannelBase[2] = {0x1F0, 0x170};

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The RAID port driver that takes "$XIDE$" commands.
bool is_xide_driver(const std::string& driver) { return lower(driver).rfind("megaide", 0) == 0; }

// Size of the control block in front of the data in a "$XIDE$" buffer; sector data starts at this
// offset. The constant below is the one function code that xide_command accepts.
constexpr uint32_t kXideHeader = 57;
constexpr uint32_t kXideFunction = 23;

}  // namespace

// --- diskettes ---------------------------------------------------------------

FloppyDrive::FloppyDrive(const FloppyDriveDesc& d) : d_(d), image_(d.medium_bytes, 0) {}

// Reports a medium change once and clears it, like a drive's change line. The change comes before
// the missing medium: after set_medium(false) the first call asks for a verify and the second says
// there is no medium.
uint32_t FloppyDrive::check_verify() {
    if (d_.changed) {
        d_.changed = false;
        return plat::kNtVerifyRequired;
    }
    return d_.medium ? plat::kNtSuccess : plat::kNtNoMediaInDevice;
}

// Reads whole sectors and shortens a request that runs past the end. With a 1,474,560-byte image,
// 1024 bytes at offset 1,474,048 give 512 bytes and success. *done stays 0 on every failure.
uint32_t FloppyDrive::read(uint64_t offset, void* out, uint32_t length, uint32_t* done) {
    if (done) *done = 0;
    if (!d_.medium) return plat::kNtNoMediaInDevice;
    if (offset % kSector || length % kSector) return plat::kNtInvalidParameter;
    // Has to come before the subtraction below, which would wrap for an offset beyond the image.
    if (offset >= image_.size()) return plat::kNtEndOfFile;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, image_.size() - offset));
    // The whole range is searched before anything is copied, so one bad sector fails the request
    // without handing over the good sectors ahead of it.
    for (uint64_t s = offset / kSector; s < (offset + n) / kSector; ++s)
        if (d_.bad_sectors.count(s)) return plat::kNtDeviceDataError;
    std::memcpy(out, image_.data() + offset, n);
    if (done) *done = n;
    return plat::kNtSuccess;
}

uint32_t FloppyDrive::write(uint64_t offset, const void* in, uint32_t length, uint32_t* done) {
    // Counts attempts, including those refused below for a missing medium, write protection or a
    // bad offset.
    ++writes_;
    if (done) *done = 0;
    if (!d_.medium) return plat::kNtNoMediaInDevice;
    if (d_.write_protected) return plat::kNtMediaWriteProtected;
    if (offset % kSector || length % kSector) return plat::kNtInvalidParameter;
    if (offset >= image_.size()) return plat::kNtEndOfFile;
    // Shortened at the end of the image as in read. The bad sector list is not consulted for
    // writes.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, image_.size() - offset));
    std::memcpy(image_.data() + offset, in, n);
    if (done) *done = n;
    return plat::kNtSuccess;
}

uint32_t FloppyDrive::geometry(plat::DiskGeometryRecord* g) {
    if (!d_.medium) return plat::kNtNoMediaInDevice;
    const uint32_t spt = sectors_per_track();
    // Derived from the image size: 1,474,560 / (512 * 18 * 2) gives 80 cylinders, and 737,280 with
    // 9 sectors per track gives 80 as well.
    g->cylinders = d_.medium_bytes / (kSector * spt * kFloppyHeads);
    g->media_type = spt == 9 ? plat::kMediaF3_720_512 : plat::kMediaF3_1Pt44_512;
    g->tracks_per_cylinder = kFloppyHeads;
    g->sectors_per_track = spt;
    g->bytes_per_sector = kSector;
    return plat::kNtSuccess;
}

// Fills the named heads on each named cylinder, using the track length of the requested format
// rather than that of the medium. A start beyond its end fills nothing and still succeeds.
uint32_t FloppyDrive::format(const plat::FormatParameters& f) {
    if (!d_.medium) return plat::kNtNoMediaInDevice;
    if (d_.write_protected) return plat::kNtMediaWriteProtected;
    uint32_t spt;
    if (f.media_type == plat::kMediaF3_1Pt44_512) spt = 18;
    else if (f.media_type == plat::kMediaF3_720_512) spt = 9;
    else return plat::kNtInvalidParameter;
    // A 720 KB format of a 1.44 MB medium is what the three-mode test does;
    // the medium keeps its size and the tracks named are filled.
    const uint64_t track = uint64_t(kSector) * spt;
    if (f.end_head >= kFloppyHeads) return plat::kNtInvalidParameter;
    for (uint32_t c = f.start_cylinder; c <= f.end_cylinder; ++c)
        for (uint32_t h = f.start_head; h <= f.end_head; ++h) {
            // Tracks lie cylinder by cylinder with both heads together. At 9 sectors a track is
            // 4608 bytes, so cylinder 1, head 0 starts at 9216.
            const uint64_t at = (uint64_t(c) * kFloppyHeads + h) * track;
            // Tested for each track, so a range that runs off the medium fails only there: the
            // tracks before it are already filled and counted in formatted_, while formats_ is not
            // raised.
            if (at + track > image_.size()) return plat::kNtInvalidParameter;
            std::fill(image_.begin() + static_cast<long>(at), image_.begin() + static_cast<long>(at + track), 0xF6);
            ++formatted_[f.media_type];
        }
    ++formats_;
    return plat::kNtSuccess;
}

// Removal counts as a change just as insertion does. The image is left alone, so a medium put back
// holds the same data.
void FloppyDrive::set_medium(bool present) {
    d_.medium = present;
    d_.changed = true;
}

// --- the units the disk port sees ----------------------------------------------

class DriveBay::AtaUnit : public plat::DiskUnit {
public:
    // Keeps the drive's index, not a pointer; drive() looks it up for each request and at() throws
    // if it is out of range.
    AtaUnit(DriveBay& bay, size_t index) : bay_(bay), index_(index) {}
    plat::DiskKind kind() const override {
        std::lock_guard g(bay_.mu_);
        return drive().desc().removable ? plat::DiskKind::kRemovable : plat::DiskKind::kFixed;
    }
    uint64_t size() override {
        std::lock_guard g(bay_.mu_);
        return drive().sectors() * kSector;
    }
    uint32_t read(uint64_t offset, void* buffer, uint32_t length, uint32_t* done) override {
        return transfer(offset, static_cast<uint8_t*>(buffer), length, done, false);
    }
    uint32_t write(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done) override {
        // transfer has one pointer type for both directions. The const is cast away only to fit
        // it, and with out set the buffer goes to AtaDrive::write.
        return transfer(offset, static_cast<uint8_t*>(const_cast<void*>(buffer)), length, done, true);
    }
    uint32_t geometry(plat::DiskGeometryRecord* g) override {
        std::lock_guard g2(bay_.mu_);
        if (drive().desc().dead) return plat::kNtIoTimeout;
        constexpr uint32_t kHeads = 255, kSectors = 63;
        // A translated geometry of 255 * 63 = 16065 sectors per cylinder, rounded down. A drive of
        // 1,000,000 sectors shows 62 cylinders, which leaves 3970 sectors outside; size() gives
        // the full capacity.
        g->cylinders = static_cast<int64_t>(drive().sectors() / (kHeads * kSectors));
        g->media_type = drive().desc().removable ? plat::kMediaRemovable : plat::kMediaFixed;
        g->tracks_per_cylinder = kHeads;
        g->sectors_per_track = kSectors;
        g->bytes_per_sector = kSector;
        return plat::kNtSuccess;
    }
    uint32_t ata(plat::AtaCommand& c) override {
        std::lock_guard g(bay_.mu_);
        return drive().command(c);
    }
    bool may_change(std::string*) override { return true; }  // a model: always the machine's own
    std::optional<plat::ScsiAddress> address() override {
        std::lock_guard g(bay_.mu_);
        const AtaDriveDesc& d = drive().desc();
        plat::ScsiAddress a;
        // The address follows the same scheme as port_drivers: the channel decides the port number
        // and the position on the cable is the target.
        a.adapter = bay_.channel_port(d.channel);
        a.bus = 0;
        a.target = d.position;
        a.lun = 0;
        return a;
    }
    // The channel's drives as the port driver presents them: INQUIRY data
    // made from IDENTIFY (vendor and product from the model, revision from
    // the firmware).
    std::vector<plat::ScsiUnit> channel_units() {
        std::lock_guard g(bay_.mu_);
        std::vector<plat::ScsiUnit> out;
        const uint8_t channel = drive().desc().channel;
        // ata_ is sorted by channel and position, so position 0 comes out before position 1.
        for (const auto& a : bay_.ata_) {
            const AtaDriveDesc& d = a->desc();
            if (d.channel != channel) continue;
            plat::ScsiUnit u;
            u.address.adapter = bay_.channel_port(channel);
            u.address.target = d.position;
            u.claimed = true;
            u.unit_class = plat::ScsiUnitClass::kDisk;
            // 36 bytes is the standard INQUIRY length. Filling with spaces first gives short model
            // and firmware texts the padding these fields need.
            u.inquiry.assign(36, ' ');
            // The IDE port driver claims no SCSI version or response format.
            u.inquiry[0] = 0;
            // Bit 7 is the removable medium flag of INQUIRY byte 1.
            u.inquiry[1] = d.removable ? 0x80 : 0;
            u.inquiry[2] = 0;
            u.inquiry[3] = 0;
            // The additional length counts the bytes after byte 4: 36 - 5 = 31.
            u.inquiry[4] = 31;
            u.inquiry[5] = u.inquiry[6] = u.inquiry[7] = 0;
            // The model runs across the 8-byte vendor and 16-byte product fields as one text, so a
            // 40-character model is cut at 24. The firmware is cut to the 4 bytes of the revision
            // field.
            std::memcpy(u.inquiry.data() + 8, d.model.data(), std::min<size_t>(d.model.size(), 24));
            std::memcpy(u.inquiry.data() + 32, d.firmware.data(), std::min<size_t>(d.firmware.size(), 4));
            out.push_back(u);
        }
        return out;
    }
    std::vector<uint8_t> port_inquiry_data() override { return plat::storage_inquiry_answer(channel_units(), 1); }
    uint32_t port_request(plat::IoControl& io) override {
        // The lock is taken here because xide_command takes none itself, though it walks the
        // drives and runs a command.
        std::lock_guard g(bay_.mu_);
        if (io.code != plat::kIoctlScsiPassThroughDirect || !is_xide_driver(bay_.channel_driver(drive().desc().channel)))
            return plat::kNtInvalidDeviceRequest;
        return bay_.xide_command(io);
    }

private:
    AtaDrive& drive() const { return *bay_.ata_.at(index_); }

    // Common path of read and write. A request that crosses the end is shortened: 4096 bytes at
    // sector 99 of a 100-sector drive move one sector and report 512. If the drive fails, *done
    // stays 0.
    uint32_t transfer(uint64_t offset, uint8_t* buffer, uint32_t length, uint32_t* done, bool out) {
        std::lock_guard g(bay_.mu_);
        if (done) *done = 0;
        if (offset % kSector || length % kSector) return plat::kNtInvalidParameter;
        const uint64_t lba = offset / kSector;
        // Guards the subtraction below against wrapping, and gives a start beyond the last sector
        // its own status.
        if (lba >= drive().sectors()) return plat::kNtEndOfFile;
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(length / kSector, drive().sectors() - lba));
        const uint32_t st = out ? drive().write(lba, count, buffer) : drive().read(lba, count, buffer);
        if (st == plat::kNtSuccess && done) *done = count * kSector;
        return st;
    }

    DriveBay& bay_;
    size_t index_;
};

std::string DriveBay::channel_driver(uint8_t channel) const {
    auto it = d_.channel_drivers.find(channel);
    // A channel without a configured driver counts as "atapi", which also means it takes no
    // "$XIDE$" commands.
    return it != d_.channel_drivers.end() ? it->second : "atapi";
}

// Runs an ATA command wrapped in a SCSI pass-through request. io.buffer holds the pass-through
// structure, whose data address leads to a second buffer: signature at 4, function at 16, drive
// index at 28, data length at 32, registers at 47 to 53, sector data from 57. The caller must hold
// the bay's lock.
uint32_t DriveBay::xide_command(plat::IoControl& io) {
    plat::ScsiPassThrough p;
    // Both lengths are tested because the structure is copied in from io.buffer and written back
    // to it at the end.
    if (!io.buffer || io.in_length < sizeof p || io.out_length < sizeof p) return plat::kNtInvalidParameter;
    std::memcpy(&p, io.buffer, sizeof p);
    auto* b = plat::from_low_addr<uint8_t>(p.data);
    // The length test protects the fixed-offset reads below, and keeps the later subtraction of
    // the header size from wrapping.
    if (p.cdb[0] != 0xFF || !b || p.data_transfer_length < kXideHeader) return plat::kNtInvalidParameter;
    uint32_t function = 0, length = 0;
    std::memcpy(&function, b + 16, 4);
    std::memcpy(&length, b + 32, 4);
    // Seven bytes are compared, so the terminating zero after "$XIDE$" has to be there too.
    if (std::memcmp(b + 4, "$XIDE$", 7) != 0 || function != kXideFunction ||
        length > p.data_transfer_length - kXideHeader)
        return plat::kNtInvalidParameter;
    // Drives are numbered channel * 2 + position, so channel 1, position 0 is index 2. An index
    // that falls on a channel with another driver finds no drive.
    const uint8_t index = b[28];
    AtaDrive* drive = nullptr;
    for (auto& a : ata_)
        if (a->desc().channel * 2 + a->desc().position == index && is_xide_driver(channel_driver(a->desc().channel)))
            drive = a.get();
    if (!drive) return plat::kNtIoDeviceError;
    plat::AtaCommand c;
    c.regs = plat::IdeRegs{b[47], b[48], b[49], b[50], b[51], b[52], b[53], 0};
    // Commands that would change the unit are turned away before they reach the drive. That is why
    // the direction below is either in or none, never out.
    if (plat::ata_command_changes_unit(c.regs.command, c.regs.features)) return plat::kNtAccessDenied;
    c.direction = length ? plat::ScsiDirection::kIn : plat::ScsiDirection::kNone;
    c.data = length ? b + kXideHeader : nullptr;
    c.length = length;
    const uint32_t st = drive->command(c);
    if (st != plat::kNtSuccess) return st;
    // On success the caller gets the pass-through structure back, and information gives its size,
    // not that of the sector data.
    std::memcpy(io.buffer, &p, sizeof p);
    io.information = sizeof p;
    return plat::kNtSuccess;
}

uint8_t DriveBay::channel_port(uint8_t channel) const {
    // Rounds the number of SCSI adapters up to an even number and adds the channel: 0 adapters
    // give ports 0 and 1, 1 or 2 give 2 and 3, and 3 give 4 and 5.
    return static_cast<uint8_t>(((scsi_adapters_ + 1) & ~1u) + channel);
}

class DriveBay::FloppyUnit : public plat::DiskUnit {
public:
    // Holds a direct reference to the drive. The bay keeps each FloppyDrive behind its own
    // unique_ptr, so the object stays put even if the vector moves.
    FloppyUnit(DriveBay& bay, FloppyDrive& f) : bay_(bay), f_(f) {}
    plat::DiskKind kind() const override { return plat::DiskKind::kDiskette; }
    uint64_t size() override {
        std::lock_guard g(bay_.mu_);
        return f_.size();
    }
    uint32_t read(uint64_t offset, void* buffer, uint32_t length, uint32_t* done) override {
        std::lock_guard g(bay_.mu_);
        return f_.read(offset, buffer, length, done);
    }
    uint32_t write(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done) override {
        std::lock_guard g(bay_.mu_);
        return f_.write(offset, buffer, length, done);
    }
    uint32_t geometry(plat::DiskGeometryRecord* g) override {
        std::lock_guard l(bay_.mu_);
        return f_.geometry(g);
    }
    uint32_t check_verify() override {
        // Needs the lock although it looks like a query, because it clears the change flag.
        std::lock_guard g(bay_.mu_);
        return f_.check_verify();
    }
    uint32_t format_tracks(const plat::FormatParameters& p) override {
        std::lock_guard g(bay_.mu_);
        return f_.format(p);
    }
    bool may_change(std::string*) override { return true; }

private:
    DriveBay& bay_;
    FloppyDrive& f_;
};

// --- the bay ---------------------------------------------------------------------

DriveBay::DriveBay(const DriveDescription& d, ScsiBus* scsi, unsigned scsi_adapters, std::recursive_mutex& lock)
    : d_(d), scsi_(scsi), scsi_adapters_(scsi_adapters), mu_(lock) {
    std::vector<AtaDriveDesc> drives = d.ata;
    // Sorts a copy by channel and position, since the index in ata_ sets the physical drive
    // number. The order of the lines in the description therefore does not matter.
    std::sort(drives.begin(), drives.end(), [](const AtaDriveDesc& a, const AtaDriveDesc& b) {
        return a.channel * 2 + a.position < b.channel * 2 + b.position;
    });
    for (const AtaDriveDesc& a : drives) ata_.push_back(std::make_unique<AtaDrive>(a));
    for (const FloppyDriveDesc& f : d.floppies) floppies_.push_back(std::make_unique<FloppyDrive>(f));
}

DriveBay::~DriveBay() = default;

// Asked anew on each call and not stored, so the ATA numbers follow whatever the SCSI bus claims
// at that moment. Without a bus they start at 0.
uint32_t DriveBay::first_ata_number() {
    return scsi_ ? scsi_->claimed_disk_numbers() : 0;
}

uint32_t DriveBay::physical_number(size_t ata_index) { return first_ata_number() + static_cast<uint32_t>(ata_index); }

FloppyDrive* DriveBay::floppy(uint8_t drive) {
    for (auto& f : floppies_)
        if (f->desc().drive == drive) return f.get();
    return nullptr;
}

std::shared_ptr<plat::DiskUnit> DriveBay::drive(const std::string& name) {
    const std::string n = lower(name);
    // A two-character name ending in a colon is a drive letter, and only a and b lead to a
    // diskette. Other letters give null and are not tried as physical drives.
    if (n.size() == 2 && n[1] == ':') {
        std::lock_guard g(mu_);
        if (n[0] != 'a' && n[0] != 'b') return nullptr;
        FloppyDrive* f = floppy(static_cast<uint8_t>(n[0] - 'a'));
        return f ? std::make_shared<FloppyUnit>(*this, *f) : nullptr;
    }
    const int number = plat::physical_drive_number(name);
    if (number < 0) return nullptr;
    const uint32_t first = first_ata_number();
    // Numbers below first belong to the SCSI bus and give null here. The order keeps the
    // subtraction from wrapping: with first at 2, physical drive 3 is ATA index 1.
    if (static_cast<uint32_t>(number) < first || number - first >= ata_.size()) return nullptr;
    return std::make_shared<AtaUnit>(*this, number - first);
}

std::vector<uint32_t> DriveBay::physical_drives() {
    std::vector<uint32_t> out;
    const uint32_t first = first_ata_number();
    // Counts from 0 and so includes the SCSI numbers, which drive() above does not open.
    for (uint32_t i = 0; i < first + ata_.size(); ++i) out.push_back(i);
    return out;
}

std::vector<plat::LogicalDrive> DriveBay::logical_drives() {
    std::vector<plat::LogicalDrive> out;
    for (const auto& f : floppies_) out.push_back({static_cast<char>('a' + f->desc().drive), plat::kDriveRemovable});
    return out;
}

// Lists the SCSI adapters first and then each IDE channel that has at least one drive. With one
// adapter, port 1 stays unused, because channel_port starts the channels at an even number.
std::vector<plat::PortDriver> DriveBay::port_drivers() {
    std::vector<plat::PortDriver> out;
    for (unsigned a = 0; a < scsi_adapters_; ++a) {
        auto it = d_.scsi_drivers.find(static_cast<uint8_t>(a));
        std::string name = it != d_.scsi_drivers.end() ? it->second : "symsim";
        out.push_back({static_cast<uint8_t>(a), name, 0});
    }
    for (uint8_t ch = 0; ch < 2; ++ch)
        if (std::any_of(ata_.begin(), ata_.end(), [&](const auto& a) { return a->desc().channel == ch; }))
            out.push_back({channel_port(ch), channel_driver(ch), kChannelBase[ch]});
    return out;
}

uint32_t DriveBay::port_in(uint16_t port, unsigned) {
    std::lock_guard g(mu_);
    // Other ports read as FFh, the usual value of a bus that nothing drives. Writes to them are
    // dropped in port_out.
    return port == kDorPort ? dor_ : 0xFF;
}

void DriveBay::port_out(uint16_t port, unsigned, uint32_t value) {
    std::lock_guard g(mu_);
    if (port == kDorPort) dor_ = static_cast<uint8_t>(value);
}

}  // namespace sim
