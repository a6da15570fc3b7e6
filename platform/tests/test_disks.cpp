/*
 * Builds a folder of fake block devices and checks which become physical drives, in what order and
 * with what state. Each entry's name decides whether it is listed; its removable and size files
 * decide its media type and errors. A second test swaps in a process-wide list instead.
 */
#include "platform/disks.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "vsl_testing.h"

namespace {

// A null argument leaves its file out, which stands for an attribute that cannot be read.
void add_block(const vsltest::TempDir& dir, const std::string& name, const char* removable, const char* size) {
    std::filesystem::create_directories(dir.file(name));
    if (removable) std::ofstream(dir.file(name + "/removable")) << removable << "\n";
    if (size) std::ofstream(dir.file(name + "/size")) << size << "\n";
}

TEST(Disks, WholeDisksInKernelOrder) {
    vsltest::TempDir sys;
    // These have the same attributes as a good fixed disk, so only the name can exclude them.
    for (const char* skipped : {"loop0", "ram1", "zram0", "dm-0", "sr0", "md127", "mmcblk0boot0", "nvme0c0n1", "sd1"})
        add_block(sys, skipped, "0", "100");
    add_block(sys, "sdaa", "0", "100");
    add_block(sys, "sdb", "1", "100");
    add_block(sys, "sdz", "0", "100");
    add_block(sys, "nvme0n10", "0", "100");
    add_block(sys, "nvme0n2", "0", "100");
    add_block(sys, "mmcblk0", "1", "0");  // a card reader without a card
    add_block(sys, "vda", nullptr, nullptr);

    auto drives = plat::physical_drives_in(sys.path());
    // Plain text order would put nvme0n10 before nvme0n2 and sdaa before sdz.
    const char* expected[] = {"mmcblk0", "nvme0n2", "nvme0n10", "sdb", "sdz", "sdaa", "vda"};
    ASSERT_EQ(drives.size(), std::size(expected));
    for (size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].host_device, expected[i]);
        EXPECT_EQ(drives[i].index, i);
        EXPECT_EQ(drives[i].name, "PhysicalDrive" + std::to_string(i));
    }
    EXPECT_EQ(drives[0].media_type, plat::kMediaRemovable);
    // A size of 0 keeps the drive listed but sets its geometry error.
    EXPECT_NE(drives[0].geometry_error, 0u);
    EXPECT_FALSE(drives[0].fixed());
    EXPECT_TRUE(drives[1].fixed());
    EXPECT_FALSE(drives[3].fixed()) << "removable";
    EXPECT_FALSE(drives[6].fixed()) << "size unreadable";

    EXPECT_TRUE(plat::physical_drives_in(sys.file("missing")).empty());
}

TEST(Disks, TestListReplacesTheMachine) {
    plat::PhysicalDrive d;
    d.name = "PhysicalDrive0";
    d.media_type = plat::kMediaFixed;
    plat::set_physical_drives_for_test(std::vector<plat::PhysicalDrive>{d});
    auto drives = plat::physical_drives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_TRUE(drives[0].fixed());
    plat::set_physical_drives_for_test(std::nullopt);
}

}  // namespace
