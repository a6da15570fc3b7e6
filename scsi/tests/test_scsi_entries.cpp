/*
 * Exercises the SCSI entry functions and the disk class when no adapter answers, under an NT and a
 * 9x profile. The profile is shared state that each test sets before its calls and the fixture
 * resets afterwards. Structures are filled with a known pattern first, so the checks can tell a
 * field that was written from one that was left alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/system.h"
#include "zvx_scsi.h"

namespace {

class ScsiEntriesTest : public ::testing::Test {
protected:
    // Runs even after a failed assertion, so a profile chosen by one test does not reach the next.
    void TearDown() override { plat::reset_os_profile(); }
};

TEST_F(ScsiEntriesTest, AdministratorIsEveryoneOn9xAndRootOnNt) {
    plat::set_os_profile(plat::OsProfile::Win98);
    EXPECT_TRUE(IsAdministrator());
    plat::set_os_profile(plat::OsProfile::WinXp);
    // Compared with the effective user id rather than a fixed value, so the test holds for root
    // and ordinary users alike.
    EXPECT_EQ(IsAdministrator(), geteuid() == 0);
}

TEST_F(ScsiEntriesTest, NoAdaptersAndNoUnits) {
    for (auto profile : {plat::OsProfile::WinXp, plat::OsProfile::Win98}) {
        plat::set_os_profile(profile);
        EXPECT_EQ(GetNumberOfAdapters() & 0xFF, 0u);
        EXPECT_EQ(GetNumberOfBuses(8), 1);
        EXPECT_EQ(GetNumberOfBuses(200), 1);
    }
    // The loop ends on Win98, so the NT profile has to be set again before asking adapter 0.
    plat::set_os_profile(plat::OsProfile::WinXp);
    EXPECT_EQ(GetNumberOfBuses(0), 255);  // an NT port that does not answer stays unknown

    DEVICE_DATA d;
    // The address is set after the fill because the call must keep it while clearing the rest. The
    // zero at revision[63] shows that clearing reaches deep into the field, not just its first
    // character.
    std::memset(&d, 'x', sizeof d);
    d.adapter = 1;
    d.target = 2;
    d.lun = 3;
    d.bus = 4;
    GetDriveInformation(&d);
    EXPECT_EQ(d.peripheral_type, kScsiNoUnit);
    EXPECT_EQ(d.removable, 0);
    EXPECT_EQ(d.array_drive, 0);
    for (const char* text : {d.vendor, d.product, d.revision}) EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(d.revision[63], '\0');
    EXPECT_EQ(d.adapter, 1);
    EXPECT_EQ(d.target, 2);
    EXPECT_EQ(d.lun, 3);
    EXPECT_EQ(d.bus, 4);
    GetDriveInformation(nullptr);
}

// Well-formed commands end "not completed"; bad arguments are refused
// before anything is sent, with ASC 55h and sense bytes 3-5 left alone.
TEST_F(ScsiEntriesTest, DiskCommandsWithoutATransport) {
    for (auto profile : {plat::OsProfile::WinXp, plat::OsProfile::Win98}) {
        plat::set_os_profile(profile);
        VslHardDrive drive(0, 0, 0, 0, 0);
        VslSCSI& unit = drive;

        // Starts at 1 so that the 0 below proves the output is written even when the command does
        // not complete.
        unsigned char bit = 1;
        EXPECT_EQ(unit.GetRemovableMediaBit(&bit), ZVX_SCSI_NOT_COMPLETED);
        EXPECT_EQ(bit, 0);
        EXPECT_EQ(unit.GetRemovableMediaBit(nullptr), ZVX_SCSI_ERROR);

        uint8_t buffer[1024] = {};
        SENSE_AREA sense;
        std::memset(&sense, 0x77, sizeof sense);
        // Two blocks need 2 × 512 = 1024 bytes, so 1023 is one short and is refused.
        EXPECT_EQ(drive.ReadBlocks(buffer, 1023, 0, 2, &sense), ZVX_SCSI_ERROR);
        EXPECT_EQ(sense.sense_key, 0);
        EXPECT_EQ(sense.asc, 0x55);
        EXPECT_EQ(sense.ascq, 0);
        EXPECT_EQ(sense.specific[0], 0x77);
        EXPECT_EQ(sense.host_status, 0);
        EXPECT_EQ(drive.ReadBlocks(nullptr, 1024, 0, 2, &sense), ZVX_SCSI_ERROR);
        EXPECT_EQ(drive.WriteBlocks(nullptr, 512, 0, 1, &sense), ZVX_SCSI_ERROR);

        // Same sense area, now with a length that fits: specific[0] drops from 77h to 0, which a
        // refused call does not do.
        EXPECT_EQ(drive.ReadBlocks(buffer, 1024, 7, 2, &sense), ZVX_SCSI_NOT_COMPLETED);
        EXPECT_EQ(sense.asc, 0xAB);
        EXPECT_EQ(sense.ascq, 0x0B);
        EXPECT_EQ(sense.specific[0], 0);
        EXPECT_EQ(drive.WriteBlocks(buffer, 0, 7, 2, nullptr), ZVX_SCSI_NOT_COMPLETED);  // length not compared
    }
}

}  // namespace
