// Physical drives of the machine, numbered as the system names them
// ("PhysicalDrive0", "PhysicalDrive1", ...).
//
// On the host the list comes from /sys/block: whole disks only (sd*, hd*, vd*,
// xvd*, nvme*n*, mmcblk*), never loop, ram, zram, device-mapper, optical or
// software-RAID devices. No device is opened to build it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

constexpr uint32_t kMediaRemovable = 11;
constexpr uint32_t kMediaFixed = 12;

struct PhysicalDrive {
    uint32_t index = 0;         // N of "PhysicalDriveN", consecutive from 0
    std::string name;           // "PhysicalDriveN"
    uint32_t media_type = 0;    // kMediaFixed or kMediaRemovable
    uint32_t geometry_error = 0;  // non-zero when the drive's geometry cannot be read
    std::string host_device;    // the Linux name behind it ("sda"), "" for a test drive

    bool fixed() const { return geometry_error == 0 && media_type == kMediaFixed; }
};

// The drives in index order.
std::vector<PhysicalDrive> physical_drives();

// The drives listed in a folder laid out as /sys/block (the host's list reads
// /sys/block itself; tests give a folder of their own).
std::vector<PhysicalDrive> physical_drives_in(const std::string& sys_block);

// Tests replace the list; nullopt returns to the machine's own drives.
void set_physical_drives_for_test(std::optional<std::vector<PhysicalDrive>> drives);

}  // namespace plat
