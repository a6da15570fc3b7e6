// A simulated ATA hard drive: IDENTIFY DEVICE, the SMART feature set (data
// and thresholds with their checksums, the logs with the self-test log,
// off-line immediate self-tests whose progress follows the platform clock),
// the power modes, the drive buffer and its sectors. Sectors never written
// read as zeros. Faults come from the description: bad sectors, failing
// attributes, a self-test that fails, a broken IDENTIFY or checksum, a drive
// that answers nothing.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/clock.h"
#include "platform/disk_port.h"
#include "sim/drive_description.h"

namespace sim {

class AtaDrive {
public:
    explicit AtaDrive(const AtaDriveDesc& d);

    const AtaDriveDesc& desc() const { return d_; }
    uint64_t sectors() const { return d_.sectors; }

    // One command; the registers come back as the drive leaves them. NT
    // status: success, kNtIoDeviceError for an aborted command or an error
    // (the status register's error bit set).
    uint32_t command(plat::AtaCommand& c);
    // Sector transfers of the medium.
    uint32_t read(uint64_t lba, uint32_t count, uint8_t* out);
    uint32_t write(uint64_t lba, uint32_t count, const uint8_t* in);

    // The pages as the drive answers them, for tests.
    std::vector<uint8_t> identify() const;
    std::vector<uint8_t> smart_data();
    std::vector<uint8_t> smart_thresholds() const;
    std::vector<uint8_t> log_page(uint8_t address);

    enum class Power { kActive, kIdle, kStandby };
    // The state with the standby timer applied.
    Power power() const { return timed_out() ? Power::kStandby : power_; }
    uint8_t standby_timer() const { return standby_timer_; }
    // Self-tests started so far, and the status byte (363) of the last one.
    uint32_t self_tests_started() const { return self_tests_; }
    uint8_t self_test_status();

private:
    struct Attribute {
        uint16_t flags;
        uint8_t value, worst, threshold;
        uint64_t raw;
    };
    struct SelfTest {
        uint8_t subcommand;
        uint64_t started;
        uint32_t duration_ms;
    };

    void abort(plat::AtaCommand& c, uint8_t error = 0x04);
    void done(plat::AtaCommand& c);
    uint32_t smart(plat::AtaCommand& c);
    uint32_t data_in(plat::AtaCommand& c, const std::vector<uint8_t>& page);
    void progress();  // finishes a running self-test whose time is up
    void log_self_test(uint8_t subcommand, uint8_t status);
    uint64_t selective_sectors() const;  // sectors the selective log's spans cover
    bool exceeded() const;
    // False for a drive in standby that does not spin up.
    bool wake() {
        if (timed_out()) power_ = Power::kStandby;
        if (d_.spin_up_fails && power_ == Power::kStandby) return false;
        power_ = Power::kActive;
        last_activity_ = plat::tick_count64();
        return true;
    }
    // Milliseconds of no commands after which the standby timer's value
    // sends the drive to standby; 0 when the timer is off.
    static uint64_t standby_period_ms(uint8_t timer);
    bool timed_out() const;
    static void checksum(std::vector<uint8_t>& page);

    AtaDriveDesc d_;
    std::map<uint8_t, Attribute> attributes_;
    std::map<uint64_t, std::vector<uint8_t>> written_;
    std::map<uint8_t, std::vector<uint8_t>> host_logs_;  // 09h (selective) and 80h-9Fh
    std::vector<uint8_t> buffer_;
    bool smart_enabled_;
    Power power_ = Power::kActive;
    uint8_t standby_timer_ = 0;
    uint64_t last_activity_ = 0;
    uint8_t status_ = 0;  // self-test execution status (byte 363)
    bool running_ = false;
    SelfTest test_{};
    uint32_t self_tests_ = 0;
    std::vector<std::array<uint8_t, 24>> self_test_log_;
};

}  // namespace sim
