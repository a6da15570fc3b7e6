// The ATA and diskette drives of a description, reached as the disk module
// reaches them: through the platform's drive devices and their controls.
#include <cstring>

#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/disk_port.h"
#include "platform/disks.h"
#include "platform/registry.h"
#include "sim_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The SCSI disk becomes PhysicalDrive0, so the ATA drives at 0:0 and 1:1 become PhysicalDrive1 and
// PhysicalDrive2. The tests open them by those numbers, and another disk here could shift them.
// The drive at 1:1 carries the faults: attribute 5 at value 4 under threshold 5, bad sector 100,
// and a self-test that ends with status 7.
constexpr const char* kMachine = R"(
scsi-adapter 0
scsi-unit 0:0:0:0 disk "VASTEL" "VS9100 DISK" "1.04" "VD01" blocks=4096
ata-drive 0:0 "ZEMU ZD-4000" "ZA0001" "3.12" sectors=20000000 udma-selected=0x10
ata-drive 1:1 "ZEMU ZD-2000" "ZA0002" "1.01" sectors=9000 short-minutes=1
ata-attribute 1:1 id=5 value=4 worst=4 threshold=5 flags=0x33
ata-fault 1:1 bad-sector=100
ata-fault 1:1 self-test=7
floppy 0 size=720
)";

// ATA data words are little-endian in the buffer. 20000000 sectors is 0x01312D00, so word 60 reads
// 0x2D00 and word 61 reads 0x0131.
uint16_t word(const Bytes& id, size_t w) { return static_cast<uint16_t>(id[2 * w] | id[2 * w + 1] << 8); }

// ATA strings put the first character of each pair in the high byte of its word. i ^ 1 undoes
// that: i = 0 reads byte 1 and i = 1 reads byte 0. The space padding is dropped so the result
// compares equal to the text in the description.
std::string ata_text(const Bytes& id, size_t w, size_t words) {
    std::string s;
    for (size_t i = 0; i < 2 * words; ++i) s += static_cast<char>(id[2 * w + (i ^ 1)]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The sum wraps modulo 256. A SMART sector's last byte is chosen so that its 512 bytes add up to
// 0, which is what the tests compare with.
uint8_t sum(const uint8_t* p, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + p[i]);
    return s;
}

// The clock, the device table, the registry and the installed machine are reached through free
// functions of the platform, so they outlive a fixture object. Each test therefore starts by
// resetting them and ends by taking its machine out again.
class Drives : public ::testing::Test {
protected:
    // If the description fails to build, ASSERT_TRUE leaves SetUp early; googletest then skips the
    // test body, so no test runs with a null machine_, but TearDown still runs.
    void SetUp() override {
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
        plat::devices_reset();
        plat::reg_reset();
        auto m = simtest::build(kMachine);
        ASSERT_TRUE(m);
        // Borrowed pointer. It must be read before the move below, which leaves m empty, and must
        // not be used once TearDown has installed a null machine.
        machine_ = m.get();
        plat::install_machine(std::move(m));
    }
    // Takes things down in the reverse order of SetUp, the clock last. The registry is left as it
    // is until the next SetUp resets it.
    void TearDown() override {
        plat::install_machine(nullptr);
        plat::devices_reset();
        plat::set_clock(nullptr);
    }

    plat::Handle open(const char* name) {
        return plat::device_open(name, 0xC0000000u, 3, 3, 0);
    }
    // SMART_RCV_DRIVE_DATA with the registers given; the 512 data bytes.
    bool receive(plat::Handle h, uint8_t features, uint8_t command, uint8_t sector, Bytes* data, uint8_t drive = 0) {
        // Zero-initialised, so a register not set below goes out as 0.
        plat::SendCmdInParams in{};
        in.buffer_size = 512;
        in.regs.features = features;
        in.regs.sector_count = 1;
        in.regs.sector_number = sector;
        // SMART commands must carry the signature 4Fh/C2h in the cylinder registers. IDENTIFY
        // DEVICE (ECh) goes through here too and needs none.
        if (command == 0xB0) {
            in.regs.cylinder_low = 0x4F;
            in.regs.cylinder_high = 0xC2;
        }
        // The device bit is clear even for the drive at 1:1, and drive_number stays 0 there as
        // well: the opened handle decides which drive answers.
        in.regs.drive_head = 0xA0;
        in.regs.command = command;
        in.drive_number = drive;
        // A 16-byte header comes before the sector in the output buffer, so the buffer has to hold
        // 528 bytes and the data starts at offset 16.
        Bytes out(16 + 512);
        uint32_t got = 0;
        if (!plat::device_control(h, plat::kSmartRcvDriveData, &in, sizeof in, out.data(),
                                  static_cast<uint32_t>(out.size()), &got))
            return false;
        // Reached on success only; after a failed control the caller's buffer keeps its old
        // contents.
        data->assign(out.begin() + 16, out.end());
        return true;
    }
    // For SMART commands that move no data. The subcommand goes in features and its argument in
    // the sector number, for example D4h with 1 for the short self-test. Just the 16-byte header
    // comes back, and buffer_size stays 0.
    bool send(plat::Handle h, uint8_t features, uint8_t sector) {
        plat::SendCmdInParams in{};
        in.regs.features = features;
        in.regs.sector_count = 1;
        in.regs.sector_number = sector;
        in.regs.cylinder_low = 0x4F;
        in.regs.cylinder_high = 0xC2;
        in.regs.drive_head = 0xA0;
        in.regs.command = 0xB0;
        uint8_t out[16] = {};
        uint32_t got = 0;
        return plat::device_control(h, plat::kSmartSendDriveCommand, &in, sizeof in, out, sizeof out, &got);
    }

    std::shared_ptr<plat::ManualClock> clock_;
    sim::SimMachine* machine_ = nullptr;
};

TEST_F(Drives, AtaDrivesFollowTheScsiDisksWithTheirIdentity) {
    EXPECT_EQ(machine_->drives().physical_drives(), (std::vector<uint32_t>{0, 1, 2}));
    plat::Handle h = open("\\\\.\\PhysicalDrive1");
    ASSERT_NE(h, plat::kInvalidHandle);
    Bytes id;
    ASSERT_TRUE(receive(h, 0, 0xEC, 1, &id));
    // Offsets and lengths are in words: the model is 20 words from word 27, the serial number 10
    // from word 10, the firmware revision 4 from word 23.
    EXPECT_EQ(ata_text(id, 27, 20), "ZEMU ZD-4000");
    EXPECT_EQ(ata_text(id, 10, 10), "ZA0001");
    EXPECT_EQ(ata_text(id, 23, 4), "3.12");
    EXPECT_EQ(word(id, 60) | word(id, 61) << 16, 20000000u);
    // The high byte of word 88 has one bit per Ultra DMA mode and marks the selected one; 0x10 is
    // bit 4, mode 4.
    EXPECT_EQ(word(id, 88) >> 8, 0x10);

    plat::DiskGeometryRecord g{};
    uint32_t got = 0;
    ASSERT_TRUE(plat::device_control(h, plat::kIoctlDiskGetDriveGeometry, nullptr, 0, &g, sizeof g, &got));
    EXPECT_EQ(g.media_type, plat::kMediaFixed);
    // The geometry holds whole cylinders of 255 * 63 = 16065 sectors. 20000000 / 16065 truncates
    // to 1244, which gives 19984860 sectors, so the last 15140 are not covered by it.
    EXPECT_EQ(g.cylinders * g.tracks_per_cylinder * g.sectors_per_track, 20000000 / (255 * 63) * 255 * 63);

    // The channel presents its drive as the port driver does, and the
    // device map names the channels.
    plat::ScsiAddressRecord a{};
    ASSERT_TRUE(plat::device_control(h, plat::kIoctlScsiGetAddress, nullptr, 0, &a, sizeof a, &got));
    EXPECT_EQ(a.port_number, 2);  // the first even port after adapter 0
    EXPECT_EQ(a.target_id, 0);
    Bytes inq(2048);
    ASSERT_TRUE(plat::device_control(h, plat::kIoctlScsiGetInquiryData, nullptr, 0, inq.data(), 2048, &got));
    EXPECT_EQ(inq[0], 1);  // one bus
    plat::device_close(h);

    const auto ports = machine_->drives().port_drivers();
    // One port for the SCSI adapter and one per ATA channel, the channels after the adapter. 1F0h
    // and 170h are the usual command block addresses of the primary and secondary channel.
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].driver, "symsim");
    EXPECT_EQ(ports[1].driver, "atapi");
    EXPECT_EQ(ports[1].io_address, 0x1F0u);
    EXPECT_EQ(ports[2].io_address, 0x170u);
    // The SCSI disk stays the storage port's.
    EXPECT_EQ(machine_->drives().drive("PhysicalDrive0"), nullptr);
}

TEST_F(Drives, SmartPagesCarryTheirChecksumAndTheFailingAttribute) {
    plat::Handle h = open("\\\\.\\PhysicalDrive2");
    ASSERT_NE(h, plat::kInvalidHandle);
    Bytes data, thresholds;
    // D0h reads the attribute values and D1h the thresholds. They are separate sectors, matched up
    // below by slot.
    ASSERT_TRUE(receive(h, 0xD0, 0xB0, 1, &data));
    ASSERT_TRUE(receive(h, 0xD1, 0xB0, 1, &thresholds));
    EXPECT_EQ(sum(data.data(), 512), 0);
    EXPECT_EQ(sum(thresholds.data(), 512), 0);
    EXPECT_EQ(data[0], 0x10);
    // Without this flag the loop would pass silently on a page that lacks attribute 5.
    bool found = false;
    // Both sectors have 30 slots of 12 bytes after a 2-byte revision number, so slot i starts at 2
    // + 12 * i and the last one ends at byte 361.
    for (int i = 0; i < 30; ++i) {
        const uint8_t* e = data.data() + 2 + 12 * i;
        const uint8_t* t = thresholds.data() + 2 + 12 * i;
        if (e[0] != 5) continue;
        found = true;
        // Byte 3 of a value slot is the normalised value and byte 1 of a threshold slot its limit.
        // 4 is below 5, so the attribute counts as failing.
        EXPECT_EQ(e[3], 4);
        EXPECT_EQ(t[0], 5);
        EXPECT_EQ(t[1], 5);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(data[367] & 0x10);  // self-test supported
    plat::device_close(h);
}

TEST_F(Drives, SelfTestRunsOnTheClockAndEndsInTheLog) {
    plat::Handle h = open("\\\\.\\PhysicalDrive2");
    ASSERT_NE(h, plat::kInvalidHandle);
    ASSERT_TRUE(send(h, 0xD4, 1));  // short self-test, one minute
    Bytes data;
    ASSERT_TRUE(receive(h, 0xD0, 0xB0, 1, &data));
    // The high four bits hold the self-test status, Fh while it runs, and the low four the tenths
    // still to go. The remainder is masked out here, so its starting figure is not pinned.
    EXPECT_EQ(data[363] & 0xF0, 0xF0);
    // The manual clock moves when told to, in milliseconds. Two steps of 30'000 make up the one
    // minute given by short-minutes=1, and the test never sleeps.
    clock_->advance(30'000);
    ASSERT_TRUE(receive(h, 0xD0, 0xB0, 1, &data));
    EXPECT_EQ(data[363], 0xF4);  // 40 % left
    clock_->advance(30'000);
    ASSERT_TRUE(receive(h, 0xD0, 0xB0, 1, &data));
    EXPECT_EQ(data[363], 0x70);  // the injected failure
    Bytes log;
    // D5h reads a log, and the sector number picks which one; 6 is the self-test log.
    ASSERT_TRUE(receive(h, 0xD5, 0xB0, 6, &log));
    // Byte 508 is the index of the newest entry. Entries start at byte 2, so entry 1 has its
    // subcommand at byte 2 and its status at byte 3.
    EXPECT_EQ(log[508], 1);
    EXPECT_EQ(log[2], 1);     // subcommand
    EXPECT_EQ(log[3], 0x70);  // status
    EXPECT_EQ(sum(log.data(), 512), 0);
    plat::device_close(h);
}

TEST_F(Drives, SectorsAndBadSectors) {
    plat::Handle h = open("\\\\.\\PhysicalDrive2");
    ASSERT_NE(h, plat::kInvalidHandle);
    // The two buffers start out different, 5Ah against zero, so a read that stores nothing fails
    // the comparison.
    Bytes out(1024, 0x5A), in(1024);
    uint32_t done = 0;
    // Positions are in bytes. This covers sectors 10 and 11, well clear of the bad sector 100.
    ASSERT_TRUE(plat::device_write_at(h, 512 * 10, out.data(), 1024, &done));
    ASSERT_TRUE(plat::device_read_at(h, 512 * 10, in.data(), 1024, &done));
    EXPECT_EQ(in, out);
    EXPECT_FALSE(plat::device_read_at(h, 512 * 100, in.data(), 512, &done));
    EXPECT_EQ(plat::last_error(), plat::kErrCrc);
    // Past the end: nothing read.
    EXPECT_FALSE(plat::device_read_at(h, 512ull * 9000, in.data(), 512, &done));
    // The drive has 9000 sectors, numbered 0 to 8999, so sector 9000 is the first one beyond the
    // end.
    EXPECT_EQ(done, 0u);
    plat::device_close(h);
}

TEST_F(Drives, DisketteGeometryChangeLineWriteProtectAndFormat) {
    plat::Handle h = open("\\\\.\\A:");
    ASSERT_NE(h, plat::kInvalidHandle);
    plat::DiskGeometryRecord g{};
    uint32_t got = 0;
    ASSERT_TRUE(plat::device_control(h, plat::kIoctlDiskGetDriveGeometry, nullptr, 0, &g, sizeof g, &got));
    // size=720 means 80 cylinders, 2 heads and 9 sectors of 512 bytes: 737280 bytes, or 720 KB.
    EXPECT_EQ(g.media_type, plat::kMediaF3_720_512);
    EXPECT_EQ(g.cylinders, 80);
    EXPECT_EQ(g.sectors_per_track, 9u);
    EXPECT_TRUE(plat::device_control(h, plat::kIoctlDiskCheckVerify, nullptr, 0, nullptr, 0, &got));

    // A new medium is reported once: the first check afterwards fails with the media change error
    // and the second passes. The format below relies on that second check having gone through.
    machine_->drives().floppy(0)->set_medium(true);
    EXPECT_FALSE(plat::device_control(h, plat::kIoctlDiskCheckVerify, nullptr, 0, nullptr, 0, &got));
    EXPECT_EQ(plat::last_error(), plat::kErrMediaChanged);
    EXPECT_TRUE(plat::device_control(h, plat::kIoctlDiskCheckVerify, nullptr, 0, nullptr, 0, &got));

    // Cylinder 0 to 0 and head 0 to 1, both ends included, so both sides of the first cylinder are
    // formatted.
    plat::FormatParameters f{plat::kMediaF3_720_512, 0, 0, 0, 1};
    EXPECT_TRUE(plat::device_control(h, plat::kIoctlDiskFormatTracks, &f, sizeof f, nullptr, 0, &got));
    Bytes sector(512);
    uint32_t done = 0;
    ASSERT_TRUE(plat::device_read_at(h, 0, sector.data(), 512, &done));
    // F6h is the filler byte a format leaves in the sectors, which shows that the track was really
    // rewritten.
    EXPECT_EQ(sector[0], 0xF6);

    machine_->drives().floppy(0)->set_write_protected(true);
    EXPECT_FALSE(plat::device_write_at(h, 0, sector.data(), 512, &done));
    EXPECT_EQ(plat::last_error(), plat::kErrWriteProtect);
    plat::device_close(h);
    // The description has floppy 0 and no floppy 1, so there is no second diskette drive to open.
    EXPECT_EQ(open("\\\\.\\B:"), plat::kInvalidHandle);

    // The digital output register keeps what was written.
    ASSERT_TRUE(plat::hw_port_write(0x3F2, 1, 0x1C));
    uint32_t v = 0;
    ASSERT_TRUE(plat::hw_port_read(0x3F2, 1, &v));
    EXPECT_EQ(v, 0x1Cu);
}

// The message is matched by a fragment, so a line refused for some other reason fails the test.
// Limits are tried at the first bad value: a drive of 10 sectors has addresses 0 to 9, so
// bad-sector=10 must be refused.
TEST(DriveDescription, BadLinesAreRefused) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"ata-drive 2:0 \"M\" \"S\" \"F\"", "channel"},
        {"ata-drive 0:0 \"M\" \"S\"", "usage"},
        {"ata-drive 0:0 \"M\" \"S\" \"F\"\nata-drive 0:0 \"M\" \"S\" \"F\"", "twice"},
        {"ata-drive 0:0 \"M\" \"S\" \"F\" sectors=0", "at least one sector"},
        {"ata-fault 0:1 dead=yes", "no ATA drive"},
        {"ata-drive 0:0 \"M\" \"S\" \"F\" sectors=10\nata-fault 0:0 bad-sector=10", "sector address"},
        {"ata-drive 0:0 \"M\" \"S\" \"F\"\nata-attribute 0:0 value=3", "id="},
        {"floppy 0 size=2.88", "size="},
        {"floppy 2", "diskette drive"},
        {"floppy 0 image-bytes=1000", "whole sectors"},
        {"floppy 0 bad-sector=2880", "sector address"},
    };
    for (const Case& c : cases) {
        sim::Description d;
        std::string error;
        EXPECT_FALSE(sim::parse_description(c.text, "t", &d, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
}

}  // namespace
