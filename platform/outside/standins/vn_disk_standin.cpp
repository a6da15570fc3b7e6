/*
 * Runs 28-byte register blocks against a scriptable state object that the test and the driver
 * share through a shared_ptr and guard with its mutex. A call is checked for code and size,
 * logged, then answered from the fields or passed to a one-sector transfer on the image file.
 * Results go back into the same block the request came in. Installing creates fresh state, so a
 * test sets its fields after that and before the code under test opens the device.
 */
#include "outside/vn_disk_standin.h"

#include <cstring>
#include <fstream>

#include "platform/devices.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "platform/write_gate.h"

namespace outside {
namespace {

constexpr const char* kDosName = "vn_disk.vxd";
constexpr uint32_t kSector = 512;
constexpr uint8_t kFixedDisk = 0x80;
constexpr uint8_t kNotReady = 0x80;  // status AL bit 7: no medium

enum : uint8_t { kStatus = 1, kRead = 2, kWrite = 3, kParameters = 8 };

bool nine_x() {
    const plat::OsProfile p = plat::os_profile();
    return p == plat::OsProfile::Win95 || p == plat::OsProfile::Win98 || p == plat::OsProfile::WinMe;
}

class VnDisk : public plat::DeviceDriver {
public:
    explicit VnDisk(std::shared_ptr<VnDiskStandin> s) : s_(std::move(s)) {}

    // Outside a 9x profile the open fails as if the name did not exist, so callers see an absent
    // driver.
    uint32_t open() override { return nine_x() ? plat::kNtSuccess : plat::kNtObjectNameNotFound; }

    uint32_t device_control(plat::IoControl& io) override {
        std::lock_guard lock(s_->mutex);
        if (io.code == VnDiskStandin::kVersionQuery) {
            if (s_->version_fails || io.out_length < 4) return plat::kNtUnsuccessful;
            std::memcpy(io.buffer, &s_->version, 4);
            io.information = 4;
            return plat::kNtSuccess;
        }
        if (io.code != VnDiskStandin::kDiskFunction && io.code != VnDiskStandin::kDriveStatus)
            return plat::kNtInvalidDeviceRequest;
        if (io.in_length < VnDiskStandin::kRequestSize) return plat::kNtBufferTooSmall;
        uint8_t* r = io.buffer;
        VnDiskStandin::Call call{io.code, r[13], r[12], r[4], r[5], r[8], r[9]};
        // Logged before it runs, so functions that fail are in the list too; version queries,
        // unknown codes and short blocks are not.
        s_->calls.push_back(call);
        io.information = std::min<uint32_t>(io.out_length, VnDiskStandin::kRequestSize);

        if (io.code == VnDiskStandin::kDriveStatus) {
            bool medium = s_->diskette_queries != 0;
            // A count of 2 answers two queries with AL 0 and the third with 80h; a negative count
            // is never lowered, so the medium stays.
            if (s_->diskette_queries > 0) --s_->diskette_queries;
            r[12] = medium ? 0 : kNotReady;
            return plat::kNtSuccess;
        }
        uint32_t address;
        std::memcpy(&address, r, 4);
        uint8_t* data = plat::from_low_addr<uint8_t>(address);
        switch (call.ah) {
        case kParameters:
            if (call.drive != kFixedDisk || s_->image.empty()) return fail(r);
            r[5] = static_cast<uint8_t>(s_->heads - 1);
            // CL holds the sector count in bits 0-5 and bits 8-9 of the last cylinder in bits 6-7.
            // With the default 4 cylinders and 63 sectors, CL is 3Fh and CH is 3.
            r[8] = static_cast<uint8_t>((s_->sectors_per_track & 0x3F) | (((s_->cylinders - 1) >> 2) & 0xC0));
            r[9] = static_cast<uint8_t>(s_->cylinders - 1);
            return plat::kNtSuccess;
        case kRead:
        case kWrite:
            return transfer(r, call, data);
        case kStatus:
            return plat::kNtSuccess;
        default:
            return fail(r);
        }
    }

private:
    // A failed function fails the call, so callers never take a buffer the
    // disk did not fill.
    uint32_t fail(uint8_t* r) {
        r[13] = 1;  // AH: bad command
        return plat::kNtUnsuccessful;
    }

    uint32_t transfer(uint8_t* r, const VnDiskStandin::Call& call, uint8_t* data) {
        if (call.drive != kFixedDisk || s_->image.empty() || !data || call.al != 1) return fail(r);
        if (call.ah == kRead && s_->fail_reads) return fail(r);
        const uint32_t sector = call.cl & 0x3F;
        const uint32_t cylinder = call.ch | (uint32_t(call.cl & 0xC0) << 2);
        if (sector == 0 || sector > s_->sectors_per_track || call.head >= s_->heads || cylinder >= s_->cylinders)
            return fail(r);
        // Sectors count from 1, cylinders and heads from 0. With 16 heads and 63 sectors, cylinder
        // 1, head 2, sector 3 is (16 + 2) * 63 + 2 = block 1136.
        const uint64_t lba = (uint64_t(cylinder) * s_->heads + call.head) * s_->sectors_per_track + sector - 1;
        // Opening for both input and output does not create a file, so a missing image fails the
        // call.
        std::fstream f(s_->image, std::ios::in | std::ios::out | std::ios::binary);
        if (!f) return fail(r);
        f.seekg(static_cast<std::streamoff>(lba * kSector));
        if (call.ah == kRead) {
            f.read(reinterpret_cast<char*>(data), kSector);
            if (f.gcount() != kSector) return fail(r);
        } else {
            if (!plat::gate_allows(s_->image)) return fail(r);
            f.seekp(static_cast<std::streamoff>(lba * kSector));
            f.write(reinterpret_cast<const char*>(data), kSector);
            if (!f) return fail(r);
        }
        return plat::kNtSuccess;
    }

    std::shared_ptr<VnDiskStandin> s_;
};

}  // namespace

std::shared_ptr<VnDiskStandin> install_vn_disk_standin() {
    // Drops an earlier registration first, so the name is served by the new state alone.
    remove_vn_disk_standin();
    auto s = std::make_shared<VnDiskStandin>();
    plat::device_register_standin(kDosName, std::make_shared<VnDisk>(s));
    return s;
}

void remove_vn_disk_standin() { plat::device_delete(std::string("\\Device\\") + kDosName); }

}  // namespace outside
