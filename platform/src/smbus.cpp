/*
 * Finds devices that answer at the SPD addresses of the host's SMBus adapters and reads their
 * bytes through Linux i2c-dev. Discovery picks adapters from sysfs and probes each address; the
 * bus and address it returns are what a later read takes. Each operation opens the bus device anew
 * and closes it when its Bus object goes out of scope.
 */
#include "platform/smbus.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace plat {
namespace {

constexpr unsigned kFirstSpd = 0x50, kLastSpd = 0x57;

class Bus {
public:
    Bus(const SmbusPaths& paths, unsigned bus)
        : fd_(::open((paths.dev + "/i2c-" + std::to_string(bus)).c_str(), O_RDWR | O_CLOEXEC)) {}
    ~Bus() {
        if (fd_ >= 0) ::close(fd_);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool open() const { return fd_ >= 0; }
    // Fails with EBUSY where a kernel driver holds the address.
    bool select(unsigned address) const { return fd_ >= 0 && ::ioctl(fd_, I2C_SLAVE, address) == 0; }
    bool read_byte(uint8_t command, uint8_t* value) const {
        i2c_smbus_data data{};
        i2c_smbus_ioctl_data args{I2C_SMBUS_READ, command, I2C_SMBUS_BYTE_DATA, &data};
        if (::ioctl(fd_, I2C_SMBUS, &args) != 0) return false;
        *value = data.byte;
        return true;
    }

private:
    int fd_;
};

std::string first_line(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::vector<SmbusDevice> smbus_spd_devices(const SmbusPaths& paths) {
    namespace fs = std::filesystem;
    std::vector<unsigned> buses;
    std::error_code ec;
    // With the error code passed in, a missing directory gives an empty result instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(fs::path(paths.sysfs) / "class/i2c-dev", ec)) {
        const std::string name = e.path().filename().string();
        // At most eight characters leaves up to four digits, so the number cannot overflow in
        // stoul.
        if (name.rfind("i2c-", 0) != 0 || name.size() > 8) continue;
        const std::string number = name.substr(4);
        if (number.empty() || !std::all_of(number.begin(), number.end(), ::isdigit)) continue;
        if (first_line(e.path() / "name").rfind("SMBus", 0) != 0) continue;
        buses.push_back(static_cast<unsigned>(std::stoul(number)));
    }
    // Directory order is unspecified; sorting by number puts bus 2 before bus 10.
    std::sort(buses.begin(), buses.end());
    std::vector<SmbusDevice> found;
    for (unsigned bus : buses) {
        Bus b(paths, bus);
        if (!b.open()) continue;
        for (unsigned address = kFirstSpd; address <= kLastSpd; ++address) {
            uint8_t first = 0;
            // An address counts as a device only if byte 0 can be read from it.
            if (b.select(address) && b.read_byte(0, &first)) found.push_back({bus, address});
        }
    }
    return found;
}

bool smbus_read(const SmbusDevice& device, uint16_t offset, uint8_t* buffer, size_t count, const SmbusPaths& paths) {
    // Offsets must fit the one-byte command: offset 250 with count 6 passes, with count 7 it is
    // refused.
    if (!buffer || offset + count > 256) return false;
    Bus b(paths, device.bus);
    // This also fails when the bus could not be opened.
    if (!b.select(device.address)) return false;
    for (size_t i = 0; i < count; ++i)
        if (!b.read_byte(static_cast<uint8_t>(offset + i), &buffer[i])) return false;
    return true;
}

}  // namespace plat
