// The logical drives with their space and the chart data, the system's
// version and its folders.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "insp_items.h"

namespace insp {

// The kinds GetDriveType tells.
enum : uint32_t { kDriveRemovable = 2, kDriveFixed = 3, kDriveRemote = 4, kDriveCdRom = 5, kDriveRamDisk = 6 };

struct LogicalDrive {
    char letter = 'C';  // upper case
    uint32_t kind = kDriveFixed;
    std::string label;  // the volume label; on the host the mount point
    // Megabytes, for fixed and remote drives whose space was read.
    std::optional<double> total_mb;
    uint32_t free_mb = 0;
};

// The drives of the active machine: on a machine whose lists come from the
// kernel, its real file systems by the mount table (a letter each from C:
// on, in the table's order); elsewhere the machine's drive letters, without
// space (the folders that stand for them are this host's).
std::vector<LogicalDrive> machine_drives();
// The mount table's file systems as drives (tests give their own table).
std::vector<LogicalDrive> mounted_drives(const std::string& mount_table);

void add_logical_drives(ItemSink& sink, const std::vector<LogicalDrive>& drives);
void add_windows_version(ItemSink& sink);
void add_windows_folders(ItemSink& sink);

}  // namespace insp
