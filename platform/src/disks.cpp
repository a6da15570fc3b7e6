/*
 * Lists a machine's whole disks as numbered physical drives, from the entries of a block device
 * folder such as /sys/block. Entry names pass a filter, are sorted into kernel order and only then
 * get their numbers, so a drive's index is its place among the accepted names. A list set for
 * tests takes the place of the scan; it is shared by all threads and read and written under one
 * mutex.
 */
#include "platform/disks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace plat {
namespace {

constexpr uint32_t kErrNotReady = 21;  // a drive without a medium

std::mutex g_mutex;
// An empty optional means the host is scanned. A set one wins even if its vector is empty, which
// gives a machine without drives.
std::optional<std::vector<PhysicalDrive>> g_override;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool all_digits(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool all_letters(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(),
                       [](unsigned char c) { return std::islower(c) != 0; });
}

// Whole disks only: partitions are not listed in /sys/block, but the names
// are checked anyway so an odd entry never becomes a drive.
bool is_disk_name(const std::string& n) {
    if (starts_with(n, "xvd")) return all_letters(n, 3);
    if (starts_with(n, "sd") || starts_with(n, "hd") || starts_with(n, "vd")) return all_letters(n, 2);
    if (starts_with(n, "mmcblk")) return all_digits(n, 6);
    if (starts_with(n, "nvme")) {
        // The search starts at 4 to pass the n that begins "nvme". In "nvme0n1" it finds position
        // 5, leaving "0" and "1" to check; "nvme0n1p2" fails on its p.
        size_t pos = n.find('n', 4);
        return pos != std::string::npos && all_digits(n.substr(0, pos), 4) && all_digits(n, pos + 1);
    }
    return false;
}

std::string read_line(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

struct SortKey {
    std::string family;
    uint64_t major = 0;
    uint64_t minor = 0;
    bool operator<(const SortKey& o) const {
        if (family != o.family) return family < o.family;
        if (major != o.major) return major < o.major;
        return minor < o.minor;
    }
};

uint64_t to_number(const std::string& digits) {
    uint64_t v = 0;
    // Clamping at each step keeps v below 2^32, so the next multiplication by 10 cannot overflow
    // 64 bits.
    for (char c : digits) v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    return v;
}

// The kernel's own order: "sdz" before "sdaa", "nvme0n2" before "nvme0n10".
SortKey sort_key(const std::string& n) {
    SortKey k;
    if (starts_with(n, "mmcblk")) {
        k.family = "mmcblk";
        k.major = to_number(n.substr(6));
    } else if (starts_with(n, "nvme")) {
        size_t pos = n.find('n', 4);
        k.family = "nvme";
        k.major = to_number(n.substr(4, pos - 4));
        k.minor = to_number(n.substr(pos + 1));
    } else {
        size_t letters = starts_with(n, "xvd") ? 3 : 2;
        k.family = n.substr(0, letters);
        // Letters count in base 26 with a as 1, not 0: "sdz" gives 26 and "sdaa" gives 1 * 26 + 1
        // = 27.
        for (size_t i = letters; i < n.size(); ++i)
            k.major = std::min<uint64_t>(k.major * 26 + static_cast<uint64_t>(n[i] - 'a' + 1), UINT32_MAX);
    }
    return k;
}

}  // namespace

std::vector<PhysicalDrive> physical_drives_in(const std::string& sys_block) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code passed in, a missing or unreadable folder ends the loop instead of
    // throwing.
    for (std::filesystem::directory_iterator it(sys_block, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (is_disk_name(n)) names.push_back(n);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return sort_key(a) < sort_key(b); });

    std::vector<PhysicalDrive> drives;
    for (const auto& n : names) {
        std::filesystem::path dir = std::filesystem::path(sys_block) / n;
        PhysicalDrive d;
        d.index = static_cast<uint32_t>(drives.size());
        d.name = "PhysicalDrive" + std::to_string(d.index);
        d.host_device = n;
        d.media_type = read_line(dir / "removable") == "1" ? kMediaRemovable : kMediaFixed;
        std::string size = read_line(dir / "size");
        // The drive stays in the list without a medium, so the drives after it keep their numbers.
        if (size.empty() || size == "0") d.geometry_error = kErrNotReady;
        drives.push_back(std::move(d));
    }
    return drives;
}

std::vector<PhysicalDrive> physical_drives() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_override) return *g_override;
    }
    return physical_drives_in("/sys/block");
}

void set_physical_drives_for_test(std::optional<std::vector<PhysicalDrive>> drives) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = std::move(drives);
}

}  // namespace plat
