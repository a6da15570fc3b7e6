// The machine's SCSI adapters and units, as the platform's storage port
// reaches them. An array-controller adapter also answers the array
// miniport: the port probe, the drive-address query and the pass-through
// to its physical drives (and to itself, for REPORT PHYSICAL LUNS).
//
// Every command a target receives is recorded, so tests compare the bytes
// that were sent.
#pragma once
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/storage.h"
#include "sim/scsi_description.h"
#include "sim/scsi_target.h"

namespace sim {

class ScsiBus : public plat::StorageBackend {
public:
    struct Sent {
        plat::ScsiAddress address;
        bool through_miniport = false;
        std::array<uint8_t, 8> ciss_address{};  // the array address, through the miniport
        std::vector<uint8_t> cdb;
        plat::ScsiDirection direction = plat::ScsiDirection::kNone;
        uint32_t length = 0;
        std::vector<uint8_t> data_out;
        uint32_t timeout_seconds = 0;  // as the port received it
        uint32_t request_length = 0;   // the miniport request's declared data length
    };

    ScsiBus(const ScsiDescription& d, std::recursive_mutex& lock);
    ~ScsiBus() override;

    unsigned adapter_count() override;
    unsigned bus_count(uint8_t adapter) override;
    std::vector<plat::ScsiUnit> units(uint8_t adapter) override;
    // One past the highest class index of a claimed disk on any adapter: the
    // physical drive numbers the SCSI disks take (units() without their
    // inquiry data, for every disk transfer that asks).
    uint32_t claimed_disk_numbers();
    void execute(const plat::ScsiAddress& unit, const plat::ScsiCommand& command, plat::ScsiResult* result) override;
    // Every unit but one described with the gate's refusal.
    bool may_change(const plat::ScsiAddress& address, std::string* why) override;
    uint32_t miniport(uint8_t adapter, plat::MiniportRequest& request) override;
    bool simulated() const override { return true; }

    // What the targets received, oldest first: the newest commands only
    // (traffic_record.h), and of their written data the newest 32 MiB at least.
    std::vector<Sent> sent();
    void clear_sent();
    // A unit by address (a physical drive behind an array: its bus and
    // target); null when there is none. Callers hold the machine's lock.
    ScsiTarget* unit(const plat::ScsiAddress& address, bool behind_array = false);
    // How many drive-address queries the array miniport answered.
    uint32_t address_queries();
    // The array address of a physical drive, and of a logical volume, as
    // the miniport gives them.
    static std::array<uint8_t, 8> drive_address(uint8_t bus, uint8_t target);
    static std::array<uint8_t, 8> volume_address(uint8_t bus, uint8_t target);

private:
    struct Adapter;
    uint32_t ciss_request(Adapter& a, uint32_t code, uint8_t* data, uint32_t length, uint32_t* return_code);
    void record(const plat::ScsiAddress& at, const ScsiExchange& x, uint32_t timeout, const uint8_t* ciss,
                uint32_t request_length);

    std::recursive_mutex& mu_;
    std::vector<std::unique_ptr<Adapter>> adapters_;
    std::vector<Sent> sent_;
    size_t sent_data_ = 0;  // bytes of data_out in sent_
    uint32_t address_queries_ = 0;
};

}  // namespace sim
