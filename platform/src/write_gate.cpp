/*
 * Decides whether a path may be written and opens numbered physical drives behind that decision. A
 * path passes the gate if it is in the in-process allowed set; otherwise it must be named in an
 * environment setting and then survive checks that the device is idle. open_physical_drive
 * resolves a drive name to an attached image or a host device, asks the gate for the latter, and
 * returns a drive object that asks the gate again before each write. The allowed set and the image
 * table share one mutex, which is not recursive, so no function here may call another that locks
 * while holding it.
 */
#include "platform/write_gate.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/system.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

struct Attached {
    std::string path;
    DriveGeometry geometry;
};

// The mutex guards both containers. Paths in allowed and in images are canonical, and images is
// keyed by physical drive number. The two are cleared separately, by gate_reset and
// detach_drive_images.
struct GateState {
    std::mutex mutex;
    std::set<std::string> allowed;
    std::map<uint32_t, Attached> images;
};

// Created on first use and never deleted, so it stays usable even from destructors that run at
// program exit.
GateState& state() {
    static GateState* s = new GateState;
    return *s;
}

// Resolves symlinks in the part of the path that exists and keeps the rest, so a file not yet
// created can be named too. On an error the path is returned unchanged. Both sides of a comparison
// must go through this, or two spellings of one file would differ.
std::string canonical(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// Returns false so that a check can record its reason and leave in one statement; why may be null.
bool refuse(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

// The sysfs name of a block device node ("sda", "sda1"), "" for anything else.
std::string block_name(const std::string& path, dev_t* rdev) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    if (rdev) *rdev = st.st_rdev;
    std::error_code ec;
    // The link is looked up by device number, so the result does not depend on what the node is
    // called: 8:1 leads to a target ending in sda/sda1, which gives "sda1".
    fs::path link = fs::read_symlink("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                                         std::to_string(minor(st.st_rdev)),
                                     ec);
    return ec ? std::string() : link.filename().string();
}

// The whole disk a block device belongs to ("sda" for "sda1").
std::string whole_disk(const std::string& name) {
    std::error_code ec;
    // Only a partition has this entry, and its real sysfs directory lies inside that of its disk:
    // .../block/sda/sda1 has the parent sda. A name without the entry is taken as a disk already.
    if (fs::exists("/sys/class/block/" + name + "/partition", ec)) {
        fs::path real = fs::canonical("/sys/class/block/" + name, ec);
        if (!ec) return real.parent_path().filename().string();
    }
    return name;
}

// The disk itself and its partitions.
std::set<std::string> disk_and_partitions(const std::string& disk) {
    std::set<std::string> names{disk};
    std::error_code ec;
    for (fs::directory_iterator it("/sys/class/block/" + disk, ec), end; !ec && it != end; it.increment(ec))
        if (fs::exists(it->path() / "partition")) names.insert(it->path().filename().string());
    return names;
}

// The holders directory lists devices stacked on this one, such as device-mapper or RAID volumes.
// One entry is enough; a directory that cannot be opened counts as none.
bool has_holders(const std::string& name) {
    std::error_code ec;
    fs::directory_iterator it("/sys/class/block/" + name + "/holders", ec);
    return !ec && it != fs::directory_iterator();
}

// Whether a /proc table names one of the devices in its first column.
bool listed_in(const char* table, const std::set<std::string>& names) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source;
        fields >> source;
        // Skips sources such as proc or tmpfs, and the heading line of /proc/swaps.
        if (source.rfind("/dev/", 0) != 0) continue;
        // Compares kernel names rather than paths, so a source given through a symlink still
        // matches its device.
        std::string name = block_name(canonical(source), nullptr);
        if (!name.empty() && names.count(name)) return true;
    }
    return false;
}

// Starts from the device number of the file system at "/" and goes up to the disk, so a root on
// sda2 gives "sda". Empty if that number has no block device entry in sysfs.
std::string system_disk() {
    struct stat st {};
    if (::stat("/", &st) != 0) return {};
    std::error_code ec;
    fs::path link = fs::read_symlink(
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)), ec);
    return ec ? std::string() : whole_disk(link.filename().string());
}

// The setting is a colon-separated list, as in "/dev/sdb:/dev/sdc"; empty items are skipped. Each
// item is made canonical here, but path is compared as given, so the caller must pass it resolved.
bool named_in_setting(const std::string& path) {
    std::string list = env("VSLDIAG_WRITE_DEVICES");
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ':'))
        if (!item.empty() && canonical(item) == path) return true;
    return false;
}

constexpr unsigned kSgMajor = 21;

// Whether the path is a SCSI generic node; *block gets the block device of
// its unit ("sda"), "" for a unit without one.
bool sg_node(const std::string& path, std::string* block) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) != kSgMajor) return false;
    // Cleared only once the node is known to be SCSI generic; on a false return *block is
    // untouched. It stays empty if the unit has no block directory, and otherwise takes the first
    // entry.
    block->clear();
    std::error_code ec;
    const fs::path blocks = "/sys/dev/char/" + std::to_string(kSgMajor) + ":" + std::to_string(minor(st.st_rdev)) +
                            "/device/block";
    for (fs::directory_iterator it(blocks, ec), end; !ec && it != end; it.increment(ec)) {
        *block = it->path().filename().string();
        break;
    }
    return true;
}

bool block_device_allowed(const std::string& path, std::string* why);

// Judges a canonical path that is not in the allowed set. A SCSI generic node may be named in the
// setting by itself or by its block device: for /dev/sg1 backed by sdb, either name will do, and
// the idle checks then run on /dev/sdb, where mounts and holders are visible.
bool real_device_allowed(const std::string& path, std::string* why) {
    std::string sg_block;
    const bool sg = sg_node(path, &sg_block);
    const std::string block_path = sg && !sg_block.empty() ? "/dev/" + sg_block : path;
    if (!named_in_setting(path) && !named_in_setting(block_path))
        return refuse(why, path + " is not named in VSLDIAG_WRITE_DEVICES");
    if (sg && sg_block.empty()) {
        // A unit without a block device carries no file system; an exclusive
        // open shows that nothing else uses it (sg takes O_EXCL only with
        // write access: read-only it is refused with EPERM).
        int fd = ::open(path.c_str(), O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return refuse(why, path + " cannot be opened exclusively");
        ::close(fd);
        return true;
    }
    return block_device_allowed(block_path, why);
}

bool block_device_allowed(const std::string& path, std::string* why) {
    const std::string name = block_name(path, nullptr);
    if (name.empty()) return refuse(why, path + " is not a block device");
    const std::string disk = whole_disk(name);
    // Whole disks are compared, so any partition of the root disk is refused too, even one that is
    // not mounted.
    if (disk == system_disk()) return refuse(why, path + " holds the system's root file system");
    // Writing to a whole disk touches all its partitions, so /dev/sdb is checked together with
    // sdb1 and sdb2. A single partition is checked alone: a mounted sdb2 does not rule out sdb1
    // here.
    const std::set<std::string> names = name == disk ? disk_and_partitions(disk) : std::set<std::string>{name};
    for (const auto& n : names)
        if (has_holders(n)) return refuse(why, path + " has holders");
    if (listed_in("/proc/self/mounts", names)) return refuse(why, path + " carries a mounted file system");
    if (listed_in("/proc/swaps", names)) return refuse(why, path + " is used for swap");
    // The kernel refuses an exclusive open of a block device anything else claims.
    int fd = ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0) return refuse(why, path + " cannot be opened exclusively");
    ::close(fd);
    return true;
}

// Owns the descriptor and closes it on destruction, so fd must be open and must not be closed
// elsewhere. The image flag chooses the source of size and geometry: file size and stored values
// for an image, ioctls first for a device.
class FileDrive : public RawDrive {
public:
    FileDrive(int fd, std::string path, DriveGeometry g, bool image)
        : fd_(fd), path_(std::move(path)), geometry_(g), image_(image) {}
    ~FileDrive() override { ::close(fd_); }

    // A short read, including zero bytes at the end, counts as success, so callers must look at
    // *done. It is zeroed first and thus reads 0 after a failure.
    bool read_at(uint64_t offset, void* buffer, size_t length, size_t* done) override {
        if (done) *done = 0;
        ssize_t n = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
        if (n < 0) {
            set_last_error(kErrGenFailureRead);
            return false;
        }
        if (done) *done = static_cast<size_t>(n);
        return true;
    }
    bool write_at(uint64_t offset, const void* buffer, size_t length, size_t* done) override {
        if (done) *done = 0;
        std::string why;
        // Asked on every write rather than once at open, so a path withdrawn by gate_reset is
        // judged afresh even on a drive already open.
        if (!gate_allows(path_, &why)) {
            debug_output(("write refused: " + why + "\n").c_str());
            set_last_error(kErrAccessDenied);
            return false;
        }
        ssize_t n = ::pwrite(fd_, buffer, length, static_cast<off_t>(offset));
        if (n < 0) {
            set_last_error(kErrGenFailureWrite);
            return false;
        }
        ::fdatasync(fd_);
        if (done) *done = static_cast<size_t>(n);
        return true;
    }
    // Cylinders are computed from the size, rounding down, instead of taken from the ioctl, whose
    // cylinder field is only 16 bits wide. With 63 sectors, 255 tracks and 512 bytes, a cylinder
    // is 8225280 bytes, so 1 GiB gives 130.
    bool geometry(DriveGeometry* out) override {
        DriveGeometry g = geometry_;
        if (!image_) {
            struct hd_geometry hd {};
            if (::ioctl(fd_, HDIO_GETGEO, &hd) == 0 && hd.sectors != 0) {
                g.sectors_per_track = hd.sectors;
                g.tracks_per_cylinder = hd.heads;
            }
        }
        // Guards the division below; on this failure *out is left alone.
        if (g.sectors_per_track == 0 || g.tracks_per_cylinder == 0 || g.bytes_per_sector == 0) {
            set_last_error(kErrNotReadyDrive);
            return false;
        }
        const uint64_t per_cylinder = uint64_t(g.sectors_per_track) * g.tracks_per_cylinder * g.bytes_per_sector;
        g.cylinders = size() / per_cylinder;
        if (out) *out = g;
        return true;
    }
    // fstat reports a size of 0 for a block device node, hence the ioctl for devices. Returns 0 if
    // no size can be had.
    uint64_t size() const override {
        if (!image_) {
            uint64_t bytes = 0;
            if (::ioctl(fd_, BLKGETSIZE64, &bytes) == 0) return bytes;
        }
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }

private:
    static constexpr uint32_t kErrGenFailureRead = 30;   // read fault
    static constexpr uint32_t kErrGenFailureWrite = 29;  // write fault
    static constexpr uint32_t kErrNotReadyDrive = 21;
    int fd_;
    std::string path_;
    DriveGeometry geometry_;
    bool image_;
};

}  // namespace

// A path added here passes gate_allows without any of the device checks. Adding it twice has no
// further effect.
void gate_allow(const std::string& path) {
    GateState& s = state();
    std::lock_guard lock(s.mutex);
    s.allowed.insert(canonical(path));
}

void gate_reset() {
    GateState& s = state();
    std::lock_guard lock(s.mutex);
    s.allowed.clear();
}

// The lock covers only the lookup, so the slow device checks, which read sysfs and open the
// device, run without it. *why is written only on refusal.
bool gate_allows(const std::string& path, std::string* why) {
    const std::string p = canonical(path);
    {
        GateState& s = state();
        std::lock_guard lock(s.mutex);
        if (s.allowed.count(p)) return true;
    }
    return real_device_allowed(p, why);
}

void attach_drive_image(uint32_t index, const std::string& path, const DriveGeometry& geometry) {
    // Must come before the lock below, because gate_allow takes the same mutex and would deadlock.
    gate_allow(path);
    GateState& s = state();
    std::lock_guard lock(s.mutex);
    s.images[index] = Attached{canonical(path), geometry};
}

// Leaves the images' paths in the allowed set; only gate_reset removes them. Drives already open
// keep their own descriptor and path.
void detach_drive_images() {
    GateState& s = state();
    std::lock_guard lock(s.mutex);
    s.images.clear();
}

int physical_drive_number(const std::string& name) {
    std::string n = name;
    if (n.rfind("\\\\.\\", 0) == 0) n.erase(0, 4);
    static const std::string kStem = "physicaldrive";
    // Ensures at least one digit and keeps the number at 999 or below, so it cannot overflow. It
    // also keeps the stem comparison within the string.
    if (n.size() <= kStem.size() || n.size() > kStem.size() + 3) return -1;
    for (size_t i = 0; i < kStem.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(n[i])) != kStem[i]) return -1;
    int number = 0;
    for (size_t i = kStem.size(); i < n.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(n[i]))) return -1;
        number = number * 10 + (n[i] - '0');
    }
    return number;
}

// An attached image takes precedence over a host drive with the same number. Returns null with the
// last error set on failure. A host drive must pass the gate even when opened read-only.
std::unique_ptr<RawDrive> open_physical_drive(const std::string& name, bool writable) {
    const int number = physical_drive_number(name);
    if (number < 0) {
        set_last_error(kErrFileNotFound);
        return nullptr;
    }
    std::string path;
    DriveGeometry geometry;
    bool image = false;
    {
        GateState& s = state();
        // The entry is copied out so that the lock is released before gate_allows, which takes it
        // again.
        std::lock_guard lock(s.mutex);
        auto it = s.images.find(static_cast<uint32_t>(number));
        if (it != s.images.end()) {
            path = it->second.path;
            geometry = it->second.geometry;
            image = true;
        }
    }
    if (!image) {
        for (const PhysicalDrive& d : physical_drives())
            if (d.index == static_cast<uint32_t>(number) && !d.host_device.empty()) path = "/dev/" + d.host_device;
        if (path.empty()) {
            set_last_error(kErrFileNotFound);
            return nullptr;
        }
        std::string why;
        if (!gate_allows(path, &why)) {
            debug_output(("open of " + name + " refused: " + why + "\n").c_str());
            set_last_error(kErrAccessDenied);
            return nullptr;
        }
    }
    // An image is opened without O_EXCL, whose meaning without O_CREAT is defined only for block
    // devices.
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | (image ? 0 : O_EXCL));
    if (fd < 0) {
        set_last_error(errno == ENOENT ? kErrFileNotFound : kErrAccessDenied);
        return nullptr;
    }
    return std::make_unique<FileDrive>(fd, path, geometry, image);
}

}  // namespace plat
