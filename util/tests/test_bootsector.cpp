// Boot-sector restore, the diskette prompt, the reserved sector and the
// shut-down request. Physical drives are image files the test attaches;
// this machine's disks are never opened.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host_without_scsi.h"
#include "hw_test_support.h"
#include "outside/vn_disk_standin.h"
#include "platform/clock.h"
#include "platform/disks.h"
#include "platform/paths.h"
#include "platform/shutdown.h"
#include "platform/write_gate.h"

namespace {

constexpr uint32_t kSector = 512;

class BootSectorTest : public hwtest::HwTest {
protected:
    void SetUp() override {
        // The base runs first here and last in TearDown, so the library is unbound after the disks
        // and the clock of this fixture have been taken back.
        HwTest::SetUp();
        plat::install_machine(std::make_unique<vsltest::HostWithoutScsi>());  // the NT copy walks the SCSI buses
        plat::set_clock(std::make_shared<plat::ManualClock>());
        plat::clear_shutdown_requests();
    }
    void TearDown() override {
        // These settings are process-wide. Left in place, an attached image or a listed drive
        // would be found by the next test.
        outside::remove_vn_disk_standin();
        plat::detach_drive_images();
        plat::gate_reset();
        plat::set_physical_drives_for_test(std::nullopt);
        plat::set_session_end_handler(nullptr);
        plat::set_clock(nullptr);
        HwTest::TearDown();
    }

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // library reads it.
    void enable_restore() { std::ofstream(file("VSLDIAG.INI")) << "[Vastel Manufacturing]\nKillGhostPartitionWhenDone=Yes\n"; }

    // An image of `sectors` sectors, sector k filled with byte k + 1; sector 0
    // carries an active partition entry when asked. Attached as drive `index`.
    std::string make_disk(uint32_t index, uint32_t sectors, bool active, const plat::DriveGeometry& g = {}) {
        std::vector<uint8_t> image(size_t(sectors) * kSector);
        // Starting at 1 tells sector 0 from blank data, and a sector's first byte tells where it
        // came from. The byte wraps to 0 at sector 255, beyond the largest image used here.
        for (uint32_t k = 0; k < sectors; ++k) std::fill_n(image.begin() + k * kSector, kSector, uint8_t(k + 1));
        // The partition table starts at byte 446 with 16 bytes an entry, so byte 462 is the status
        // byte of partition index 1, and 80h marks it active. In an image without it the status
        // bytes hold the filler 1, which is not active.
        if (active) image[446 + 16] = 0x80;  // the second partition entry
        const std::string path = file("disk" + std::to_string(index) + ".img");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
        plat::attach_drive_image(index, path, g);
        return path;
    }
    static std::vector<uint8_t> sector_of(const std::string& path, uint32_t n) {
        // Reads the image file itself and not through the library, so the checks do not depend on
        // the code under test.
        std::ifstream in(path, std::ios::binary);
        in.seekg(n * kSector);
        std::vector<uint8_t> s(kSector);
        in.read(reinterpret_cast<char*>(s.data()), kSector);
        return s;
    }
    static bool filled(const std::vector<uint8_t>& s, uint8_t b) {
        return std::all_of(s.begin(), s.end(), [b](uint8_t x) { return x == b; });
    }
    // The files a restore may delete, in the mapped C: root.
    std::vector<std::string> make_boot_files() {
        std::vector<std::string> paths;
        for (const char* name : {"c:\\command.com", "c:\\windows\\command.com", "c:\\windows\\progman.exe"}) {
            // The library uses DOS paths; the mapped path is where such a file lies on the machine
            // running the test. The content does not matter, as the tests look at existence alone.
            const std::string p = plat::map_path(name);
            std::filesystem::create_directories(std::filesystem::path(p).parent_path());
            std::ofstream(p) << "x";
            paths.push_back(p);
        }
        return paths;
    }
    static int existing(const std::vector<std::string>& paths) {
        int n = 0;
        for (const auto& p : paths) n += std::filesystem::exists(p);
        return n;
    }
    std::shared_ptr<outside::VnDiskStandin> use_9x_disk(const std::string& image) {
        plat::set_os_profile(plat::OsProfile::Win98);
        auto d = outside::install_vn_disk_standin();
        d->image = image;
        d->heads = 1;
        d->cylinders = 1;
        d->sectors_per_track = 63;
        return d;
    }
};

// The box shows the setting with an empty value, since no INI file was written. Sector 0 is
// checked by its first byte because byte 462 was changed for the active entry.
TEST_F(BootSectorTest, WithoutTheSettingNothingIsWritten) {
    const std::string disk = make_disk(0, 8, true);
    EXPECT_EQ(KillGhostPartition(1, 2, 0), 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "KillGhostPartitionWhenDone = ");
    EXPECT_EQ(boxes_[0].caption, "Vastel Manufacturing");
    EXPECT_TRUE(filled(sector_of(disk, 2), 3));
    EXPECT_EQ(sector_of(disk, 0)[0], 1);
}

TEST_F(BootSectorTest, TheSourceSectorReplacesTheBootSectorOfTheActiveDrive) {
    enable_restore();
    const std::string first = make_disk(0, 8, false);
    const std::string second = make_disk(1, 8, true);
    const auto files = make_boot_files();
    // The source sector is counted from 1: 3 means sector 2, which is filled with byte 3 and
    // appears as "Replace Sector: 2" in the log. Drive 1 is chosen for its active entry.
    EXPECT_EQ(KillGhostPartition(1, 3, 0), 1);
    // Sector 0 is now byte 3 throughout, so the partition table was replaced too, including the
    // 80h that marked the drive.
    EXPECT_TRUE(filled(sector_of(second, 0), 3));
    EXPECT_EQ(sector_of(first, 0)[0], 1) << "the drive without an active partition is left alone";
    EXPECT_TRUE(debug_has("GetPhysicalBootDrive: found boot sector at drive 1 partition index 1"));
    EXPECT_TRUE(debug_has("KillGhostUsingPhysicalDrive:: boot drive found at\\\\.\\PHYSICALDRIVE1\n"));
    EXPECT_TRUE(debug_has("KillGhostUsingPhysicalDrive: current sector: 0 Replace Sector: 2\n"));
    EXPECT_EQ(existing(files), 3) << "the physical-drive copy deletes no file";
}

TEST_F(BootSectorTest, ACopyWhoseReadFailsWritesNothing) {
    enable_restore();
    const std::string disk = make_disk(0, 4, true);
    const auto files = make_boot_files();
    // Sector 10 means index 9, past the end of a four-sector image. The read fails before anything
    // is written, so sector 0 and the files stay.
    EXPECT_EQ(KillGhostPartition(1, 10, 0), 0);
    EXPECT_TRUE(debug_has("KillGhostUsingPhysicalDrive: unable to call SetFilePointer to read\n"));
    EXPECT_EQ(sector_of(disk, 0)[0], 1);
    EXPECT_EQ(existing(files), 3);
}

TEST_F(BootSectorTest, HostDisksAreNeverOpened) {
    enable_restore();
    plat::PhysicalDrive host;
    host.name = "PhysicalDrive0";
    host.media_type = plat::kMediaFixed;
    host.host_device = "sda";
    // The drive is listed with a host device behind it but has no image attached, so opening it is
    // refused even for reading.
    plat::set_physical_drives_for_test(std::vector<plat::PhysicalDrive>{host});
    EXPECT_EQ(plat::open_physical_drive("\\\\.\\PHYSICALDRIVE0", false), nullptr);
    EXPECT_EQ(plat::last_error(), plat::kErrAccessDenied);
    EXPECT_EQ(KillGhostPartition(1, 2, 0), 0);
    EXPECT_TRUE(debug_has("KillGhostUsingPhysicalDrive: unable to access physicaldrive0\n"));
    uint8_t buffer[kSector];
    // The same code 4 comes back when no fixed drive is listed at all.
    EXPECT_EQ(Zvx_ReadUiaSector(buffer), 4);
    EXPECT_EQ(Zvx_WriteUiaSector(buffer), 4);
}

TEST_F(BootSectorTest, On9xTheDiskDeviceCopiesAndDeletesTheFiles) {
    enable_restore();
    const std::string disk = make_disk(5, 63, false);  // reached through the disk device only
    auto d = use_9x_disk(disk);
    const auto files = make_boot_files();
    // No active entry is needed on this path. Source 2 means index 1, hence byte 2 in the boot
    // sector, and the three files are gone.
    EXPECT_EQ(KillGhostPartition(1, 2, 0), 1);
    EXPECT_TRUE(filled(sector_of(disk, 0), 2));
    EXPECT_EQ(existing(files), 0);

    // The keep-files flag is its low byte.
    const auto more = make_boot_files();
    // The first copy deleted the files, so they were made again. Source 3 differs from the earlier
    // 2, which lets the sector check show that this copy really took place.
    EXPECT_EQ(KillGhostPartition(1, 3, 0x101), 1);
    EXPECT_EQ(existing(more), 3);
    EXPECT_TRUE(filled(sector_of(disk, 0), 3));
}

TEST_F(BootSectorTest, On9xAFailedReadOrAWrongVersionWritesNothing) {
    enable_restore();
    const std::string disk = make_disk(5, 63, false);
    auto d = use_9x_disk(disk);
    const auto files = make_boot_files();
    // One thing is wrong at a time: first the reads, then the version number, then the version
    // query with the number right again. Otherwise one failure could hide behind another.
    d->fail_reads = true;
    EXPECT_EQ(KillGhostPartition(1, 2, 0), 0);
    d->fail_reads = false;
    d->version = 103;
    EXPECT_EQ(KillGhostPartition(1, 2, 0), 0);
    d->version = 104;
    d->version_fails = true;
    EXPECT_EQ(KillGhostPartition(1, 2, 0), 0);
    EXPECT_EQ(sector_of(disk, 0)[0], 1);
    EXPECT_EQ(existing(files), 3);
    // A disk the gate does not know is not written either.
    d->version_fails = false;
    // The disk device answers properly again, so the refusal here comes from the gate alone, which
    // has forgotten the image.
    plat::gate_reset();
    EXPECT_EQ(KillGhostPartition(1, 2, 0), 0);
    EXPECT_EQ(sector_of(disk, 0)[0], 1);
}

TEST_F(BootSectorTest, OnNtTheDisketteCannotBeWatched) {
    EXPECT_EQ(PromptForDisketteRemoval("Remove the diskette from the floppy drive"), plat::kIdOk);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Remove the diskette from the floppy drive");
    EXPECT_EQ(boxes_[0].caption, "");
    // Masked so that other flags may be set beside the icon.
    EXPECT_EQ(boxes_[0].flags & plat::kMbIconError, plat::kMbIconError);
}

TEST_F(BootSectorTest, On9xThePromptRepeatsUntilTheDriveIsEmpty) {
    auto d = use_9x_disk("");
    d->diskette_queries = 2;
    EXPECT_EQ(PromptForDisketteRemoval("Remove the diskette from the floppy drive"), 1);
    EXPECT_EQ(boxes_.size(), 2u);
    int reads = 0;
    for (const auto& c : d->calls)
        if (c.ah == 2 && c.drive == 0 && c.ch == 1 && c.head == 1 && (c.cl & 0x3F) == 1) ++reads;
    EXPECT_EQ(reads, 3);
}

TEST_F(BootSectorTest, TheReservedSectorLiesBeforeTheEndOfTheFirstTrack) {
    plat::PhysicalDrive fixed;
    fixed.name = "PhysicalDrive0";
    fixed.media_type = plat::kMediaFixed;
    // The drive has to be listed as fixed as well as have an image, since the reserved sector is
    // looked up on a listed fixed drive.
    plat::set_physical_drives_for_test(std::vector<plat::PhysicalDrive>{fixed});
    const std::string disk = make_disk(0, 126, true);
    uint8_t buffer[kSector] = {};
    EXPECT_EQ(Zvx_ReadUia53Sector(buffer), 0);
    EXPECT_EQ(buffer[0], 54) << "sector 53, byte offset 27,136";
    EXPECT_EQ(Zvx_ReadUiaSector(buffer), 0);
    EXPECT_EQ(buffer[0], 63) << "sector 62";
    // This pair returns true on success, while the sector functions return 0, so the two results
    // must not be tested alike.
    EXPECT_TRUE(Zvx_ReadUIA(buffer));

    std::fill_n(buffer, kSector, 0xA5);
    EXPECT_EQ(Zvx_WriteUia53Sector(buffer), 0);
    // Sector 53 has changed and sector 62 has not, so the two reserved places are separate.
    // Zvx_WriteUIA then changes sector 62, the place Zvx_WriteUiaSector uses.
    EXPECT_TRUE(filled(sector_of(disk, 53), 0xA5));
    EXPECT_TRUE(filled(sector_of(disk, 62), 63));
    EXPECT_TRUE(Zvx_WriteUIA(buffer));
    EXPECT_TRUE(filled(sector_of(disk, 62), 0xA5));
}

TEST_F(BootSectorTest, TheReservedSectorNeedsAGeometryAndADrive) {
    uint8_t buffer[kSector] = {};
    EXPECT_EQ(Zvx_ReadUiaSector(buffer), 4);  // no fixed drive at all
    EXPECT_FALSE(Zvx_ReadUIA(buffer));

    plat::PhysicalDrive fixed;
    fixed.name = "PhysicalDrive0";
    fixed.media_type = plat::kMediaFixed;
    plat::set_physical_drives_for_test(std::vector<plat::PhysicalDrive>{fixed});
    plat::DriveGeometry none;
    // Zero sectors per track leaves no end of track to count back from. The drive opens, so the
    // code is 1 and not the 4 of a missing drive.
    none.sectors_per_track = 0;
    make_disk(0, 4, true, none);
    EXPECT_EQ(Zvx_ReadUiaSector(buffer), 1);
    EXPECT_TRUE(debug_has("Zvx_ReadUIA:Couldn't get drive geometry: "));
    EXPECT_EQ(Zvx_WriteUiaSector(buffer), 1);
}

TEST_F(BootSectorTest, TheReservedSectorOn9xGoesThroughTheDiskDevice) {
    const std::string disk = make_disk(5, 63, false);
    auto d = use_9x_disk(disk);
    uint8_t buffer[kSector] = {};
    EXPECT_EQ(Zvx_ReadUiaSector(buffer), 0);
    EXPECT_EQ(buffer[0], 63);
    EXPECT_EQ(Zvx_ReadUia53Sector(buffer), 0);
    EXPECT_EQ(buffer[0], 54);
    std::fill_n(buffer, kSector, 0x5A);
    EXPECT_EQ(Zvx_WriteUiaSector(buffer), 0);
    EXPECT_TRUE(filled(sector_of(disk, 62), 0x5A));
    // A wrong version and a missing device give the same code, 4.
    d->version = 1;
    EXPECT_EQ(Zvx_ReadUiaSector(buffer), 4);
    outside::remove_vn_disk_standin();
    EXPECT_EQ(Zvx_WriteUiaSector(buffer), 4);
}

TEST_F(BootSectorTest, ShutdownRequestsAreRecordedNotCarriedOut) {
    // Even a setting that asks for it leaves a machine that is not the host up.
    vsltest::ScopedEnv allow("VSLDIAG_ALLOW_SHUTDOWN", "1");
    use_fake();
    uint32_t ended = 0;
    plat::set_session_end_handler([&](uint32_t flags) { ended = flags; });
    EXPECT_TRUE(ShutdownWindows(2));
    plat::set_os_profile(plat::OsProfile::Win98);
    // Drops the record of the first request, made under Windows XP, so the single record checked
    // below is the Windows 98 one. The handler stays set.
    plat::clear_shutdown_requests();
    EXPECT_TRUE(ShutdownWindows(5));
    auto records = plat::shutdown_requests();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].flags, 5u);
    EXPECT_FALSE(records[0].privilege_enabled) << "the privilege is an NT step";
    EXPECT_FALSE(records[0].carried_out);
    // The handler hears of the request with its flags although the machine stays up.
    EXPECT_EQ(ended, 5u);

    plat::set_os_profile(plat::OsProfile::WinXp);
    EXPECT_TRUE(ShutdownWindows(1));
    records = plat::shutdown_requests();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[1].privilege_enabled);
    EXPECT_FALSE(records[1].carried_out);
    EXPECT_TRUE(debug_has("ExitWindowsEx(0x1): request recorded\n"));
}

}  // namespace
