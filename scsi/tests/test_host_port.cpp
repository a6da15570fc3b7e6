// The library over the host's storage back end, on a fake sysfs whose sg
// nodes a fake sg driver answers: what reaches SG_IO, what comes back, and
// the write gate in front of a real unit.
#include <fcntl.h>

#include "platform/write_gate.h"
#include "scsi_host_fixture.h"
#include "scsi_test.h"

namespace {

using scsitest::Bytes;
using vsltest::InquiryData;

class HostPort : public scsitest::ScsiTest {
protected:
    void SetUp() override {
        ScsiTest::SetUp();
        f_.host(0);
        f_.host(3);
        f_.block("sda");
        f_.unit("0:0:0:0", InquiryData(0, "QEMU", "QEMU HARDDISK", "2.5+"), "sg0", "sd", {"block/sda"});
        f_.unit("0:0:1:0", InquiryData(5, "QEMU", "QEMU CD-ROM", "2.5+", true), "sg1", "sr", {"block/sr0"});
        f_.unit("3:0:2:0", InquiryData(0, "Linux", "scsi_debug", "0191"), "sg2", "");
        plat::install_machine(std::make_unique<vsltest::FixtureHost>(f_, sg_));
    }
    void TearDown() override {
        plat::gate_reset();
        ScsiTest::TearDown();
    }
    int Writes() const {
        int n = 0;
        for (const auto& r : sg_->requests) n += r.cdb[0] == 0x2A;
        return n;
    }

    vsltest::SysfsFixture f_;
    std::shared_ptr<vsltest::FakeSg> sg_ = std::make_shared<vsltest::FakeSg>();
};

TEST_F(HostPort, DiscoveryListsWhatSysfsShows) {
    EXPECT_EQ(GetNumberOfAdapters(), 2u);
    DEVICE_DATA d{};
    d.adapter = 0;
    GetDriveInformation(&d);
    EXPECT_EQ(d.peripheral_type, 0);
    EXPECT_STREQ(d.vendor, "QEMU");
    EXPECT_STREQ(d.product, "QEMU HARDDISK");
    EXPECT_STREQ(d.revision, "2.5+");
    d = DEVICE_DATA{};
    d.adapter = 1;
    d.target = 2;
    GetDriveInformation(&d);
    EXPECT_STREQ(d.product, "scsi_debug");
    EXPECT_TRUE(sg_->opens.empty()) << "the port's inquiry data comes from sysfs";

    // A single-unit query is an INQUIRY through the unit's sg node.
    sg_->reply = InquiryData(5, "QEMU", "QEMU CD-ROM", "2.5+", true);
    char text[32];
    EXPECT_EQ(GetDriveDescription(0, 0, 1, 0, text, sizeof text), ZVX_SCSI_DONE);
    EXPECT_STREQ(text, "QEMU QEMU CD-ROM");
    ASSERT_EQ(sg_->requests.size(), 1u);
    EXPECT_EQ(sg_->requests[0].path, f_.dev() + "/sg1");
    EXPECT_EQ(sg_->requests[0].cdb, (Bytes{0x12, 0, 0, 0, 0xFF, 0}));
    EXPECT_EQ(sg_->requests[0].timeout, 1000u * 1000u);
}

TEST_F(HostPort, ReadsStatusAndSense) {
    VslHardDrive disk(0, 0, 0, 0, 0);
    Bytes reply(1024);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i);
    sg_->reply = reply;
    unsigned char block[1024] = {};
    SENSE_AREA sense{};
    EXPECT_EQ(disk.ReadBlocks(block, 1024, 0x11223344, 2, &sense), ZVX_SCSI_DONE);
    EXPECT_EQ(Bytes(block, block + 1024), reply);
    ASSERT_FALSE(sg_->requests.empty());
    EXPECT_EQ(sg_->requests.back().cdb, (Bytes{0x28, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 2, 0}));
    EXPECT_EQ(sg_->requests.back().direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(sg_->requests.back().flags & O_ACCMODE, O_RDONLY);

    // A bad block, as the kernel's scsi_debug reports it.
    sg_->status = 2;
    sg_->sense = {0xF0, 0, 0x03, 0, 0, 0x10, 0, 0x0A, 0, 0, 0, 0, 0x11, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(disk.ReadBlocks(block, 512, 0x1000, 1, &sense), ZVX_SCSI_ERROR);
    EXPECT_EQ(Bytes(&sense.sense_key, &sense.sense_key + 3), (Bytes{0x03, 0x11, 0x00}));

    // The adapter gives up on the command: not completed.
    sg_->status = 0;
    sg_->host_status = 0x03;
    EXPECT_EQ(disk.TestUnitReady(&sense), ZVX_SCSI_NOT_COMPLETED);
    EXPECT_EQ(Bytes(&sense.sense_key, &sense.sense_key + 3), (Bytes{0, 0xAB, 0x0B}));

    // An sg node that refuses to open: the device control fails.
    sg_->host_status = 0;
    sg_->open_errno = EACCES;
    EXPECT_EQ(disk.TestUnitReady(&sense), ZVX_SCSI_DEVICE_CONTROL_FAILED);
}

TEST_F(HostPort, AWriteTheGateRefusesIsNeverSent) {
    VslHardDrive disk(0, 0, 0, 0, 0);
    VslHardDrive debug(1, 2, 0, 0, 0);
    unsigned char block[512] = {0x5A};
    SENSE_AREA sense = scsitest::Filled(0x77);
    for (VslHardDrive* unit : {&disk, &debug}) {
        sg_->opens.clear();
        EXPECT_EQ(unit->WriteBlocks(block, 512, 0, 1, &sense), ZVX_SCSI_ERROR);
        EXPECT_EQ(sense.sense_key, 0);
        EXPECT_EQ(sense.asc, 0x55);
        EXPECT_EQ(sense.ascq, 0);
        EXPECT_TRUE(sg_->opens.empty()) << "no sg node opened for it";
    }
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(disk.SpinDown(&sense), ZVX_SCSI_ERROR);
    EXPECT_EQ(sense.asc, 0x55);
    EXPECT_TRUE(sg_->requests.empty());

    // A unit the gate lets through gets the write, opened for writing.
    plat::gate_allow(f_.dev() + "/sg2");
    EXPECT_EQ(debug.WriteBlocks(block, 512, 0, 1, &sense), ZVX_SCSI_DONE);
    ASSERT_EQ(Writes(), 1);
    EXPECT_EQ(sg_->requests.back().path, f_.dev() + "/sg2");
    EXPECT_EQ(sg_->requests.back().flags & O_ACCMODE, O_RDWR);
    EXPECT_EQ(sg_->requests.back().data_out[0], 0x5A);
}

}  // namespace
