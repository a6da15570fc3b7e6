// A fake sysfs and /dev for the host's storage back end, and an sg driver
// that answers SG_IO as told: the host back end is tested without a SCSI
// unit, and no test opens this machine's devices.
#pragma once
#include <fcntl.h>
#include <scsi/sg.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "forwarding_machine.h"
#include "platform/storage.h"
#include "vsl_testing.h"

namespace vsltest {

// The standard INQUIRY data of a unit.
inline std::vector<uint8_t> InquiryData(uint8_t type, const std::string& vendor, const std::string& product,
                                        const std::string& revision, bool removable = false) {
    // Spaces pad the text fields, so a short name needs no padding of its own; bytes 0 to 7 are
    // overwritten below.
    std::vector<uint8_t> q(36, ' ');
    q[0] = type;
    q[1] = removable ? 0x80 : 0;
    q[2] = 5;
    q[3] = 2;
    // Additional length, the bytes that follow byte 4: 36 - 5 = 31.
    q[4] = 31;
    // Without this the flag bytes would keep the fill's 0x20 and read as a set flag.
    q[5] = q[6] = q[7] = 0;
    // Longer text is cut to the field widths of 8, 16 and 4; "ATA" fills bytes 8 to 10 and leaves
    // spaces in 11 to 15.
    for (size_t i = 0; i < vendor.size() && i < 8; ++i) q[8 + i] = static_cast<uint8_t>(vendor[i]);
    for (size_t i = 0; i < product.size() && i < 16; ++i) q[16 + i] = static_cast<uint8_t>(product[i]);
    for (size_t i = 0; i < revision.size() && i < 4; ++i) q[32 + i] = static_cast<uint8_t>(revision[i]);
    return q;
}

// Directories are made as the methods ask for them, below a temporary folder that goes with this
// object, so it has to outlive the use of a FixtureHost given its paths.
class SysfsFixture {
public:
    std::string sysfs() const { return dir_.file("sys"); }
    std::string dev() const { return dir_.file("dev"); }

    void host(unsigned n) { std::filesystem::create_directories(sysfs() + "/class/scsi_host/host" + std::to_string(n)); }
    void block(const std::string& name) { std::filesystem::create_directories(sysfs() + "/block/" + name); }

    // A unit "H:C:T:L" with its sg node and, where given, its driver and
    // class device ("block/sda", "scsi_tape/nst0").
    std::string unit(const std::string& address, const std::vector<uint8_t>& inquiry, const std::string& sg,
                     const std::string& driver = "", const std::vector<std::string>& class_devices = {}) {
        const std::string d = sysfs() + "/bus/scsi/devices/" + address;
        std::filesystem::create_directories(d);
        if (!inquiry.empty())
            std::ofstream(d + "/inquiry", std::ios::binary)
                .write(reinterpret_cast<const char*>(inquiry.data()), static_cast<std::streamsize>(inquiry.size()));
        // The node is an empty regular file that merely exists; FakeSg answers the commands.
        if (!sg.empty()) {
            std::filesystem::create_directories(d + "/scsi_generic/" + sg);
            std::filesystem::create_directories(dev());
            std::ofstream(dev() + "/" + sg) << "";
        }
        if (!driver.empty()) {
            std::filesystem::create_directories(sysfs() + "/bus/scsi/drivers/" + driver);
            std::filesystem::create_directory_symlink("../../../bus/scsi/drivers/" + driver, d + "/driver");
        }
        for (const auto& c : class_devices) std::filesystem::create_directories(d + "/" + c);
        return d;
    }
    // Call unit() for the address first: the stream makes no directories, and a failed open here
    // goes unnoticed.
    void text(const std::string& address, const std::string& attribute, const std::string& value) {
        std::ofstream(sysfs() + "/bus/scsi/devices/" + address + "/" + attribute) << value << "\n";
    }
    // Takes the unit out of sysfs only; its sg node in dev() stays.
    void remove(const std::string& address) { std::filesystem::remove_all(sysfs() + "/bus/scsi/devices/" + address); }

private:
    TempDir dir_;
};

// What SG_IO was asked, and the answer it gives.
class FakeSg : public plat::SgDriver {
public:
    // Holds copies, because the header's pointers belong to the caller and may not outlive the
    // call.
    struct Request {
        std::string path;
        int flags = 0;
        int interface_id = 0;
        int direction = 0;
        std::vector<uint8_t> cdb;
        unsigned length = 0;
        unsigned timeout = 0;
        unsigned max_sense = 0;
        std::vector<uint8_t> data_out;
    };
    int open(const std::string& path, int flags) override {
        opens.push_back({path, flags});
        if (open_errno) {
            errno = open_errno;
            return -1;
        }
        return kFd;
    }
    int sg_io(int, void* header) override {
        auto* h = static_cast<sg_io_hdr_t*>(header);
        Request r;
        // The descriptor is ignored and the request is put down to the latest open: after opening
        // sg0 and then sg1, commands on either are recorded under sg1.
        r.path = opens.empty() ? "" : opens.back().first;
        r.flags = opens.empty() ? 0 : opens.back().second;
        r.interface_id = h->interface_id;
        r.direction = h->dxfer_direction;
        r.cdb.assign(h->cmdp, h->cmdp + h->cmd_len);
        r.length = h->dxfer_len;
        r.timeout = h->timeout;
        r.max_sense = h->mx_sb_len;
        if (h->dxfer_direction == SG_DXFER_TO_DEV)
            r.data_out.assign(static_cast<uint8_t*>(h->dxferp), static_cast<uint8_t*>(h->dxferp) + h->dxfer_len);
        requests.push_back(r);
        // A failed ioctl leaves the header untouched; a SCSI error instead returns 0 with status
        // and sense set, as with status 2 (CHECK CONDITION).
        if (io_errno) {
            errno = io_errno;
            return -1;
        }
        // The shorter length wins: a 36-byte reply to a 96-byte request fills 36 bytes, and resid
        // is whatever the test set, not a computed 60.
        if (h->dxfer_direction == SG_DXFER_FROM_DEV && !reply.empty())
            std::memcpy(h->dxferp, reply.data(), std::min<size_t>(reply.size(), h->dxfer_len));
        h->status = status;
        h->host_status = host_status;
        h->driver_status = driver_status;
        h->resid = resid;
        // Never more than the caller's sense buffer holds; with 18 bytes of sense and room for 32,
        // sb_len_wr becomes 18.
        const size_t n = std::min<size_t>(sense.size(), h->mx_sb_len);
        if (n) std::memcpy(h->sbp, sense.data(), n);
        h->sb_len_wr = static_cast<unsigned char>(n);
        return 0;
    }
    void close(int fd) override { closes += fd == kFd; }

    static constexpr int kFd = 1000;  // nothing is opened
    int closes = 0;
    std::vector<std::pair<std::string, int>> opens;
    std::vector<Request> requests;
    // Zero means no failure; a value stays in force for later calls until the test changes it.
    int open_errno = 0, io_errno = 0;
    uint8_t status = 0;
    uint16_t host_status = 0, driver_status = 0;
    int resid = 0;
    std::vector<uint8_t> sense, reply;
};

// This machine with its storage back end over the fixture.
class FixtureHost : public ForwardingMachine {
public:
    // The driver is shared so that the test can keep its own pointer and read the requests after
    // the back end has taken it.
    FixtureHost(const SysfsFixture& f, std::shared_ptr<FakeSg> sg)
        : ForwardingMachine(plat::make_host_machine()),
          storage_(plat::make_host_storage(plat::HostStoragePaths{f.sysfs(), f.dev()}, std::move(sg))) {}
    plat::StorageBackend* storage() override { return storage_.get(); }
    // Drives are reached as units of the storage port only.
    plat::DiskBackend* disks() override { return nullptr; }

private:
    std::unique_ptr<plat::StorageBackend> storage_;
};

}  // namespace vsltest
