// The unit object's command path: the request block, the buffered and
// direct pass-through, the array miniport, ASPI on the 9x family, and the
// status and sense every command returns.
#include <cstddef>
#include <thread>

#include "platform/memory.h"
#include "platform/sync.h"
#include "scsi_test.h"
#include "sim/scsi_disk.h"

namespace {

using scsitest::Bytes;

const std::string kMachine = scsitest::Machine(R"(
scsi-adapter 0 buses=2
scsi-unit 0:0:0:0 disk "VASTEL" "VS9100 DISK" "1.04" "VD00000001" blocks=1000
scsi-unit 0:0:1:0 disk "VASTEL" "TIRED DISK" "1.00" blocks=1000
scsi-fault 0:0:1:0 bad-block=7
scsi-fault 0:0:1:0 hang=00
scsi-unit 0:1:2:3 disk "VASTEL" "FAR DISK" "1.00" blocks=1000 claimed=no
scsi-adapter 1 array=yes
scsi-unit 1:0:0:0 disk "VASTEL" "LOGICAL VOLUME" "1.00" blocks=1000
scsi-unit 1:0:1:0 disk "VASTEL" "PHYSICAL" "1.00" "PD00000001" blocks=100000 behind=array
scsi-fault 1:0:1:0 bad-block=9
)");

class CommandPath : public scsitest::ScsiTest {
protected:
    void SetUp() override {
        ScsiTest::SetUp();
        Use(kMachine);
    }
    // A block that goes out of the object the way a command method sends it.
    int Send(VslSCSI& unit, Bytes cdb, unsigned char flags, unsigned char* data, uint32_t length, SENSE_AREA* sense,
             bool direct = false) {
        SRB_ExecSCSICmd srb;
        unit.InitializeCommandControlBlock(&srb, flags, static_cast<unsigned char>(cdb.size()), data, length);
        std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
        return direct ? unit.SendDirectASPICommand(&srb, sense, 30) : unit.SendASPICommand(&srb, sense, 30);
    }
};

// What the binding leaves in an object, for the tests to see.
struct Probe : VslHardDrive {
    using VslHardDrive::VslHardDrive;
    uint8_t ready() const { return ready_; }
    uint32_t port() const { return port_handle_; }
    uint8_t ciss() const { return ciss_; }
};

TEST_F(CommandPath, TheRequestBlockIsLaidOutAsAspiHasIt) {
    Probe unit(1, 5, 2, 0, 3);
    auto* low = static_cast<unsigned char*>(plat::low_alloc(64));
    unsigned char high[64];
    SRB_ExecSCSICmd srb;
    std::memset(&srb, 0xCC, sizeof srb);
    unit.InitializeCommandControlBlock(&srb, kSrbFlagsOut, 10, low, 64);
    const auto* b = reinterpret_cast<const uint8_t*>(&srb);
    Bytes expected(88, 0);
    expected[0] = 2;      // execute
    expected[2] = 1;      // adapter
    expected[3] = 0x50;   // flags
    expected[8] = 5;      // target
    expected[9] = 2;      // lun
    expected[12] = 64;    // length
    std::memcpy(&expected[16], &srb.SRB_BufPointer, 4);
    expected[20] = 18;    // sense length
    expected[21] = 10;    // CDB length
    EXPECT_EQ(Bytes(b, b + 88), expected);
    EXPECT_EQ(srb.SRB_BufPointer, plat::low_addr(low));

    // A buffer above the low arena leaves no address in the block; the
    // object still finds it.
    unit.InitializeCommandControlBlock(&srb, kSrbFlagsIn, 6, high, 64);
    EXPECT_EQ(srb.SRB_BufPointer, 0u);
    EXPECT_EQ(srb.SRB_CissAddress, 0u);
    plat::low_free(low);

    unsigned char address[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    VslCissPhysicalDisk drive(1, 0, 1, 0, 0, address);
    drive.InitializeCommandControlBlock(&srb, kSrbFlagsIn, 6, nullptr, 0);
    EXPECT_NE(srb.SRB_CissAddress, 0u);
}

TEST_F(CommandPath, BuffersAnywhereCarryTheirDataBothWays) {
    Probe unit(0, 0, 0, 0, 0);
    ASSERT_EQ(unit.ready(), 1);
    Bytes out(1024);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(unit.WriteBlocks(out.data(), 1024, 40, 2, nullptr), ZVX_SCSI_DONE);
    unsigned char in[1024] = {};  // on the stack: above the low arena
    for (bool direct : {false, true}) {
        std::memset(in, 0, sizeof in);
        const Bytes read10 = {0x28, 0, 0, 0, 0, 40, 0, 0, 2, 0};
        EXPECT_EQ(Send(unit, read10, kSrbFlagsIn, in, sizeof in, nullptr, direct), ZVX_SCSI_DONE) << direct;
        EXPECT_EQ(Bytes(in, in + 1024), out) << (direct ? "direct" : "buffered");
    }
    auto* disk = target<sim::DiskTarget>(0, 0, 0, 0);
    EXPECT_EQ(disk->block(41), Bytes(out.begin() + 512, out.end()));
}

// The header the port receives, and DataIn from the flags on each path.
TEST_F(CommandPath, PassThroughHeadersCarryTheBlock) {
    auto spy = scsitest::InstallSpyPort(0);
    Probe unit(0, 2, 3, 0, 1);
    ASSERT_EQ(unit.ready(), 1);
    unsigned char data[40] = {};
    const struct {
        unsigned char flags;
        bool direct;
        uint8_t data_in;
    } cases[] = {
        {0x48, false, 1}, {0x50, false, 0}, {0x40, false, 2}, {0x58, false, 2},
        {0x48, true, 1},  {0x50, true, 0},  {0x40, true, 2},  {0x58, true, 1},
    };
    for (const auto& c : cases) {
        spy->calls.clear();
        EXPECT_EQ(Send(unit, {0x12, 0, 0, 0, 40, 0}, c.flags, data, sizeof data, nullptr, c.direct), ZVX_SCSI_DONE);
        auto h = spy->headers();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].data_in, c.data_in) << int(c.flags) << (c.direct ? " direct" : " buffered");
        EXPECT_EQ(h[0].length, 44);
        EXPECT_EQ(h[0].path_id, 1);
        EXPECT_EQ(h[0].target_id, 2);
        EXPECT_EQ(h[0].lun, 3);
        EXPECT_EQ(h[0].cdb_length, 6);
        EXPECT_EQ(h[0].sense_info_length, 18);
        EXPECT_EQ(h[0].sense_info_offset, 48u);
        EXPECT_EQ(h[0].data_transfer_length, 40u);
        EXPECT_EQ(h[0].timeout_value, 30u);
        EXPECT_EQ(Bytes(h[0].cdb, h[0].cdb + 6), (Bytes{0x12, 0, 0, 0, 40, 0}));
        if (!c.direct) {
            EXPECT_EQ(h[0].data, 304u);
        }
        EXPECT_EQ(spy->calls.back().in.size(), c.direct ? 304u : 33328u);
    }
    // TEST UNIT READY: no data, flags 0x48, so DataIn 1.
    spy->calls.clear();
    EXPECT_EQ(unit.TestUnitReady(nullptr), ZVX_SCSI_DONE);
    auto h = spy->headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].data_in, 1);
    EXPECT_EQ(h[0].data_transfer_length, 0u);
}

TEST_F(CommandPath, StatusAndSenseOfEachOutcome) {
    auto spy = scsitest::InstallSpyPort(0);
    VslSCSI unit(0, 0, 0, 0);
    SENSE_AREA sense = scsitest::Filled(0x77);
    EXPECT_EQ(unit.TestUnitReady(&sense), ZVX_SCSI_DONE);
    EXPECT_EQ(Bytes(&sense.sense_key, &sense.sense_key + 7), Bytes(7, 0));

    // CHECK CONDITION: the key byte as the unit gave it (with its filemark
    // bit), ASC, ASCQ and bytes 15-17; a bogus additional length is read
    // no further.
    spy->status = 2;
    spy->sense = {0x70, 0, 0x83, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0x11, 0x05, 0, 0xC1, 0x22, 0x33};
    EXPECT_EQ(unit.TestUnitReady(&sense), ZVX_SCSI_ERROR);
    EXPECT_EQ(Bytes(&sense.sense_key, &sense.sense_key + 7), (Bytes{0x83, 0x11, 0x05, 0xC1, 0x22, 0x33, 0}));
    SENSE_AREA again = scsitest::Filled(0x55);
    EXPECT_EQ(unit.GetSenseValues(&again), 1);
    EXPECT_EQ(Bytes(&again.sense_key, &again.sense_key + 6), Bytes(&sense.sense_key, &sense.sense_key + 6));
    EXPECT_EQ(again.host_status, 0x55) << "byte 6 is left as it was";

    // Another non-GOOD status has no sense to copy.
    spy->status = 0x08;  // busy
    EXPECT_EQ(unit.TestUnitReady(&sense), ZVX_SCSI_ERROR);
    EXPECT_EQ(sense.asc, 0);

    // A failed device control: 0xE0 with zero sense.
    spy->fail = plat::kNtUnsuccessful;
    EXPECT_EQ(unit.TestUnitReady(&sense), ZVX_SCSI_DEVICE_CONTROL_FAILED);
    EXPECT_EQ(Bytes(&sense.sense_key, &sense.sense_key + 7), Bytes(7, 0));

    // A port time-out: not completed, AB/0B.
    spy->fail = plat::kNtIoTimeout;
    for (bool direct : {false, true}) {
        EXPECT_EQ(Send(unit, {0, 0, 0, 0, 0, 0}, kSrbFlagsIn, nullptr, 0, &sense, direct), ZVX_SCSI_NOT_COMPLETED);
        EXPECT_EQ(Bytes(&sense.sense_key, &sense.sense_key + 7), (Bytes{0, 0xAB, 0x0B, 0, 0, 0, 0}));
    }
}

TEST_F(CommandPath, AUnitThatHangsEndsNotCompleted) {
    VslSCSI unit(0, 1, 0, 0);
    SENSE_AREA sense{};
    EXPECT_EQ(unit.TestUnitReady(&sense), ZVX_SCSI_NOT_COMPLETED);
    EXPECT_EQ(sense.asc, 0xAB);
    EXPECT_EQ(sense.ascq, 0x0B);
    SENSE_AREA last{};
    unit.GetSenseValues(&last);
    EXPECT_EQ(last.asc, 0xAB);
}

TEST_F(CommandPath, BadArgumentsSendNothing) {
    auto spy = scsitest::InstallSpyPort(0);
    VslSCSI unit(0, 0, 0, 0);
    EXPECT_EQ(unit.TestUnitReady(nullptr), ZVX_SCSI_DONE);
    spy->calls.clear();

    // A transfer longer than the buffered block's data area is refused
    // before anything is copied; the direct path takes it.
    std::vector<unsigned char> big(33025);
    SENSE_AREA sense = scsitest::Filled(0x77);
    EXPECT_EQ(Send(unit, {0x28, 0, 0, 0, 0, 0, 0, 0, 65, 0}, kSrbFlagsIn, big.data(), 33025, &sense),
              ZVX_SCSI_ERROR);
    EXPECT_EQ(sense.sense_key, 0);
    EXPECT_EQ(sense.asc, 0x55);
    EXPECT_EQ(sense.ascq, 0);
    EXPECT_EQ(sense.specific[0], 0x77) << "bytes 3-5 stay";
    EXPECT_EQ(sense.host_status, 0);
    EXPECT_TRUE(spy->headers().empty());
    EXPECT_EQ(Send(unit, {0x28, 0, 0, 0, 0, 0, 0, 0, 64, 0}, kSrbFlagsIn, big.data(), 33024, &sense), ZVX_SCSI_DONE);
    EXPECT_EQ(Send(unit, {0x28, 0, 0, 0, 0, 0, 0, 0, 65, 0}, kSrbFlagsIn, big.data(), 33025, &sense, true),
              ZVX_SCSI_DONE);
    SENSE_AREA last = scsitest::Filled(0x99);
    unit.GetSenseValues(&last);
    EXPECT_EQ(last.asc, 0) << "a refusal leaves the last sense alone";

    // ExecuteASPICommand: a null CDB or one longer than 16 bytes.
    spy->calls.clear();
    unsigned char cdb[17] = {0x12, 0, 0, 0, 36, 0};
    unsigned char reply[36];
    sense = scsitest::Filled(0x77);
    EXPECT_EQ(unit.ExecuteASPICommand(nullptr, 6, &sense, false, reply, 36, kSrbDirIn, 30), ZVX_SCSI_ERROR);
    EXPECT_EQ(sense.asc, 0x55);
    EXPECT_EQ(sense.specific[0], 0) << "ExecuteASPICommand clears bytes 3-5";
    EXPECT_EQ(unit.ExecuteASPICommand(cdb, 17, &sense, false, reply, 36, kSrbDirIn, 30), ZVX_SCSI_ERROR);
    EXPECT_TRUE(spy->headers().empty());
    EXPECT_EQ(unit.ExecuteASPICommand(cdb, 6, &sense, false, reply, 36, kSrbDirIn, 30), ZVX_SCSI_DONE);
    ASSERT_EQ(spy->headers().size(), 1u);
    EXPECT_EQ(spy->headers()[0].data_in, 1);
}

TEST_F(CommandPath, UnboundAndVanishedUnitsFailCleanly) {
    Probe nowhere(5, 0, 0, 0, 0);
    EXPECT_EQ(nowhere.ready(), 0);
    EXPECT_EQ(nowhere.port(), plat::kInvalidHandle);
    SENSE_AREA sense = scsitest::Filled(0x77);
    EXPECT_EQ(nowhere.TestUnitReady(&sense), ZVX_SCSI_DEVICE_CONTROL_FAILED);
    EXPECT_EQ(sense.asc, 0);

    // Bound to units that then go away: an adapter's port, a claimed unit's device.
    Probe far(0, 2, 3, 0, 1);
    Probe claimed(0, 0, 0, 0, 0);
    ASSERT_EQ(far.ready(), 1);
    ASSERT_EQ(claimed.ready(), 1);
    Use(scsitest::Machine("scsi-adapter 0\n"));
    EXPECT_EQ(far.TestUnitReady(&sense), ZVX_SCSI_DEVICE_CONTROL_FAILED);
    EXPECT_EQ(claimed.TestUnitReady(&sense), ZVX_SCSI_DEVICE_CONTROL_FAILED);
    Use(scsitest::Machine(""));
    EXPECT_EQ(far.TestUnitReady(&sense), ZVX_SCSI_DEVICE_CONTROL_FAILED);
}

TEST_F(CommandPath, RebindingLetsGoOfTheFirstBinding) {
    VslCissPhysicalDisk drive(1, 0, 1, 0, 0, nullptr);
    unsigned char block[512];
    EXPECT_EQ(drive.ReadBlocks(block, 512, 0, 1, nullptr), ZVX_SCSI_DONE);
    EXPECT_TRUE(sent().back().through_miniport);
    bus().clear_sent();
    drive.Init(0, 0, 0, 0, 0);  // the CISS flag goes with the binding
    EXPECT_EQ(drive.ReadBlocks(block, 512, 0, 1, nullptr), ZVX_SCSI_DONE);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FALSE(sent()[0].through_miniport);
    EXPECT_EQ(sent()[0].address, (plat::ScsiAddress{0, 0, 0, 0}));
}

TEST_F(CommandPath, PhysicalDrivesAreReachedThroughTheMiniport) {
    const auto address = sim::ScsiBus::drive_address(0, 1);
    unsigned char given[8];
    std::copy(address.begin(), address.end(), given);
    VslCissPhysicalDisk with(1, 0, 1, 0, 0, given);
    VslCissPhysicalDisk without(1, 0, 1, 0, 0, nullptr);
    unsigned char block[8192];

    const uint32_t queries = bus().address_queries();
    EXPECT_EQ(with.ReadBlocks(block, 1024, 3, 2, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(bus().address_queries(), queries) << "an object with an address asks for none";
    for (int i = 0; i < 2; ++i) EXPECT_EQ(without.ReadBlocks(block, 1024, 3, 2, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(bus().address_queries(), queries + 2) << "one question before each command";

    auto all = sent();
    ASSERT_EQ(all.size(), 3u);
    for (const auto& s : all) {
        EXPECT_TRUE(s.through_miniport);
        EXPECT_EQ(s.ciss_address, address);
        EXPECT_EQ(s.cdb, (Bytes{0x28, 0, 0, 0, 0, 3, 0, 0, 2, 0}));
        EXPECT_EQ(s.request_length, 120u + 4096u) << "short transfers take the 4,096-byte minimum";
        EXPECT_EQ(s.timeout_seconds, 30u);
    }
    // A READ(10) longer than the minimum declares its real length.
    EXPECT_EQ(with.ReadBlocks(block, 8192, 20, 16, nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(sent().back().request_length, 120u + 8192u);

    // CHECK CONDITION through the miniport: status 4 with the drive's sense.
    SENSE_AREA sense{};
    EXPECT_EQ(with.ReadBlocks(block, 512, 9, 1, &sense), ZVX_SCSI_ERROR);
    EXPECT_EQ(sense.sense_key, 0x03);
    EXPECT_EQ(sense.asc, 0x11);
    EXPECT_EQ(sense.ascq, 0x00);

    // A drive the miniport does not know: nothing is sent, 0xE0.
    VslCissPhysicalDisk missing(1, 0, 6, 0, 0, nullptr);
    bus().clear_sent();
    EXPECT_EQ(missing.TestUnitReady(&sense), ZVX_SCSI_DEVICE_CONTROL_FAILED);
    EXPECT_TRUE(sent().empty());

    // The direct path never takes the miniport, and the port has no unit
    // at the drive's address.
    EXPECT_EQ(Send(with, {0x00, 0, 0, 0, 0, 0}, kSrbFlagsIn, nullptr, 0, nullptr, true),
              ZVX_SCSI_DEVICE_CONTROL_FAILED);
    EXPECT_TRUE(sent().empty());
}

TEST_F(CommandPath, AnArrayPortCarriesItsVolumesThroughTheMiniport) {
    VslDiskArray volume(1, 0, 0, 0, 0);
    unsigned char block[512];
    EXPECT_EQ(volume.ReadBlocks(block, 512, 5, 1, nullptr), ZVX_SCSI_DONE);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_TRUE(sent()[0].through_miniport);
    EXPECT_EQ(sent()[0].ciss_address, sim::ScsiBus::volume_address(0, 0));
    bus().clear_sent();
    EXPECT_EQ(Send(volume, {0x00, 0, 0, 0, 0, 0}, kSrbFlagsIn, nullptr, 0, nullptr, true), ZVX_SCSI_DONE);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FALSE(sent()[0].through_miniport);
}

// On the 9x family commands go through ASPI for Win32 (here its stand-in
// over the simulated targets).
class AspiPath : public CommandPath {
protected:
    void SetUp() override {
        CommandPath::SetUp();
        plat::set_os_profile(plat::OsProfile::Win98);
    }
    vsltest::ScopedEnv modules_{"VSLDIAG_MODULE_PATH", VSL_WNASPI32_DIR};
};

TEST_F(AspiPath, CommandsCompleteThroughAspi) {
    Probe unit(0, 0, 0, 0, 0);
    ASSERT_EQ(unit.ready(), 1);
    unsigned char reply[36] = {};
    SENSE_AREA sense = scsitest::Filled(0x77);
    EXPECT_EQ(unit.Inquiry(reply, 36, false, 0, &sense), ZVX_SCSI_DONE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 16), 11), "VS9100 DISK");
    EXPECT_EQ(Bytes(&sense.sense_key, &sense.sense_key + 7), Bytes(7, 0));
    EXPECT_EQ(last_cdb(), (Bytes{0x12, 0, 0, 0, 36, 0}));

    Probe tired(0, 1, 0, 0, 0);
    unsigned char block[512];
    EXPECT_EQ(tired.ReadBlocks(block, 512, 7, 1, &sense), ZVX_SCSI_ERROR);
    EXPECT_EQ(sense.sense_key, 0x03);
    EXPECT_EQ(sense.asc, 0x11);

    // A unit ASPI cannot reach: its own status comes back.
    Probe none(0, 9, 0, 0, 0);
    EXPECT_EQ(none.TestUnitReady(&sense), 0x82);
}

TEST_F(AspiPath, APendingRequestEndsWhenTheWaitDoes) {
    Probe tired(0, 1, 0, 0, 0);
    SENSE_AREA sense{};
    std::thread advance([this] {
        while (plat::blocked_waiters() == 0) std::this_thread::yield();
        clock_->advance(30'000);
    });
    EXPECT_EQ(tired.TestUnitReady(&sense), ZVX_SCSI_NOT_COMPLETED);
    advance.join();
    EXPECT_EQ(Bytes(&sense.sense_key, &sense.sense_key + 6), (Bytes{0, 0xAB, 0x0B, 0, 0, 0}));
    SENSE_AREA last{};
    tired.GetSenseValues(&last);
    EXPECT_EQ(last.ascq, 0x0B);
}

TEST_F(AspiPath, WithoutAspiNothingBindsOrIsSent) {
    vsltest::ScopedEnv none("VSLDIAG_MODULE_PATH", dir());
    Probe unit(0, 0, 0, 0, 0);
    EXPECT_EQ(unit.ready(), 0);
    EXPECT_EQ(unit.TestUnitReady(nullptr), ZVX_SCSI_NOT_COMPLETED);
    EXPECT_TRUE(sent().empty());
}

}  // namespace
