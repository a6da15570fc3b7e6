// The host's SCSI units: adapters from sysfs's scsi_host class, units from
// the SCSI bus's devices, commands through SG_IO (the sg v3 header) on the
// unit's sg node. Only the sg nodes of units the kernel lists are opened,
// and only to send a command: read-only for anything that leaves the unit
// as it was, read-write for a command the gate let through.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/debug.h"
#include "platform/disks.h"
#include "platform/storage.h"
#include "platform/write_gate.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Host adapter status values of the sg header (the kernel's DID_* codes).
constexpr unsigned kDidOk = 0x00;
constexpr unsigned kDidNoConnect = 0x01;
constexpr unsigned kDidBadTarget = 0x04;
constexpr unsigned kDidTimeOut = 0x03;
constexpr unsigned kDriverTimeout = 0x06;  // driver_status, low nibble
constexpr size_t kMaxInquiry = 255;

std::string read_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<uint8_t> read_bytes(const fs::path& p, size_t limit) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> out(limit);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(limit));
    out.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return out;
}

// A decimal number of at most `max`; false for anything else.
bool decimal(const std::string& s, unsigned long max, unsigned long* out) {
    if (s.empty() || s.size() > 10) return false;
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v > max) return false;
    *out = v;
    return true;
}

// The first entry of a folder ("sg3" of scsi_generic/), "" when none.
std::string first_entry(const fs::path& dir) {
    std::error_code ec;
    std::string best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (best.empty() || n < best) best = n;
    }
    return best;
}

// Text attributes padded with blanks into their INQUIRY fields, for a unit
// whose sysfs has no raw INQUIRY.
void put_text(std::vector<uint8_t>& inq, size_t at, size_t width, const std::string& text) {
    for (size_t i = 0; i < width; ++i) inq[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

struct HostUnit {
    ScsiUnit unit;
    unsigned host = 0;
    std::string sg;     // "sg3"
    std::string block;  // "sda", "" when none
    std::string driver;
};

class HostStorage : public StorageBackend {
public:
    HostStorage(HostStoragePaths paths, std::shared_ptr<SgDriver> driver)
        : paths_(std::move(paths)), sg_(driver ? std::move(driver) : std::make_shared<SgDriver>()) {}

    unsigned adapter_count() override { return static_cast<unsigned>(std::min<size_t>(hosts().size(), 255)); }

    unsigned bus_count(uint8_t adapter) override {
        const std::vector<unsigned> h = hosts();
        if (adapter >= h.size()) return 0;
        unsigned buses = 1;
        for (const HostUnit& u : scan(h))
            if (u.unit.address.adapter == adapter) buses = std::max<unsigned>(buses, u.unit.address.bus + 1u);
        return buses;
    }

    std::vector<ScsiUnit> units(uint8_t adapter) override {
        std::vector<ScsiUnit> out;
        for (const HostUnit& u : scan(hosts()))
            if (u.unit.address.adapter == adapter) out.push_back(u.unit);
        return out;
    }

    bool may_change(const ScsiAddress& a, std::string* why) override {
        std::optional<HostUnit> u = find(a);
        if (!u || u->sg.empty()) {
            if (why) *why = "no sg node for the unit";
            return false;
        }
        return gate_allows(paths_.dev + "/" + u->sg, why);
    }

    void execute(const ScsiAddress& a, const ScsiCommand& c, ScsiResult* r) override {
        *r = ScsiResult{};
        std::optional<HostUnit> u = find(a);
        if (!u || u->sg.empty()) {
            r->outcome = ScsiOutcome::kNoUnit;
            return;
        }
        const std::string node = paths_.dev + "/" + u->sg;
        const uint8_t type = u->unit.inquiry.empty() ? 0x1F : u->unit.inquiry[0];
        const bool changes = scsi_command_changes_unit(c.cdb, c.cdb_length, type);
        int fd = sg_->open(node, (changes ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            debug_output(("storage: " + node + " cannot be opened: " + std::strerror(e) + "\n").c_str());
            r->outcome = e == ENOENT || e == ENXIO || e == ENODEV ? ScsiOutcome::kNoUnit : ScsiOutcome::kFailed;
            return;
        }
        sg_io_hdr_t h{};
        h.interface_id = 'S';
        h.dxfer_direction = c.length == 0                          ? SG_DXFER_NONE
                            : c.direction == ScsiDirection::kOut ? SG_DXFER_TO_DEV
                                                                 : SG_DXFER_FROM_DEV;
        h.cmd_len = c.cdb_length;
        h.mx_sb_len = static_cast<unsigned char>(kScsiMaxSense);
        h.dxfer_len = c.length;
        h.dxferp = c.length ? c.data : nullptr;
        h.cmdp = const_cast<unsigned char*>(c.cdb);
        h.sbp = r->sense;
        const uint64_t ms = uint64_t(std::max<uint32_t>(c.timeout_seconds, 1)) * 1000;
        h.timeout = static_cast<unsigned>(std::min<uint64_t>(ms, UINT_MAX));
        const int rc = sg_->sg_io(fd, &h);
        const int e = errno;
        sg_->close(fd);
        if (rc < 0) {
            debug_output(("storage: SG_IO on " + node + " failed: " + std::strerror(e) + "\n").c_str());
            r->outcome = e == ENODEV || e == ENXIO ? ScsiOutcome::kNoUnit : ScsiOutcome::kFailed;
            return;
        }
        if (h.host_status == kDidTimeOut || (h.driver_status & 0x0F) == kDriverTimeout) {
            r->outcome = ScsiOutcome::kTimedOut;
            return;
        }
        if (h.host_status != kDidOk) {
            r->outcome = h.host_status == kDidNoConnect || h.host_status == kDidBadTarget ? ScsiOutcome::kNoUnit
                                                                                          : ScsiOutcome::kFailed;
            return;
        }
        r->outcome = ScsiOutcome::kDone;
        r->status = h.status;
        r->sense_length = std::min<uint8_t>(h.sb_len_wr, static_cast<uint8_t>(kScsiMaxSense));
        const int64_t moved = int64_t(c.length) - std::clamp<int64_t>(h.resid, 0, c.length);
        r->transferred = static_cast<uint32_t>(moved);
    }

private:
    // Host numbers in ascending order; adapter n is the n-th.
    std::vector<unsigned> hosts() {
        std::vector<unsigned> out;
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(paths_.sysfs) / "class/scsi_host", ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string n = it->path().filename().string();
            unsigned long v = 0;
            if (n.rfind("host", 0) == 0 && decimal(n.substr(4), UINT_MAX, &v)) out.push_back(static_cast<unsigned>(v));
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // A machine's identification asks for its adapters' units many times in
    // a row (every address a library walks asks for its whole adapter), and
    // a scan reads every unit's folder. A scan is reused while the units'
    // folder lists the same entries and it is younger than kScanReuse;
    // commands still look their unit up afresh.
    std::vector<HostUnit> scan(const std::vector<unsigned>& hosts) {
        const fs::path devices = fs::path(paths_.sysfs) / "bus/scsi/devices";
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(scan_mutex_);
        if (last_scan_ && now - last_scan_->when < kScanReuse && last_scan_->names == names &&
            last_scan_->hosts == hosts)
            return last_scan_->units;
        std::vector<HostUnit> out;
        for (const std::string& n : names) {
            HostUnit u;
            if (parse_unit(devices / n, hosts, &u)) out.push_back(std::move(u));
        }
        std::sort(out.begin(), out.end(), [](const HostUnit& x, const HostUnit& y) {
            const ScsiAddress &p = x.unit.address, &q = y.unit.address;
            return std::tie(p.adapter, p.bus, p.target, p.lun) < std::tie(q.adapter, q.bus, q.target, q.lun);
        });
        number(out);
        last_scan_ = Scan{now, std::move(names), hosts, out};
        return out;
    }

    // "H:C:T:L" with each part in range; other entries (host0, target0:0:0)
    // and units beyond the 8-bit address fields are not units of the port.
    bool parse_unit(const fs::path& dir, const std::vector<unsigned>& hosts, HostUnit* u) {
        const std::string name = dir.filename().string();
        unsigned long part[4];
        size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            size_t colon = name.find(':', start);
            if ((i < 3) != (colon != std::string::npos)) return false;
            if (!decimal(name.substr(start, i < 3 ? colon - start : std::string::npos), i == 0 ? UINT_MAX : 255,
                         &part[i]))
                return false;
            start = colon + 1;
        }
        auto h = std::find(hosts.begin(), hosts.end(), static_cast<unsigned>(part[0]));
        if (h == hosts.end() || h - hosts.begin() > 255) return false;
        u->host = static_cast<unsigned>(part[0]);
        u->unit.address = {static_cast<uint8_t>(h - hosts.begin()), static_cast<uint8_t>(part[1]),
                           static_cast<uint8_t>(part[2]), static_cast<uint8_t>(part[3])};

        u->unit.inquiry = read_bytes(dir / "inquiry", kMaxInquiry);
        if (u->unit.inquiry.empty()) {
            // Older kernels: the identity as text attributes.
            unsigned long type = 0x1F;
            decimal(read_line(dir / "type"), 0x1F, &type);
            u->unit.inquiry.assign(36, 0);
            u->unit.inquiry[0] = static_cast<uint8_t>(type);
            unsigned long level = 0;  // the kernel keeps the version plus one
            if (decimal(read_line(dir / "scsi_level"), 9, &level) && level > 0) u->unit.inquiry[2] = static_cast<uint8_t>(level - 1);
            u->unit.inquiry[3] = 2;
            u->unit.inquiry[4] = 31;
            put_text(u->unit.inquiry, 8, 8, read_line(dir / "vendor"));
            put_text(u->unit.inquiry, 16, 16, read_line(dir / "model"));
            put_text(u->unit.inquiry, 32, 4, read_line(dir / "rev"));
        }
        u->sg = first_entry(dir / "scsi_generic");
        if (u->sg.empty()) {
            // Older layout: a "scsi_generic:sgN" link beside the attributes.
            std::error_code ec;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string n = it->path().filename().string();
                if (n.rfind("scsi_generic:", 0) == 0) u->sg = n.substr(13);
            }
        }
        if (u->sg.find('/') != std::string::npos || u->sg.rfind("sg", 0) != 0) u->sg.clear();
        u->block = first_entry(dir / "block");
        std::error_code ec;
        const fs::path driver = fs::read_symlink(dir / "driver", ec);
        u->driver = ec ? std::string() : driver.filename().string();
        u->unit.claimed = !u->driver.empty();
        if (u->driver == "sd") u->unit.unit_class = ScsiUnitClass::kDisk;
        else if (u->driver == "sr") u->unit.unit_class = ScsiUnitClass::kCdRom;
        else if (u->driver == "st") u->unit.unit_class = ScsiUnitClass::kTape;
        else if (u->driver == "ch") u->unit.unit_class = ScsiUnitClass::kChanger;
        return true;
    }

    // Device numbers: disks by their place among the machine's physical
    // drives (so "PhysicalDriveN" names one disk everywhere), others by
    // their kernel number (sr0 -> CdRom0, st1 -> Tape1), the rest in order.
    void number(std::vector<HostUnit>& units) {
        const std::vector<PhysicalDrive> drives = physical_drives_in(paths_.sysfs + "/block");
        std::vector<uint32_t> taken_other;
        uint32_t next_other = 0;
        for (HostUnit& u : units) {
            if (!u.unit.claimed) continue;
            bool named = false;
            if (u.unit.unit_class == ScsiUnitClass::kDisk) {
                for (const PhysicalDrive& d : drives)
                    if (!u.block.empty() && d.host_device == u.block) u.unit.class_index = d.index, named = true;
            } else if (u.unit.unit_class != ScsiUnitClass::kOther) {
                named = kernel_number(u, &u.unit.class_index);
            }
            if (!named) {
                u.unit.unit_class = ScsiUnitClass::kOther;
                u.unit.class_index = next_other++;
            }
        }
    }

    // The number of the class device: block/sr0, scsi_tape/st0, scsi_changer/sch0.
    bool kernel_number(const HostUnit& u, uint32_t* n) {
        const fs::path dir = fs::path(paths_.sysfs) / "bus/scsi/devices";
        std::string name;
        if (u.unit.unit_class == ScsiUnitClass::kCdRom) name = u.block;
        else if (u.unit.unit_class == ScsiUnitClass::kTape) name = first_entry(dir / address_text(u) / "scsi_tape");
        else name = first_entry(dir / address_text(u) / "scsi_changer");
        size_t digits = name.find_first_of("0123456789");
        unsigned long v = 0;
        if (digits == std::string::npos || !decimal(name.substr(digits), 999, &v)) return false;
        *n = static_cast<uint32_t>(v);
        return true;
    }

    static std::string address_text(const HostUnit& u) {
        char t[48];
        std::snprintf(t, sizeof t, "%u:%u:%u:%u", u.host, u.unit.address.bus, u.unit.address.target,
                      u.unit.address.lun);
        return t;
    }

    // The one unit at the address, read from its own sysfs folder (every
    // command looks it up, so that a unit gone or replaced is never sent to
    // by a stale node; a whole scan per command cost tens of milliseconds).
    std::optional<HostUnit> find(const ScsiAddress& a) {
        const std::vector<unsigned> h = hosts();
        if (a.adapter >= h.size()) return std::nullopt;
        char name[48];
        std::snprintf(name, sizeof name, "%u:%u:%u:%u", h[a.adapter], a.bus, a.target, a.lun);
        const fs::path dir = fs::path(paths_.sysfs) / "bus/scsi/devices" / name;
        std::error_code ec;
        HostUnit u;
        if (!fs::is_directory(dir, ec) || !parse_unit(dir, h, &u) || !(u.unit.address == a)) return std::nullopt;
        return u;
    }

    static constexpr std::chrono::milliseconds kScanReuse{1000};
    struct Scan {
        std::chrono::steady_clock::time_point when;
        std::vector<std::string> names;
        std::vector<unsigned> hosts;
        std::vector<HostUnit> units;
    };

    HostStoragePaths paths_;
    std::shared_ptr<SgDriver> sg_;
    std::mutex scan_mutex_;
    std::optional<Scan> last_scan_;
};

}  // namespace

int SgDriver::open(const std::string& path, int flags) { return ::open(path.c_str(), flags); }
int SgDriver::sg_io(int fd, void* header) { return ::ioctl(fd, SG_IO, header); }
void SgDriver::close(int fd) { ::close(fd); }

std::unique_ptr<StorageBackend> make_host_storage(const HostStoragePaths& paths, std::shared_ptr<SgDriver> driver) {
    return std::make_unique<HostStorage>(paths, std::move(driver));
}

}  // namespace plat
