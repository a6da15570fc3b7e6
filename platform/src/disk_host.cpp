// The host's drives for the disk port: physical drives from /sys/block,
// the diskette drives fd0 and fd1, CD-ROMs; transfers with pread/pwrite
// (O_DIRECT where the device takes it), sizes and geometry from the
// block-device and HDIO ioctls, ATA commands through SG_IO ATA
// PASS-THROUGH(16) on the block device with HDIO_DRIVE_CMD (and
// HDIO_GET_IDENTITY for IDENTIFY) where the device takes no SCSI commands,
// and the floppy ioctls. A drive is opened per request, read-only unless
// the request changes the medium or the drive, which the gate decides first.
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "ata_pass_through.h"
#include "platform/debug.h"
#include "platform/disk_port.h"
#include "platform/disks.h"
#include "platform/write_gate.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// pass_through compares the host_status that SG_IO hands back with these two values; any other
// value ends as kNtIoDeviceError.
constexpr unsigned kDidOk = 0x00;
constexpr unsigned kDidTimeOut = 0x03;
constexpr size_t kAlign = 4096;               // O_DIRECT buffers and lengths
constexpr uint32_t kMaxDriveCmdSectors = 1;   // HDIO_DRIVE_CMD moves whole sectors
// Heads and sectors per track that geometry() uses when HDIO_GETGEO fails or reports zero for
// either, so its division never has a zero divisor.
constexpr uint32_t kFallbackHeads = 16, kFallbackSectors = 63;
constexpr uint8_t kCmdIdentify = 0xEC;

// Gives the first line without its newline. A file that is absent or unreadable gives an empty
// string, which callers treat as an unknown value.
std::string read_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// Strict parser for the numbers in kernel names such as sr0, host3 or ata12: digits only, no sign,
// space or suffix. On false *out keeps its old value, so a name like "sr0p1" is passed over whole
// and not read as 0.
bool decimal(const std::string& s, unsigned long max, unsigned long* out) {
    // Ten digits are enough for UINT32_MAX, 4294967295, the largest limit a caller passes, and the
    // longest input, 9999999999, still fits a 64-bit unsigned long before the comparison with max.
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

// Turns the errno of a failed call into the status a request returns. Callers must save or use
// errno before another call can overwrite it. An errno that is not listed becomes the general
// kNtIoDeviceError.
uint32_t status_of_errno(int e) {
    switch (e) {
    case ENOMEDIUM: return kNtNoMediaInDevice;
    case ENOENT: case ENXIO: case ENODEV: return kNtDeviceDoesNotExist;
    case EACCES: case EPERM: return kNtAccessDenied;
    case EROFS: return kNtMediaWriteProtected;
    case EINVAL: return kNtInvalidParameter;
    case ETIMEDOUT: return kNtIoTimeout;
    case EIO: case EILSEQ: return kNtDeviceDataError;
    default: return kNtIoDeviceError;
    }
}

// An ATA string of IDENTIFY (bytes swapped in each word) as text.
std::string ata_text(const uint8_t* id, size_t word, size_t words) {
    std::string s;
    // Each word holds its first character in the high byte, the second in memory: the bytes 'B'
    // 'A' 'D' 'C' come out as "ABCD". The buffer must hold 2 * (word + words) bytes, which is 94
    // for the model at word 27 with 20 words.
    for (size_t i = 0; i < words; ++i) {
        s += static_cast<char>(id[2 * (word + i) + 1]);
        s += static_cast<char>(id[2 * (word + i)]);
    }
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = ' ';
    // The fields are padded with blanks, and unprintable bytes have just become blanks too, so
    // trimming both ends leaves the text alone. A field of blanks only gives an empty string.
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The media type of a diskette format by its sectors.
uint32_t diskette_media(uint32_t sectors) {
    // The count alone identifies the format, being tracks times heads times sectors per track: 80
    // * 2 * 18 = 2880 for the 1.44 MB diskette and 80 * 2 * 9 = 1440 for the 720 KB one.
    switch (sectors) {
    case 720: return kMediaF5_360_512;
    case 1440: return kMediaF3_720_512;
    case 2400: return kMediaF5_1Pt2_512;
    case 2880: return kMediaF3_1Pt44_512;
    case 5760: return kMediaF3_2Pt88_512;
    default: return kMediaUnknown;
    }
}

// Zero stands for a media type that is no known diskette format; format_tracks refuses the request
// on it.
uint32_t media_sectors_per_track(uint32_t media) {
    switch (media) {
    case kMediaF5_360_512: case kMediaF3_720_512: return 9;
    case kMediaF5_1Pt2_512: return 15;
    case kMediaF3_1Pt44_512: return 18;
    case kMediaF3_2Pt88_512: return 36;
    default: return 0;
    }
}

// An open descriptor, closed by the driver that gave it.
class Fd {
public:
    // errno_ is taken straight after the open because members are initialised in the order they
    // are declared: fd_ must stay declared before errno_. The saved value means something only
    // while ok() is false. It also survives later calls that change errno.
    Fd(BlockDriver& d, const std::string& path, int flags) : d_(d), fd_(d.open(path, flags | O_CLOEXEC)), errno_(errno) {}
    ~Fd() {
        if (fd_ >= 0) d_.close(fd_);
    }
    // A copy would close the same descriptor twice, so transfer() holds its Fd by unique_ptr where
    // it has to replace one.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int error() const { return errno_; }

private:
    BlockDriver& d_;
    int fd_;
    int errno_;
};

// One drive, known only by its path and kind. No descriptor, size or sector size is kept between
// calls; each request opens the node and asks again, so a medium changed in between is seen by the
// next call. The shared BlockDriver makes the system calls and lives at least as long as the unit.
class HostDiskUnit : public DiskUnit {
public:
    HostDiskUnit(std::string path, DiskKind kind, std::shared_ptr<BlockDriver> d)
        : path_(std::move(path)), kind_(kind), d_(std::move(d)) {}

    DiskKind kind() const override { return kind_; }

    uint32_t sector_size() override {
        // O_NONBLOCK lets the queries open a diskette or CD-ROM drive that has no medium in it;
        // without it the open itself can fail and the ioctls would not be reached.
        Fd fd(*d_, path_, O_RDONLY | O_NONBLOCK);
        int size = 0;
        // Only a power of two from 512 to 65536 is believed, since the result is used as a divisor
        // and as the alignment of transfers. A CD-ROM's 2048 passes; 0 or 1000 falls back to
        // kAtaSectorSize, as does an image file, which has no such ioctl.
        if (fd.ok() && d_->ioctl(fd.get(), BLKSSZGET, &size) == 0 && size >= 512 && size <= 65536 &&
            (size & (size - 1)) == 0)
            return static_cast<uint32_t>(size);
        return kAtaSectorSize;
    }

    // Zero means that no size could be found; callers turn it into kNtIoDeviceError for a fixed
    // disk and kNtNoMediaInDevice for the other kinds.
    uint64_t size() override {
        Fd fd(*d_, path_, O_RDONLY | O_NONBLOCK);
        if (!fd.ok()) return 0;
        if (kind_ == DiskKind::kDiskette) {
            floppy_struct p{};
            // The floppy driver counts the medium in sectors of 512 bytes: 2880 of them give
            // 1474560 bytes. A count of zero or above 1048576 is not believed, and the
            // block-device size is tried in its place.
            if (d_->ioctl(fd.get(), FDGETPRM, &p) == 0 && p.size > 0 && p.size <= 1u << 20)
                return uint64_t(p.size) * kAtaSectorSize;
        }
        uint64_t bytes = 0;
        if (d_->ioctl(fd.get(), BLKGETSIZE64, &bytes) == 0) return bytes;
        // A test's image file.
        std::error_code ec;
        if (fs::is_regular_file(path_, ec)) {
            const uintmax_t n = fs::file_size(path_, ec);
            if (!ec) return n;
        }
        return 0;
    }

    uint32_t read(uint64_t offset, void* buffer, uint32_t length, uint32_t* done) override {
        return transfer(offset, static_cast<uint8_t*>(buffer), length, done, false);
    }

    uint32_t write(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done) override {
        if (done) *done = 0;
        std::string why;
        // The gate is asked before the node is opened, so a refused write never opens the drive
        // for writing. *done is already zero by then.
        if (!may_change(&why)) {
            debug_output(("disk port: write to " + path_ + " refused: " + why + "\n").c_str());
            return kNtAccessDenied;
        }
        // The const_cast only lets both directions share transfer(); with out set, the buffer is
        // read and never stored to.
        return transfer(offset, static_cast<uint8_t*>(const_cast<void*>(buffer)), length, done, true);
    }

    uint32_t geometry(DiskGeometryRecord* g) override {
        Fd fd(*d_, path_, O_RDONLY | O_NONBLOCK);
        if (!fd.ok()) return status_of_errno(fd.error());
        // sector_size() and size() each open the node again for themselves, independent of the
        // descriptor held here.
        const uint32_t block = sector_size();
        if (kind_ == DiskKind::kDiskette) {
            floppy_struct p{};
            // Each field that describes the format must be nonzero; a partly filled answer counts
            // as no medium and does not reach the caller as a geometry with zeros.
            if (d_->ioctl(fd.get(), FDGETPRM, &p) != 0 || !p.size || !p.sect || !p.head || !p.track)
                return kNtNoMediaInDevice;
            g->cylinders = p.track;
            g->media_type = diskette_media(p.size);
            g->tracks_per_cylinder = p.head;
            g->sectors_per_track = p.sect;
            g->bytes_per_sector = kAtaSectorSize;
            return kNtSuccess;
        }
        const uint64_t bytes = size();
        if (!bytes) return kind_ == DiskKind::kFixed ? kNtIoDeviceError : kNtNoMediaInDevice;
        hd_geometry hd{};
        uint32_t heads = kFallbackHeads, sectors = kFallbackSectors;
        // Heads and sectors are taken as a pair or not at all, so a reported value is never mixed
        // with a fallback one.
        if (d_->ioctl(fd.get(), HDIO_GETGEO, &hd) == 0 && hd.heads && hd.sectors) heads = hd.heads, sectors = hd.sectors;
        // Cylinders are derived from the size, not from the ioctl's own count, and the rest is
        // dropped: 1 GiB is 2097152 sectors of 512 bytes, and 2097152 / (16 * 63) gives 2080
        // cylinders with 512 sectors left over.
        g->cylinders = static_cast<int64_t>(bytes / block / (uint64_t(heads) * sectors));
        g->media_type = kind_ == DiskKind::kFixed ? kMediaFixed : kMediaRemovable;
        g->tracks_per_cylinder = heads;
        g->sectors_per_track = sectors;
        g->bytes_per_sector = block;
        return kNtSuccess;
    }

    uint32_t check_verify() override {
        // For a drive that is no diskette, a nonzero size is the whole test for a medium.
        if (kind_ != DiskKind::kDiskette) return size() ? kNtSuccess : kNtNoMediaInDevice;
        Fd fd(*d_, path_, O_RDONLY | O_NONBLOCK);
        if (!fd.ok()) return status_of_errno(fd.error());
        floppy_drive_struct s{};
        // The flags are polled before the test read below, so the answer shows the change line as
        // it was when the caller asked, not as the read may leave it.
        if (d_->ioctl(fd.get(), FDPOLLDRVSTAT, &s) != 0) return kNtIoDeviceError;
        // The change line stays set while the drive is empty: a medium is
        // there when its first sector reads.
        std::vector<uint8_t> sector(kAtaSectorSize);
        uint32_t got = 0;
        if (transfer(0, sector.data(), kAtaSectorSize, &got, false) != kNtSuccess || got != kAtaSectorSize)
            return kNtNoMediaInDevice;
        // Reached only when the first sector was read: a medium is there, and a set change line
        // tells the caller that it may be a different one from before.
        return (s.flags & FD_DISK_CHANGED) ? kNtVerifyRequired : kNtSuccess;
    }

    // Formats a rectangle of tracks, both ends of the cylinder and head ranges included. The
    // checks go from cheap to costly: kind, gate, the request's own numbers, then the medium's
    // format, and only then does the kernel's begin, track, end sequence start.
    uint32_t format_tracks(const FormatParameters& f) override {
        if (kind_ != DiskKind::kDiskette) return kNtInvalidDeviceRequest;
        std::string why;
        if (!may_change(&why)) {
            debug_output(("disk port: track format of " + path_ + " refused: " + why + "\n").c_str());
            return kNtAccessDenied;
        }
        const uint32_t spt = media_sectors_per_track(f.media_type);
        // Only heads 0 and 1 exist on a diskette, and a start above its end is refused here
        // because the loops below would do nothing and still report success.
        if (!spt || f.start_cylinder > f.end_cylinder || f.start_head > f.end_head || f.end_head > 1 ||
            f.end_cylinder > 255)
            return kNtInvalidParameter;
        Fd fd(*d_, path_, O_RDWR | O_NONBLOCK);
        if (!fd.ok()) return status_of_errno(fd.error());
        floppy_struct p{};
        if (d_->ioctl(fd.get(), FDGETPRM, &p) != 0) return kNtNoMediaInDevice;
        // The medium's format is the kernel's; a request for another one
        // would write tracks the driver then reads as the old format.
        if (p.sect != spt || f.end_cylinder >= p.track) return kNtInvalidParameter;
        // FDFMTBEG opens the format sequence. From here on the function must not return before
        // FDFMTEND has been issued, which is why a failed track only sets st.
        if (d_->ioctl(fd.get(), FDFMTBEG, nullptr) != 0) return status_of_errno(errno);
        uint32_t st = kNtSuccess;
        // Both conditions test st, so the first failed track stops both loops. Cylinders 0 to 1
        // with heads 0 to 1 go in the order 0/0, 0/1, 1/0, 1/1, which finishes a cylinder before
        // the next seek.
        for (uint32_t c = f.start_cylinder; c <= f.end_cylinder && st == kNtSuccess; ++c)
            for (uint32_t h = f.start_head; h <= f.end_head && st == kNtSuccess; ++h) {
                format_descr t{0, h, c};
                if (d_->ioctl(fd.get(), FDFMTTRK, &t) != 0) st = status_of_errno(errno);
            }
        // The ioctl has to stay the left operand of &&: it must run after a failed track as well.
        // Its own error is reported only when the tracks succeeded, so the first failure is the
        // one the caller sees.
        if (d_->ioctl(fd.get(), FDFMTEND, nullptr) != 0 && st == kNtSuccess) st = status_of_errno(errno);
        return st;
    }

    // Sends one ATA command. c.regs goes in as the command's registers and comes back holding the
    // result, so a caller that wants to send the command again must fill it anew.
    uint32_t ata(AtaCommand& c) override {
        if (kind_ == DiskKind::kDiskette) return kNtNotSupported;
        // Command and features decide together, because for some commands, SMART among them, the
        // features register selects the operation. The answer sets both the need for the gate and
        // the open mode.
        const bool changes = ata_command_changes_unit(c.regs.command, c.regs.features);
        if (changes) {
            std::string why;
            if (!may_change(&why)) return kNtAccessDenied;
        }
        Fd fd(*d_, path_, (changes ? O_RDWR : O_RDONLY) | O_NONBLOCK);
        if (!fd.ok()) return status_of_errno(fd.error());
        const uint32_t st = pass_through(fd.get(), c);
        // Only kNtNotSupported leads on to the older interface. Any other status is final, so a
        // command that the device has run and failed is not sent a second time.
        if (st != kNtNotSupported) return st;
        return drive_cmd(fd.get(), c);
    }

    bool may_change(std::string* why) override { return gate_allows(path_, why); }

    std::optional<ScsiAddress> address() override { return address_; }
    std::vector<uint8_t> port_inquiry_data() override { return port_inquiry_ ? port_inquiry_() : std::vector<uint8_t>{}; }

    // HostDisks::drive fills this and port_inquiry_ after construction where it finds the matching
    // SCSI unit. Left unset, address() gives no value and port_inquiry_data() an empty vector.
    std::optional<ScsiAddress> address_;
    std::function<std::vector<uint8_t>()> port_inquiry_;

private:
    // Moves data for read, write and the diskette test of check_verify. The range is checked and
    // cut to the drive, the node is opened with or without O_DIRECT, and a loop gathers short
    // transfers. With out set the caller must already have passed the gate, which is not asked
    // here.
    uint32_t transfer(uint64_t offset, uint8_t* buffer, uint32_t length, uint32_t* done, bool out) {
        if (done) *done = 0;
        const uint32_t block = sector_size();
        // Raw devices move whole sectors; with 512-byte sectors an offset of 100 or a length of
        // 700 is refused before the drive is opened for the transfer.
        if (offset % block || length % block) return kNtInvalidParameter;
        const uint64_t total = size();
        if (!total) return kind_ == DiskKind::kFixed ? kNtIoDeviceError : kNtNoMediaInDevice;
        if (offset >= total) return kNtEndOfFile;
        // A request across the end is shortened, not refused. On a drive of 5120512 bytes, 4096
        // bytes at offset 5120000 become 512. The subtraction cannot wrap, since offset is below
        // total here.
        length = static_cast<uint32_t>(std::min<uint64_t>(length, total - offset));
        const int mode = out ? O_RDWR : O_RDONLY;
        // O_DIRECT wants aligned buffers, offsets and lengths; a device
        // (or file) that refuses it is reached through the page cache.
        bool direct = offset % kAlign == 0 && length % kAlign == 0;
        // The choice uses the shortened length, so the 512-byte tail of a drive goes through the
        // page cache even when the caller asked for an aligned 4096.
        int fd_flags = mode | (direct ? O_DIRECT : 0);
        auto fd = std::make_unique<Fd>(*d_, path_, fd_flags);
        // EINVAL from the open is how a file system without O_DIRECT refuses the flag. Other
        // errors are real ones and are not retried. Clearing direct also spares the bounce buffer
        // below.
        if (!fd->ok() && direct && fd->error() == EINVAL) {
            direct = false;
            fd = std::make_unique<Fd>(*d_, path_, mode);
        }
        if (!fd->ok()) return status_of_errno(fd->error());
        uint8_t* io = buffer;
        std::unique_ptr<void, decltype(&std::free)> bounce(nullptr, &std::free);
        // The caller's buffer may lie anywhere in memory, so for O_DIRECT an unaligned one is
        // replaced by an aligned copy. For a write the data must be in it before the loop starts.
        if (direct && reinterpret_cast<uintptr_t>(buffer) % kAlign) {
            void* p = nullptr;
            if (posix_memalign(&p, kAlign, length) != 0) return kNtNoMemory;
            bounce.reset(p);
            io = static_cast<uint8_t*>(p);
            if (out) std::memcpy(io, buffer, length);
        }
        uint32_t moved = 0;
        while (moved < length) {
            // A call may move less than asked; the next one goes on at the same distance into the
            // buffer and the drive. The explicit offset means that no file position is involved.
            const long n = out ? d_->pwrite(fd->get(), io + moved, length - moved, offset + moved)
                               : d_->pread(fd->get(), io + moved, length - moved, offset + moved);
            // A signal that arrives before any byte has moved is no error; moved is unchanged and
            // the same piece is asked for again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int e = errno;
                // What was read before the error still reaches the caller: *done gives the number
                // of valid bytes although the status is a failure. errno was saved first, since
                // later calls may change it.
                if (!out && io != buffer && moved) std::memcpy(buffer, io, moved);
                if (done) *done = moved;
                return status_of_errno(e);
            }
            // End of the data before the expected length; what has moved so far counts as a short
            // success.
            if (n == 0) break;
            moved += static_cast<uint32_t>(n);
        }
        if (!out && io != buffer) std::memcpy(buffer, io, moved);
        if (done) *done = moved;
        return moved ? kNtSuccess : kNtEndOfFile;
    }

    // SG_IO with ATA PASS-THROUGH(16) on the block device; kNtNotSupported
    // when the device takes no SCSI commands or refuses this one.
    uint32_t pass_through(int fd, AtaCommand& c) {
        uint8_t cdb[16];
        ata_pass_through_cdb(c, cdb);
        uint8_t sense[64] = {};
        sg_io_hdr_t h{};
        h.interface_id = 'S';
        // The length is looked at before the direction, so a command without data is sent as
        // SG_DXFER_NONE whatever its direction field says, with a null data pointer to match.
        h.dxfer_direction = !c.length                           ? SG_DXFER_NONE
                            : c.direction == ScsiDirection::kOut ? SG_DXFER_TO_DEV
                                                                 : SG_DXFER_FROM_DEV;
        h.cmd_len = sizeof cdb;
        h.mx_sb_len = sizeof sense;
        h.dxfer_len = c.length;
        h.dxferp = c.length ? c.data : nullptr;
        h.cmdp = cdb;
        h.sbp = sense;
        // SG_IO counts in milliseconds. The clamp turns 0 seconds into 1000 ms and keeps the
        // longest wait at an hour, 3600000 ms, which fits the unsigned field.
        h.timeout = std::clamp<uint32_t>(c.timeout_seconds, 1, 3600) * 1000;
        if (d_->ioctl(fd, SG_IO, &h) != 0) {
            const int e = errno;
            // These values say that the ioctl itself is not taken by this device, and ata() then
            // tries drive_cmd. Any other errno belongs to the device or the access and is reported
            // as it is.
            if (e == ENOTTY || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) return kNtNotSupported;
            return status_of_errno(e);
        }
        // The ioctl can return 0 although the command never finished, so the transport's result is
        // checked before the device's. The timeout test comes first because the next line would
        // report it as a plain device error.
        if (h.host_status == kDidTimeOut || (h.driver_status & 0x0F) == 0x06) return kNtIoTimeout;
        if (h.host_status != kDidOk) return kNtIoDeviceError;
        // The device's own answer is in the SCSI status and the sense data; the registers are
        // taken from there into c.regs. The sense length is held to the size of the local buffer.
        return ata_pass_through_result(h.status, sense, std::min<size_t>(h.sb_len_wr, sizeof sense), &c.regs);
    }

    // The older interface: HDIO_GET_IDENTITY for IDENTIFY, HDIO_DRIVE_CMD
    // for commands without data or with one sector in.
    uint32_t drive_cmd(int fd, AtaCommand& c) {
        // The identity is a full sector, so the caller's buffer must have room for it. If this
        // ioctl fails, IDENTIFY goes on to HDIO_DRIVE_CMD below like other commands.
        if (c.regs.command == kCmdIdentify && c.direction == ScsiDirection::kIn && c.length >= kAtaSectorSize) {
            uint8_t id[kAtaSectorSize] = {};
            if (d_->ioctl(fd, HDIO_GET_IDENTITY, id) == 0) {
                std::memcpy(c.data, id, sizeof id);
                // After a command, the command field carries the status and the features field the
                // error, as the ATA registers share those addresses. This ioctl returns neither,
                // so a good completion is filled in by hand.
                c.regs.command = 0x50;
                c.regs.features = 0;
                return kNtSuccess;
            }
        }
        // HDIO_DRIVE_CMD has no way to send data to the drive, so a command with data out cannot
        // be carried here.
        if (c.direction == ScsiDirection::kOut && c.length) return kNtNotSupported;
        const uint32_t sectors = c.direction == ScsiDirection::kIn ? c.length / kAtaSectorSize : 0;
        // A read of 512 bytes is one sector and passes; 1024 is two and is refused, and so is 100,
        // which would otherwise round down to a command without data.
        if (sectors > kMaxDriveCmdSectors || (c.direction == ScsiDirection::kIn && c.length % kAtaSectorSize))
            return kNtNotSupported;
        uint8_t args[4 + kAtaSectorSize * kMaxDriveCmdSectors] = {};
        // The interface's layout: command, then the sector number of a
        // SMART command (the kernel sets its signature registers) or the
        // sector count of any other, the features, the sectors of data.
        args[0] = c.regs.command;
        args[1] = c.regs.command == 0xB0 ? c.regs.sector_number : c.regs.sector_count;
        args[2] = c.regs.features;
        args[3] = c.regs.command == 0xB0 && !sectors ? c.regs.sector_count : static_cast<uint8_t>(sectors);
        if (d_->ioctl(fd, HDIO_DRIVE_CMD, args) != 0) {
            const int e = errno;
            if (e == ENOTTY || e == EINVAL) return kNtNotSupported;
            c.regs.command = args[0];
            c.regs.features = args[1];
            // EIO here means that the drive failed the command, so it becomes kNtIoDeviceError and
            // not the data error that status_of_errno makes of it; the registers were stored above
            // for the caller to look at.
            return e == EIO ? kNtIoDeviceError : status_of_errno(e);
        }
        c.regs.command = args[0] ? args[0] : 0x50;
        c.regs.features = args[1];
        c.regs.sector_count = args[2];
        if (sectors) std::memcpy(c.data, args + 4, sectors * kAtaSectorSize);
        return (c.regs.command & 0x01) ? kNtIoDeviceError : kNtSuccess;
    }

    std::string path_;
    DiskKind kind_;
    std::shared_ptr<BlockDriver> d_;
};

// A SCSI host of sysfs: its adapter number (place among the hosts), its
// driver, and for an ATA port the channel of its controller.
struct HostAdapter {
    unsigned host = 0;
    std::string proc_name;
    bool ata = false;
    // Stays zero unless the host is a channel of an IDE controller in legacy mode; only ata_port
    // sets it.
    uint32_t io_address = 0;
};

// The device of the mount that holds the path: the mount table's entry
// with the longest mount point above the path's real location.
std::optional<dev_t> mount_device_of(const std::string& path) {
    std::error_code ec;
    // Links are resolved first, since the mount table has to be compared with the real location.
    // The weak form also accepts a path whose last parts do not exist yet.
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    std::ifstream in("/proc/self/mountinfo");
    std::string line, best;
    std::optional<dev_t> found;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point ...
        std::istringstream f(line);
        std::string id, parent, mm, root, point;
        if (!(f >> id >> parent >> mm >> root >> point)) continue;
        const fs::path mount(point);
        auto m = mount.begin();
        auto q = p.begin();
        // Compares whole path components, so a mount at /mnt/data does not claim /mnt/database,
        // which a plain prefix test would. The mount matches only if its components are used up
        // first.
        for (; m != mount.end() && q != p.end() && *m == *q; ++m, ++q) {}
        // Entries of equal length replace the earlier one: where two mounts share a mount point,
        // the later entry in the table wins, being the one on top.
        if (m != mount.end() || point.size() < best.size()) continue;
        unsigned ma = 0, mi = 0;
        if (std::sscanf(mm.c_str(), "%u:%u", &ma, &mi) != 2) continue;
        best = point;
        found = makedev(ma, mi);
    }
    return found;
}

// Finds the host's drives in sysfs and makes a HostDiskUnit for each request. Nothing found is
// cached, so drives that come and go are seen at the next call. Drive letters come from letters(),
// physical drive numbers from physical_drives_in, and SCSI addresses from the storage backend
// where there is one.
class HostDisks : public DiskBackend {
public:
    HostDisks(StorageBackend* storage, HostDiskPaths paths, std::shared_ptr<BlockDriver> d)
        : storage_(storage), paths_(std::move(paths)), d_(d ? std::move(d) : std::make_shared<BlockDriver>()) {}

    std::shared_ptr<DiskUnit> drive(const std::string& name) override {
        // Two forms of name are taken: a letter with a colon in either case, and a physical drive
        // name that physical_drive_number understands. A null result means there is no such drive.
        if (name.size() == 2 && name[1] == ':') {
            const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
            for (const auto& [l, dev] : letters()) {
                if (l.letter != letter) continue;
                auto u = std::make_shared<HostDiskUnit>(paths_.dev + "/" + dev,
                                                        l.type == kDriveCdRom ? DiskKind::kCdRom : DiskKind::kDiskette, d_);
                // A CD-ROM drive names its SCSI address, as its class driver does.
                unsigned long n = 0;
                // The number after "sr" is the class index the storage backend knows the unit by.
                // The letter would not do, as it depends on how many CD-ROM drives come before
                // this one.
                if (l.type == kDriveCdRom && decimal(dev.substr(2), 21, &n))
                    if (std::optional<ScsiUnit> s = scsi_unit(ScsiUnitClass::kCdRom, static_cast<uint32_t>(n)))
                        u->address_ = s->address;
                return u;
            }
            return nullptr;
        }
        const int n = physical_drive_number(name);
        if (n < 0) return nullptr;
        for (const PhysicalDrive& pd : physical_drives_in(paths_.sysfs + "/block")) {
            if (pd.index != static_cast<uint32_t>(n)) continue;
            // Without its node the drive is reached as a unit of the
            // storage port, if at all.
            std::error_code ec;
            if (!fs::exists(paths_.dev + "/" + pd.host_device, ec)) return nullptr;
            auto u = std::make_shared<HostDiskUnit>(paths_.dev + "/" + pd.host_device,
                                                    pd.media_type == kMediaRemovable ? DiskKind::kRemovable : DiskKind::kFixed, d_);
            if (std::optional<ScsiUnit> s = scsi_unit(ScsiUnitClass::kDisk, pd.index)) {
                u->address_ = s->address;
                const uint8_t adapter = s->address.adapter;
                // An adapter number is a place in the sorted host list, not a host number: with
                // hosts 0, 2 and 5, adapter 1 is host2.
                const std::vector<unsigned> hosts = host_numbers();
                // The answer is made only when asked for, since it sends IDENTIFY to the disks.
                // The callback holds this HostDisks by bare pointer, so port_inquiry_data() needs
                // the backend to be alive still.
                if (adapter < hosts.size() && host_adapter(hosts[adapter]).ata)
                    u->port_inquiry_ = [this, adapter] { return ata_port_inquiry(adapter); };
            }
            return u;
        }
        return nullptr;
    }

    // Tells whether the file system that holds the path lies on the named drive, directly or on
    // one of its partitions. The name is turned into a device node, and device numbers are
    // compared rather than names.
    bool holds_path(const std::string& name, const std::string& path) override {
        std::string node;
        if (name.size() == 2 && name[1] == ':') {
            const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
            for (const auto& [l, dev] : letters())
                if (l.letter == letter) node = paths_.dev + "/" + dev;
        } else if (const int n = physical_drive_number(name); n >= 0) {
            for (const PhysicalDrive& pd : physical_drives_in(paths_.sysfs + "/block"))
                if (pd.index == static_cast<uint32_t>(n)) node = paths_.dev + "/" + pd.host_device;
        }
        struct stat disk{};
        // A name that matches no drive, a node that is absent and a node that is no block device,
        // such as an image file, all give false.
        if (node.empty() || ::stat(node.c_str(), &disk) != 0 || !S_ISBLK(disk.st_mode)) return false;
        const std::optional<dev_t> fs = mount_device_of(path);
        if (!fs) return false;
        if (*fs == disk.st_rdev) return true;
        // A partition: its sysfs entry sits in the disk's.
        std::error_code ec;
        const std::string entry = paths_.sysfs + "/dev/block/" + std::to_string(major(*fs)) + ":" + std::to_string(minor(*fs));
        // The local variable fs does not hide the namespace alias here, because a name before ::
        // is looked up among namespaces and types only.
        if (!fs::exists(entry + "/partition", ec)) return false;
        // The entry is a link, and its real directory sits inside the disk's: 8:1 leads to
        // .../sda/sda1, whose parent holds a dev file reading 8:0. That is compared with the disk
        // node's own number.
        std::ifstream parent(fs::canonical(entry, ec).parent_path() / "dev");
        std::string mm;
        return parent >> mm && mm == std::to_string(major(disk.st_rdev)) + ":" + std::to_string(minor(disk.st_rdev));
    }

    std::vector<uint32_t> physical_drives() override {
        std::vector<uint32_t> out;
        for (const PhysicalDrive& pd : physical_drives_in(paths_.sysfs + "/block")) out.push_back(pd.index);
        return out;
    }

    std::vector<LogicalDrive> logical_drives() override {
        std::vector<LogicalDrive> out;
        for (const auto& [l, dev] : letters()) out.push_back(l);
        return out;
    }

    // Every SCSI host with its driver: libata's ports as the IDE port
    // driver ("atapi", a legacy channel with its command-block address),
    // USB storage as "usbstor", the rest by the kernel driver's name.
    std::vector<PortDriver> port_drivers() override {
        std::vector<PortDriver> out;
        const std::vector<HostAdapter> a = adapters();
        // The adapter number is carried in one byte, so the list ends at 256 hosts.
        for (size_t i = 0; i < a.size() && i < 256; ++i) {
            std::string driver = a[i].ata ? "atapi" : a[i].proc_name == "usb-storage" ? "usbstor" : a[i].proc_name;
            if (driver.empty()) driver = "scsiport";
            out.push_back({static_cast<uint8_t>(i), driver, a[i].io_address});
        }
        return out;
    }

private:
    // Diskettes fd0 and fd1 as A: and B:, CD-ROMs sr0, sr1 ... from D:.
    std::vector<std::pair<LogicalDrive, std::string>> letters() {
        std::vector<std::pair<LogicalDrive, std::string>> out;
        std::error_code ec;
        for (int i = 0; i < 2; ++i) {
            // The letter belongs to the number, not to the place in a list: with fd1 alone the
            // drive is B: and there is no A:.
            const std::string n = "fd" + std::to_string(i);
            if (fs::exists(fs::path(paths_.sysfs) / "block" / n, ec))
                out.push_back({{static_cast<char>('a' + i), kDriveRemovable}, n});
        }
        std::vector<unsigned long> cds;
        for (fs::directory_iterator it(fs::path(paths_.sysfs) / "block", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            unsigned long v = 0;
            if (n.rfind("sr", 0) == 0 && decimal(n.substr(2), 21, &v)) cds.push_back(v);
        }
        // Directory order is arbitrary, and sorting numbers rather than names puts sr10 after sr2.
        // Letters then go by place: sr0 and sr2 become D: and E:.
        std::sort(cds.begin(), cds.end());
        char letter = 'd';
        for (unsigned long v : cds) {
            if (letter > 'z') break;
            out.push_back({{letter++, kDriveCdRom}, "sr" + std::to_string(v)});
        }
        return out;
    }

    std::optional<ScsiUnit> scsi_unit(ScsiUnitClass unit_class, uint32_t index) {
        if (!storage_) return std::nullopt;
        const unsigned adapters = storage_->adapter_count();
        for (unsigned a = 0; a < adapters; ++a)
            for (const ScsiUnit& u : storage_->units(static_cast<uint8_t>(a)))
                if (u.claimed && u.unit_class == unit_class && u.class_index == index) return u;
        return std::nullopt;
    }

    // The host numbers in the storage port's order (ascending).
    std::vector<unsigned> host_numbers() {
        std::vector<unsigned> out;
        std::error_code ec;
        const fs::path cls = fs::path(paths_.sysfs) / "class/scsi_host";
        for (fs::directory_iterator it(cls, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            unsigned long v = 0;
            if (n.rfind("host", 0) == 0 && decimal(n.substr(4), UINT32_MAX, &v)) out.push_back(static_cast<unsigned>(v));
        }
        // The place in this list is the adapter number used by drive() and port_drivers(), so the
        // order must stay the storage port's own.
        std::sort(out.begin(), out.end());
        return out;
    }
    // One host with its driver and, for a libata port, its channel.
    HostAdapter host_adapter(unsigned host) {
        const fs::path dir = fs::path(paths_.sysfs) / "class/scsi_host" / ("host" + std::to_string(host));
        HostAdapter a;
        a.host = host;
        a.proc_name = read_line(dir / "proc_name");
        ata_port(dir, &a);
        return a;
    }
    // The hosts in the storage port's order.
    std::vector<HostAdapter> adapters() {
        std::vector<HostAdapter> out;
        for (unsigned host : host_numbers()) out.push_back(host_adapter(host));
        return out;
    }

    // A libata host sits below its port: .../<pci function>/ataN/hostM.
    // On an IDE controller in legacy mode the port's place among the
    // function's ports names the channel and its address.
    static void ata_port(const fs::path& host_class_dir, HostAdapter* a) {
        std::error_code ec;
        // The class entry is a link into the device tree; only its real path shows what the host
        // hangs from.
        const fs::path real = fs::canonical(host_class_dir, ec);
        if (ec) return;
        // The real path ends in ataN/hostM/scsi_host/hostM, so three steps up reach the port.
        const fs::path port = real.parent_path().parent_path().parent_path();  // .../ataN
        const std::string name = port.filename().string();
        unsigned long number = 0;
        if (name.rfind("ata", 0) != 0 || !decimal(name.substr(3), 9999, &number)) return;
        // Set before the controller is examined: a port on an AHCI controller is still an ATA
        // port, only one without a legacy address.
        a->ata = true;
        const fs::path function = port.parent_path();
        unsigned long cls = 0;
        const std::string text = read_line(function / "class");
        if (text.rfind("0x", 0) == 0) cls = std::strtoul(text.c_str() + 2, nullptr, 16);
        // The class file holds class, subclass and programming interface, one byte each: 0x01018a
        // shifted by 8 gives 0x0101, an IDE controller, and passes, while 0x010601 gives 0x0106
        // and stops here.
        if ((cls >> 8) != 0x0101) return;
        std::vector<unsigned long> ports;
        for (fs::directory_iterator it(function, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            unsigned long v = 0;
            if (n.rfind("ata", 0) == 0 && decimal(n.substr(3), 9999, &v)) ports.push_back(v);
        }
        std::sort(ports.begin(), ports.end());
        // Port numbers run on across controllers, so only the place within this function tells the
        // channel: with ata3 and ata4 below it, ata4 is channel 1.
        const size_t channel = static_cast<size_t>(std::find(ports.begin(), ports.end(), number) - ports.begin());
        const unsigned native_bit = channel == 0 ? 0x01 : 0x04;  // programming interface: native mode
        // Each channel has its own mode bit. For 0x01018a both bits are clear and the channels get
        // 0x1F0 and 0x170; with a bit set that channel is in native mode and its address stays
        // zero.
        if (channel < 2 && !(cls & native_bit)) a->io_address = channel == 0 ? 0x1F0 : 0x170;
    }

    // GET_INQUIRY_DATA of an ATA port as the IDE port driver answers it:
    // each disk's INQUIRY made from its IDENTIFY (model in the vendor and
    // product fields, firmware as the revision, no SCSI version), other
    // units with the INQUIRY the kernel keeps.
    std::vector<uint8_t> ata_port_inquiry(uint8_t adapter) {
        if (!storage_) return {};
        // A local list: the INQUIRY data rewritten below goes into this answer only.
        std::vector<ScsiUnit> units = storage_->units(adapter);
        const std::vector<PhysicalDrive> drives = physical_drives_in(paths_.sysfs + "/block");
        for (ScsiUnit& u : units) {
            if (!u.claimed || u.unit_class != ScsiUnitClass::kDisk) continue;
            auto pd = std::find_if(drives.begin(), drives.end(), [&](const PhysicalDrive& d) { return d.index == u.class_index; });
            if (pd == drives.end()) continue;
            HostDiskUnit disk(paths_.dev + "/" + pd->host_device, DiskKind::kFixed, d_);
            uint8_t id[kAtaSectorSize] = {};
            AtaCommand c;
            c.regs.command = kCmdIdentify;
            c.regs.sector_count = 1;
            c.direction = ScsiDirection::kIn;
            c.data = id;
            c.length = sizeof id;
            // A disk that does not answer IDENTIFY keeps the INQUIRY data the kernel has for it,
            // so the unit is not lost from the answer.
            if (disk.ata(c) != kNtSuccess) continue;
            const std::string model = ata_text(id, 27, 20), firmware = ata_text(id, 23, 4);
            // Read before the old data is overwritten on the next line; the removable bit is the
            // one thing carried over from it.
            const bool removable = u.inquiry.size() > 1 && (u.inquiry[1] & 0x80);
            u.inquiry.assign(36, ' ');
            std::fill(u.inquiry.begin(), u.inquiry.begin() + 8, 0);
            u.inquiry[1] = removable ? 0x80 : 0;
            // The additional length counts the bytes after this one: 36 - 5 = 31.
            u.inquiry[4] = 31;
            // Vendor (8 bytes) and product (16) are filled as one run and the rest of the model is
            // cut: "DISK-MODEL-0042" shows as vendor "DISK-MOD" and product "EL-0042". Shorter
            // text leaves the blanks set above.
            std::memcpy(u.inquiry.data() + 8, model.data(), std::min<size_t>(model.size(), 24));
            std::memcpy(u.inquiry.data() + 32, firmware.data(), std::min<size_t>(firmware.size(), 4));
        }
        unsigned buses = 1;
        // The highest bus number plus one, and at least one even when the adapter has no units.
        for (const ScsiUnit& u : units) buses = std::max<unsigned>(buses, u.address.bus + 1u);
        return storage_inquiry_answer(units, buses);
    }

    // Not owned and may be null; scsi_unit and ata_port_inquiry check for that, and drives are
    // then found without SCSI addresses.
    StorageBackend* storage_;
    HostDiskPaths paths_;
    std::shared_ptr<BlockDriver> d_;
};

}  // namespace

// The single place where the drives' system calls are made, so another driver can stand in for
// them. Failures are told by a negative result (for ioctl, a nonzero one) with errno set; the
// callers read errno at once, so a replacement has to set it as well.
int BlockDriver::open(const std::string& path, int flags) { return ::open(path.c_str(), flags); }
int BlockDriver::ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
long BlockDriver::pread(int fd, void* buffer, size_t length, uint64_t offset) {
    return ::pread(fd, buffer, length, static_cast<off_t>(offset));
}
long BlockDriver::pwrite(int fd, const void* buffer, size_t length, uint64_t offset) {
    return ::pwrite(fd, buffer, length, static_cast<off_t>(offset));
}
void BlockDriver::close(int fd) { ::close(fd); }

std::unique_ptr<DiskBackend> make_host_disks(StorageBackend* storage, const HostDiskPaths& paths,
                                             std::shared_ptr<BlockDriver> driver) {
    return std::make_unique<HostDisks>(storage, paths, std::move(driver));
}

// Makes a unit straight from a path, without a search through sysfs, so it has no SCSI address. A
// null driver is replaced by the plain one, as the constructor of HostDisks does.
std::shared_ptr<DiskUnit> make_host_disk_unit(const std::string& path, DiskKind kind, std::shared_ptr<BlockDriver> driver) {
    return std::make_shared<HostDiskUnit>(path, kind, driver ? std::move(driver) : std::make_shared<BlockDriver>());
}

}  // namespace plat
