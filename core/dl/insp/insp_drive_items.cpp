/*
 * Lists the logical drives with their space, and the system's version and folders. Drives come
 * from machine_drives, which either parses the kernel's mount table through mounted_drives or
 * takes the simulated machine's own list. add_logical_drives then writes them twice over: as items
 * to the sink, and as numbered entries under "Chart" for drives whose space is known. The version
 * items likewise depend on whether the machine's devices are the kernel's.
 */
#include "insp_drive_items.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/disk_port.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace insp {
namespace {

constexpr uint32_t kDriveListMask = 0x10000000;
constexpr uint32_t kWindowsSummary = 0x80000200;
constexpr const char* kChart = "Chart";
constexpr const char* kMountTable = "/proc/self/mounts";
constexpr const char* kOsRelease = "/etc/os-release";
constexpr double kMiB = 1024.0 * 1024.0;
constexpr char kLastLetter = 'Z';

// Network file systems are remote drives; other sources that are no block
// device are the kernel's own (proc, sysfs, tmpfs, cgroups and the like).
const std::set<std::string> kRemoteTypes = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "fuse.sshfs", "afs"};
const std::set<std::string> kOpticalTypes = {"iso9660", "udf"};

// Mount table fields escape blanks and the like as \ooo.
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            // The three digits are octal: \040 is 32, a blank.
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

void read_space(const std::string& path, LogicalDrive& d) {
    struct statvfs fs {};
    // On failure, or for a file system without blocks, total_mb stays unset, and the drive is
    // later listed by label alone.
    if (::statvfs(path.c_str(), &fs) != 0 || fs.f_blocks == 0) return;
    d.total_mb = static_cast<double>(fs.f_blocks) * fs.f_frsize / kMiB;
    // f_bavail counts the blocks open to ordinary users, so blocks reserved for root show up as
    // used space.
    d.free_mb = static_cast<uint32_t>(static_cast<double>(fs.f_bavail) * fs.f_frsize / kMiB);
}

// "1024.00 MB" up to 1,024 MB, "1.000 GB" above, from whole megabytes.
std::string size_text(ItemSink& sink, double mb, bool total, const std::string& word) {
    // The unit is chosen by whole megabytes, so 1024.7 still prints as megabytes. Above that the
    // remainder becomes thousandths: 1536 is 1 and 512 * 1000 / 1024 = 500, "1.500 GB".
    const uint32_t whole = static_cast<uint32_t>(mb);
    const std::string tail = word.empty() ? "" : " " + word;
    if (whole <= 1024) {
        if (total) return format("%4.2f %s", mb, sink.text(2117).c_str()) + tail;
        return format("%4d %s", whole, sink.text(2117).c_str()) + tail;
    }
    return format("%d.%03d %s", whole / 1024, (whole % 1024) * 1000 / 1024, sink.text(2116).c_str()) + tail;
}

// Returns the text number for a drive's kind; 0 means a kind that is not listed. Removable drives
// A and B have a text of their own.
uint32_t kind_text(const LogicalDrive& d) {
    switch (d.kind) {
    case kDriveRemovable: return d.letter == 'A' || d.letter == 'B' ? 2110 : 2111;
    case kDriveFixed: return 2109;
    case kDriveRemote: return 2112;
    case kDriveCdRom: return 2113;
    case kDriveRamDisk: return 2114;
    default: return 0;
    }
}

std::string os_release_name() {
    std::ifstream in(kOsRelease);
    std::string line, name;
    while (std::getline(in, line)) {
        const bool pretty = line.rfind("PRETTY_NAME=", 0) == 0;
        // PRETTY_NAME wins wherever it stands and ends the search. NAME is kept only while nothing
        // has been found yet, and "Linux" serves when neither gives a name or the file cannot be
        // read.
        if (!pretty && !(name.empty() && line.rfind("NAME=", 0) == 0)) continue;
        std::string value = line.substr(line.find('=') + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
        name = value;
        if (pretty) break;
    }
    return name.empty() ? "Linux" : name;
}

}  // namespace

std::vector<LogicalDrive> mounted_drives(const std::string& mount_table) {
    std::vector<LogicalDrive> out;
    std::set<dev_t> seen;
    std::istringstream in(mount_table);
    std::string line;
    char letter = 'C';
    // Letters run from C to Z, so at most 24 drives are listed; later mounts are dropped.
    while (std::getline(in, line) && letter <= kLastLetter) {
        std::istringstream fields(line);
        std::string source, target, type;
        if (!(fields >> source >> target >> type)) continue;
        target = unescape(target);
        LogicalDrive d;
        // The type is tested before the source, because a remote source such as "host:/share" does
        // not begin with /dev/ and would be skipped as the kernel's own.
        if (kRemoteTypes.count(type)) d.kind = kDriveRemote;
        else if (source.rfind("/dev/", 0) != 0) continue;
        else if (kOpticalTypes.count(type)) d.kind = kDriveCdRom;
        // A file system mounted again (a bind mount) is the same drive.
        struct stat st {};
        // Checked before a letter is given out, so a repeated mount uses none up. If stat fails
        // the drive is kept, since it cannot be shown to be a repeat.
        if (::stat(target.c_str(), &st) == 0 && !seen.insert(st.st_dev).second) continue;
        d.letter = letter++;
        d.label = target;
        if (d.kind != kDriveCdRom) read_space(target, d);
        out.push_back(d);
    }
    return out;
}

std::vector<LogicalDrive> machine_drives() {
    if (plat::machine().device_source() == plat::DeviceSource::kernel) {
        std::ifstream in(kMountTable);
        std::stringstream table;
        table << in.rdbuf();
        return mounted_drives(table.str());
    }
    // A simulated machine's drives are its own: the folder that stands for
    // one lies on this host's disk, whose space is not the machine's, so a
    // drive is listed without space (and left out of the chart).
    std::vector<LogicalDrive> out;
    for (const plat::LogicalDrive& m : plat::logical_drives()) {
        LogicalDrive d;
        // Upper case matters beyond display: kind_text compares the letter with 'A' and 'B'.
        d.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(m.letter)));
        d.kind = m.type;
        out.push_back(d);
    }
    return out;
}

void add_logical_drives(ItemSink& sink, const std::vector<LogicalDrive>& drives) {
    SaveZVXItemEx(kChart, nullptr, nullptr);
    SaveZVXItemEx(kChart, "NumberOfLogicalDrives", "0");
    // Counts only the charted drives, so the numbered chart entries run from 1 without gaps even
    // when other drives stand between them.
    int n = 0;
    sink.heading_id(kStorage, 0, 2108);
    sink.blank(kStorage, 0, 1);
    for (const LogicalDrive& d : drives) {
        const uint32_t kind = kind_text(d);
        if (!kind) continue;
        const bool spaced = d.kind == kDriveFixed || d.kind == kDriveRemote;
        std::string label = format("%c: %s", d.letter, sink.text(kind).c_str());
        if (spaced && !d.label.empty()) label += " (" + d.label + ")";
        // Without a known size, or for kinds other than fixed and remote, only the label is
        // listed, and the chart is passed over.
        if (!spaced || !d.total_mb) {
            sink.heading(kDriveListMask, 0, label);
            sink.heading(kStorage, 0, label, 1);
            continue;
        }
        const double total = *d.total_mb;
        const uint32_t whole = static_cast<uint32_t>(total);
        // Both values are unsigned, so a free space above the total must give 0 rather than wrap.
        // With 2048 in total and 512 free, 1536 is used.
        const uint32_t used = whole >= d.free_mb ? whole - d.free_mb : 0;
        const std::string total_text = size_text(sink, total, true, "");
        sink.item(kDriveListMask, 0, label, total_text, 0);
        const std::string free_word = sink.text(2118);
        sink.item(kStorage, 0, label, total_text + " (" + size_text(sink, d.free_mb, false, free_word) + ")", 1);
        ++n;
        // Rewritten for each charted drive, replacing the "0" stored at the start.
        SaveZVXItemEx(kChart, "NumberOfLogicalDrives", std::to_string(n).c_str());
        SaveZVXItemEx(kChart, format("DriveLetter%d", n).c_str(), format("%c:\\", d.letter).c_str());
        SaveZVXItemEx(kChart, format("TotalSpaceString%d", n).c_str(),
                      size_text(sink, total, true, sink.text(2586)).c_str());
        SaveZVXItemEx(kChart, format("UsedSpaceString%d", n).c_str(),
                      size_text(sink, used, false, sink.text(2585)).c_str());
        SaveZVXItemEx(kChart, format("UsedSpace%d", n).c_str(), std::to_string(used).c_str());
        SaveZVXItemEx(kChart, format("FreeSpaceString%d", n).c_str(),
                      size_text(sink, d.free_mb, false, free_word).c_str());
        SaveZVXItemEx(kChart, format("FreeSpace%d", n).c_str(), std::to_string(d.free_mb).c_str());
    }
    sink.blank(kStorage, 0, 1);
    sink.heading_id(kStorage, 0, 2115);
    sink.blank(kStorage, 0, 1);
}

void add_windows_version(ItemSink& sink) {
    std::string name, revision, build;
    if (plat::machine().device_source() == plat::DeviceSource::kernel) {
        // This system's own: its release's name, the kernel's release and build.
        struct utsname u {};
        ::uname(&u);
        name = os_release_name();
        revision = u.release;
        build = u.version;
    } else {
        const plat::OsVersion v = plat::os_version();
        if (v.platform_id == 2 && v.major == 5) {
            name = v.minor == 0 ? "2000" : v.minor == 1 ? "XP" : v.minor == 2 ? "Server 2003 family" : "Generic 2000";
            int pack = 0;
            // The pack number is added only when the text has that form and the number is not 0:
            // "Service Pack 3" on minor version 1 gives "XP SP3".
            if (std::sscanf(v.service_pack.c_str(), "Service Pack %d", &pack) == 1 && pack != 0)
                name = format("%s SP%d", name.c_str(), pack);
        } else if (v.platform_id == 2) {
            name = "NT";
        } else {
            name = v.minor == 10 ? "98" : v.minor == 90 ? "Millennium Edition" : "95";
        }
        // Windows 95 and its successors put the version into the build's upper half, so only the
        // low 16 bits are shown: 0x040A08AE gives 2222, as in "4.10.2222".
        revision = format("%u.%u.%u", v.major, v.minor, v.build & 0xFFFF);
        build = std::to_string(v.build);
    }
    sink.item_id(kWindowsSummary, 0, 2100, name);
    sink.item_id(kWindowsSummary, 0, 2101, revision);
    sink.item_id(kWindows, kWindows, 2102, build);
    sink.blank(kWindows, kWindows, 1);
}

void add_windows_folders(ItemSink& sink) {
    // The folder bare settings names live in stands for both.
    const std::string windows = plat::windows_directory();
    // Without a folder both items and the blank line are left out, as the system folder's path is
    // built from it.
    if (windows.empty()) return;
    sink.item_id(kWindows, 0, 2103, windows);
    sink.item_id(kWindows, 0, 2104, windows + "/system32");
    sink.blank(kWindows, 0, 1);
}

}  // namespace insp
