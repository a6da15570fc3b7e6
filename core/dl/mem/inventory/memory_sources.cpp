// The utility library's answers to the memory inventory, and the kernel's
// SPD EEPROM files.
#include "memory_sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/hardware.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kNt4Mask = 2;
constexpr int32_t kWindowsNt = 2;

// "<bus>-<address>" as the kernel names an I2C client, for ordering.
bool bus_address(const std::string& name, unsigned long* bus, unsigned long* address) {
    // Splits a name such as "1-0050" at its first dash into bus 1 and address 50h (80). Names
    // without a dash, or with nothing on one side of it, are refused, which keeps out a driver
    // directory's other entries such as "bind".
    const size_t dash = name.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= name.size()) return false;
    char* end = nullptr;
    *bus = std::strtoul(name.c_str(), &end, 10);
    // The decimal parse must stop exactly at the dash: for "i2c-1" it stops at the "i", so the
    // name is refused.
    if (end != name.c_str() + dash) return false;
    *address = std::strtoul(name.c_str() + dash + 1, &end, 16);
    return *end == 0;
}

class UtilMemorySources : public MemorySources {
public:
    UtilMemorySources() {
        // Without the kernel as device source this pointer stays null and ReadSpd has no second
        // way to read.
        if (plat::machine().device_source() == plat::DeviceSource::kernel) kernel_ = std::make_unique<KernelSpdFiles>();
    }

    uint16_t SmbiosVersion() override { return GetSMBiosVersion(); }
    const uint8_t* FirstSmbios(uint8_t type) override { return FindFirstSMBiosStructure(type); }
    const uint8_t* NextSmbios(uint8_t type, const uint8_t* structure) override {
        return FindNextSMBiosStructure(type, structure);
    }
    const char* SmbiosString(const uint8_t* structure, uint8_t number) override {
        return GetSMBiosString(structure, number);
    }
    const uint8_t* SitRecord(uint8_t type) override { return GetSITStructPtr(type); }

    // The ROM carries one data area per call.
    bool ReadSpd(uint8_t* buffer, uint8_t module, uint16_t offset, uint16_t count) override {
        if (!buffer) return false;
        bool ok = true;
        // A request larger than ZVX_SPD_MAX_COUNT goes out in several calls, each continuing at
        // the offset the last one reached. The first failing call ends the loop, and a count of 0
        // succeeds without a call.
        for (uint32_t done = 0; ok && done < count;) {
            const uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(count - done, ZVX_SPD_MAX_COUNT));
            ok = Zvx_ReadSPDBytes(buffer + done, module, static_cast<uint16_t>(offset + done), chunk) != 0;
            done += chunk;
        }
        if (ok) return true;
        // The fallback reads the whole range again from its start, so bytes that earlier chunks
        // left in the buffer are overwritten and the two sources are not mixed in a successful
        // answer.
        return kernel_ && kernel_->Read(buffer, module, offset, count);
    }

    uint8_t InportByte(uint16_t port) override { return Zvx_InportByte(port); }
    uint16_t InportWord(uint16_t port) override { return Zvx_InportWord(port); }
    void OutportByte(uint16_t port, uint8_t value) override { Zvx_OutportByte(port, value); }
    uint8_t PciReadWord(uint16_t bdf, uint8_t reg, uint16_t* value) override {
        return Zvx_PCIReadWord(bdf, reg, value);
    }
    uint32_t GetEvString(const char* name, char* value) override { return Zvx_GetEvString(name, value); }
    bool IsWindowsNt4() override { return IsWindowsVersion(kNt4Mask); }
    bool IsWindowsNt() override { return GetWindowsVersion() == kWindowsNt; }

private:
    std::unique_ptr<KernelSpdFiles> kernel_;
};

}  // namespace

// The argument is moved into the member, so the body has to use smbus_ and not the parameter.
KernelSpdFiles::KernelSpdFiles(std::string root, plat::SmbusPaths smbus) : smbus_(std::move(smbus)) {
    namespace fs = std::filesystem;
    for (const char* driver : {"ee1004", "eeprom"}) {
        std::error_code ec;
        // A driver that is not loaded has no directory; the error code then ends the loop before
        // its first pass instead of throwing.
        for (fs::directory_iterator it(fs::path(root) / driver, ec), end; !ec && it != end; it.increment(ec)) {
            unsigned long bus = 0, address = 0;
            const fs::path file = it->path() / "eeprom";
            if (!bus_address(it->path().filename().string(), &bus, &address)) continue;
            // This check has its own error code, because a failure stored in ec would end the walk
            // over the remaining modules.
            std::error_code fe;
            if (fs::is_regular_file(file, fe)) modules_.push_back({bus, address, file.string()});
        }
    }
    // An address a driver holds is busy for i2c-dev, so nothing is counted twice.
    for (const plat::SmbusDevice& d : plat::smbus_spd_devices(smbus_)) modules_.push_back({d.bus, d.address, {}});
    // The position after sorting is the module number callers pass to Read. Modules found at
    // 1-0050, 0-0052 and 0-0050 become numbers 2, 1 and 0, whichever driver or bus scan supplied
    // them.
    std::sort(modules_.begin(), modules_.end(), [](const Module& a, const Module& b) {
        return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
    });
    // Read takes the module number as one byte, so entries past number 255 could not be addressed.
    if (modules_.size() > 256) modules_.resize(256);
}

int KernelSpdFiles::ModuleCount() const { return static_cast<int>(modules_.size()); }

bool KernelSpdFiles::Read(uint8_t* buffer, uint8_t module, uint16_t offset, uint16_t count) const {
    if (!buffer || module >= modules_.size()) return false;
    const Module& m = modules_[module];
    if (m.file.empty())
        return plat::smbus_read({static_cast<unsigned>(m.bus), static_cast<unsigned>(m.address)}, offset, buffer, count,
                                smbus_);
    const int fd = ::open(m.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    // A short read continues where it stopped; end of file or an error ends the loop. Asking a
    // 256-byte file for 200 bytes from offset 128 yields 128 bytes, then 0, and the result is
    // false with the buffer partly filled.
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == count;
}

std::unique_ptr<MemorySources> MakeUtilMemorySources() { return std::make_unique<UtilMemorySources>(); }
