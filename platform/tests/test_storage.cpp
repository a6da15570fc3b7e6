// The storage port: the host back end on a fake sysfs (adapters, units,
// device names, the inquiry data the port answers) and the SG_IO requests
// it makes, the gate in front of every changing command.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/storage.h"
#include "platform/write_gate.h"
#include "scsi_host_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vsltest::InquiryData;

class HostStorage : public ::testing::Test {
protected:
    void SetUp() override {
        plat::devices_reset();
        // Hosts 0, 2, 4 and 10: adapters 0 to 3 in ascending host number
        // (10 after 4, not after 0 as text would sort them). Host 4 has no
        // units; it is an adapter all the same.
        for (unsigned h : {10u, 0u, 4u, 2u}) f_.host(h);
        f_.block("sda");
        f_.block("sdb");
        f_.block("vda");
        f_.unit("0:0:0:0", InquiryData(0, "VASTEL", "VS9100 DISK", "1.04"), "sg0", "sd", {"block/sdb"});
        f_.unit("0:0:1:0", InquiryData(5, "VASTEL", "VS-CD48", "1.10", true), "sg1", "sr", {"block/sr0"});
        f_.unit("2:0:3:0", InquiryData(1, "VASTEL", "TAPE", "1.00", true), "sg2", "st",
                {"scsi_tape/nst0", "scsi_tape/nst0a", "scsi_tape/st0"});
        f_.unit("2:1:0:0", InquiryData(3, "VASTEL", "BACKPLANE", "1.00"), "sg3");
        // An older kernel's layout: no raw INQUIRY, an "scsi_generic:sgN" link.
        f_.unit("10:0:0:5", {}, "", "sd", {"block/sda", "scsi_generic:sg4"});
        f_.text("10:0:0:5", "type", "0");
        f_.text("10:0:0:5", "vendor", "OLDVEND");
        f_.text("10:0:0:5", "model", "OLD MODEL");
        f_.text("10:0:0:5", "rev", "0001");
        f_.text("10:0:0:5", "scsi_level", "6");
        std::ofstream(f_.dev() + "/sg4") << "";
        f_.unit("10:0:1:0", InquiryData(0x0D, "VASTEL", "ENCLOSURE", "1.00"), "sg5", "ses");
        // Not units of the port: a lun beyond 8 bits, a host sysfs does not list, other entries.
        f_.unit("10:0:0:300", InquiryData(0, "X", "Y", "Z"), "sg6", "sd");
        f_.unit("3:0:0:0", InquiryData(0, "X", "Y", "Z"), "sg7", "sd");
        std::filesystem::create_directories(f_.sysfs() + "/bus/scsi/devices/host0");
        std::filesystem::create_directories(f_.sysfs() + "/bus/scsi/devices/target0:0:0");
        plat::install_machine(std::make_unique<vsltest::FixtureHost>(f_, sg_));
    }
    void TearDown() override {
        plat::install_machine(nullptr);
        plat::devices_reset();
        plat::gate_reset();
    }
    plat::StorageBackend& b() { return *plat::storage_backend(); }

    plat::ScsiResult Run(const plat::ScsiAddress& a, Bytes cdb, plat::ScsiDirection d, uint32_t length) {
        data_.assign(length, 0xEE);
        plat::ScsiCommand c;
        c.cdb = cdb.data();
        c.cdb_length = static_cast<uint8_t>(cdb.size());
        c.direction = d;
        c.data = data_.data();
        c.length = length;
        plat::ScsiResult r;
        plat::storage_execute(a, c, &r);
        return r;
    }

    vsltest::SysfsFixture f_;
    std::shared_ptr<vsltest::FakeSg> sg_ = std::make_shared<vsltest::FakeSg>();
    Bytes data_;
};

TEST_F(HostStorage, AdaptersUnitsAndTheirDevices) {
    EXPECT_EQ(b().adapter_count(), 4u);
    EXPECT_EQ(b().bus_count(0), 1u);
    EXPECT_EQ(b().bus_count(1), 2u);
    EXPECT_EQ(b().bus_count(2), 1u);
    EXPECT_EQ(b().bus_count(4), 0u);
    EXPECT_TRUE(b().units(2).empty());

    const auto zero = b().units(0);
    ASSERT_EQ(zero.size(), 2u);
    EXPECT_EQ(zero[0].address, (plat::ScsiAddress{0, 0, 0, 0}));
    EXPECT_TRUE(zero[0].claimed);
    EXPECT_EQ(zero[0].inquiry, InquiryData(0, "VASTEL", "VS9100 DISK", "1.04"));
    const auto three = b().units(3);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0].address, (plat::ScsiAddress{3, 0, 0, 5}));
    EXPECT_EQ(three[0].inquiry, InquiryData(0, "OLDVEND", "OLD MODEL", "0001")) << "built from the text attributes";
    EXPECT_FALSE(b().units(1)[1].claimed);

    // Disks by their place among the physical drives (sda is 0, sdb 1),
    // the others by their kernel numbers, the rest in order.
    EXPECT_EQ(plat::storage_unit_names(),
              (std::vector<std::string>{"PhysicalDrive1", "CdRom0", "Tape0", "PhysicalDrive0", "ScsiUnit0"}));
    for (const char* name : {"\\\\.\\PhysicalDrive1", "\\\\.\\cdrom0", "\\\\.\\TAPE0", "\\\\.\\ScsiUnit0", "\\\\.\\Scsi3:"}) {
        plat::Handle h = plat::device_open(name, 0, 0, 3, 0);
        EXPECT_NE(h, plat::kInvalidHandle) << name;
        plat::device_close(h);
    }
    for (const char* name : {"\\\\.\\PhysicalDrive2", "\\\\.\\Tape1", "\\\\.\\Scsi4:", "\\\\.\\Scsi12345:"})
        EXPECT_EQ(plat::device_open(name, 0, 0, 3, 0), plat::kInvalidHandle) << name;

    plat::Handle tape = plat::device_open("\\\\.\\Tape0", 0, 0, 3, 0);
    plat::ScsiAddressRecord a{};
    uint32_t got = 0;
    ASSERT_TRUE(plat::device_control(tape, plat::kIoctlScsiGetAddress, nullptr, 0, &a, sizeof a, &got));
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&a), reinterpret_cast<uint8_t*>(&a) + 8), (Bytes{8, 0, 0, 0, 1, 0, 3, 0}));
    plat::device_close(tape);
}

TEST_F(HostStorage, ThePortListsItsUnitsPerBus) {
    plat::Handle port = plat::device_open("\\\\.\\SCSI1:", 0, 0, 3, 0);
    ASSERT_NE(port, plat::kInvalidHandle);
    Bytes out(2048);
    uint32_t got = 0;
    ASSERT_TRUE(plat::device_control(port, plat::kIoctlScsiGetInquiryData, nullptr, 0, out.data(), 2048, &got));
    ASSERT_EQ(got, 4u + 2 * 8 + 2 * (12 + 36));
    out.resize(got);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), (Bytes{2, 0, 0, 0, 1, 7, 0, 0, 20, 0, 0, 0, 1, 7, 0, 0, 68, 0, 0, 0}));
    EXPECT_EQ(Bytes(out.begin() + 20, out.begin() + 32), (Bytes{0, 3, 0, 1, 36, 0, 0, 0, 0, 0, 0, 0})) << "the tape, claimed";
    EXPECT_EQ(Bytes(out.begin() + 32, out.begin() + 68), InquiryData(1, "VASTEL", "TAPE", "1.00", true));
    EXPECT_EQ(Bytes(out.begin() + 68, out.begin() + 80), (Bytes{1, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0})) << "the processor";
    // An answer that does not fit is refused whole.
    EXPECT_FALSE(plat::device_control(port, plat::kIoctlScsiGetInquiryData, nullptr, 0, out.data(), 100, &got));
    EXPECT_EQ(plat::last_error(), plat::kErrInsufficientBuffer);
    // No miniport answers on the host.
    Bytes request(28 + 172, 0);
    EXPECT_FALSE(plat::device_control(port, plat::kIoctlScsiMiniport, request.data(), 200, request.data(), 200, &got));
    plat::device_close(port);
}

TEST_F(HostStorage, CommandsBecomeSgIoRequests) {
    sg_->reply = {1, 2, 3, 4};
    sg_->resid = 508;
    plat::ScsiResult r = Run({0, 0, 0, 0}, {0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0}, plat::ScsiDirection::kIn, 512);
    EXPECT_EQ(r.outcome, plat::ScsiOutcome::kDone);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.transferred, 4u);
    EXPECT_EQ(Bytes(data_.begin(), data_.begin() + 4), (Bytes{1, 2, 3, 4}));
    ASSERT_EQ(sg_->requests.size(), 1u);
    const auto& q = sg_->requests[0];
    EXPECT_EQ(q.path, f_.dev() + "/sg0");
    EXPECT_EQ(q.flags & O_ACCMODE, O_RDONLY) << "a query opens read-only";
    EXPECT_TRUE(q.flags & O_NONBLOCK);
    EXPECT_EQ(q.interface_id, 'S');
    EXPECT_EQ(q.direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(q.cdb, (Bytes{0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0}));
    EXPECT_EQ(q.length, 512u);
    EXPECT_EQ(q.timeout, 30000u);
    EXPECT_EQ(q.max_sense, 252u);
    EXPECT_EQ(sg_->closes, 1);

    // No data: no transfer direction.
    Run({0, 0, 1, 0}, {0, 0, 0, 0, 0, 0}, plat::ScsiDirection::kIn, 0);
    EXPECT_EQ(sg_->requests.back().direction, SG_DXFER_NONE);
    EXPECT_EQ(sg_->requests.back().path, f_.dev() + "/sg1");

    // CHECK CONDITION with its sense.
    sg_->status = 2;
    sg_->sense = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0};
    r = Run({0, 0, 0, 0}, {0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0}, plat::ScsiDirection::kIn, 512);
    EXPECT_EQ(r.outcome, plat::ScsiOutcome::kDone);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Bytes(r.sense, r.sense + r.sense_length), sg_->sense);

    // The host adapter's answers.
    const struct {
        uint16_t host, driver;
        int open_errno, io_errno;
        plat::ScsiOutcome outcome;
    } cases[] = {
        {0x03, 0, 0, 0, plat::ScsiOutcome::kTimedOut},  // time-out
        {0, 0x06, 0, 0, plat::ScsiOutcome::kTimedOut},  // the driver's time-out
        {0x01, 0, 0, 0, plat::ScsiOutcome::kNoUnit},    // no connection
        {0x07, 0, 0, 0, plat::ScsiOutcome::kFailed},    // an error of the adapter
        {0, 0, ENOENT, 0, plat::ScsiOutcome::kNoUnit},
        {0, 0, EACCES, 0, plat::ScsiOutcome::kFailed},
        {0, 0, 0, EIO, plat::ScsiOutcome::kFailed},
        {0, 0, 0, ENODEV, plat::ScsiOutcome::kNoUnit},
    };
    for (const auto& c : cases) {
        sg_->host_status = c.host;
        sg_->driver_status = c.driver;
        sg_->open_errno = c.open_errno;
        sg_->io_errno = c.io_errno;
        r = Run({0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, plat::ScsiDirection::kNone, 0);
        EXPECT_EQ(r.outcome, c.outcome) << c.host << " " << c.driver << " " << c.open_errno << " " << c.io_errno;
    }
}

TEST_F(HostStorage, AUnitThatGoesAwayIsNotReached) {
    ASSERT_EQ(b().units(0).size(), 2u);
    f_.remove("0:0:0:0");
    EXPECT_EQ(b().units(0).size(), 1u) << "a scan made just before is not reused";
    f_.unit("0:0:2:0", InquiryData(0, "VASTEL", "NEW DISK", "1.00"), "sg8", "sd");
    ASSERT_EQ(b().units(0).size(), 2u);
    EXPECT_EQ(b().units(0)[1].address.target, 2);
    EXPECT_EQ(Run({0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, plat::ScsiDirection::kNone, 0).outcome, plat::ScsiOutcome::kNoUnit);
    EXPECT_EQ(Run({0, 0, 9, 0}, {0, 0, 0, 0, 0, 0}, plat::ScsiDirection::kNone, 0).outcome, plat::ScsiOutcome::kNoUnit);
    EXPECT_TRUE(sg_->opens.empty());
}

TEST_F(HostStorage, ChangingCommandsPassTheGateFirst) {
    const Bytes write10 = {0x2A, 0, 0, 0, 0, 9, 0, 0, 1, 0};
    plat::ScsiResult r = Run({0, 0, 0, 0}, write10, plat::ScsiDirection::kOut, 512);
    EXPECT_EQ(r.outcome, plat::ScsiOutcome::kDone);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.sense[2], 0);
    EXPECT_EQ(r.sense[12], 0x55);
    EXPECT_TRUE(sg_->opens.empty()) << "nothing opened, nothing sent";

    // SEND to the processor changes it too; RECEIVE does not.
    Run({1, 1, 0, 0}, {0x0A, 0, 0, 0, 8, 0}, plat::ScsiDirection::kOut, 8);
    EXPECT_TRUE(sg_->opens.empty());
    Run({1, 1, 0, 0}, {0x08, 0, 0, 0, 8, 0}, plat::ScsiDirection::kIn, 8);
    EXPECT_EQ(sg_->requests.size(), 1u);

    // A unit the gate lets through: opened for writing.
    plat::gate_allow(f_.dev() + "/sg0");
    r = Run({0, 0, 0, 0}, write10, plat::ScsiDirection::kOut, 512);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(sg_->requests.size(), 2u);
    EXPECT_EQ(sg_->requests.back().flags & O_ACCMODE, O_RDWR);
    EXPECT_EQ(sg_->requests.back().direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(sg_->requests.back().data_out, Bytes(512, 0xEE));
}

// The commands the gate holds back, by operation code and device type.
TEST(ScsiGate, ChangingCommandsAreKnownByTypeAndCode) {
    const struct {
        Bytes cdb;
        uint8_t type;
        bool changes;
    } cases[] = {
        {{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, false},  // READ(10)
        {{0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, true},   // WRITE(10)
        {{0x0A, 0, 0, 0, 1, 0}, 0, true},               // WRITE(6)
        {{0x0A, 0, 0, 0, 8, 0}, 3, true},               // SEND to a processor
        {{0x08, 0, 0, 0, 8, 0}, 3, false},              // RECEIVE
        {{0x04, 0, 0, 0, 0, 0}, 0, true},               // FORMAT UNIT
        {{0x15, 0x10, 0, 0, 12, 0}, 0, true},           // MODE SELECT(6)
        {{0x1A, 0x08, 0x3F, 0, 0xFF, 0}, 0, false},     // MODE SENSE(6)
        {{0x1B, 0, 0, 0, 1, 0}, 0, true},               // START STOP UNIT
        {{0x3B, 5, 0, 0, 0, 0, 0, 2, 0, 0}, 0, true},   // WRITE BUFFER (download)
        {{0x3C, 2, 0, 0, 0, 0, 0, 2, 0, 0}, 0, false},  // READ BUFFER
        {{0x24, 0, 0x50, 0, 0, 0, 0x2D, 0x10, 0, 0}, 0, true},  // the LS-120's track format
        {{0x26, 0, 0, 0, 0, 0, 0x15, 2, 0, 0}, 0, true},  // vendor specific on a disk
        {{0x26, 0, 0, 0, 0, 0, 0x15, 2, 0, 0}, 5, false},
        {{0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0}, 0x0C, true},  // vendor range
        {{0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, true},   // BLANK
        {{0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, false},  // PLAY AUDIO(12)
        {{0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true},   // MOVE MEDIUM
        {{0x5B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, true},         // CLOSE TRACK/SESSION
        {{0x19, 1, 0, 0, 0, 0}, 1, true},                     // ERASE
        {{0x01, 0, 0, 0, 0, 0}, 1, false},                    // REWIND
        // ATA PASS-THROUGH: IDENTIFY and SMART READ DATA read, a write does not.
        {{0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, 0, false},
        {{0x85, 0x08, 0x0E, 0, 0xD0, 0, 1, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, 0, false},
        {{0x85, 0x08, 0x0E, 0, 0xD6, 0, 1, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, 0, true},
        {{0x85, 0x0A, 0x06, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x35, 0}, 0, true},
        {{0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0}, 0, false},
        {{0x85, 0x08}, 0, true},  // cut short: judged changing
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::scsi_command_changes_unit(c.cdb.data(), c.cdb.size(), c.type), c.changes)
            << std::hex << int(c.cdb[0]) << " type " << int(c.type);
    EXPECT_FALSE(plat::scsi_command_changes_unit(nullptr, 0, 0));
}

}  // namespace
