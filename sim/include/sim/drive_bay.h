// The machine's ATA drives on its two IDE channels and its diskette drives,
// as the platform's disk port reaches them. ATA drives follow the SCSI
// disks of the storage port in the physical-drive numbering; each IDE
// channel is a port of its own after the SCSI adapters ("atapi", at 1F0h
// and 170h; see channel_port). The diskette drives are A: and B:, behind the controller's
// digital output register at 3F2h.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/disk_port.h"
#include "sim/ata_drive.h"
#include "sim/drive_description.h"
#include "sim/port_bus.h"
#include "sim/scsi_bus.h"

namespace sim {

class FloppyDrive {
public:
    explicit FloppyDrive(const FloppyDriveDesc& d);
    const FloppyDriveDesc& desc() const { return d_; }
    uint64_t size() const { return d_.medium ? d_.medium_bytes : 0; }
    uint32_t sectors_per_track() const { return d_.medium_bytes <= 737'280 ? 9 : 18; }
    uint32_t read(uint64_t offset, void* out, uint32_t length, uint32_t* done);
    uint32_t write(uint64_t offset, const void* in, uint32_t length, uint32_t* done);
    uint32_t geometry(plat::DiskGeometryRecord* g);
    uint32_t check_verify();
    uint32_t format(const plat::FormatParameters& f);
    // The medium leaves or comes in (the change line is set either way).
    void set_medium(bool present);
    void set_write_protected(bool on) { d_.write_protected = on; }
    uint32_t formats() const { return formats_; }
    // Tracks formatted with the media type (one a track and head).
    uint32_t tracks_formatted(uint32_t media_type) const {
        auto it = formatted_.find(media_type);
        return it == formatted_.end() ? 0 : it->second;
    }
    void set_bad_sector(uint64_t lba) { d_.bad_sectors.insert(lba); }
    // Writes asked of the drive, refused ones included.
    uint32_t writes() const { return writes_; }

private:
    FloppyDriveDesc d_;
    std::vector<uint8_t> image_;
    uint32_t formats_ = 0;
    std::map<uint32_t, uint32_t> formatted_;
    uint32_t writes_ = 0;
};

class DriveBay : public plat::DiskBackend, public PortDevice {
public:
    DriveBay(const DriveDescription& d, ScsiBus* scsi, unsigned scsi_adapters, std::recursive_mutex& lock);
    ~DriveBay() override;

    std::shared_ptr<plat::DiskUnit> drive(const std::string& name) override;
    std::vector<uint32_t> physical_drives() override;
    std::vector<plat::LogicalDrive> logical_drives() override;
    std::vector<plat::PortDriver> port_drivers() override;
    bool simulated() const override { return true; }

    // The models (callers hold the machine's lock).
    std::vector<std::unique_ptr<AtaDrive>>& ata() { return ata_; }
    FloppyDrive* floppy(uint8_t drive);
    // The physical-drive number of an ATA drive.
    uint32_t physical_number(size_t ata_index);
    // The last value written to the digital output register.
    uint8_t dor() const { return dor_; }

    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

private:
    class AtaUnit;
    class FloppyUnit;
    uint32_t first_ata_number();
    // The port driver of an IDE channel ("atapi" unless described).
    std::string channel_driver(uint8_t channel) const;
    // The "$XIDE$" command of an ATA RAID port driver ("MegaIDE" channels),
    // carried in a SCSI pass-through: the ATA command of its buffer for the
    // drive its index names (0 the first channel's master, 1 its slave, 2
    // and 3 the second channel's), data in after the 57-byte header. Only
    // commands that change nothing; a missing drive fails the request.
    uint32_t xide_command(plat::IoControl& io);
    // The port of an IDE channel: the first even number after the SCSI
    // adapters, so that a port's parity names its channel as on a PC whose
    // channels are ports 0 and 1.
    uint8_t channel_port(uint8_t channel) const;

    DriveDescription d_;
    ScsiBus* scsi_;
    unsigned scsi_adapters_;
    std::recursive_mutex& mu_;
    std::vector<std::unique_ptr<AtaDrive>> ata_;
    std::vector<std::unique_ptr<FloppyDrive>> floppies_;
    uint8_t dor_ = 0x0C;
};

}  // namespace sim
