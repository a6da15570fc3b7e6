// The disk port's host back end on a fake sysfs and a block driver that
// answers as told: drives and letters from /sys/block, the ATA ports of
// libata, transfers, geometry, ATA commands by SG_IO and the HDIO
// fallbacks, the diskette ioctls, and the gate before anything changes.
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/devices.h"
#include "platform/disk_port.h"
#include "platform/hardware.h"
#include "platform/write_gate.h"
#include "scsi_host_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// IDENTIFY data with the model, serial and firmware as ATA strings.
Bytes Identify(const std::string& model, const std::string& serial, const std::string& firmware) {
    // IDENTIFY data is 256 words of 16 bits.
    Bytes id(512, 0);
    // ATA strings keep the first character of each pair in the high byte of a little-endian word,
    // hence i ^ 1: for the model at word 27, character 0 goes to byte 55 and character 1 to byte
    // 54. Short text is padded with spaces, long text is cut at the field.
    auto put = [&](size_t word, size_t words, const std::string& text) {
        for (size_t i = 0; i < words * 2; ++i) id[2 * word + (i ^ 1)] = i < text.size() ? text[i] : ' ';
    };
    // Serial number in words 10 to 19, firmware in 23 to 26, model in 27 to 46.
    put(10, 10, serial);
    put(23, 4, firmware);
    put(27, 20, model);
    return id;
}

// One device node: its medium, and how each interface answers.
struct Node {
    // Its length is the size the device reports; empty means no medium.
    Bytes medium;
    bool direct = true;          // takes O_DIRECT
    bool sg = true;              // answers SG_IO
    int hdio_geo_heads = -1;     // -1: HDIO_GETGEO fails
    // When set it must be 512 bytes long, because HDIO_GET_IDENTITY copies that many. Empty makes
    // that request fail.
    Bytes identify;
    Bytes smart;                 // SMART READ DATA
    // Status and sense are delivered inside the SG_IO header while the ioctl itself still returns
    // 0, as with a real command that the device rejects.
    uint8_t sg_status = 0;
    Bytes sense;
    // A size of 0 means no diskette: FDGETPRM then fails.
    floppy_struct floppy{};
    bool floppy_changed = false;
};

// Stands in for the system calls on device nodes. It serves data from the nodes map and logs
// opens, ioctls, command blocks and formatted tracks, so tests can check what was not sent as well
// as what was.
class FakeBlock : public plat::BlockDriver {
public:
    // Keyed by full path. References into a std::map stay valid as nodes are added, so a Node& can
    // be held across further inserts.
    std::map<std::string, Node> nodes;
    std::vector<std::pair<std::string, int>> opens;
    std::vector<unsigned long> requests;
    std::vector<Bytes> cdbs;
    std::vector<format_descr> tracks;
    Bytes drive_cmd;  // the four registers HDIO_DRIVE_CMD was given

    int open(const std::string& path, int flags) override {
        // Logged before any check, so failed attempts appear too.
        opens.push_back({path, flags});
        auto it = nodes.find(path);
        // The comma expression sets errno and returns -1, as the system call would.
        if (it == nodes.end()) return errno = ENOENT, -1;
        // EINVAL is how Linux reports a file that does not support O_DIRECT.
        if ((flags & O_DIRECT) && !it->second.direct) return errno = EINVAL, -1;
        fds_[next_] = path;
        return next_++;
    }
    void close(int fd) override { fds_.erase(fd); }
    // Like a block device: 0 at or past the end, and a short count for a request that crosses it.
    long pread(int fd, void* b, size_t n, uint64_t off) override {
        Node& d = node(fd);
        if (off >= d.medium.size()) return 0;
        n = std::min<size_t>(n, d.medium.size() - off);
        std::memcpy(b, d.medium.data() + off, n);
        return static_cast<long>(n);
    }
    // Clips in the same way, so a write never enlarges the medium.
    long pwrite(int fd, const void* b, size_t n, uint64_t off) override {
        Node& d = node(fd);
        if (off >= d.medium.size()) return 0;
        n = std::min<size_t>(n, d.medium.size() - off);
        std::memcpy(d.medium.data() + off, b, n);
        return static_cast<long>(n);
    }
    // Answers from the node's settings. A request that is not listed, or an interface switched off
    // in the node, fails with ENOTTY.
    int ioctl(int fd, unsigned long request, void* arg) override {
        requests.push_back(request);
        Node& d = node(fd);
        switch (request) {
        case BLKGETSIZE64: *static_cast<uint64_t*>(arg) = d.medium.size(); return 0;
        case BLKSSZGET: *static_cast<int*>(arg) = 512; return 0;
        case HDIO_GETGEO: {
            // Only -1 fails. A value of 0 succeeds and reports zero heads, a separate case the
            // geometry test relies on.
            if (d.hdio_geo_heads < 0) return errno = ENOTTY, -1;
            auto* g = static_cast<hd_geometry*>(arg);
            g->heads = static_cast<unsigned char>(d.hdio_geo_heads);
            g->sectors = 32;
            return 0;
        }
        case SG_IO: {
            if (!d.sg) return errno = ENOTTY, -1;
            auto* h = static_cast<sg_io_hdr_t*>(arg);
            cdbs.emplace_back(h->cmdp, h->cmdp + h->cmd_len);
            // In the 16-byte ATA pass-through command block, byte 14 holds the ATA command and
            // byte 4 the low features byte. The indexing requires a block of at least 15 bytes.
            const uint8_t command = h->cmdp[14], features = h->cmdp[4];
            // 0xEC is IDENTIFY DEVICE; 0xB0 with feature 0xD0 is SMART READ DATA. Other commands
            // are logged and completed without data.
            const Bytes* data = command == 0xEC ? &d.identify : command == 0xB0 && features == 0xD0 ? &d.smart : nullptr;
            if (data && h->dxfer_direction == SG_DXFER_FROM_DEV)
                std::memcpy(h->dxferp, data->data(), std::min<size_t>(data->size(), h->dxfer_len));
            h->status = d.sg_status;
            h->host_status = h->driver_status = 0;
            // Sense is limited to the room the caller gave, and sb_len_wr reports how much was
            // really written.
            const size_t n = std::min<size_t>(d.sense.size(), h->mx_sb_len);
            if (n) std::memcpy(h->sbp, d.sense.data(), n);
            h->sb_len_wr = static_cast<unsigned char>(n);
            return 0;
        }
        case HDIO_GET_IDENTITY:
            if (d.identify.empty()) return errno = ENOTTY, -1;
            std::memcpy(arg, d.identify.data(), 512);
            return 0;
        case HDIO_DRIVE_CMD: {
            auto* a = static_cast<uint8_t*>(arg);
            // Here the argument is four register bytes followed by the data. Byte 0 is the command
            // and byte 2 the feature; the data begins at byte 4, so the caller's block needs 516
            // bytes for a one-sector read.
            drive_cmd.assign(a, a + 4);
            if (a[0] == 0xB0 && a[2] == 0xD0 && !d.smart.empty()) std::memcpy(a + 4, d.smart.data(), 512);
            // On return the same bytes carry results: 0x50 is the status of a ready drive, and the
            // error register is 0.
            a[0] = 0x50;
            a[1] = 0;
            return 0;
        }
        case FDGETPRM:
            if (!d.floppy.size) return errno = ENXIO, -1;
            *static_cast<floppy_struct*>(arg) = d.floppy;
            return 0;
        case FDPOLLDRVSTAT: {
            auto* s = static_cast<floppy_drive_struct*>(arg);
            *s = {};
            s->flags = d.floppy_changed ? FD_DISK_CHANGED : 0;
            return 0;
        }
        // Begin and end are accepted without a record, so the size of tracks equals the number of
        // tracks formatted.
        case FDFMTBEG: case FDFMTEND: return 0;
        case FDFMTTRK: tracks.push_back(*static_cast<format_descr*>(arg)); return 0;
        default: return errno = ENOTTY, -1;
        }
    }

private:
    // Both lookups throw on an unknown key, so using a closed descriptor ends the test instead of
    // touching some other node.
    Node& node(int fd) { return nodes.at(fds_.at(fd)); }
    std::map<int, std::string> fds_;
    // Only ever counts up, so a closed descriptor number is not given out again.
    int next_ = 100;
};

// A host machine whose storage and disk back ends are replaced by ones rooted in the fixture's
// sysfs and dev directories. The test keeps its own reference to the block driver to script it and
// read its logs.
class FixtureDisks : public vsltest::ForwardingMachine {
public:
    FixtureDisks(const vsltest::SysfsFixture& f, std::shared_ptr<FakeBlock> block)
        : ForwardingMachine(plat::make_host_machine()),
          storage_(plat::make_host_storage(plat::HostStoragePaths{f.sysfs(), f.dev()}, std::make_shared<vsltest::FakeSg>())),
          disks_(plat::make_host_disks(storage_.get(), plat::HostDiskPaths{f.sysfs(), f.dev()}, std::move(block))) {}
    plat::StorageBackend* storage() override { return storage_.get(); }
    plat::DiskBackend* disks() override { return disks_.get(); }

private:
    // Declaration order matters: disks_ is built with a raw pointer to storage_, so storage_ must
    // be constructed first and destroyed last.
    std::unique_ptr<plat::StorageBackend> storage_;
    std::unique_ptr<plat::DiskBackend> disks_;
};

// Builds the fake tree, fills the nodes and installs a machine over both. Tests reach the back end
// through B() and change a device's behavior through N().
class HostDisks : public ::testing::Test {
protected:
    void SetUp() override {
        plat::devices_reset();
        namespace fs = std::filesystem;
        // A PIIX-style IDE function in legacy mode with two ports, an AHCI
        // function, and a USB stick: hosts 0 and 1, 2, and 3.
        const std::string pci = f_.sysfs() + "/devices/pci0000:00";
        // Class 0x0101 is an IDE controller, and the 0x80 interface byte leaves both channels in
        // legacy mode. The two ports share one PCI function, so its class file is written twice
        // with the same text.
        Port(pci + "/0000:00:01.1", "0x010180", "ata1", 0, "ata_piix");
        Port(pci + "/0000:00:01.1", "0x010180", "ata2", 1, "ata_piix");
        Port(pci + "/0000:00:1f.2", "0x010601", "ata3", 2, "ahci");
        // No class and no ATA port: the host directory lies directly below the USB interface and
        // no class file is written.
        Port(pci + "/0000:00:1d.7/usb1/1-1/1-1:1.0", "", "", 3, "usb-storage");
        for (const char* b : {"sda", "sdb", "sdc", "fd0", "sr0"}) f_.block(b);
        std::ofstream(f_.sysfs() + "/block/sdc/removable") << "1\n";
        // Addresses read host:channel:target:lun, so the first number ties each unit to a host
        // made above: sda to 0, sr0 to 1, sdb to 2 and sdc to 3.
        f_.unit("0:0:0:0", vsltest::InquiryData(0, "ATA", "QEMU HARDDISK", "2.5+"), "sg0", "sd", {"block/sda"});
        f_.unit("2:0:0:0", vsltest::InquiryData(0, "ATA", "QEMU HARDDISK", "2.5+"), "sg1", "sd", {"block/sdb"});
        f_.unit("3:0:0:0", vsltest::InquiryData(0, "QEMU", "QEMU HARDDISK", "2.5+", true), "sg2", "sd", {"block/sdc"});
        f_.unit("1:0:0:0", vsltest::InquiryData(5, "QEMU", "QEMU DVD-ROM", "2.5+", true), "sg3", "sr", {"block/sr0"});

        Node& a = Add("sda");
        a.medium.assign(64 * 1024, 0);
        // Each 512-byte sector is filled with its own number, 0 to 127 for 64 KiB, so a test can
        // tell from any byte which sector was read.
        for (size_t i = 0; i < a.medium.size(); ++i) a.medium[i] = static_cast<uint8_t>(i / 512);
        a.identify = Identify("VASTEL VS-4000 IDE DISK DRIVE", "VS0001", "1.02");
        a.smart.assign(512, 0x11);
        Node& b = Add("sdb");
        // 2048 sectors, the figure the geometry test divides.
        b.medium.assign(1024 * 1024, 0);
        b.identify = Identify("VASTEL VS-5000 SATA", "VS0002", "2.00");
        Add("sdc").medium.assign(8 * 1024, 0);
        Node& fd = Add("fd0");
        // 80 tracks x 2 heads x 18 sectors = 2880 sectors of 512 bytes, in agreement with the
        // floppy parameters below.
        fd.medium.assign(1'474'560, 0);
        fd.floppy.size = 2880;
        fd.floppy.sect = 18;
        fd.floppy.head = 2;
        fd.floppy.track = 80;
        Add("sr0");
        // Installed last, so the back ends are created over a finished tree.
        plat::install_machine(std::make_unique<FixtureDisks>(f_, block_));
    }
    // Removes the machine before f_ and its directories are destroyed. Resetting the gate keeps a
    // permission given in one test from reaching the next.
    void TearDown() override {
        plat::install_machine(nullptr);
        plat::devices_reset();
        plat::gate_reset();
    }

    // A SCSI host below its PCI function (and ATA port).
    void Port(const std::string& function, const std::string& cls, const std::string& ata, unsigned host,
              const std::string& proc) {
        namespace fs = std::filesystem;
        // With an ATA port the path is function/ata1/host0; without one it is function/host3. That
        // difference is how a port can be recognized as ATA.
        const std::string dir = function + (ata.empty() ? "" : "/" + ata) + "/host" + std::to_string(host);
        fs::create_directories(dir + "/scsi_host/host" + std::to_string(host));
        if (!cls.empty()) std::ofstream(function + "/class") << cls << "\n";
        std::ofstream(dir + "/scsi_host/host" + std::to_string(host) + "/proc_name") << proc << "\n";
        fs::create_directories(f_.sysfs() + "/class/scsi_host");
        // As in the real sysfs, the class entry is a link; following it leads back to the device
        // path with the PCI function and ATA port in it.
        fs::create_directory_symlink(dir + "/scsi_host/host" + std::to_string(host),
                                     f_.sysfs() + "/class/scsi_host/host" + std::to_string(host));
    }
    // Creates an empty file so the node exists on disk, while its contents and answers come from
    // the map entry returned here.
    Node& Add(const std::string& name) {
        std::filesystem::create_directories(f_.dev());
        std::ofstream(f_.dev() + "/" + name) << "";
        return block_->nodes[f_.dev() + "/" + name];
    }
    // operator[] creates a missing entry, so a misspelled name gives a fresh empty node rather
    // than an error.
    Node& N(const std::string& name) { return block_->nodes[f_.dev() + "/" + name]; }
    plat::DiskBackend& B() { return *plat::disk_backend(); }

    vsltest::SysfsFixture f_;
    std::shared_ptr<FakeBlock> block_ = std::make_shared<FakeBlock>();
};

// Checks how kernel names turn into drive numbers, letters and port drivers.
TEST_F(HostDisks, DrivesLettersAndPortsComeFromSysfs) {
    // sda, sdb and sdc become 0, 1 and 2; the diskette and the CD-ROM drive are not counted.
    EXPECT_EQ(B().physical_drives(), (std::vector<uint32_t>{0, 1, 2}));
    const std::vector<plat::LogicalDrive> l = B().logical_drives();
    // Only the diskette and the CD-ROM drive have letters here; the three disks are reached by
    // number. The list holds lower-case letters, while drive() accepts either case.
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].letter, 'a');
    EXPECT_EQ(l[0].type, plat::kDriveRemovable);
    EXPECT_EQ(l[1].letter, 'd');
    EXPECT_EQ(l[1].type, plat::kDriveCdRom);
    EXPECT_EQ(B().drive("A:")->kind(), plat::DiskKind::kDiskette);
    EXPECT_EQ(B().drive("d:")->kind(), plat::DiskKind::kCdRom);
    // The CD-ROM drive names its unit's address (the secondary channel's
    // master); the diskette has none.
    const std::optional<plat::ScsiAddress> cd = B().drive("D:")->address();
    ASSERT_TRUE(cd.has_value());
    // The adapter number is the SCSI host number, 1 for sr0.
    EXPECT_EQ(cd->adapter, 1);
    EXPECT_EQ(cd->target, 0);
    EXPECT_FALSE(B().drive("A:")->address().has_value());
    EXPECT_EQ(B().drive("B:"), nullptr);
    EXPECT_EQ(B().drive("PhysicalDrive2")->kind(), plat::DiskKind::kRemovable);
    EXPECT_EQ(B().drive("PhysicalDrive3"), nullptr);

    // The legacy IDE channels carry their command-block addresses; the
    // AHCI port is an ATA port without one.
    const std::vector<plat::PortDriver> p = B().port_drivers();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].driver, "atapi");
    // 0x1F0 and 0x170 are the fixed command-block addresses of the primary and secondary legacy
    // IDE channels.
    EXPECT_EQ(p[0].io_address, 0x1F0u);
    EXPECT_EQ(p[1].io_address, 0x170u);
    EXPECT_EQ(p[2].driver, "atapi");
    EXPECT_EQ(p[2].io_address, 0u);
    EXPECT_EQ(p[3].driver, "usbstor");

    // A drive whose node is missing is left to the storage port.
    std::filesystem::remove(f_.dev() + "/sdb");
    EXPECT_EQ(B().drive("PhysicalDrive1"), nullptr);
}

// Follows reads through alignment, end of medium and the O_DIRECT fallback, then a write before
// and after the gate is opened.
TEST_F(HostDisks, TransfersReadTheDeviceAndWritesPassTheGate) {
    auto u = B().drive("PhysicalDrive0");
    uint8_t buf[1024];
    uint32_t done = 0;
    // Offset 4096 is the start of sector 8, so the two sectors read are filled with 8 and 9.
    ASSERT_EQ(u->read(4096, buf, sizeof buf, &done), plat::kNtSuccess);
    EXPECT_EQ(done, 1024u);
    EXPECT_EQ(buf[0], 8);
    EXPECT_EQ(buf[512], 9);
    // An offset of 100 is not on a sector boundary and is refused.
    EXPECT_EQ(u->read(100, buf, 512, &done), plat::kNtInvalidParameter);
    // 64 KiB is the first offset beyond the medium: end of file, not a successful read of 0 bytes.
    EXPECT_EQ(u->read(64 * 1024, buf, 512, &done), plat::kNtEndOfFile);
    // A read that runs past the end stops there.
    ASSERT_EQ(u->read(63 * 1024, buf, sizeof buf, &done), plat::kNtSuccess);
    EXPECT_EQ(done, 1024u);

    // Aligned requests go straight to the device; a device that refuses
    // O_DIRECT is read through the cache.
    std::vector<uint8_t> big(8192);
    ASSERT_EQ(u->read(0, big.data(), 8192, &done), plat::kNtSuccess);
    EXPECT_TRUE(block_->opens.back().second & O_DIRECT);
    // The unit made earlier stays in use, so the fallback must work on a drive that has already
    // been read with O_DIRECT.
    N("sda").direct = false;
    ASSERT_EQ(u->read(8192, big.data(), 8192, &done), plat::kNtSuccess);
    // 8192 / 512 = 16, the number stored in that sector.
    EXPECT_EQ(big[0], 16);
    EXPECT_FALSE(block_->opens.back().second & O_DIRECT);

    // Writes: refused and nothing opened for writing until the gate lets
    // the device through.
    std::memset(buf, 0xA5, sizeof buf);
    // Taken before the refused write, to show that the gate is asked before the device is opened
    // at all.
    const size_t opened = block_->opens.size();
    EXPECT_EQ(u->write(0, buf, 512, &done), plat::kNtAccessDenied);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(block_->opens.size(), opened);
    EXPECT_EQ(N("sda").medium[0], 0);
    // Permission is given by device path.
    plat::gate_allow(f_.dev() + "/sda");
    ASSERT_EQ(u->write(0, buf, 512, &done), plat::kNtSuccess);
    EXPECT_EQ(N("sda").medium[0], 0xA5);
    // The next sector still holds its own number, so exactly 512 bytes were changed.
    EXPECT_EQ(N("sda").medium[512], 1);
}

// The kernel's heads and sectors are used when they are usable; otherwise a fixed translation
// applies, and cylinders follow from the size.
TEST_F(HostDisks, GeometryFromTheKernelOrSixteenHeadsOf63Sectors) {
    struct Case {
        // Zero heads counts as no answer, just like a failing call, since it would make the
        // cylinder division impossible.
        int heads;  // what HDIO_GETGEO answers; -1 fails
        uint32_t want_heads, want_sectors;
    } cases[] = {{4, 4, 32}, {-1, 16, 63}, {0, 16, 63}};
    for (const Case& c : cases) {
        N("sdb").hdio_geo_heads = c.heads;
        plat::DiskGeometryRecord g{};
        ASSERT_EQ(B().drive("PhysicalDrive1")->geometry(&g), plat::kNtSuccess) << c.heads;
        EXPECT_EQ(g.tracks_per_cylinder, c.want_heads);
        EXPECT_EQ(g.sectors_per_track, c.want_sectors);
        // With 4 x 32 = 128 sectors per cylinder, 2048 sectors give 16 cylinders. With 16 x 63 =
        // 1008 they give 2, and the 32 left over are dropped.
        EXPECT_EQ(g.cylinders, static_cast<int64_t>(2048 / (c.want_heads * c.want_sectors)));
        EXPECT_EQ(g.media_type, plat::kMediaFixed);
        EXPECT_EQ(g.bytes_per_sector, 512u);
    }
    // A removable drive without a medium.
    N("sdc").medium.clear();
    plat::DiskGeometryRecord g{};
    EXPECT_EQ(B().drive("PhysicalDrive2")->geometry(&g), plat::kNtNoMediaInDevice);
    EXPECT_EQ(B().drive("PhysicalDrive2")->check_verify(), plat::kNtNoMediaInDevice);
}

// Sends the same kinds of command over both interfaces and checks that the result registers come
// back in the caller's structure.
TEST_F(HostDisks, AtaCommandsGoThroughSgIoOrTheDriveCommandInterface) {
    auto u = B().drive("PhysicalDrive0");
    uint8_t id[512] = {};
    plat::AtaCommand c;
    c.regs.command = 0xEC;
    c.regs.sector_count = 1;
    c.direction = plat::ScsiDirection::kIn;
    c.data = id;
    c.length = 512;
    ASSERT_EQ(u->ata(c), plat::kNtSuccess);
    ASSERT_EQ(block_->cdbs.size(), 1u);
    // 0x85 is the opcode of ATA PASS-THROUGH (16).
    EXPECT_EQ(block_->cdbs[0][0], 0x85);
    EXPECT_EQ(block_->cdbs[0][14], 0xEC);
    EXPECT_EQ(Bytes(id, id + 512), N("sda").identify);
    // After the call the command field holds the drive's status, as the register does on hardware.
    // The fake gave no sense data here, so a plain success is reported as 0x50.
    EXPECT_EQ(c.regs.command, 0x50);
    EXPECT_EQ(block_->opens.back().second & O_ACCMODE, O_RDONLY);

    // The drive's error registers come back from the descriptor sense.
    N("sda").sg_status = 2;
    // Descriptor-format sense (0x72). The ATA status descriptor, type 0x09, starts at byte 8,
    // which puts the error register 0x04 at byte 11 and the status 0x51 at byte 21.
    N("sda").sense = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 12, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x51};
    // The registers must be filled in again because the previous call replaced the command with a
    // status.
    c.regs = {0, 1, 0, 0, 0, 0xA0, 0xEC, 0};
    ASSERT_EQ(u->ata(c), plat::kNtIoDeviceError);
    // The features field returns the error register, which shares its address on the drive.
    EXPECT_EQ(c.regs.features, 0x04);
    EXPECT_EQ(c.regs.command, 0x51);

    // A device that takes no SCSI commands: HDIO_GET_IDENTITY for IDENTIFY,
    // HDIO_DRIVE_CMD for the SMART read with its registers in its layout.
    N("sda").sg = false;
    // Cleared so that data from the first IDENTIFY cannot satisfy the comparison below.
    std::memset(id, 0, sizeof id);
    c.regs = {0, 1, 0, 0, 0, 0xA0, 0xEC, 0};
    ASSERT_EQ(u->ata(c), plat::kNtSuccess);
    EXPECT_EQ(Bytes(id, id + 512), N("sda").identify);
    c.regs = {0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0};
    ASSERT_EQ(u->ata(c), plat::kNtSuccess);
    // The order is command, sector number, feature, sector count. The SMART signature 0x4F, 0xC2
    // has no place among these four bytes.
    EXPECT_EQ(block_->drive_cmd, (Bytes{0xB0, 1, 0xD0, 1}));
    EXPECT_EQ(id[0], 0x11);
    // Data to the drive has no way through that interface.
    c.regs = {0xD6, 1, 0x80, 0x4F, 0xC2, 0xA0, 0xB0, 0};
    c.direction = plat::ScsiDirection::kOut;
    // The gate is opened first so that the failure below comes from the interface and not from a
    // refusal.
    plat::gate_allow(f_.dev() + "/sda");
    EXPECT_EQ(u->ata(c), plat::kNtNotSupported);
}

// Uses the device handle interface instead of the back end directly, so the gate is checked along
// the path a program would take.
TEST_F(HostDisks, ChangingAtaCommandsPassTheGateFirst) {
    plat::Handle h = plat::device_open("\\\\.\\PhysicalDrive0", 0xC0000000u, 3, 3, 0);
    ASSERT_NE(h, plat::kInvalidHandle);
    // SMART WRITE LOG and STANDBY IMMEDIATE: refused, nothing sent.
    for (const plat::IdeRegs regs : {plat::IdeRegs{0xD6, 1, 0x80, 0x4F, 0xC2, 0xA0, 0xB0, 0},
                                     plat::IdeRegs{0, 0, 0, 0, 0, 0xA0, 0xE0, 0}}) {
        uint8_t block[sizeof(plat::IdePassThroughHeader) + 512] = {};
        // The log write declares one 512-byte sector of data; the standby command, 0xE0, has none.
        plat::IdePassThroughHeader hd{regs, regs.command == 0xB0 ? 512u : 0u};
        std::memcpy(block, &hd, sizeof hd);
        uint32_t got = 0;
        EXPECT_FALSE(plat::device_control(h, plat::kIoctlIdePassThrough, block, sizeof block, block, sizeof block, &got));
    }
    EXPECT_TRUE(block_->cdbs.empty());
    // Read-only opens are allowed while a command is being judged; an open for writing is not.
    for (const auto& o : block_->opens) EXPECT_EQ(o.second & O_ACCMODE, O_RDONLY) << o.first;

    // SMART READ DATA through the drive device.
    uint8_t out[sizeof(plat::SendCmdOutParams) + 512] = {};
    plat::SendCmdInParams in{};
    in.buffer_size = 512;
    in.regs = {0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0};
    uint32_t got = 0;
    ASSERT_TRUE(plat::device_control(h, plat::kSmartRcvDriveData, &in, sizeof in, out, sizeof out, &got));
    // The sector data follows directly after the output header.
    EXPECT_EQ(out[sizeof(plat::SendCmdOutParams)], 0x11);
    plat::device_close(h);
}

// The port's inquiry answer is made from the drive's IDENTIFY data for an ATA port, and comes from
// the storage port for others.
TEST_F(HostDisks, AnAtaPortAnswersItsInquiryAsTheIdePortDriver) {
    plat::Handle h = plat::device_open("\\\\.\\PhysicalDrive0", 0xC0000000u, 3, 3, 0);
    ASSERT_NE(h, plat::kInvalidHandle);
    Bytes info(2048);
    uint32_t got = 0;
    ASSERT_TRUE(plat::device_control(h, plat::kIoctlScsiGetInquiryData, nullptr, 0, info.data(), 2048, &got));
    plat::ScsiBusData bus;
    // Copied out with memcpy because a byte buffer gives no alignment guarantee for the structure.
    std::memcpy(&bus, info.data() + plat::kScsiBusInfoHeader, sizeof bus);
    ASSERT_GT(bus.inquiry_data_offset, 0u);
    // The offset counts from the start of the whole buffer and leads to a ScsiInquiryData header,
    // with the inquiry bytes right behind it.
    const uint8_t* inq = info.data() + bus.inquiry_data_offset + sizeof(plat::ScsiInquiryData);
    EXPECT_EQ(Bytes(inq, inq + 4), (Bytes{0, 0, 0, 0}));
    // Vendor (8 bytes) and product (16 bytes) are read as one run: the model cut to 24 characters,
    // which drops DRIVE. The sysfs inquiry for sda says QEMU HARDDISK, so this text can only come
    // from IDENTIFY.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inq) + 8, 24), "VASTEL VS-4000 IDE DISK ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inq) + 32, 4), "1.02");
    plat::device_close(h);

    // The USB stick's port is not an ATA port: the storage port answers.
    h = plat::device_open("\\\\.\\PhysicalDrive2", 0xC0000000u, 3, 3, 0);
    ASSERT_NE(h, plat::kInvalidHandle);
    ASSERT_TRUE(plat::device_control(h, plat::kIoctlScsiGetInquiryData, nullptr, 0, info.data(), 2048, &got));
    std::memcpy(&bus, info.data() + plat::kScsiBusInfoHeader, sizeof bus);
    inq = info.data() + bus.inquiry_data_offset + sizeof(plat::ScsiInquiryData);
    // Here the vendor is the one given in the fixture's inquiry data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inq) + 8, 4), "QEMU");
    plat::device_close(h);
}

// Takes the diskette through geometry, media change, formatting and removal of the medium.
TEST_F(HostDisks, DisketteGeometryChangeLineAndTrackFormat) {
    auto a = B().drive("A:");
    plat::DiskGeometryRecord g{};
    ASSERT_EQ(a->geometry(&g), plat::kNtSuccess);
    EXPECT_EQ(g.cylinders, 80);
    EXPECT_EQ(g.tracks_per_cylinder, 2u);
    EXPECT_EQ(g.sectors_per_track, 18u);
    EXPECT_EQ(g.media_type, plat::kMediaF3_1Pt44_512);
    EXPECT_EQ(a->size(), 1'474'560u);
    EXPECT_EQ(a->check_verify(), plat::kNtSuccess);
    // A medium is still present, so the result asks for verification instead of reporting no
    // medium.
    N("fd0").floppy_changed = true;
    EXPECT_EQ(a->check_verify(), plat::kNtVerifyRequired);

    // Cylinders 0 to 1 and heads 0 to 1, both ranges inclusive: 2 x 2 = 4 tracks, the last being
    // track 1, head 1.
    plat::FormatParameters f{plat::kMediaF3_1Pt44_512, 0, 1, 0, 1};
    EXPECT_EQ(a->format_tracks(f), plat::kNtAccessDenied);
    EXPECT_TRUE(block_->tracks.empty());
    plat::gate_allow(f_.dev() + "/fd0");
    ASSERT_EQ(a->format_tracks(f), plat::kNtSuccess);
    ASSERT_EQ(block_->tracks.size(), 4u);
    EXPECT_EQ(block_->tracks[3].track, 1u);
    EXPECT_EQ(block_->tracks[3].head, 1u);
    // A format other than the medium's, or beyond its tracks, is refused.
    EXPECT_EQ(a->format_tracks({plat::kMediaF3_720_512, 0, 0, 0, 0}), plat::kNtInvalidParameter);
    // The last track is 79. The range is checked as a whole, so track 79 is not formatted before
    // 80 is refused, and the count stays at 4.
    EXPECT_EQ(a->format_tracks({plat::kMediaF3_1Pt44_512, 79, 80, 0, 1}), plat::kNtInvalidParameter);
    EXPECT_EQ(block_->tracks.size(), 4u);

    // No medium: FDGETPRM fails and the first sector does not read.
    N("fd0").floppy.size = 0;
    N("fd0").medium.clear();
    EXPECT_EQ(a->geometry(&g), plat::kNtNoMediaInDevice);
    EXPECT_EQ(a->check_verify(), plat::kNtNoMediaInDevice);
}

// Uses a real file and the default block access instead of the fake, so no machine has to be
// installed.
TEST(HostDiskUnit, AnImageFileIsADrive) {
    vsltest::TempDir dir;
    const std::string path = dir.file("disk.img");
    {
        // The inner block closes the stream, which flushes the data before the unit reads the
        // file.
        std::ofstream out(path, std::ios::binary);
        std::vector<char> zeros(4096 * 3, 0);
        // A marker at offset 4096, the start of sector 8, to show that the read honors its offset.
        zeros[4096] = 0x5A;
        out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    auto u = plat::make_host_disk_unit(path, plat::DiskKind::kFixed);
    EXPECT_EQ(u->size(), 4096u * 3);
    uint8_t buf[512];
    uint32_t done = 0;
    ASSERT_EQ(u->read(4096, buf, sizeof buf, &done), plat::kNtSuccess);
    EXPECT_EQ(buf[0], 0x5A);
    plat::DiskGeometryRecord g{};
    ASSERT_EQ(u->geometry(&g), plat::kNtSuccess);  // no HDIO_GETGEO on a file
    EXPECT_EQ(g.tracks_per_cylinder, 16u);
    EXPECT_EQ(g.sectors_per_track, 63u);
    // The gate covers ordinary files too, by the same path that is allowed on the next line.
    EXPECT_EQ(u->write(0, buf, 512, &done), plat::kNtAccessDenied);
    plat::gate_allow(path);
    EXPECT_EQ(u->write(0, buf, 512, &done), plat::kNtSuccess);
    // This test has no fixture to clean up after it, so it withdraws the permission itself.
    plat::gate_reset();
}

}  // namespace
