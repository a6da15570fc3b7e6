// The write gate, physical drives backed by a test's images, and recorded
// shut-down requests.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/disks.h"
#include "platform/errors.h"
#include "platform/hardware.h"
#include "platform/shutdown.h"
#include "platform/write_gate.h"
#include "vsl_testing.h"

namespace {

// Checks which writes, drive opens and shut-down requests the platform layer lets through and what
// it reports on a refusal. The state under test is process-wide: the gate's registered paths, the
// attached images, the drive list, the recorded requests and the session-end handler. A test sets
// up the part it needs, on small image files in its own folder or a made-up drive list, and
// TearDown puts that state back so that the next test does not depend on it.
class WriteGateTest : public vsltest::IsolatedTest {
protected:
    // Runs before the fixture's destructors remove the folder, so images are detached while their
    // files still exist; a failed ASSERT does not skip it.
    void TearDown() override {
        plat::detach_drive_images();
        plat::gate_reset();
        plat::set_physical_drives_for_test(std::nullopt);
        plat::clear_shutdown_requests();
        plat::set_session_end_handler(nullptr);
    }
    std::string make_image(const std::string& name, size_t bytes) {
        const std::string path = file(name);
        std::ofstream(path, std::ios::binary) << std::string(bytes, '\x11');
        return path;
    }
};

TEST_F(WriteGateTest, OnlyRegisteredTargetsAreLetThrough) {
    const std::string registered = make_image("registered.img", 512);
    const std::string other = make_image("other.img", 512);
    plat::gate_allow(registered);
    EXPECT_TRUE(plat::gate_allows(registered));
    EXPECT_TRUE(plat::gate_allows(dir() + "/./registered.img")) << "compared by canonical path";
    std::string why;
    EXPECT_FALSE(plat::gate_allows(other, &why));
    EXPECT_NE(why.find("VSLDIAG_WRITE_DEVICES"), std::string::npos);
    // Named in the setting, but a plain file is no device the gate lets through.
    vsltest::ScopedEnv named("VSLDIAG_WRITE_DEVICES", "/nonexistent:" + other);
    EXPECT_FALSE(plat::gate_allows(other, &why));
    EXPECT_NE(why.find("not a block device"), std::string::npos);
    plat::gate_reset();
    EXPECT_FALSE(plat::gate_allows(registered));
}

TEST_F(WriteGateTest, DriveNamesAreParsedStrictly) {
    // Letter case and the device prefix do not matter, but -1 comes back for a missing number,
    // trailing text or four digits.
    const std::pair<const char*, int> cases[] = {
        {"\\\\.\\PHYSICALDRIVE0", 0}, {"\\\\.\\PhysicalDrive12", 12}, {"physicaldrive3", 3},
        {"\\\\.\\PhysicalDrive", -1}, {"\\\\.\\PhysicalDrive1a", -1},  {"\\\\.\\PhysicalDrive1234", -1},
        {"\\\\.\\C:", -1},           {"", -1},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(plat::physical_drive_number(name), number) << name;
}

TEST_F(WriteGateTest, AnAttachedImageIsTheDrive) {
    const std::string path = make_image("disk.img", 4 * 512);
    plat::DriveGeometry g;
    g.sectors_per_track = 2;
    g.tracks_per_cylinder = 1;
    plat::attach_drive_image(1, path, g);
    auto drive = plat::open_physical_drive("\\\\.\\PHYSICALDRIVE1", true);
    ASSERT_NE(drive, nullptr);
    plat::DriveGeometry got;
    ASSERT_TRUE(drive->geometry(&got));
    EXPECT_EQ(got.sectors_per_track, 2u);
    // The geometry passed in sets no cylinders; 2048 bytes are 4 sectors, and at 2 * 1 sectors per
    // cylinder that makes 2.
    EXPECT_EQ(got.cylinders, 2u);
    EXPECT_EQ(drive->size(), 2048u);
    std::vector<uint8_t> sector(512, 0x77);
    size_t done = 0;
    EXPECT_TRUE(drive->write_at(512, sector.data(), sector.size(), &done));
    EXPECT_EQ(done, 512u);
    // Reads past the end move what there is.
    EXPECT_TRUE(drive->read_at(1536 + 256, sector.data(), sector.size(), &done));
    EXPECT_EQ(done, 256u);

    // Once the gate forgets the image, writes are refused and move nothing.
    plat::gate_reset();
    // The drive was opened for writing before the reset, so the gate has to be asked at the write
    // too, not just at the open. done still holds 256 from the read and must come back as 0.
    EXPECT_FALSE(drive->write_at(0, sector.data(), sector.size(), &done));
    EXPECT_EQ(plat::last_error(), plat::kErrAccessDenied);
    EXPECT_EQ(done, 0u);
    plat::set_physical_drives_for_test(std::vector<plat::PhysicalDrive>{});
    EXPECT_EQ(plat::open_physical_drive("\\\\.\\PHYSICALDRIVE0", false), nullptr);
    EXPECT_EQ(plat::last_error(), plat::kErrFileNotFound);
}

TEST_F(WriteGateTest, AHostDiskOpensOnlyThroughTheGate) {
    plat::PhysicalDrive host;
    host.name = "PhysicalDrive0";
    host.media_type = plat::kMediaFixed;
    host.host_device = "sda";
    plat::set_physical_drives_for_test(std::vector<plat::PhysicalDrive>{host});
    // A drive that is listed but not let through gives access denied, even without asking to
    // write; one missing from the list gives file not found.
    EXPECT_EQ(plat::open_physical_drive("\\\\.\\PhysicalDrive0", false), nullptr);
    EXPECT_EQ(plat::last_error(), plat::kErrAccessDenied);
}

TEST_F(WriteGateTest, ShutdownRequestsAreRecordedAndEndTheSession) {
    vsltest::ScopedEnv allow("VSLDIAG_ALLOW_SHUTDOWN", "1");
    plat::install_machine(plat::make_machine("sim:reference", nullptr));  // not the host
    std::vector<uint32_t> ended;
    plat::set_session_end_handler([&](uint32_t flags) { ended.push_back(flags); });
    EXPECT_TRUE(plat::enable_shutdown_privilege());
    EXPECT_TRUE(plat::exit_windows(plat::kExitReboot | plat::kExitForce));
    const auto records = plat::shutdown_requests();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].flags, 6u);
    EXPECT_TRUE(records[0].privilege_enabled);
    // Even with the setting at 1, a request on the simulated machine is recorded but not carried
    // out.
    EXPECT_FALSE(records[0].carried_out);
    EXPECT_EQ(ended, std::vector<uint32_t>{6});
    plat::install_machine(nullptr);
}

}  // namespace
